// What brevantctl's command functions share: the session they work on, the words and options of
// the command line, and the functions themselves.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/instance_requests.h"
#include "app/keyboard_session.h"
#include "tools/brevantctl_commands.h"

namespace brevant::ctl {

Outcome UsageError(std::string message);
// A request the core refused as meaningless is a wrong command line too.
Outcome FromStatus(const Status& status);

// A whole number that fits an int: decimal or 0x hexadecimal, with an optional minus sign.
std::optional<int> ParseNumber(std::string_view text);

// The arguments and options of a command line that its command's row accepted.
class Arguments {
  public:
    Arguments() = default;
    Arguments(std::vector<std::string> words, std::map<std::string, std::string> options)
        : words_(std::move(words)), options_(std::move(options)) {}

    // Argument i, empty when it was not given.
    const std::string& word(size_t i) const;
    bool has(const std::string& name) const { return options_.count(name) != 0; }
    const std::string& text(const std::string& name) const { return options_.at(name); }
    // nullopt when absent; a usage failure in `failure` when present but not a number that fits.
    std::optional<int> number(const std::string& name, Outcome& failure) const;

  private:
    std::vector<std::string> words_;
    std::map<std::string, std::string> options_;
};

// The session with the keyboard a command works on, and where its output goes.
struct Context {
    KeyboardSession* session = nullptr;
    std::unique_ptr<KeyboardSession> own_session;  // when the command opened it
    FILE* out = stdout;
    FILE* err = stderr;
    size_t entry = 0;
    KeyboardData* keyboard = nullptr;  // null for a command that does not open the keyboard

    ConfigStore& store() { return keyboard->store(); }
    const KeyboardLayout& layout() const { return keyboard->layout(); }
    std::string Name() const;
    // The connected keyboard's target; what was done so far is said in `done`.
    Result<DeviceTarget> Target(const std::string& done = "") const;
};

// Checks `words` (the command and what follows it) against the command rows, opens the session
// and, for most commands, the chosen catalogue entry's keyboard, then runs the command.
using SessionOpener = std::function<Result<std::unique_ptr<KeyboardSession>>()>;
Outcome RunCommand(const std::vector<std::string>& words, const SessionOpener& open,
                   std::optional<int> device);
// The same on a session that is open already (the window program's, for a command another
// program handed it), printing to out and err.
Outcome RunCommandOn(const std::vector<std::string>& words, KeyboardSession& session,
                     std::optional<int> device, FILE* out, FILE* err);
// The exit code of an outcome; a failure is said on err ("brevantctl: ..."), with the usage text
// after it when the command line was wrong.
int Finish(const Outcome& outcome, FILE* err);
// For the window program: a command another program handed over, run on the window program's
// session; what brevantctl would have printed, and its exit code.
ForwardedReply RunHandedOver(const ForwardedCommand& command, KeyboardSession& session);
// The command row the words name; null when none does.
const CommandSpec* FindCommand(const std::vector<std::string>& words);

// The commands.
Outcome Devices(Context& c, const Arguments& a);
// Serves the connected keyboards to lighting programs until SIGINT or SIGTERM.
Outcome Serve(Context& c, const Arguments& a);
// Blocks SIGINT and SIGTERM in the calling thread and the threads it starts after (serve reads
// them from a descriptor).
void BlockStopSignals();
// serve while a window program listens at `socket`: the window program serves (it owns the
// keyboards) until SIGINT or SIGTERM here, or until it ends. The exit code; nullopt when no
// window program takes it (none runs, it runs on the other kind of keyboard, or the command
// line is wrong): brevantctl serves itself, or says what is wrong.
std::optional<int> ServeThroughWindowProgram(const std::string& socket, bool simulated,
                                             const std::vector<std::string>& words);
Outcome SettingsShow(Context& c, const Arguments& a);
Outcome SettingsSet(Context& c, const Arguments& a);
Outcome KeysList(Context& c, const Arguments& a);
Outcome KeysSet(Context& c, const Arguments& a);
Outcome KeysClear(Context& c, const Arguments& a);
Outcome KeysUpload(Context& c, const Arguments& a);
Outcome ProfilesList(Context& c, const Arguments& a);
Outcome ProfilesApp(Context& c, const Arguments& a);
Outcome ProfilesSwitching(Context& c, const Arguments& a);
Outcome MacrosList(Context& c, const Arguments& a);
Outcome MacrosDownload(Context& c, const Arguments& a);
Outcome LightPreset(Context& c, const Arguments& a);
Outcome LightShow(Context& c, const Arguments& a);
Outcome LightReadback(Context& c, const Arguments& a);
Outcome LightmodeList(Context& c, const Arguments& a);
Outcome LightmodeUpload(Context& c, const Arguments& a);
Outcome CustomlightList(Context& c, const Arguments& a);
Outcome CustomlightStream(Context& c, const Arguments& a);
Outcome Music(Context& c, const Arguments& a);
Outcome Export(Context& c, const Arguments& a);
Outcome Import(Context& c, const Arguments& a);

}  // namespace brevant::ctl
