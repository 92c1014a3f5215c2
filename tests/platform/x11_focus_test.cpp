// The focus source against an X server of its own: the test plays the window manager, setting
// _NET_ACTIVE_WINDOW on the root window as it focuses two windows of its own process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "common/x_focus.h"
#include "common/xvfb.h"
#include "platform/focus_source.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#undef Status

namespace brevant {
namespace {

using namespace std::chrono_literals;
using test::OwnExecutable;
using test::WindowManagerStandIn;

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

// An X server of the test's own as the session's display, and the test as its window manager.
struct XSession {
    test::ScopedXvfb server;
    test::ScopedEnv display{"DISPLAY", server.display()};
    test::ScopedEnv session{"XDG_SESSION_TYPE", ""};
    test::ScopedEnv wayland{"WAYLAND_DISPLAY", ""};
    std::unique_ptr<WindowManagerStandIn> wm =
        std::make_unique<WindowManagerStandIn>(server.display());
};

TEST(X11FocusSource, WhichSessionsCanTellTheFocus) {
    struct Case {
        const char* session_type;
        const char* wayland_display;
        const char* display;
        const char* reason;  // null: available
    };
    const Case cases[] = {
        {"x11", nullptr, ":0", nullptr},
        {nullptr, nullptr, ":0", nullptr},
        {"", "", ":1", nullptr},  // empty is unset
        {"wayland", nullptr, ":0", "Wayland"},  // XWayland's DISPLAY does not see the others
        {nullptr, "wayland-0", ":0", "Wayland"},
        {"wayland", "wayland-0", nullptr, "Wayland"},
        {"x11", nullptr, nullptr, "DISPLAY is not set"},
        {"tty", nullptr, "", "DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        const Status available = X11FocusAvailable(c.session_type, c.wayland_display, c.display);
        const std::string label = std::string(c.session_type ? c.session_type : "(unset)") + " " +
                                  (c.wayland_display ? c.wayland_display : "(unset)") + " " +
                                  (c.display ? c.display : "(unset)");
        if (c.reason == nullptr) {
            EXPECT_TRUE(available) << label << ": " << available.reason();
        } else {
            EXPECT_FALSE(available) << label;
            EXPECT_NE(available.reason().find(c.reason), std::string::npos)
                << label << ": " << available.reason();
        }
    }
}

TEST(X11FocusSource, AProgramReplacedWhileItRunsIsToldByItsPath) {
    test::TempDir dir;
    const std::string program = dir / "sleeper";
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(program.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child has become the program once /proc says so.
    std::string seen;
    for (int i = 0; i < 500 && seen != program; ++i) {
        seen = ExecutableOfProcess(static_cast<unsigned long>(pid));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(seen, program);
    std::filesystem::remove(program);  // as an update replaces it
    EXPECT_EQ(ExecutableOfProcess(static_cast<unsigned long>(pid)), program);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(ExecutableOfProcess(static_cast<unsigned long>(pid)), "");  // gone
}

TEST(X11FocusSource, WithoutADisplayItSaysWhy) {
    test::ScopedEnv env("DISPLAY", ":99999");
    test::ScopedEnv session("XDG_SESSION_TYPE", "");
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    auto source = MakeX11FocusSource();
    const Status started = source->Start([](const FocusedWindow&) {});
    EXPECT_FALSE(started);
    EXPECT_NE(started.reason().find("no X11 display"), std::string::npos) << started.reason();
}

TEST(X11FocusSource, EachFocusedWindowIsToldWithItsClassAndExecutable) {
    XSession x;
    if (!x.server.started()) GTEST_SKIP() << x.server.why_not();
    WindowManagerStandIn& wm = *x.wm;
    ASSERT_TRUE(wm.connected());
    const WindowManagerStandIn::WindowId editor = wm.Make("Gedit", true);
    const WindowManagerStandIn::WindowId game = wm.Make("steam_app_570", false);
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
    const WindowManagerStandIn::WindowId gone = wm.Make("Gone", true);
    wm.Focus(gone);
    wm.Destroy(gone);
    wm.Focus(editor);
    const FocusedWindow editor_seen{"Gedit", OwnExecutable()};
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (log.seen().back() != editor_seen && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(log.seen().back(), editor_seen);

    // Focus moves in quick bursts: whatever arrives while the source asks about a window is
    // still heard, so the last window of every burst is told.
    for (int burst = 0; burst < 60; ++burst) {
        for (int i = 0; i < 5; ++i) {
            wm.Focus(game);
            wm.Focus(editor);
        }
        const FocusedWindow last = burst % 2 == 0 ? FocusedWindow{"steam_app_570", ""} : editor_seen;
        wm.Focus(burst % 2 == 0 ? game : editor);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (log.seen().back() != last && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(log.seen().back(), last) << "burst " << burst;
    }
    source->Stop();

    const auto seen = log.seen();
    EXPECT_EQ(seen[0], editor_seen);
    EXPECT_EQ(seen[1], (FocusedWindow{"steam_app_570", ""}));
}

TEST(X11FocusSource, TheRunningApplicationsAreListedOnceEach) {
    XSession x;
    if (!x.server.started()) GTEST_SKIP() << x.server.why_not();
    WindowManagerStandIn& wm = *x.wm;
    ASSERT_TRUE(wm.connected());
    auto source = MakeX11FocusSource();
    auto none = source->Applications();
    ASSERT_TRUE(none) << none.status().reason();
    EXPECT_TRUE(none->empty());

    wm.Make("Gedit", true);
    wm.Make("Gedit", true);  // a second window of the same application
    wm.Make("steam_app_570", false);
    const auto gone = wm.Make("Gone", true);
    wm.Destroy(gone);
    auto listed = source->Applications();
    ASSERT_TRUE(listed) << listed.status().reason();
    EXPECT_EQ(*listed, (std::vector<FocusedWindow>{{"Gedit", OwnExecutable()},
                                                   {"steam_app_570", ""}}));

    test::ScopedEnv onWayland("WAYLAND_DISPLAY", "wayland-0");
    auto refused = source->Applications();
    EXPECT_FALSE(refused);
    EXPECT_FALSE(source->Start([](const FocusedWindow&) {}));
}

int g_other_errors = 0;
int CountError(Display*, XErrorEvent*) {
    ++g_other_errors;
    return 0;
}

TEST(X11FocusSource, ListingApplicationsLeavesOtherConnectionsErrorsToTheirHandler) {
    XSession x;
    if (!x.server.started()) GTEST_SKIP() << x.server.why_not();
    const XErrorHandler before = XSetErrorHandler(CountError);
    auto source = MakeX11FocusSource();
    for (int listing = 0; listing < 2; ++listing) ASSERT_TRUE(source->Applications());

    // An error on a connection of someone else's reaches the handler that was there first; a
    // handler that chained to itself would never return (the alarm ends the test then).
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    g_other_errors = 0;
    alarm(10);
    XWindowAttributes attributes;
    XGetWindowAttributes(other, 0x7FFFFFF, &attributes);  // no such window
    XSync(other, False);
    alarm(0);
    EXPECT_EQ(g_other_errors, 1);
    XCloseDisplay(other);
    XSetErrorHandler(before);
}

}  // namespace
}  // namespace brevant
