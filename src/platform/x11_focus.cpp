// The listening thread sleeps in poll() on the X connection and an eventfd; Stop wakes it. A
// window can vanish between the focus event and the questions about it: the errors of this
// connection are ignored (an error handler is one for the whole process, so other connections
// keep the one they had).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status  // Xlib's macro; Status here is the program's own
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <thread>

#include "platform/focus_source.h"

namespace brevant {
namespace {

std::mutex g_error_mutex;
std::set<Display*> g_focus_displays;
XErrorHandler g_previous_error_handler = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
    {
        std::lock_guard lock(g_error_mutex);
        if (g_focus_displays.count(display) != 0) return 0;
    }
    return g_previous_error_handler != nullptr ? g_previous_error_handler(display, error) : 0;
}


// Registers a connection whose X errors are ignored, for its lifetime.
class QuietDisplay {
  public:
    QuietDisplay() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        std::lock_guard lock(g_error_mutex);
        // Errors of other connections go on to the handler that was there before ours. When
        // ours is already installed, the one it replaced stays the one to chain to: recording
        // ours as the "previous" one would make it call itself for ever.
        const XErrorHandler previous = XSetErrorHandler(OnXError);
        if (previous != OnXError) g_previous_error_handler = previous;
        g_focus_displays.insert(display_);
    }
    ~QuietDisplay() {
        if (display_ == nullptr) return;
        XCloseDisplay(display_);
        std::lock_guard lock(g_error_mutex);
        g_focus_displays.erase(display_);
    }
    QuietDisplay(const QuietDisplay&) = delete;
    QuietDisplay& operator=(const QuietDisplay&) = delete;
    Display* get() const { return display_; }

  private:
    Display* display_;
};

// A window's 32-bit property values (at most `most`); none when it has no such property.
template <typename T>
std::vector<T> ReadProperty(Display* display, Window window, Atom property, Atom type,
                            long most) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<T> values;
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<T>(items[i]));
    }
    if (data != nullptr) XFree(data);
    return values;
}

FocusedWindow Describe(Display* display, Window window) {
    FocusedWindow focused;
    if (window == None) return focused;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
        if (hint.res_class != nullptr) focused.window_class = hint.res_class;
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    const auto pid = ReadProperty<unsigned long>(
        display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 1);
    if (pid.size() == 1) focused.executable = ExecutableOfProcess(pid[0]);
    return focused;
}

Status CurrentSessionAvailable() {
    return X11FocusAvailable(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"),
                             std::getenv("DISPLAY"));
}

class X11FocusSource final : public FocusSource {
  public:
    ~X11FocusSource() override { Stop(); }

    Status Available() const override { return CurrentSessionAvailable(); }

    Result<std::vector<FocusedWindow>> Applications() override {
        if (Status available = Available(); !available) {
            return Result<std::vector<FocusedWindow>>::Fail(available);
        }
        QuietDisplay display;
        if (display.get() == nullptr) {
            return Result<std::vector<FocusedWindow>>::Fail(
                "cannot open the X11 display to list the running applications");
        }
        std::vector<FocusedWindow> applications;
        for (Window window : ReadProperty<Window>(
                 display.get(), DefaultRootWindow(display.get()),
                 XInternAtom(display.get(), "_NET_CLIENT_LIST", False), XA_WINDOW, 4096)) {
            FocusedWindow app = Describe(display.get(), window);
            if (app.window_class.empty() && app.executable.empty()) continue;
            if (std::find(applications.begin(), applications.end(), app) == applications.end()) {
                applications.push_back(std::move(app));
            }
        }
        return applications;
    }

    Status Start(Callback callback) override {
        Stop();
        if (Status available = Available(); !available) return available;
        display_ = std::make_unique<QuietDisplay>();
        if (display_->get() == nullptr) {
            display_.reset();
            return Status::Fail("no X11 display: the focused application cannot be learned");
        }
        // Interned even when no window manager has set it yet: one that starts later is heard.
        active_atom_ = XInternAtom(display_->get(), "_NET_ACTIVE_WINDOW", False);
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) {
            Close();
            return Status::Fail("cannot create an eventfd for the focus source");
        }
        XSelectInput(display_->get(), DefaultRootWindow(display_->get()), PropertyChangeMask);
        XFlush(display_->get());
        callback_ = std::move(callback);
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return Status::Ok();
    }

    void Stop() override {
        if (!thread_.joinable()) return;
        stop_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
        thread_.join();
        Close();
    }

  private:
    void Close() {
        display_.reset();
        if (wake_fd_ >= 0) ::close(wake_fd_);
        wake_fd_ = -1;
    }

    Window ActiveWindow() {
        const auto active = ReadProperty<Window>(
            display_->get(), DefaultRootWindow(display_->get()), active_atom_, XA_WINDOW, 1);
        return active.size() == 1 ? active[0] : None;
    }

    void Report(bool always) {
        const FocusedWindow focused = Describe(display_->get(), ActiveWindow());
        if (!always && focused == last_) return;
        last_ = focused;
        callback_(focused);
    }

    void Run() {
        Report(true);
        Display* display = display_->get();
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        while (!stop_) {
            bool moved = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                moved = moved ||
                        (event.type == PropertyNotify && event.xproperty.atom == active_atom_);
            }
            if (moved) {
                // The questions about the window read the connection: events that came in
                // meanwhile wait in Xlib's queue, where poll() would not see them.
                Report(false);
                continue;
            }
            if (stop_) break;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[0].revents & (POLLHUP | POLLERR)) break;  // the X server went away
        }
    }

    std::unique_ptr<QuietDisplay> display_;
    Atom active_atom_ = None;
    int wake_fd_ = -1;
    Callback callback_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    FocusedWindow last_;
};

}  // namespace

std::string ExecutableOfProcess(unsigned long pid) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%lu/exe", pid);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<size_t>(n));
    // A program replaced by an update while it runs: the kernel marks its old file as deleted.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
        path.resize(path.size() - kDeleted.size());
    }
    return path;
}

Status X11FocusAvailable(const char* session_type, const char* wayland_display,
                         const char* display) {
    const auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
    if ((set(session_type) && std::string_view(session_type) == "wayland") ||
        set(wayland_display)) {
        return Status::Fail(
            "this is a Wayland session, which does not tell other programs which window has "
            "the focus; per-application profiles need an X11 session");
    }
    if (!set(display)) {
        return Status::Fail("there is no X11 display (DISPLAY is not set), so the focused "
                            "application cannot be learned");
    }
    return Status::Ok();
}

std::unique_ptr<FocusSource> MakeX11FocusSource() {
    return std::make_unique<X11FocusSource>();
}

}  // namespace brevant
