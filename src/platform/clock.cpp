/*
 * Provides the real Clock: steady_clock read in milliseconds, plus sleeps on a paced schedule kept
 * per thread. SleepMs asks PacedDeadline for a target shortened by the overshoot carried from this
 * thread's last sleep. It sleeps until that target and then lets PacedWake store the new
 * overshoot. Both calls must be made in that pair, on the same thread.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace brevant {
namespace {

class SteadyClock final : public Clock {
  public:
    int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void SleepMs(int ms) override {
        if (ms <= 0) return;
        const auto deadline = PacedDeadline(ms);
        std::this_thread::sleep_until(deadline);
        PacedWake(deadline);
    }
};

// What this thread's sleeps have overrun and the next one takes off.
thread_local std::chrono::microseconds carried_overshoot{0};

}  // namespace

std::chrono::steady_clock::time_point PacedDeadline(int ms) {
    const auto asked = std::chrono::microseconds(int64_t{ms} * 1000);
    // Example: ms=5 with 300 µs carried ends 4700 µs from now. The max keeps the deadline from
    // falling before now: ms=1 with a full 1000 µs carried ends at now.
    return std::chrono::steady_clock::now() +
           std::max(asked - carried_overshoot, std::chrono::microseconds(0));
}

void PacedWake(std::chrono::steady_clock::time_point deadline) {
    const auto over = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - deadline);
    // Waking early gives a negative value, and nothing is carried. The cap means one long stall
    // shortens the next sleep by at most 1000 µs.
    carried_overshoot = std::clamp(over, std::chrono::microseconds(0),
                                   std::chrono::microseconds(kMaxCarriedOvershootUs));
}

Clock& RealClock() {
    // A function-local static is built once, on the first call, and shared by all threads; the
    // carried overshoot stays per thread.
    static SteadyClock clock;
    return clock;
}

}  // namespace brevant
