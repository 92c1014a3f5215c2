// The focus source against an X server of its own: the test plays the window manager, setting
// _NET_ACTIVE_WINDOW on the root window as it focuses two windows of its own process.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "common/xvfb.h"
#include "platform/focus_source.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

class FocusLog {
  public:
    void Add(const FocusedWindow& w) {
        std::lock_guard lock(mutex_);
        seen_.push_back(w);
        changed_.notify_all();
    }
    bool WaitFor(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return seen_.size() >= n; });
    }
    std::vector<FocusedWindow> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FocusedWindow> seen_;
};

// Another client of the display: makes windows with a class and this process's pid, and
// focuses them the way a window manager announces it.
class WindowManagerStandIn {
  public:
    explicit WindowManagerStandIn(const std::string& display)
        : display_(XOpenDisplay(display.c_str())) {}
    ~WindowManagerStandIn() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool connected() const { return display_ != nullptr; }
    Window Make(const char* window_class, bool with_pid) {
        const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10,
                                             0, 0, 0);
        XClassHint hint{const_cast<char*>("name"), const_cast<char*>(window_class)};
        XSetClassHint(display_, w, &hint);
        if (with_pid) {
            const unsigned long pid = static_cast<unsigned long>(::getpid());
            XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                            32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        XFlush(display_);
        return w;
    }
    void Focus(Window w) {
        XChangeProperty(display_, DefaultRootWindow(display_),
                        XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&w), 1);
        XFlush(display_);
    }
    void Destroy(Window w) {
        XDestroyWindow(display_, w);
        XFlush(display_);
    }

  private:
    Display* display_;
};

std::string OwnExecutable() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST(X11FocusSource, WithoutADisplayItSaysWhy) {
    test::ScopedEnv env("DISPLAY", ":99999");
    auto source = MakeX11FocusSource();
    const Status started = source->Start([](const FocusedWindow&) {});
    EXPECT_FALSE(started);
    EXPECT_NE(started.reason().find("no X11 display"), std::string::npos) << started.reason();
}

TEST(X11FocusSource, EachFocusedWindowIsToldWithItsClassAndExecutable) {
    test::ScopedXvfb server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    test::ScopedEnv env("DISPLAY", server.display());
    WindowManagerStandIn wm(server.display());
    ASSERT_TRUE(wm.connected());
    const Window editor = wm.Make("Gedit", true);
    const Window game = wm.Make("steam_app_570", false);
    wm.Focus(editor);

    FocusLog log;
    auto source = MakeX11FocusSource();
    const Status started = source->Start([&](const FocusedWindow& w) { log.Add(w); });
    ASSERT_TRUE(started) << started.reason();
    ASSERT_TRUE(log.WaitFor(1));  // the window focused at the start
    wm.Focus(game);
    ASSERT_TRUE(log.WaitFor(2));
    wm.Focus(game);  // the same window again: nothing new
    // A window that is gone by the time it is asked about: told as unknown, no crash.
    const Window gone = wm.Make("Gone", true);
    wm.Focus(gone);
    wm.Destroy(gone);
    wm.Focus(editor);
    const FocusedWindow editor_seen{"Gedit", OwnExecutable()};
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (log.seen().back() != editor_seen && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    source->Stop();

    const auto seen = log.seen();
    EXPECT_EQ(seen[0], editor_seen);
    EXPECT_EQ(seen[1], (FocusedWindow{"steam_app_570", ""}));
    EXPECT_EQ(seen.back(), editor_seen);
}

}  // namespace
}  // namespace brevant
