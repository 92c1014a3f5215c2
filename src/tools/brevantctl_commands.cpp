// The command rows, the usage text written from them, and the reading of a command line by them.
#include "tools/brevantctl_commands.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tools/brevantctl_handlers.h"

namespace brevant::ctl {

namespace {

// The usage text's columns: a row's help starts at kHelpColumn, beside its synopsis when that
// leaves at least two spaces, else on the lines below; a synopsis wider than kSynopsisWidth goes
// on over more lines.
constexpr size_t kIndent = 2;
// A row's help starts at this column when the synopsis leaves two spaces before it, so with
// kIndent 2 a one-line synopsis of at most 28 characters fits. For example, "devices" (7
// characters) is followed by 32 - 2 - 7 = 23 spaces, and then its help.
constexpr size_t kHelpColumn = 32;
// The limit counts the indent, so a synopsis line holds at most 78 characters of text.
constexpr size_t kSynopsisWidth = 80;

// Only `required` is set beyond the name and placeholder; every other field keeps OptionSpec's
// default.
OptionSpec Required(std::string_view name, std::string_view placeholder) {
    return {.name = name, .placeholder = placeholder, .required = true};
}
OptionSpec Optional(std::string_view name, std::string_view placeholder) {
    return {.name = name, .placeholder = placeholder};
}

// Shared by several rows; each row's `options` vector holds its own copy of these two specs.
const OptionSpec kProfile = Optional("--profile", "P");
const OptionSpec kLayer = Optional("--layer", "0|1");

}  // namespace

// The table is built once, on the first call, and lives for the whole program, so FindCommand can
// return pointers into it. A row that leaves out `opens_keyboard` or `reads_only` keeps
// CommandSpec's default. Each `help` string becomes one line of the usage text, and only the first
// can stand beside the synopsis.
const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {.words = {"devices"},
         .help = {"the catalogue's keyboards and whether they are connected"},
         .handler = Devices,
         .opens_keyboard = false,
         .reads_only = true},
        {.words = {"settings", "show"},
         .help = {"the stored system settings"},
         .handler = SettingsShow,
         .reads_only = true},
        {.words = {"settings", "set"},
         .arguments = {{"KEY"}, {"VALUE"}},
         .help = {"store one setting, then send the settings to the keyboard",
                  "KEY: gamemode disable_alttab disable_altf4 disable_win",
                  "     fn_switchfunction sleep_light button_respondtime"},
         .handler = SettingsSet},
        {.words = {"keys", "list"},
         .options = {kProfile, kLayer},
         .help = {"the key assignments of a profile's layer"},
         .handler = KeysList,
         .reads_only = true},
        {.words = {"keys", "set"},
         .options = {Required("--key", "USAGE"), Required("--kind", "KIND"),
                     Optional("--value", "V"), Optional("--value2", "V2"),
                     Optional("--value3", "V3"), Optional("--desc", "TEXT"), kProfile, kLayer},
         .help = {"assign a function to the key with HID usage USAGE"},
         .handler = KeysSet},
        {.words = {"keys", "clear"},
         .options = {Required("--key", "USAGE"), kProfile, kLayer},
         .help = {"give the key its own function back"},
         .handler = KeysClear},
        {.words = {"keys", "upload"},
         .options = {kProfile},
         .help = {"send both key layers of the profile, base layer first"},
         .handler = KeysUpload},
        {.words = {"profiles", "list"},
         .help = {"the user key profiles and the application each is for"},
         .handler = ProfilesList,
         .reads_only = true},
        {.words = {"profiles", "app"},
         .arguments = {{"ID"}, {"APP", true}},
         .help = {"make profile ID the one for application APP (a program's",
                  "path, its file name or a window class); no APP: none"},
         .handler = ProfilesApp},
        {.words = {"profiles", "switching"},
         .arguments = {{"on|off", false, {"on", "off"}}},
         .help = {"whether the keyboard window switches to a profile while a",
                  "window of its application has the focus (X11 only)"},
         .handler = ProfilesSwitching},
        {.words = {"macros", "list"},
         .help = {"the stored macros and the macro memory they take"},
         .handler = MacrosList,
         .reads_only = true},
        {.words = {"macros", "download"},
         .help = {"send every macro to the keyboard"},
         .handler = MacrosDownload},
        {.words = {"light", "preset"},
         .arguments = {{"MODE"}},
         .options = {Optional("--rgb", "R,G,B"), Optional("--colourful", "0|1"),
                     Optional("--brightness", "0-15"), Optional("--speed", "0-15"),
                     Optional("--direction", "0-3")},
         .help = {"store the settings of effect MODE (0 off, 1 to 19), select", "it and send it"},
         .handler = LightPreset},
        {.words = {"light", "show"},
         .help = {"the stored settings of the selected effect"},
         .handler = LightShow,
         .reads_only = true},
        {.words = {"light", "readback"},
         .help = {"the keyboard's key colours: code, name, RRGGBB"},
         .handler = LightReadback},
        {.words = {"lightmode", "list"},
         .help = {"the custom light modes"},
         .handler = LightmodeList,
         .reads_only = true},
        {.words = {"lightmode", "upload"},
         .options = {Optional("--id", "ID")},
         .help = {"make mode ID (default: the current one) the current mode",
                  "and store it in the keyboard"},
         .handler = LightmodeUpload},
        {.words = {"customlight", "list"},
         .help = {"the custom lights"},
         .handler = CustomlightList,
         .reads_only = true},
        {.words = {"customlight", "stream"},
         .options = {Required("--id", "ID"), Required("--seconds", "S")},
         .help = {"animate custom light ID and stream it for S seconds"},
         .handler = CustomlightStream},
        {.words = {"music"},
         .options = {Required("--seconds", "S"), Optional("--layer", "ID")},
         .help = {"light the keyboard from the sound the computer plays for",
                  "S seconds with music layer ID (default: the selected one)"},
         .handler = Music},
        {.words = {"serve"},
         .options = {Optional("--listen", "ADDR:PORT")},
         .help = {"serve the connected keyboards to lighting programs over the",
                  "lighting SDK protocol until interrupted; ADDR:PORT by",
                  "default 127.0.0.1:6742 (other addresses: no authentication)"},
         .handler = Serve,
         .opens_keyboard = false},
        {.words = {"export"},
         .arguments = {{"KIND", false, {"profile", "customlight", "lightmode", "macro"}},
                       {"ID"},
                       {"FOLDER"}},
         .help = {"write item ID to an XML file in FOLDER and print its path"},
         .handler = Export,
         .reads_only = true},
        {.words = {"import"},
         .arguments = {{"KIND", false, {"profile", "customlight", "lightmode", "macro"}}, {"FILE"}},
         .help = {"add the item of an XML file as a new one; print its id"},
         .handler = Import},
    };
    return commands;
}

// These rows only feed the usage text here. An option with `takes_value` false is shown without a
// placeholder, for example "--simulate" beside "--trace FILE".
const std::vector<OptionSpec>& GlobalOptions() {
    static const std::vector<OptionSpec> options = {
        {.name = "--simulate",
         .takes_value = false,
         .help = {"use the simulated keyboard instead of the HID devices"}},
        {.name = "--trace", .placeholder = "FILE", .help = {"append every HID report to FILE"}},
        {.name = "--device",
         .placeholder = "N",
         .help = {"catalogue entry N (see 'devices'); default: the first", "connected one"}},
        {.name = "--sim-nak",
         .placeholder = "CODE",
         .help = {"with --simulate: the keyboard refuses the next command",
                  "CODE once (may be given more than once)"}},
        {.name = "--sim-send-delay",
         .placeholder = "MS",
         .help = {"with --simulate: every report takes MS milliseconds to send"}},
        {.name = "--sim-no-access",
         .takes_value = false,
         .help = {"with --simulate: the keyboard is plugged in but this user may",
                  "not open it (as without the udev rule)"}},
    };
    return options;
}

namespace {

// Joins the command's words with single spaces, so {"settings", "set"} gives "settings set". This
// is also the name that begins every usage error.
std::string Words(const CommandSpec& command) {
    std::string text;
    for (const auto word : command.words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

std::string OptionText(const OptionSpec& option) {
    std::string text(option.name);
    // The placeholder is added only for options that take a value: "--device N", but plain
    // "--sim-no-access".
    if (option.takes_value) text += " " + std::string(option.placeholder);
    return text;
}

std::string ArgumentText(const ArgumentSpec& argument) {
    // Optional arguments are bracketed, so profiles app shows "ID [APP]".
    return argument.optional ? "[" + std::string(argument.name) + "]" : std::string(argument.name);
}

// The synopsis's parts after the command's words.
std::vector<std::string> SynopsisParts(const CommandSpec& command) {
    // Arguments come first, in their order, and then options, with optional options bracketed. For
    // example, keys clear gives "--key USAGE", "[--profile P]", "[--layer 0|1]".
    std::vector<std::string> parts;
    for (const auto& argument : command.arguments) parts.push_back(ArgumentText(argument));
    for (const auto& option : command.options) {
        parts.push_back(option.required ? OptionText(option) : "[" + OptionText(option) + "]");
    }
    return parts;
}

// The synopsis in lines of at most kSynopsisWidth columns (with the indent); a further line
// starts under the first part after the words.
std::vector<std::string> SynopsisLines(const CommandSpec& command) {
    const std::string words = Words(command);
    std::vector<std::string> lines = {words};
    for (const auto& part : SynopsisParts(command)) {
        // A part that would push the line past 80 columns (counting the indent) starts a new line.
        // That line is indented by the words' length plus one, so it sits under the first part.
        // Traced for "keys set": the line grows 8, 20, 32, 44, 58, 72. Adding "[--desc TEXT]"
        // would need 2 + 72 + 1 + 13 = 88 columns, so it starts a second line. A part is never
        // split, so one part wider than the room overruns its line.
        if (kIndent + lines.back().size() + 1 + part.size() > kSynopsisWidth) {
            lines.push_back(std::string(words.size() + 1, ' ') + part);
        } else {
            lines.back() += " " + part;
        }
    }
    return lines;
}

// A row of the usage text: the synopsis, and the help beside or below it.
void AppendRow(std::string& out, const std::vector<std::string>& synopsis,
               const std::vector<std::string_view>& help) {
    // `next` counts the help lines already written. Any that the synopsis did not take are written
    // below it.
    const std::string indent(kIndent, ' ');
    size_t next = 0;
    for (size_t i = 0; i < synopsis.size(); ++i) {
        out += indent + synopsis[i];
        // Help goes beside only a one-line synopsis, so i is 0 whenever `beside` holds, and at
        // most one help line is taken here. Every line of a wrapped synopsis such as keys set's
        // stands alone, and all its help goes below.
        const bool beside = synopsis.size() == 1 && !help.empty() &&
                            kIndent + synopsis[i].size() + 2 <= kHelpColumn;
        if (beside) {
            // The padding brings the help to kHelpColumn. The `beside` test guarantees at least
            // two spaces, so the subtraction never goes below zero.
            out += std::string(kHelpColumn - kIndent - synopsis[i].size(), ' ');
            out += help[next++];
        }
        out += '\n';
    }
    for (; next < help.size(); ++next) {
        // Lines below the synopsis get kHelpColumn spaces of their own, because the indent is not
        // added to them.
        out += std::string(kHelpColumn, ' ') + std::string(help[next]) + '\n';
    }
}

// The separator only goes between words, so an empty list gives an empty string.
std::string Joined(const std::vector<std::string_view>& words, std::string_view separator) {
    std::string text;
    for (const auto word : words) {
        if (!text.empty()) text += separator;
        text += word;
    }
    return text;
}

// "a, b or c"
std::string OrList(const std::vector<std::string_view>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        // A comma goes before every word except the last, which gets " or ". So two words give "a
        // or b", one word stands alone, and none gives "".
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

// An argument named for its choices ("on|off") is not explained again.
bool NamesItsChoices(const ArgumentSpec& argument) {
    // "on|off" with choices {"on", "off"} is true. "KIND" with its four choices is false, so its
    // choices are listed in the usage text and named in errors.
    return argument.name == Joined(argument.choices, "|");
}

}  // namespace

// A single line, without the wrapping of SynopsisLines. ReadArguments cuts the command's words off
// it for its "one too many" message.
std::string Synopsis(const CommandSpec& command) {
    std::string text = Words(command);
    for (const auto& part : SynopsisParts(command)) text += " " + part;
    return text;
}

std::string UsageText() {
    std::string out = "Usage: brevantctl [GLOBAL OPTIONS] COMMAND ...\n\nCommands:\n";
    for (const auto& command : Commands()) {
        std::vector<std::string_view> help = command.help;
        std::vector<std::string> choices;
        for (const auto& argument : command.arguments) {
            // Only arguments whose name hides their choices get a line. For export and import this
            // adds "KIND: profile customlight lightmode macro" below the row's help.
            if (argument.choices.empty() || NamesItsChoices(argument)) continue;
            choices.push_back(std::string(argument.name) + ": " + Joined(argument.choices, " "));
        }
        // `help` holds string_views into `choices`. They are taken only after `choices` is
        // complete, so no later growth of that vector can move the strings the views point to.
        for (const auto& line : choices) help.push_back(line);
        AppendRow(out, SynopsisLines(command), help);
    }
    out += "\nGlobal options:\n";
    // Each global option is a one-line synopsis, so its first help line stands beside it when the
    // name and placeholder fit.
    for (const auto& option : GlobalOptions()) AppendRow(out, {OptionText(option)}, option.help);
    out +=
        "\n"
        "With --simulate, every program run with it talks to one simulated keyboard (brevant-simkbd,\n"
        "started when none runs, ending 3 s after its last program), so a run finds what earlier\n"
        "runs sent, and the --sim options hold for the runs after it. With --simulate and --trace,\n"
        "the run has a keyboard of its own that first takes every report already in the trace\n"
        "file, so consecutive runs with the same trace talk to the same keyboard.\n"
        "\n"
        "Numbers are decimal or 0x hexadecimal. The key profile is the first user profile unless\n"
        "--profile says otherwise; key kinds are listed in README.md.\n";
    return out;
}

// The row whose words begin `words`; the longest such row.
const CommandSpec* FindCommand(const std::vector<std::string>& words) {
    const CommandSpec* found = nullptr;
    for (const auto& command : Commands()) {
        // Rows longer than the given words are skipped, so words[i] below stays in range.
        if (command.words.size() > words.size()) continue;
        bool match = true;
        for (size_t i = 0; i < command.words.size(); ++i)
            match = match && words[i] == command.words[i];
        // The strict ">" keeps the earlier row when two matching rows have the same length.
        if (match && (found == nullptr || command.words.size() > found->words.size())) {
            found = &command;
        }
    }
    return found;
}

namespace {

// Only the first one or two words are named. For "keys frob" the message is "unknown command keys
// frob (keys is followed by list, set, clear or upload)". A lone "keys" gets the same hint,
// because no row is just "keys".
Outcome UnknownCommand(const std::vector<std::string>& words) {
    if (words.empty()) return UsageError("no command given");
    std::string message = "unknown command " + words[0] + (words.size() > 1 ? " " + words[1] : "");
    // The commands that begin with the first word, if any.
    std::vector<std::string_view> next;
    for (const auto& command : Commands()) {
        if (command.words.size() > 1 && command.words[0] == words[0]) {
            next.push_back(command.words[1]);
        }
    }
    if (!next.empty()) message += " (" + words[0] + " is followed by " + OrList(next) + ")";
    return UsageError(message);
}

bool LooksLikeOption(const std::string& word) {
    // A lone "-" is a plain word. Anything longer that begins with '-', "-5" included, is reported
    // as an unknown option rather than as a word too many.
    return word.size() > 1 && word[0] == '-';
}

// Reads the words after the command's own by its row: its arguments in their places, then its
// options. Nothing the row does not name is taken.
Outcome ReadArguments(const CommandSpec& command, const std::vector<std::string>& words,
                      Arguments& read) {
    const std::string name = Words(command);
    // Reading starts just after the command's own words, which FindCommand has already matched.
    size_t i = command.words.size();
    std::vector<std::string> arguments;
    for (const auto& argument : command.arguments) {
        // A word in an argument's place that begins with "--" is an option when the command
        // takes options ("light preset --rgb 1,2,3" lacks MODE); a negative number is an
        // argument.
        const bool given =
            i < words.size() && (command.options.empty() || words[i].rfind("--", 0) != 0);
        if (!given) {
            // A missing optional argument ends argument reading. Required ones are checked in
            // order, so an optional one belongs last, as APP does.
            if (argument.optional) break;
            std::string all, needed;
            for (size_t a = 0; a < command.arguments.size(); ++a) {
                const std::string text = ArgumentText(command.arguments[a]);
                all += (all.empty() ? "" : " ") + text;
                if (a >= arguments.size()) needed += (needed.empty() ? "" : " ") + text;
            }
            // With nothing read the message is short: "light preset needs MODE". After a partial
            // read it is "export takes KIND ID FOLDER; missing: ID FOLDER".
            return UsageError(arguments.empty() ? name + " needs " + needed
                                                : name + " takes " + all + "; missing: " + needed);
        }
        const std::string& word = words[i++];
        if (!argument.choices.empty()) {
            bool listed = false;
            // Case-sensitive, exact comparison. "profiles switching yes" fails with "takes on or
            // off, not yes", and "export foo" fails with "takes profile, customlight, lightmode or
            // macro as KIND, not foo".
            for (const auto choice : argument.choices) listed = listed || word == choice;
            if (!listed) {
                return UsageError(
                    name + " takes " + OrList(argument.choices) +
                    (NamesItsChoices(argument) ? "" : " as " + std::string(argument.name)) +
                    ", not " + word);
            }
        }
        arguments.push_back(word);
    }

    // An option given twice keeps its last value, since operator[] overwrites it.
    std::map<std::string, std::string> options;
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        const OptionSpec* option = nullptr;
        for (const auto& o : command.options) {
            // Only the exact name matches, so a "--name=value" form is never taken as an option.
            if (word == o.name) option = &o;
        }
        if (option == nullptr) {
            if (!LooksLikeOption(word)) {
                return UsageError(name + " takes " +
                                  (command.arguments.empty() && command.options.empty()
                                       ? std::string("no arguments")
                                       : Synopsis(command).substr(name.size() + 1)) +
                                  "; " + word + " is one too many");
            }
            std::string message = name + " has no option " + word;
            if (!command.options.empty()) {
                std::vector<std::string_view> names;
                for (const auto& o : command.options) names.push_back(o.name);
                message += " (its options: " + Joined(names, " ") + ")";
            }
            return UsageError(message);
        }
        if (!option->takes_value) {
            // A flag is stored with an empty value. Callers can only tell it was given by the
            // key's presence.
            options[word] = "";
            continue;
        }
        if (i + 1 >= words.size()) {
            return UsageError(word + " needs a value: " + OptionText(*option));
        }
        // The next word is taken whatever it is, so "--profile --layer" stores "--layer" as the
        // profile.
        options[word] = words[++i];
    }
    // Required options are checked only after every word is read, so options may come in any
    // order.
    for (const auto& option : command.options) {
        if (option.required && options.count(std::string(option.name)) == 0) {
            return UsageError(name + " needs " + OptionText(option));
        }
    }
    // `read` is only assigned on success. After a usage error it keeps what it held before.
    read = Arguments(std::move(arguments), std::move(options));
    // An empty Outcome means success; Finish turns it into kExitOk.
    return std::nullopt;
}

}  // namespace

namespace {

// Runs a checked command line on c's session.
Outcome RunChecked(const CommandSpec& command, const Arguments& arguments, Context& c,
                   std::optional<int> device) {
    // Only rows that leave `opens_keyboard` at its default choose a catalogue entry and open the
    // keyboard; devices and serve skip this. A failed choice or open becomes the outcome, and the
    // handler is not run.
    if (command.opens_keyboard) {
        const auto entry = c.session->ChooseEntry(device);
        if (!entry) return FromStatus(entry.status());
        // The entry is stored before Keyboard is called with it, so the handler sees the same
        // entry the keyboard came from.
        c.entry = *entry;
        const auto keyboard = c.session->Keyboard(c.entry);
        if (!keyboard) return FromStatus(keyboard.status());
        c.keyboard = *keyboard;
        const OpenedDatabase& opened = c.keyboard->opened();
        // The database's backup and warning are written before the handler runs, so the user sees
        // them even if the command then fails.
        if (!opened.backup_path.empty()) {
            std::fprintf(
                c.err,
                "brevantctl: the database had another format; the old file was kept as %s\n",
                opened.backup_path.c_str());
        }
        if (!opened.warning.empty()) {
            std::fprintf(c.err, "brevantctl: %s\n", opened.warning.c_str());
        }
    }
    return command.handler(c, arguments);
}

}  // namespace

Outcome RunCommand(const std::vector<std::string>& words, const SessionOpener& open,
                   std::optional<int> device) {
    const CommandSpec* command = FindCommand(words);
    if (command == nullptr) return UnknownCommand(words);
    Arguments arguments;
    // The command line is checked before any session is opened. A usage error never touches the
    // devices.
    if (auto f = ReadArguments(*command, words, arguments)) return f;

    Context c;
    auto session = open();
    if (!session) return FromStatus(session.status());
    c.own_session = std::move(*session);
    // The context owns the session for this run, and `session` is the pointer the handlers use.
    c.session = c.own_session.get();
    return RunChecked(*command, arguments, c, device);
}

int Finish(const Outcome& outcome, FILE* err) {
    // A failure prints its message and, when asked, the whole usage text after a blank line, then
    // returns its code.
    if (!outcome) return kExitOk;
    std::fprintf(err, "brevantctl: %s\n", outcome->message.c_str());
    if (outcome->show_usage) std::fprintf(err, "\n%s", UsageText().c_str());
    return outcome->code;
}

ForwardedReply RunHandedOver(const ForwardedCommand& command, KeyboardSession& session) {
    ForwardedReply reply;
    // Serving runs until interrupted; it is handed over as a request of its own, never run here.
    if (const CommandSpec* spec = FindCommand(command.words); spec != nullptr && spec->handler == Serve) {
        reply.declined = true;
        return reply;
    }
    char* out_text = nullptr;
    char* err_text = nullptr;
    size_t out_size = 0, err_size = 0;
    // Each memory stream fills its buffer and size only as it is flushed or closed, so both are
    // read after fclose below.
    FILE* out = open_memstream(&out_text, &out_size);
    FILE* err = open_memstream(&err_text, &err_size);
    // If only one stream opened, it is closed and both buffers are freed before the error reply is
    // returned.
    if (out == nullptr || err == nullptr) {
        if (out != nullptr) std::fclose(out);
        if (err != nullptr) std::fclose(err);
        std::free(out_text);
        std::free(err_text);
        reply.err = "brevantctl: the window program could not collect the command's output\n";
        return reply;
    }
    // Finish writes a failure's message, and any usage text, into the captured err, so they reach
    // the caller in `reply.err` along with the exit code.
    reply.exit_code = Finish(RunCommandOn(command.words, session, command.device, out, err), err);
    std::fclose(out);
    std::fclose(err);
    // `assign` copies the bytes before `free` releases the stream buffers.
    reply.out.assign(out_text, out_size);
    reply.err.assign(err_text, err_size);
    std::free(out_text);
    std::free(err_text);
    return reply;
}

// Like RunCommand, but on a session the caller owns and with the caller's streams; the context
// keeps no `own_session`.
Outcome RunCommandOn(const std::vector<std::string>& words, KeyboardSession& session,
                     std::optional<int> device, FILE* out, FILE* err) {
    const CommandSpec* command = FindCommand(words);
    if (command == nullptr) return UnknownCommand(words);
    Arguments arguments;
    if (auto f = ReadArguments(*command, words, arguments)) return f;
    Context c;
    c.session = &session;
    c.out = out;
    c.err = err;
    return RunChecked(*command, arguments, c, device);
}

}  // namespace brevant::ctl
