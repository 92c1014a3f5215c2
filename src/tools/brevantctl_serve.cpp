// brevantctl serve: the connected keyboards served to lighting programs until SIGINT or SIGTERM,
// following the keyboards as they are plugged in and pulled out.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>
#include <cstdio>
#include <string>

#include "app/instance_requests.h"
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

// The signals that end serving: Ctrl+C and a polite kill.
sigset_t StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    return stop;
}

}  // namespace

void BlockStopSignals() {
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

namespace {

// A descriptor that becomes readable when SIGINT or SIGTERM arrives (they are blocked).
int StopSignalDescriptor() {
    BlockStopSignals();
    const sigset_t stop = StopSignals();
    return ::signalfd(-1, &stop, SFD_CLOEXEC);
}

}  // namespace

std::optional<int> ServeThroughWindowProgram(const std::string& socket, bool simulated,
                                             const std::vector<std::string>& words) {
    ServeRequest request;
    request.simulated = simulated;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "--listen") request.listen = words[i + 1];
    }
    SdkListenAddress listen;
    if (!request.listen.empty()) {
        auto parsed = ParseListenAddress(request.listen);
        if (!parsed) return std::nullopt;  // the command line is refused where it is read
        listen = *parsed;
    }
    const int signals = StopSignalDescriptor();
    if (signals < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{signals};
    auto answer = AskWindowToServe(socket, request, 10000);
    if (!answer && answer.status().Is(ErrorCode::kNotFound)) return std::nullopt;
    if (!answer) {
        std::fprintf(stderr, "brevantctl: %s\n", answer.reason().c_str());
        return kExitError;
    }
    if (answer->reply.declined) return std::nullopt;
    if (const std::string warning = NoAuthenticationWarning(listen); !warning.empty()) {
        std::fprintf(stderr, "brevantctl: warning: %s\n", warning.c_str());
    }
    std::fputs(answer->reply.out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(answer->reply.err.c_str(), stderr);
    if (answer->reply.exit_code != 0) return answer->reply.exit_code;
    for (;;) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {answer->lease.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            std::fprintf(stdout, "stopped serving\n");
            return kExitOk;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char byte = 0;
            if (::recv(answer->lease.fd(), &byte, 1, 0) > 0) continue;  // nothing is sent
            break;
        }
    }
    std::fprintf(stderr, "brevantctl: the window program ended; no longer serving\n");
    return kExitError;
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
    const int signals = StopSignalDescriptor();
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
