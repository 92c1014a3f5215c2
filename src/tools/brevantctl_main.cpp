// brevantctl: the keyboard's settings, key assignments, macros and lights from the command line.
// It reads the command line, calls the same core operations as the window and prints what they
// give; the rules live in the core.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    const auto failure = ctl::RunCommand(
        options->words, [&options] { return OpenSession(*options); }, options->device);
    std::fflush(stdout);
    if (!failure) return ctl::kExitOk;
    std::fprintf(stderr, "brevantctl: %s\n", failure->message.c_str());
    if (failure->show_usage) std::fprintf(stderr, "\n%s", usage.c_str());
    return failure->code;
}
