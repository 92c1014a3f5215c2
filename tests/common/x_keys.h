// What the tests of raw key listening share: another client of the X display that types through
// XTest as any program could, and a log of the keys a listener reported from its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace brevant::test {

// A connection of its own with a plain window that has the focus.
class XTypist {
  public:
    explicit XTypist(const std::string& display);
    ~XTypist();
    XTypist(const XTypist&) = delete;
    XTypist& operator=(const XTypist&) = delete;

    bool connected() const { return display_ != nullptr; }
    // The keycode of a keysym (XK_a is 0x61) on the server's keymap; 0 when no key has it.
    uint32_t KeycodeOf(unsigned long keysym) const;
    // Presses and releases the key; returns once the server has taken both.
    void Type(uint32_t keycode);

  private:
    ::_XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

struct LoggedKey {
    uint32_t keycode = 0;
    bool release = false;
    bool operator==(const LoggedKey&) const = default;
};

class KeyLog {
  public:
    void Add(uint32_t keycode, bool release);
    // Waits until at least `count` keys have arrived. The keys come from the X server, so this
    // waits on the wall clock; the limit is only there so that a failure does not hang.
    bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<LoggedKey> keys() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<LoggedKey> keys_;
};

}  // namespace brevant::test
