// XTest typing. Keys go by their keycode (evdev code + 8). A character is typed by mapping a
// spare keycode (one with no keysym) to the character's keysym for the length of one press,
// then restoring it; the restore waits a little or the X server may apply it before the
// release reaches the client. Every input is made inside an OwnTypingScope, so our own
// listeners of the display's keys do not take it for the user's.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "keys/key_injector.h"
#include "platform/evdev_keys.h"
#include "platform/own_typing.h"

// After our own headers: Xlib defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace brevant {
namespace {

constexpr int kRestoreDelayMs = 30;
constexpr unsigned kEvdevToX11Offset = 8;

// The generic Shift, Ctrl and Alt codes press the left-hand key.
uint8_t SidedVirtualKey(uint8_t vk) {
    switch (vk) {
        case 16:
            return 160;
        case 17:
            return 162;
        case 18:
            return 164;
        default:
            return vk;
    }
}

// Xlib's default error handler ends the process; while the injector talks to the server, errors
// are caught and turned into a failed input instead.
std::atomic<bool> g_x_error{false};
int RecordXError(Display*, XErrorEvent*) {
    g_x_error = true;
    return 0;
}
class ScopedXErrorCatch {
  public:
    ScopedXErrorCatch() : previous_(XSetErrorHandler(RecordXError)) { g_x_error = false; }
    ~ScopedXErrorCatch() { XSetErrorHandler(previous_); }
    bool failed() const { return g_x_error.load(); }

  private:
    XErrorHandler previous_;
};

KeySym CodePointKeySym(uint32_t cp) {
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
    return 0x01000000 | cp;
}

class XTestKeyInjector final : public KeyInjector {
  public:
    ~XTestKeyInjector() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    Status SendKey(uint8_t vk, bool up) override {
        std::lock_guard lock(mutex_);
        if (auto status = EnsureDisplay(); !status) return status;
        const uint16_t evdev = VirtualKeyToEvdev(SidedVirtualKey(vk));
        if (evdev == 0) return Status::Fail("no key for virtual-key code " + std::to_string(vk));
        OwnTypingScope own_typing;
        ScopedXErrorCatch errors;
        XTestFakeKeyEvent(display_, evdev + kEvdevToX11Offset, up ? False : True, CurrentTime);
        XSync(display_, False);
        if (errors.failed()) return Status::Fail("the X server refused the key");
        return Status::Ok();
    }

    Status SendUnicode(char16_t unit, bool up) override {
        std::lock_guard lock(mutex_);
        if (auto status = EnsureDisplay(); !status) return status;
        // A surrogate pair arrives as two units: type the character when the pair is whole.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!up) high_surrogate_ = unit;
            return Status::Ok();
        }
        uint32_t cp = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high_surrogate_ == 0) return Status::Fail("unpaired surrogate in the text");
            cp = 0x10000 + ((static_cast<uint32_t>(high_surrogate_) - 0xD800) << 10) +
                 (unit - 0xDC00);
            if (up) high_surrogate_ = 0;
        }
        return up ? ReleaseCharacter() : PressCharacter(cp);
    }

  private:
    Status EnsureDisplay() {
        if (display_ != nullptr) return Status::Ok();
        if (tried_) return Status::Fail(open_error_);
        tried_ = true;
        int event = 0, error = 0, major = 0, minor = 0;
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            open_error_ = "typing text needs an X11 session (DISPLAY is not set)";
            return Status::Fail(open_error_);
        }
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            open_error_ = std::string("cannot open the X display ") + name;
            return Status::Fail(open_error_);
        }
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
            open_error_ = "the X server has no XTest extension";
            return Status::Fail(open_error_);
        }
        return Status::Ok();
    }

    KeyCode FindSpareKeycode() {
        int first = 0, last = 0;
        XDisplayKeycodes(display_, &first, &last);
        int per = 0;
        KeySym* map =
            XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &per);
        if (map == nullptr) return 0;
        KeyCode spare = 0;
        for (int code = last; code >= first && spare == 0; --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty = empty && map[(code - first) * per + i] == NoSymbol;
            if (empty) spare = static_cast<KeyCode>(code);
        }
        XFree(map);
        return spare;
    }

    Status PressCharacter(uint32_t cp) {
        if (spare_ == 0) spare_ = FindSpareKeycode();
        if (spare_ == 0) return Status::Fail("no free keycode to type characters with");
        OwnTypingScope own_typing;
        ScopedXErrorCatch errors;
        KeySym syms[2] = {CodePointKeySym(cp), CodePointKeySym(cp)};
        XChangeKeyboardMapping(display_, spare_, 2, syms, 1);
        XSync(display_, False);
        XTestFakeKeyEvent(display_, spare_, True, CurrentTime);
        XSync(display_, False);
        pressed_ = true;
        if (errors.failed()) return Status::Fail("the X server refused the character");
        return Status::Ok();
    }

    Status ReleaseCharacter() {
        if (!pressed_) return Status::Ok();
        OwnTypingScope own_typing;
        ScopedXErrorCatch errors;
        XTestFakeKeyEvent(display_, spare_, False, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(kRestoreDelayMs));
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display_, spare_, 2, none, 1);
        XSync(display_, False);
        pressed_ = false;
        if (errors.failed()) return Status::Fail("the X server refused the character");
        return Status::Ok();
    }

    std::mutex mutex_;
    Display* display_ = nullptr;
    bool tried_ = false;
    std::string open_error_;
    KeyCode spare_ = 0;
    bool pressed_ = false;
    char16_t high_surrogate_ = 0;
};

}  // namespace

bool WaylandSession() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (session != nullptr && std::string(session) == "wayland") ||
           (wayland != nullptr && *wayland != '\0');
}

std::string XTestTypingUnavailable() {
    if (WaylandSession()) {
        return "typing text is not available in a Wayland session: only X11 programs would "
               "receive the keys (log in to an X11 session to use this key)";
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return "typing text needs an X11 session (DISPLAY is not set)";
    }
    return {};
}

std::unique_ptr<KeyInjector> MakeXTestKeyInjector() {
    return std::make_unique<XTestKeyInjector>();
}

}  // namespace brevant
