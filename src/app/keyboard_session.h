// What a front end opens to work with the keyboards: the device catalogue, the HID transport
// (the real devices or the simulated keyboard, traced when asked), the device manager with the
// catalogue's keyboards wanted and scanned, and, for a chosen keyboard, its database (opened
// with the version rule and the defaults of configuration profile 1), its layout and its texts.
// The main window and brevantctl both open one, so a keyboard is found and opened one way.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "files/device_catalogue.h"
#include "files/keyboard_layout.h"
#include "keys/key_assignment.h"
#include "platform/result.h"
#include "protocol/report_frame.h"
#include "store/config_store.h"
#include "store/version_rule.h"

namespace brevant {

class Clock;
class HidDeviceManager;
class HidTransport;
namespace sim {
class SimKeyboardAccess;
class SimulatedKeyboard;
}

// A trace replayed into a simulated keyboard is read whole; a larger file is refused.
inline constexpr size_t kMaxReplayedTraceBytes = size_t{64} << 20;

struct SessionOptions {
    // The simulated keyboard of this process to talk to; null: the HID devices (or the
    // transport given to Open).
    std::shared_ptr<sim::SimulatedKeyboard> simulated;
    // The shared simulated keyboard (brevant-simkbd) when the transport given to Open reaches
    // it: its faults, cable and lights.
    std::shared_ptr<sim::SimKeyboardAccess> shared_simulated;
    // Append every report to this file; empty: BREVANT_HID_TRACE decides. With a simulated
    // keyboard the reports already in the file are replayed into it first, so that consecutive
    // runs with one trace talk to one keyboard.
    std::string trace_path;
    std::string program_folder;          // empty: ProgramFolder()
    std::string documents_folder;        // empty: DocumentsDataFolder()
    std::optional<int> language_number;  // empty: the stored interface language
    Clock* clock = nullptr;              // the transfers' clock; null: the real one
};

// One keyboard's own files: its database, its layout and the interface texts.
class KeyboardData {
  public:
    ConfigStore& store() { return store_; }
    const KeyboardLayout& layout() const { return layout_; }
    // How the database was opened (a backup of a file of another format, a warning).
    const OpenedDatabase& opened() const { return opened_; }
    // A "KB.DIALOG" text in the interface language; empty when the language file has none.
    std::u16string Text(int number) const;
    TextLookup texts() const;

  private:
    friend class KeyboardSession;
    std::string program_folder_;
    std::atomic<int> language_number_{0};
    ConfigStore store_;
    KeyboardLayout layout_;
    OpenedDatabase opened_;
};

// The udev rule that gives the logged-in user access to the keyboards.
inline constexpr char kUdevRuleName[] = "70-brevant-keyboard.rules";
// What to say of a keyboard that is plugged in but whose node `path` this user may not open.
std::string NoAccessReason(const std::string& path);

class KeyboardSession {
  public:
    // Reads the catalogue, makes the transport and the device manager, wants the catalogue's
    // keyboards and scans. A given transport is used instead of the one the options name (tests
    // with several simulated keyboards). Fails when the trace file cannot be opened or replayed.
    static Result<std::unique_ptr<KeyboardSession>> Open(
        SessionOptions options, std::unique_ptr<HidTransport> transport = nullptr);
    ~KeyboardSession();
    KeyboardSession(const KeyboardSession&) = delete;
    KeyboardSession& operator=(const KeyboardSession&) = delete;

    // The rescan sequence, then each catalogue entry's device index and connected flag.
    void Rescan();
    // What the first device found is ("opened VID:PID product index N"), or "no keyboard
    // found"; empty when its description cannot be read.
    std::string DescribeFirstDevice();

    const DeviceCatalogue& catalogue() const { return catalogue_; }
    const std::string& catalogue_path() const { return catalogue_path_; }
    HidDeviceManager& devices() { return *manager_; }
    // The HID transport the devices are reached through (the listener of action reports opens
    // its own interface through it).
    HidTransport& transport() { return *transport_; }
    const std::string& program_folder() const { return options_.program_folder; }
    const std::string& documents_folder() const { return options_.documents_folder; }
    int language_number() const { return language_number_; }
    // 15 when the catalogue file loads with its root element, else 10.
    int pause_ms() const { return pause_ms_; }
    const std::shared_ptr<sim::SimulatedKeyboard>& simulated() const { return options_.simulated; }
    // The simulated keyboard talked to, in this process or shared; null with the HID devices.
    std::shared_ptr<sim::SimKeyboardAccess> simulated_access() const;

    // The entry a command works on: `entry` when given (it must exist), else the first
    // connected one, else the first one. An error when the catalogue lists no keyboard.
    Result<size_t> ChooseEntry(std::optional<int> entry) const;
    // Where the sends to an entry's keyboard go; kNotConnected when it is not connected.
    Result<DeviceTarget> Target(size_t entry) const;
    // The entry's database, layout and texts, opened at the first call.
    Result<KeyboardData*> Keyboard(size_t entry);

    // The name a user knows the keyboard by: its product name, else its catalogue name.
    static std::string DeviceName(const CatalogueEntry& entry);

  private:
    explicit KeyboardSession(SessionOptions options);

    SessionOptions options_;
    std::string catalogue_path_;
    DeviceCatalogue catalogue_;
    int pause_ms_ = 10;
    int language_number_ = 0;
    std::unique_ptr<HidTransport> transport_;
    std::unique_ptr<HidDeviceManager> manager_;
    std::mutex keyboards_mutex_;
    std::map<size_t, std::unique_ptr<KeyboardData>> keyboards_;
};

// The reports of a trace file for replaying into a simulated keyboard: the whole file when it
// is a regular file of at most max_bytes, nothing for a missing file or one that is no regular
// file (a device, a pipe), an error for a larger file or one that cannot be read.
Result<std::string> ReadTraceForReplay(const std::string& path,
                                       size_t max_bytes = kMaxReplayedTraceBytes);

}  // namespace brevant
