#include "ui/lumo/gui_waker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace lumo {
namespace {

struct Waker {
    std::mutex mutex;
    std::deque<std::pair<const void*, std::function<void()>>> pending;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;  // lives on the GUI thread
};

Waker& TheWaker() {
    static Waker waker;
    return waker;
}

// GUI thread: one function at a time, so that one that ends its owner (ForgetGuiCalls) takes
// that owner's later functions out before they could run.
void RunPending() {
    Waker& w = TheWaker();
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(w.fd, &count, sizeof(count));
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(w.mutex);
            if (w.pending.empty()) return;
            fn = std::move(w.pending.front().second);
            w.pending.pop_front();
        }
        fn();
    }
}

}  // namespace

void InstallGuiWaker() {
    Waker& w = TheWaker();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return;
    {
        std::lock_guard lock(w.mutex);
        if (w.notifier != nullptr) return;
        if (w.fd < 0) w.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (w.fd < 0) return;
    }
    auto* notifier = new QSocketNotifier(w.fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { RunPending(); });
    // The application (and the notifier with it) may go before the process ends.
    QObject::connect(notifier, &QObject::destroyed, [] {
        std::lock_guard lock(TheWaker().mutex);
        TheWaker().notifier = nullptr;
    });
    std::lock_guard lock(w.mutex);
    w.notifier = notifier;
}

bool RunOnGuiThread(const void* owner, std::function<void()> fn) {
    Waker& w = TheWaker();
    std::lock_guard lock(w.mutex);
    if (w.notifier == nullptr) return false;
    w.pending.emplace_back(owner, std::move(fn));
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(w.fd, &one, sizeof(one));
    return true;
}

void ForgetGuiCalls(const void* owner) {
    Waker& w = TheWaker();
    std::lock_guard lock(w.mutex);
    std::erase_if(w.pending, [owner](const auto& item) { return item.first == owner; });
}

}  // namespace lumo
