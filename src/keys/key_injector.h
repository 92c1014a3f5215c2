// Synthesised keyboard input: the seam through which the program types text. The X11
// implementation uses XTest; tests use the recording one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/result.h"

namespace brevant {

class KeyInjector {
  public:
    virtual ~KeyInjector() = default;
    // Press or release of one UTF-16 unit as a character, whatever key makes it.
    virtual Status SendUnicode(char16_t unit, bool up) = 0;
    // Press or release of a key by its virtual-key code.
    virtual Status SendKey(uint8_t vk, bool up) = 0;
};

struct InjectedInput {
    bool unicode = false;  // a character (code is the UTF-16 unit), else a key (code is the vk)
    uint16_t code = 0;
    bool up = false;
    bool operator==(const InjectedInput&) const = default;
};

// Keeps what it was asked to send; fails every input once FailAfter's count is used up.
class RecordingKeyInjector final : public KeyInjector {
  public:
    Status SendUnicode(char16_t unit, bool up) override { return Record({true, unit, up}); }
    Status SendKey(uint8_t vk, bool up) override { return Record({false, vk, up}); }

    void FailAfter(int inputs) {
        std::lock_guard lock(mutex_);
        fail_after_ = inputs;
    }
    std::vector<InjectedInput> inputs() const {
        std::lock_guard lock(mutex_);
        return inputs_;
    }

  private:
    Status Record(InjectedInput input) {
        std::lock_guard lock(mutex_);
        if (fail_after_ == 0) return Status::Fail("input refused");
        if (fail_after_ > 0) --fail_after_;
        inputs_.push_back(input);
        return Status::Ok();
    }
    mutable std::mutex mutex_;
    std::vector<InjectedInput> inputs_;
    int fail_after_ = -1;
};

// Why text typed through XTest would not reach the user's programs, from the session's
// environment: a Wayland session (XDG_SESSION_TYPE "wayland" or WAYLAND_DISPLAY set, where only
// X11 programs would receive it) or no DISPLAY. Empty in an X11 session.
std::string XTestTypingUnavailable();
// Whether the session's environment names a Wayland session.
bool WaylandSession();

// XTest on the X display named by DISPLAY. The display is opened at the first input; without
// one every input fails with the reason (the program keeps running).
std::unique_ptr<KeyInjector> MakeXTestKeyInjector();

}  // namespace brevant
