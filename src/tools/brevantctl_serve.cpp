// brevantctl serve: the connected keyboards served to lighting programs until SIGINT or SIGTERM,
// following the keyboards as they are plugged in and pulled out.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/keyboard_session.h"
#include "openrgb/sdk_keyboard_host.h"
#include "platform/device_change.h"
#include "sim/simulated_keyboard.h"
#include "tools/brevantctl_handlers.h"

namespace brevant::ctl {

namespace {

// As the window waits after the kernel reports a keyboard: its nodes settle first.
constexpr int kServeRescanDelayMs = 1500;
// How often a simulated keyboard's cable is looked at.
constexpr int kSimulatedCableLookMs = 250;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SayServing(FILE* out, size_t served, const SdkListenAddress& where) {
    std::fprintf(out, "serving %zu %s on %s\n", served, served == 1 ? "keyboard" : "keyboards",
                 where.Text().c_str());
    std::fflush(out);
}

}  // namespace

void BlockStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

Outcome Serve(Context& c, const Arguments& options) {
    SdkListenAddress listen;
    if (options.has("--listen")) {
        auto parsed = ParseListenAddress(options.text("--listen"));
        if (!parsed) return UsageError(parsed.reason());
        listen = *parsed;
    }
    if (const std::string warning = NoAuthenticationWarning(listen); !warning.empty()) {
        std::fprintf(c.err, "brevantctl: warning: %s\n", warning.c_str());
    }
    // The stop signals are read from a descriptor. They are blocked before the first thread of
    // the program starts (main does it for this command), so none lands in a worker.
    BlockStopSignals();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    const int signals = ::signalfd(-1, &stop, SFD_CLOEXEC);
    if (signals < 0) return FromStatus(Status::Fail("cannot wait for the stop signals"));

    KeyboardSession& session = *c.session;
    SdkKeyboardHost host(session);
    if (Status started = host.Start(listen); !started) {
        ::close(signals);
        return FromStatus(started);
    }
    SayServing(c.out, host.served(), host.listening());

    HidrawMonitor monitor;
    const auto simulated = session.simulated_access();
    bool plugged = simulated && simulated->plugged();
    int64_t rescan_at = -1;
    for (;;) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {monitor.fd(), POLLIN, 0}};
        const nfds_t count = monitor.ok() ? 2 : 1;
        int timeout = simulated ? kSimulatedCableLookMs : -1;
        if (rescan_at >= 0) {
            const int until = static_cast<int>(std::max<int64_t>(0, rescan_at - NowMs()));
            timeout = timeout < 0 ? until : std::min(timeout, until);
        }
        if (::poll(fds, count, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;
        if (count == 2 && (fds[1].revents & POLLIN)) {
            for (const auto& event : monitor.ReadEvents()) {
                for (const auto& entry : session.catalogue().entries) {
                    if (DeviceChangeConcerns(event, entry.vid, entry.pid)) {
                        rescan_at = NowMs() + kServeRescanDelayMs;
                    }
                }
            }
        }
        if (simulated && simulated->plugged() != plugged) {
            plugged = !plugged;
            rescan_at = NowMs();
        }
        if (rescan_at >= 0 && NowMs() >= rescan_at) {
            rescan_at = -1;
            session.Rescan();
            SayServing(c.out, host.Refresh(), host.listening());
        }
    }
    host.Stop();
    ::close(signals);
    std::fprintf(c.out, "stopped serving\n");
    return std::nullopt;
}

}  // namespace brevant::ctl
