// The listening thread sleeps in poll() on the X connection and an eventfd; Stop wakes it. A
// window can vanish between the focus event and the questions about it: the errors of this
// connection are ignored (an error handler is one for the whole process, so other connections
// keep the one they had).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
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

std::string ExecutableOf(unsigned long pid) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%lu/exe", pid);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

class X11FocusSource final : public FocusSource {
  public:
    ~X11FocusSource() override { Stop(); }

    Status Start(Callback callback) override {
        Stop();
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            return Status::Fail("no X11 display: the focused application cannot be learned");
        }
        {
            std::lock_guard lock(g_error_mutex);
            if (g_focus_displays.empty()) g_previous_error_handler = XSetErrorHandler(OnXError);
            g_focus_displays.insert(display_);
        }
        active_atom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", True);
        pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
        if (active_atom_ == None) {
            Close();
            return Status::Fail("the window manager does not tell the active window");
        }
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) {
            Close();
            return Status::Fail("cannot create an eventfd for the focus source");
        }
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        XFlush(display_);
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
        if (display_ != nullptr) {
            XCloseDisplay(display_);
            std::lock_guard lock(g_error_mutex);
            g_focus_displays.erase(display_);
            display_ = nullptr;
        }
        if (wake_fd_ >= 0) ::close(wake_fd_);
        wake_fd_ = -1;
    }

    Window ActiveWindow() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window window = None;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), active_atom_, 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data != nullptr && count == 1 && format == 32) {
            window = *reinterpret_cast<Window*>(data);
        }
        if (data != nullptr) XFree(data);
        return window;
    }

    FocusedWindow Describe(Window window) {
        FocusedWindow focused;
        if (window == None) return focused;
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint) != 0) {
            if (hint.res_class != nullptr) focused.window_class = hint.res_class;
            if (hint.res_name != nullptr) XFree(hint.res_name);
            if (hint.res_class != nullptr) XFree(hint.res_class);
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, pid_atom_, 0, 1, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && count == 1 && format == 32) {
            focused.executable = ExecutableOf(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != nullptr) XFree(data);
        return focused;
    }

    void Report(bool always) {
        const FocusedWindow focused = Describe(ActiveWindow());
        if (!always && focused == last_) return;
        last_ = focused;
        callback_(focused);
    }

    void Run() {
        Report(true);
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        while (!stop_) {
            bool moved = false;
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                moved = moved || (event.type == PropertyNotify && event.xproperty.atom == active_atom_);
            }
            if (moved) Report(false);
            if (stop_) break;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[0].revents & (POLLHUP | POLLERR)) break;  // the X server went away
        }
    }

    Display* display_ = nullptr;
    Atom active_atom_ = None;
    Atom pid_atom_ = None;
    int wake_fd_ = -1;
    Callback callback_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    FocusedWindow last_;
};

}  // namespace

std::unique_ptr<FocusSource> MakeX11FocusSource() {
    return std::make_unique<X11FocusSource>();
}

}  // namespace brevant
