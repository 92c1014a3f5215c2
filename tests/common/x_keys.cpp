/*
 * XTypist opens its own connection, maps a small window and gives it the input focus, then injects
 * key presses and releases through XTest. KeyLog gathers keys reported from a listener thread
 * under a mutex and lets the test thread wait on a condition variable until enough have arrived.
 */
#include "common/x_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace brevant::test {

XTypist::XTypist(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) return;
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 10, 10, 200, 100, 0, 0, 0);
    XMapWindow(display_, window_);
    // The window must be viewable on the server before XSetInputFocus accepts it; the sync waits
    // for the map to be processed.
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
}

XTypist::~XTypist() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

uint32_t XTypist::KeycodeOf(unsigned long keysym) const {
    return display_ != nullptr ? XKeysymToKeycode(display_, keysym) : 0;
}

void XTypist::Type(uint32_t keycode) {
    // CurrentTime asks XTest for no delay before the event.
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    XSync(display_, False);
}

void KeyLog::Add(uint32_t keycode, bool release) {
    std::lock_guard lock(mutex_);
    keys_.push_back({keycode, release});
    arrived_.notify_all();
}

bool KeyLog::WaitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate form survives spurious wakeups; the result is false only when the limit passes
    // with fewer than count keys.
    return arrived_.wait_for(lock, limit, [&] { return keys_.size() >= count; });
}

std::vector<LoggedKey> KeyLog::keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

}  // namespace brevant::test
