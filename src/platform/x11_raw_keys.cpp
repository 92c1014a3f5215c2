// The listening thread sleeps in poll() on the X connection and an eventfd; Stop and the drains
// of OwnTypingScope wake it through the eventfd. Xlib is used by one thread at a time: Start
// sets the connection up before the thread exists, then the thread alone uses it and closes it
// when it ends.
#include "platform/x11_raw_keys.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/own_typing.h"

// After our own headers: Xlib defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#undef Status

namespace brevant {
namespace {

// A drain waits at most this long for the thread (which only has to read what the server has
// already sent).
constexpr auto kDrainWait = std::chrono::milliseconds(500);

// Xlib ends the process when a connection breaks, unless the I/O error handler (one for the
// whole process) returns and the connection's exit handler returns too. Our connections are
// marked lost and their thread ends; any other connection keeps the handler it had before.
std::mutex g_io_mutex;
std::set<Display*> g_listener_displays;
XIOErrorHandler g_previous_io_handler = nullptr;

int OnIoError(Display* display) {
    {
        std::lock_guard lock(g_io_mutex);
        if (g_listener_displays.count(display) != 0) return 0;
    }
    if (g_previous_io_handler != nullptr) return g_previous_io_handler(display);
    return 0;
}

void InstallIoErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { g_previous_io_handler = XSetIOErrorHandler(OnIoError); });
}

bool IsXTestKeyboard(const XIDeviceInfo& device) {
    constexpr std::string_view kSuffix = " XTEST keyboard";
    const std::string_view name = device.name != nullptr ? device.name : "";
    return device.use == XISlaveKeyboard && name.size() >= kSuffix.size() &&
           name.substr(name.size() - kSuffix.size()) == kSuffix;
}

}  // namespace

struct RawKeySource::Listener {
    Display* display = nullptr;
    int xi_opcode = 0;
    int wake_fd = -1;
    Callback callback;
    std::thread thread;
    std::thread::id thread_id;
    std::unique_ptr<OwnTypingDrain> drain_registration;

    std::atomic<bool> stop_requested{false};
    std::atomic<bool> connection_lost{false};

    std::mutex mutex;
    std::condition_variable drained;
    uint64_t drains_requested = 0;  // under mutex
    uint64_t drains_done = 0;       // under mutex
    bool thread_alive = false;      // under mutex

    // Only the listening thread: the device ids of the XTest keyboards.
    std::set<int> xtest_keyboards;

    ~Listener() {
        CloseDisplay();
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void CloseDisplay() {
        if (display == nullptr) return;
        XCloseDisplay(display);  // a lost connection still counts as ours while it closes
        std::lock_guard lock(g_io_mutex);
        g_listener_displays.erase(display);
        display = nullptr;
    }

    void Wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_fd, &one, sizeof one);
    }

    void FindXTestKeyboards() {
        xtest_keyboards.clear();
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (IsXTestKeyboard(devices[i])) xtest_keyboards.insert(devices[i].deviceid);
        }
        if (devices != nullptr) XIFreeDeviceInfo(devices);
    }

    // Handles every event Xlib has read or can read without waiting.
    void HandlePending() {
        while (!stop_requested && !connection_lost && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xi_opcode) continue;
            if (!XGetEventData(display, cookie)) continue;
            if (cookie->evtype == XI_HierarchyChanged) {
                FindXTestKeyboards();
            } else if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                const bool ours = OwnTypingActive() && xtest_keyboards.count(raw->sourceid) != 0;
                if (!ours) {
                    callback(static_cast<uint32_t>(raw->detail),
                             cookie->evtype == XI_RawKeyRelease);
                }
            }
            XFreeEventData(display, cookie);
        }
    }

    void Run() {
        { std::lock_guard lock(mutex); }  // Start has finished setting up
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        while (!stop_requested && !connection_lost) {
            HandlePending();
            if (stop_requested || connection_lost) break;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                connection_lost = true;  // nothing more can be read
                break;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t got = ::read(wake_fd, &count, sizeof count);
            }
            uint64_t drain_target = 0;
            {
                std::lock_guard lock(mutex);
                if (drains_requested > drains_done) drain_target = drains_requested;
            }
            if (drain_target != 0) {
                // The round trip puts everything the server sent before it into Xlib's queue.
                XSync(display, False);
                HandlePending();
                std::lock_guard lock(mutex);
                drains_done = drain_target;
                drained.notify_all();
            }
        }
        // Closed here: after a lost connection Xlib lets only the thread that met the loss close
        // it (from any other thread XCloseDisplay never returns).
        CloseDisplay();
        std::lock_guard lock(mutex);
        thread_alive = false;
        drained.notify_all();
    }

    void Drain() {
        if (std::this_thread::get_id() == thread_id) return;
        std::unique_lock lock(mutex);
        if (!thread_alive) return;
        const uint64_t ticket = ++drains_requested;
        Wake();
        drained.wait_for(lock, kDrainWait, [&] { return drains_done >= ticket || !thread_alive; });
    }

    void MarkConnectionLost() {
        connection_lost = true;
        Wake();
    }
};

RawKeySource::RawKeySource() = default;

RawKeySource::~RawKeySource() {
    Stop();
}

Status RawKeySource::Start(Callback callback) {
    if (running()) return Status::Fail("the key listener is already running");
    Stop();  // joins a thread that was asked to end from its callback

    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return Status::Fail(
            "keys typed outside the program's windows can be read only in an X11 session "
            "(DISPLAY is not set)");
    }
    auto listener = std::make_unique<Listener>();
    listener->callback = std::move(callback);
    listener->display = XOpenDisplay(nullptr);
    if (listener->display == nullptr) {
        return Status::Fail(std::string("cannot open the X display ") + name);
    }
    InstallIoErrorHandler();
    {
        std::lock_guard lock(g_io_mutex);
        g_listener_displays.insert(listener->display);
    }
    Listener* raw_listener = listener.get();
    XSetIOErrorExitHandler(
        listener->display,
        [](Display*, void* data) { static_cast<Listener*>(data)->MarkConnectionLost(); },
        raw_listener);

    int first_event = 0, first_error = 0;
    if (!XQueryExtension(listener->display, "XInputExtension", &listener->xi_opcode, &first_event,
                         &first_error)) {
        return Status::Fail(std::string("the X display ") + name +
                            " has no XInput extension to read keys from");
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(listener->display, &major, &minor) != Success || major < 2) {
        return Status::Fail(std::string("the X display ") + name +
                            " has no XInput 2 to read keys from");
    }

    listener->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener->wake_fd < 0) return Status::Fail("cannot create an eventfd for the listener");

    unsigned char key_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(key_bits, XI_RawKeyPress);
    XISetMask(key_bits, XI_RawKeyRelease);
    unsigned char hierarchy_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy_bits, XI_HierarchyChanged);
    XIEventMask masks[2] = {
        // On the master keyboards: one event per key, its source the slave device.
        {XIAllMasterDevices, static_cast<int>(sizeof key_bits), key_bits},
        {XIAllDevices, static_cast<int>(sizeof hierarchy_bits), hierarchy_bits},
    };
    XISelectEvents(listener->display, DefaultRootWindow(listener->display), masks, 2);
    listener->FindXTestKeyboards();
    XSync(listener->display, False);
    if (listener->connection_lost) return Status::Fail("the X server closed the connection");

    listener_ = std::move(listener);
    {
        std::lock_guard lock(raw_listener->mutex);
        raw_listener->thread_alive = true;
        raw_listener->thread = std::thread([raw_listener] { raw_listener->Run(); });
        raw_listener->thread_id = raw_listener->thread.get_id();
    }
    raw_listener->drain_registration =
        std::make_unique<OwnTypingDrain>([raw_listener] { raw_listener->Drain(); });
    return Status::Ok();
}

void RawKeySource::Stop() {
    if (!listener_) return;
    listener_->stop_requested = true;
    if (std::this_thread::get_id() == listener_->thread_id) return;  // from the callback
    listener_->drain_registration.reset();
    listener_->Wake();
    if (listener_->thread.joinable()) listener_->thread.join();
    listener_.reset();
}

bool RawKeySource::running() const {
    return listener_ && !listener_->stop_requested && !listener_->connection_lost;
}

}  // namespace brevant
