// The window that has the keyboard focus, as the desktop tells it: what per-application key
// profiles follow.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <vector>

#include "platform/result.h"

namespace brevant {

// The focused window: its class (the second string of WM_CLASS) and the executable of its
// process (absolute, from /proc/<pid>/exe); either may be empty when it cannot be learned.
struct FocusedWindow {
    std::string window_class;
    std::string executable;
    bool operator==(const FocusedWindow&) const = default;
};

class FocusSource {
  public:
    // Called on the source's own thread each time the focus moves to another window (and once
    // at the start with the window focused then).
    using Callback = std::function<void(const FocusedWindow&)>;
    virtual ~FocusSource() = default;
    // An error with a reason when the desktop does not tell (no X11 display, a Wayland session
    // without it, a window manager without _NET_ACTIVE_WINDOW).
    virtual Status Start(Callback callback) = 0;
    // Returns at once; no callback runs after it returns.
    virtual void Stop() = 0;
    // Whether this desktop can tell the focused window at all; the reason when it cannot
    // (a Wayland session, no display).
    virtual Status Available() const = 0;
    // The applications with a window now, each once (the same class and executable), in the
    // order the desktop lists their windows.
    virtual Result<std::vector<FocusedWindow>> Applications() = 0;
};

// The executable of a running process (/proc/<pid>/exe), also when its file has been replaced
// since it started; empty when it cannot be read (no such process, another user's).
std::string ExecutableOfProcess(unsigned long pid);

// Why a session cannot tell the focused window, from its environment (XDG_SESSION_TYPE,
// WAYLAND_DISPLAY, DISPLAY; null for an unset variable): Wayland keeps the focus to itself, and
// X11 needs a display. Ok when the X11 source can work.
Status X11FocusAvailable(const char* session_type, const char* wayland_display,
                         const char* display);

// The X11 source: _NET_ACTIVE_WINDOW of the root window, read on a thread of its own over a
// connection of its own.
std::unique_ptr<FocusSource> MakeX11FocusSource();

}  // namespace brevant
