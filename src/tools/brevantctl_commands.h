// brevantctl's commands, one row each: the words that name the command, its arguments and
// options, its help and the function that does it. The usage text is written from these rows and
// a command line is checked against them before anything is opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::ctl {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// What ends a command that did not succeed: the exit code and the message for stderr.
struct Failure {
    int code = kExitError;
    std::string message;
    bool show_usage = false;
};
using Outcome = std::optional<Failure>;

struct Context;
class Arguments;
using Handler = Outcome (*)(Context&, const Arguments&);

// "--name VALUE", or "--name" alone when it takes no value.
struct OptionSpec {
    std::string_view name{};
    bool takes_value = true;
    std::string_view placeholder{};  // the value's name in the usage text
    bool required = false;
    std::vector<std::string_view> help{};  // lines of the usage text, for the global options
};

// A word after the command's words, in its place.
struct ArgumentSpec {
    std::string_view name{};                  // "KEY", or the choices themselves: "on|off"
    bool optional = false;                    // only the last arguments may be optional
    std::vector<std::string_view> choices{};  // empty: any word
};

struct CommandSpec {
    std::vector<std::string_view> words{};  // "keys", "set"
    std::vector<ArgumentSpec> arguments{};
    std::vector<OptionSpec> options{};
    std::vector<std::string_view> help{};  // lines of the usage text
    Handler handler = nullptr;
    bool opens_keyboard = true;  // false: the command needs the session's catalogue only
    // True: the command only reads (the database, or the scan); it runs in brevantctl itself
    // even while the window program runs. False: it changes the database or talks to the
    // keyboard, and the window program runs it when it is running, so that the keyboard and the
    // database have one owner.
    bool reads_only = false;
};

// Every command, in the order of the usage text.
const std::vector<CommandSpec>& Commands();
// The options before the command.
const std::vector<OptionSpec>& GlobalOptions();

// The command's words, arguments and options as the usage text shows them: "keys upload
// [--profile P]".
std::string Synopsis(const CommandSpec& command);
// What --help prints.
std::string UsageText();

}  // namespace brevant::ctl
