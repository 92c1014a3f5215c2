// Time for rules that depend on it (transfer pauses and budgets, the keyboard worker's cadence,
// streaming for a number of seconds): a monotonic millisecond clock and a sleeper in one object,
// passed in where a rule needs them. The real clock is the default; tests pass a ManualClock, so
// no test depends on how fast the machine is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace brevant {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale (the origin means nothing).
    virtual int64_t NowMs() = 0;
    // Returns once ms milliseconds have passed on this clock; nothing for ms <= 0.
    virtual void SleepMs(int ms) = 0;
};

// steady_clock, and sleeps on the paced schedule below.
Clock& RealClock();

// Real sleeps of one thread on a running schedule, so that their overshoot does not add up over
// a run of them (the pauses of a transfer, the worker's cycles): a sleep of ms ends at its start
// plus ms, less what the thread's earlier sleeps overran (at most kMaxCarriedOvershootUs). Time
// the thread spends between sleeps is never taken off a pause.
inline constexpr int64_t kMaxCarriedOvershootUs = 1000;
// When a sleep of ms that starts now should end.
std::chrono::steady_clock::time_point PacedDeadline(int ms);
// After waking from a sleep that should have ended at deadline: what it overran is carried.
void PacedWake(std::chrono::steady_clock::time_point deadline);

// The given clock, or the real one for null.
inline Clock& ClockOr(Clock* clock) {
    return clock != nullptr ? *clock : RealClock();
}

// A clock that moves only when told: SleepMs advances it at once, Advance moves it from outside
// (a slow device, a busy machine). Safe to share between threads.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(int64_t start_ms = 0) : now_ms_(start_ms) {}
    int64_t NowMs() override { return now_ms_.load(); }
    void SleepMs(int ms) override {
        if (ms > 0) Advance(ms);
        slept_ms_ += ms > 0 ? ms : 0;
    }
    void Advance(int64_t ms) { now_ms_ += ms; }
    // The sum of every SleepMs so far.
    int64_t slept_ms() const { return slept_ms_.load(); }

  private:
    std::atomic<int64_t> now_ms_;
    std::atomic<int64_t> slept_ms_{0};
};

}  // namespace brevant
