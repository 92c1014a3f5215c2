// brevantctl: the keyboard's settings, key assignments, macros and lights from the command line.
// It reads the command line, calls the same core operations as the window and prints what they
// give; the rules live in the core.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/instance_requests.h"
#include "app/keyboard_session.h"
#include "device/hid_transport.h"
#include "sim/shared_sim_client.h"
#include "sim/simulated_keyboard.h"
#include "tools/brevantctl_commands.h"
#include "tools/brevantctl_handlers.h"

using namespace brevant;

namespace {

// The global options as given, and the command words after them.
struct Globals {
    bool simulate = false;
    std::string trace;
    std::optional<int> device;
    std::vector<uint8_t> sim_naks;
    int sim_send_delay_ms = 0;
    bool sim_no_access = false;
    std::vector<std::string> words;  // the command and its arguments
};

const ctl::OptionSpec* FindGlobalOption(std::string_view name) {
    for (const auto& option : ctl::GlobalOptions()) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

std::optional<Globals> ParseGlobal(int argc, char** argv, std::string& error) {
    Globals options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const ctl::OptionSpec* option = FindGlobalOption(arg);
        if (option == nullptr) {
            if (arg.size() > 1 && arg[0] == '-' && arg != "--help" && arg != "-h") {
                error = "unknown option " + std::string(arg);
                return std::nullopt;
            }
            break;
        }
        if (!option->takes_value) {
            if (arg == "--simulate") options.simulate = true;
            if (arg == "--sim-no-access") options.sim_no_access = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (arg == "--trace") {
            options.trace = value;
            continue;
        }
        const auto number = ctl::ParseNumber(value);
        if (!number) {
            error = std::string(arg) + " needs a number, not " + value;
            return std::nullopt;
        }
        if (arg == "--device") {
            options.device = *number;
        } else if (arg == "--sim-send-delay") {
            if (*number < 0 || *number > 1000) {
                error = "--sim-send-delay needs milliseconds from 0 to 1000";
                return std::nullopt;
            }
            options.sim_send_delay_ms = *number;
        } else if (*number < 0 || *number > 255) {
            error = "--sim-nak needs a command code from 0 to 0xFF";
            return std::nullopt;
        } else {
            options.sim_naks.push_back(static_cast<uint8_t>(*number));
        }
    }
    for (; i < argc; ++i) options.words.emplace_back(argv[i]);
    if ((!options.sim_naks.empty() || options.sim_send_delay_ms != 0 || options.sim_no_access) &&
        !options.simulate) {
        error = "--sim-nak, --sim-send-delay and --sim-no-access work only with --simulate";
        return std::nullopt;
    }
    return options;
}

Result<std::unique_ptr<KeyboardSession>> OpenSession(const Globals& options) {
    SessionOptions session;
    std::unique_ptr<HidTransport> transport;
    std::shared_ptr<sim::SimKeyboardAccess> keyboard;
    if (options.simulate && options.trace.empty()) {
        // The keyboard every program run with --simulate shares, started when none runs.
        auto joined = sim::JoinSharedSimulation();
        if (!joined) return Result<std::unique_ptr<KeyboardSession>>::Fail(joined.status());
        transport = std::move(joined->transport);
        session.shared_simulated = joined->keyboard;
        keyboard = joined->keyboard;
    } else if (options.simulate) {
        // With a trace the keyboard is one of this run's own that first takes the trace's
        // reports (consecutive runs with one trace talk to the keyboard the trace describes);
        // other programs do not see it.
        session.simulated = std::make_shared<sim::SimulatedKeyboard>();
        keyboard = session.simulated;
    }
    // Before the first scan, as a keyboard plugged in without the udev rule.
    if (keyboard) keyboard->SetAccessDenied(options.sim_no_access);
    session.trace_path = options.trace;
    auto opened = KeyboardSession::Open(std::move(session), std::move(transport));
    if (opened && keyboard) {
        // After the trace's replay, so that the faults meet this run's reports.
        for (const uint8_t code : options.sim_naks) keyboard->NakCommandOnce(code);
        keyboard->SetSendDelayMs(options.sim_send_delay_ms);
    }
    return opened;
}

// How long brevantctl waits for the window program to carry out a command, beyond the seconds
// the command itself asks for (a stream, the music).
constexpr int kForwardBudgetMs = 30000;

// A command that changes the database or talks to the keyboard is carried out by the window
// program when it runs, so that the keyboard and the database have one owner. The exit code,
// or nullopt when brevantctl runs the command itself (no window program, one on the other kind
// of keyboard, a read-only command, or a trace or faults meant for this run's own keyboard).
std::optional<int> RunInWindowProgram(const Globals& options) {
    const ctl::CommandSpec* command = ctl::FindCommand(options.words);
    if (command != nullptr && command->handler == ctl::Serve && options.trace.empty() &&
        options.sim_naks.empty() && options.sim_send_delay_ms == 0 && !options.sim_no_access) {
        const std::string socket = InstanceSocketPath();
        if (socket.empty()) return std::nullopt;
        return ctl::ServeThroughWindowProgram(socket, options.simulate, options.words);
    }
    if (command == nullptr || command->reads_only || command->handler == ctl::Serve ||
        !options.trace.empty() ||
        !options.sim_naks.empty() || options.sim_send_delay_ms != 0 || options.sim_no_access) {
        return std::nullopt;
    }
    const std::string socket = InstanceSocketPath();
    if (socket.empty()) return std::nullopt;
    ForwardedCommand forwarded;
    forwarded.simulated = options.simulate;
    forwarded.device = options.device;
    forwarded.words = options.words;
    int budget = kForwardBudgetMs;
    for (size_t i = 0; i + 1 < forwarded.words.size(); ++i) {
        if (forwarded.words[i] != "--seconds") continue;
        const auto seconds = ctl::ParseNumber(forwarded.words[i + 1]);
        if (seconds && *seconds > 0 && *seconds < 24 * 3600) budget += *seconds * 1000;
    }
    // The window program has a folder of its own: a file named here is named from this one.
    if (command->words.size() == 1 && command->words[0] == "import" && forwarded.words.size() > 2) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(forwarded.words[2], error);
        if (!error) forwarded.words[2] = absolute.string();
    }
    const auto reply = AskWindowToRun(socket, forwarded, budget);
    if (!reply && reply.status().Is(ErrorCode::kNotFound)) return std::nullopt;
    if (!reply) {
        std::fprintf(stderr, "brevantctl: %s\n", reply.reason().c_str());
        return ctl::kExitError;
    }
    if (reply->declined) return std::nullopt;
    std::fputs(reply->out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(reply->err.c_str(), stderr);
    return reply->exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = ctl::UsageText();
    std::string error;
    const auto options = ParseGlobal(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "brevantctl: %s\n\n%s", error.c_str(), usage.c_str());
        return ctl::kExitUsage;
    }
    if (!options->words.empty() && (options->words[0] == "--help" || options->words[0] == "-h" ||
                                    options->words[0] == "help")) {
        std::fputs(usage.c_str(), stdout);
        return ctl::kExitOk;
    }
    const ctl::CommandSpec* command = ctl::FindCommand(options->words);
    // Before any thread starts, so that every thread leaves them to serve's descriptor.
    if (command != nullptr && command->handler == ctl::Serve) ctl::BlockStopSignals();
    if (const auto code = RunInWindowProgram(*options)) return *code;
    const auto failure = ctl::RunCommand(
        options->words, [&options] { return OpenSession(*options); }, options->device);
    std::fflush(stdout);
    return ctl::Finish(failure, stderr);
}
