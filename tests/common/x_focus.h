// Another client of an X display that plays the window manager for the focus tests: it makes
// windows with a class (and, if asked, this process's pid) and announces the active one on the
// root window, as a window manager does.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace brevant::test {

class WindowManagerStandIn {
  public:
    using WindowId = unsigned long;

    explicit WindowManagerStandIn(const std::string& display);
    ~WindowManagerStandIn();
    WindowManagerStandIn(const WindowManagerStandIn&) = delete;
    WindowManagerStandIn& operator=(const WindowManagerStandIn&) = delete;

    bool connected() const { return display_ != nullptr; }
    // A window with WM_CLASS ("name", window_class), listed in _NET_CLIENT_LIST.
    WindowId Make(const char* window_class, bool with_pid);
    // _NET_ACTIVE_WINDOW names the window.
    void Focus(WindowId window);
    void Destroy(WindowId window);

  private:
    void PublishClientList();

    _XDisplay* display_;
    std::vector<WindowId> windows_;
};

// The path of this test program (what /proc tells for a window carrying its pid).
std::string OwnExecutable();

}  // namespace brevant::test
