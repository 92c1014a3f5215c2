/*
 * Plays the window manager for another X client. The class keeps a list of the windows it made
 * and, after each creation or destruction, rewrites _NET_CLIENT_LIST on the root window from that
 * list, while Focus rewrites _NET_ACTIVE_WINDOW. Each change is flushed so that other clients see
 * it without this connection sending more requests. The methods use the display without checking
 * it, so connected() must be true first.
 */
#include "common/x_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>

namespace brevant::test {

WindowManagerStandIn::WindowManagerStandIn(const std::string& display)
    : display_(XOpenDisplay(display.c_str())) {}

WindowManagerStandIn::~WindowManagerStandIn() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

WindowManagerStandIn::WindowId WindowManagerStandIn::Make(const char* window_class,
                                                          bool with_pid) {
    // The window is never mapped; other clients only read its properties and the root window's
    // lists.
    const Window w =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XClassHint hint{const_cast<char*>("name"), const_cast<char*>(window_class)};
    XSetClassHint(display_, w, &hint);
    if (with_pid) {
        // Xlib takes format-32 property data as an array of long, hence unsigned long rather than
        // pid_t.
        const unsigned long pid = static_cast<unsigned long>(::getpid());
        XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    windows_.push_back(w);
    PublishClientList();
    return w;
}

void WindowManagerStandIn::Focus(WindowId window) {
    const Window w = window;
    XChangeProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&w), 1);
    XFlush(display_);
}

void WindowManagerStandIn::Destroy(WindowId window) {
    XDestroyWindow(display_, window);
    // Windows are removed from the list by value, so the republished list no longer names the
    // destroyed window.
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    PublishClientList();
}

void WindowManagerStandIn::PublishClientList() {
    std::vector<Window> list(windows_.begin(), windows_.end());
    XChangeProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(list.data()),
                    static_cast<int>(list.size()));
    XFlush(display_);
}

std::string OwnExecutable() {
    char path[4096];
    // readlink does not add a terminator, so the string is built from the returned length; a
    // failure gives an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace brevant::test
