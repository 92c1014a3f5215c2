// brevantctl: the keyboard's settings, key assignments and macros from the command line, over
// the same core, database and device handling as the window (no Qt).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/language_number.h"
#include "app/language_table.h"
#include "app/paths.h"
#include "app/startup.h"
#include "app/text_numbers.h"
#include "device/hid_device_manager.h"
#include "device/hid_trace.h"
#include "device/hid_transport.h"
#include "device/transfer.h"
#include "files/device_catalogue.h"
#include "files/keyboard_layout.h"
#include "keys/key_assignment.h"
#include "keys/key_function.h"
#include "keys/key_names.h"
#include "lighting/custom_light.h"
#include "macros/macro_download.h"
#include "platform/settings_key.h"
#include "platform/utf.h"
#include "platform/xdg_paths.h"
#include "protocol/colour_frame.h"
#include "protocol/key_colour_image.h"
#include "protocol/key_table.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "protocol/system_settings.h"
#include "sim/simulated_keyboard.h"
#include "sim/trace_replay.h"
#include "store/config_store.h"
#include "store/version_rule.h"

using namespace brevant;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: brevantctl [GLOBAL OPTIONS] COMMAND ...\n"
    "\n"
    "Commands:\n"
    "  devices                       the catalogue's keyboards and whether they are connected\n"
    "  settings show                 the stored system settings\n"
    "  settings set KEY VALUE        store one setting, then send the settings to the keyboard\n"
    "                                KEY: gamemode disable_alttab disable_altf4 disable_win\n"
    "                                     fn_switchfunction sleep_light button_respondtime\n"
    "  keys list [--profile P] [--layer 0|1]\n"
    "  keys set --key USAGE --kind KIND [--value V] [--value2 V2] [--value3 V3]\n"
    "           [--desc TEXT] [--profile P] [--layer 0|1]\n"
    "  keys clear --key USAGE [--profile P] [--layer 0|1]\n"
    "  keys upload [--profile P]     send both key layers of the profile, base layer first\n"
    "  macros list                   the stored macros and the macro memory they take\n"
    "  macros download               send every macro to the keyboard\n"
    "  light preset MODE [--rgb R,G,B] [--colourful 0|1] [--brightness 0-15]\n"
    "               [--speed 0-15] [--direction 0-3]\n"
    "                                store the settings of effect MODE (0 off, 1 to 19), select\n"
    "                                it and send it\n"
    "  light show                    the stored settings of the selected effect\n"
    "  light readback                the keyboard's key colours: code, name, RRGGBB\n"
    "  lightmode list                the custom light modes\n"
    "  lightmode upload [--id ID]    make mode ID (default: the current one) the current mode\n"
    "                                and store it in the keyboard\n"
    "  customlight list              the custom lights\n"
    "  customlight stream --id ID --seconds S\n"
    "                                animate custom light ID and stream it for S seconds\n"
    "\n"
    "Global options:\n"
    "  --simulate                    use the simulated keyboard instead of the HID devices\n"
    "  --trace FILE                  append every HID report to FILE\n"
    "  --device N                    catalogue entry N (see 'devices'); default: the first\n"
    "                                connected one\n"
    "  --sim-nak CODE                with --simulate: the keyboard refuses the next command\n"
    "                                CODE once (may be given more than once)\n"
    "  --sim-send-delay MS           with --simulate: every report takes MS milliseconds to send\n"
    "\n"
    "With --simulate and --trace, the simulated keyboard first takes every report already in\n"
    "the trace file, so consecutive runs with the same trace talk to the same keyboard.\n"
    "\n"
    "Numbers are decimal or 0x hexadecimal. The key profile is the first user profile unless\n"
    "--profile says otherwise; key kinds are listed in README.md.\n";

// Exit-code carrying error for the command functions.
struct Failure {
    int code = kExitError;
    std::string message;
};
using Outcome = std::optional<Failure>;

Outcome Error(std::string message) {
    return Failure{kExitError, std::move(message)};
}
Outcome UsageError(std::string message) {
    return Failure{kExitUsage, std::move(message)};
}

std::string U8(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

// Empty when the file cannot be read.
std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

std::optional<long> ParseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return negative ? -value : value;
}

struct GlobalOptions {
    bool simulate = false;
    std::string trace;
    std::optional<int> device;
    std::vector<uint8_t> sim_naks;
    int sim_send_delay_ms = 0;
    std::vector<std::string> words;  // the command and its arguments
};

// "--name value" options after the command words.
class CommandOptions {
  public:
    // Reads args from `first`; only the names in `allowed` are taken.
    static std::optional<CommandOptions> Parse(const std::vector<std::string>& args, size_t first,
                                               std::initializer_list<std::string_view> allowed,
                                               std::string& error) {
        CommandOptions options;
        for (size_t i = first; i < args.size(); ++i) {
            const std::string& name = args[i];
            bool known = false;
            for (const auto a : allowed) known = known || name == a;
            if (!known) {
                error = "unknown argument " + name;
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            options.values_[name] = args[++i];
        }
        return options;
    }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    const std::string& text(const std::string& name) const { return values_.at(name); }
    // nullopt with an error when the option is present but not a number.
    std::optional<long> number(const std::string& name, std::string& error) const {
        const auto value = ParseNumber(text(name));
        if (!value) error = name + " must be a number (decimal or 0x hex), not " + text(name);
        return value;
    }

  private:
    std::map<std::string, std::string> values_;
};

// Everything a command works with: the catalogue, the devices, the chosen keyboard, its store.
class Session {
  public:
    explicit Session(const GlobalOptions& options) : options_(options) {}

    Outcome OpenDevices() {
        program_folder_ = ProgramFolder();
        const std::string cataloguePath = DeviceCataloguePath(program_folder_);
        catalogue_ = LoadDeviceCatalogue(cataloguePath);
        if (catalogue_.entries.empty()) {
            return Error("no keyboards listed in the device catalogue " + cataloguePath);
        }
        pause_ms_ = DeviceCataloguePresent(cataloguePath) ? 15 : 10;

        std::unique_ptr<HidTransport> transport;
        if (options_.simulate) {
            simulated_ = std::make_shared<sim::SimulatedKeyboard>();
            // The keyboard of the earlier runs that wrote this trace.
            if (!options_.trace.empty()) {
                sim::ReplayTraceSends(*simulated_, ReadWholeFile(options_.trace));
                simulated_->ClearLog();
            }
            for (const uint8_t code : options_.sim_naks) simulated_->NakCommandOnce(code);
            simulated_->SetSendDelayMs(options_.sim_send_delay_ms);
            transport = std::make_unique<sim::SimTransport>(simulated_);
        } else {
            transport = MakeHidapiTransport();
        }
        if (!options_.trace.empty()) {
            auto trace = std::make_shared<HidTrace>(options_.trace);
            if (!trace->ok()) return Error("cannot open the trace file " + options_.trace);
            transport = MakeTracingTransport(std::move(transport), std::move(trace));
        } else {
            transport = WrapWithTraceFromEnvironment(std::move(transport));
        }
        transport_ = std::move(transport);
        manager_ = std::make_unique<HidDeviceManager>(*transport_);
        AddWantedDevices(catalogue_, *manager_);
        manager_->Rescan();
        for (auto& entry : catalogue_.entries) {
            entry.device_index =
                manager_->FindOpenedDevice(static_cast<uint32_t>(entry.vid),
                                           static_cast<uint32_t>(entry.pid), entry.product_name);
            entry.connected = entry.device_index != -1 ? 1 : 0;
        }

        if (options_.device) {
            if (*options_.device < 0 ||
                *options_.device >= static_cast<int>(catalogue_.entries.size())) {
                return Error("there is no catalogue entry " + std::to_string(*options_.device) +
                             " (see 'brevantctl devices')");
            }
            entry_ = static_cast<size_t>(*options_.device);
        } else {
            entry_ = 0;
            for (size_t i = 0; i < catalogue_.entries.size(); ++i) {
                if (catalogue_.entries[i].connected) {
                    entry_ = i;
                    break;
                }
            }
        }
        return std::nullopt;
    }

    // The database of the chosen keyboard, opened with the version rule and the defaults of
    // configuration profile 1, as the keyboard window opens it.
    Outcome OpenStore() {
        const std::string documents = DocumentsDataFolder();
        CreateFolder(documents + "db");
        language_number_ = ReadLanguageNumber(
            SettingsKeyStore(SettingsKeyStore::DefaultFile(kApplicationName)), kApplicationNameU);
        const std::u16string defaultName = Text(kDefaultSchemeNameText);
        if (!defaultName.empty()) store_.set_default_profile_name(defaultName);
        const std::string name = U8(entry().identify);
        const auto opened = OpenCheckingVersion(store_, documents, name);
        if (!opened.backup_path.empty()) {
            std::fprintf(stderr,
                         "brevantctl: the database had another format; the old file was kept as "
                         "%s\n",
                         opened.backup_path.c_str());
        }
        if (!opened.error.empty()) std::fprintf(stderr, "brevantctl: %s\n", opened.error.c_str());
        if (!opened.opened) {
            return Error("cannot open the database " + DatabasePath(documents, name));
        }
        store_.EnsureProfileDefaults(kConfigProfile);
        layout_ = LoadKeyboardLayout(KeyboardLayoutPath(program_folder_));
        return std::nullopt;
    }

    // The chosen keyboard, which must be connected.
    Outcome RequireDevice(DeviceTarget& target) {
        if (entry().device_index < 0) {
            return Error(DeviceName(entry()) + " (catalogue entry " + std::to_string(entry_) +
                         ") is not connected");
        }
        target.manager = manager_.get();
        target.index = entry().device_index;
        target.pause_ms = pause_ms_;
        return std::nullopt;
    }

    std::u16string Text(int number) const {
        std::atomic<int> language{language_number_};
        return LanguageTable(program_folder_, language).Lookup(kKeyboardDialogSection, number);
    }

    static std::string DeviceName(const CatalogueEntry& e) {
        return U8(e.product_name.empty() ? e.name : e.product_name);
    }

    int pause_ms() const { return pause_ms_; }
    const DeviceCatalogue& catalogue() const { return catalogue_; }
    const CatalogueEntry& entry() const { return catalogue_.entries[entry_]; }
    ConfigStore& store() { return store_; }
    const KeyboardLayout& layout() const { return layout_; }
    bool simulated() const { return simulated_ != nullptr; }

  private:
    const GlobalOptions& options_;
    std::string program_folder_;
    DeviceCatalogue catalogue_;
    int pause_ms_ = 10;
    std::shared_ptr<sim::SimulatedKeyboard> simulated_;
    std::unique_ptr<HidTransport> transport_;
    std::unique_ptr<HidDeviceManager> manager_;
    size_t entry_ = 0;
    int language_number_ = kDefaultLanguageNumber;
    ConfigStore store_;
    KeyboardLayout layout_;
};

// ---- devices ----

Outcome Devices(Session& session) {
    const auto& entries = session.catalogue().entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::string state = e.connected
                                ? "connected, device index " + std::to_string(e.device_index)
                                : "not connected";
        if (e.connected && session.simulated()) state += " (simulated)";
        std::printf("[%zu] %04X:%04X  %s  %s\n", i, static_cast<unsigned>(e.vid),
                    static_cast<unsigned>(e.pid), Session::DeviceName(e).c_str(), state.c_str());
    }
    return std::nullopt;
}

// ---- settings ----

Outcome SettingsShow(Session& session) {
    ConfigStore& store = session.store();
    for (const auto& info : SystemSettingKeys()) {
        std::u16string value;
        store.GetConfigValue(kConfigProfile, info.key, value);
        std::printf("%-20s %s%s\n", U8(info.key).c_str(),
                    value.empty() ? std::to_string(info.default_value).c_str() : U8(value).c_str(),
                    value.empty() ? " (not stored: default)" : "");
    }
    const SystemSettings s = ReadSystemSettings(store, kConfigProfile);
    if (!s.game_mode) {
        std::printf("game mode is off: Alt+Tab, Alt+F4 and the Windows key are not blocked\n");
    }
    return std::nullopt;
}

Outcome SendSettings(Session& session, const DeviceTarget& target) {
    const SystemSettings s = ReadSystemSettings(session.store(), kConfigProfile);
    const auto result = SendSystemSettings(target, kConfigProfile, s);
    if (!result.ok()) {
        return Error("the keyboard did not take the settings (begin " +
                     std::string(result.begin_acknowledged ? "ok" : "refused") + ", settings " +
                     (result.announce_acknowledged ? "ok" : "refused") + ", data " +
                     (result.data_sent ? "sent" : "not sent") + ", end " +
                     (result.end_acknowledged ? "ok" : "refused") + ")");
    }
    std::printf("settings sent to %s\n", Session::DeviceName(session.entry()).c_str());
    return std::nullopt;
}

Outcome SettingsSet(Session& session, const std::string& key, const std::string& text) {
    const std::u16string key16 = Utf8ToUtf16(key);
    const SettingKeyInfo* info = FindSystemSettingKey(key16);
    if (info == nullptr) return UsageError("unknown setting " + key);
    const auto value = ParseNumber(text);
    if (!value || *value < info->min_value || *value > info->max_value) {
        return UsageError(key + " takes a number from " + std::to_string(info->min_value) + " to " +
                          std::to_string(info->max_value));
    }
    ConfigStore& store = session.store();
    store.SetConfigValue(kConfigProfile, key16, static_cast<int>(*value));
    std::u16string stored;
    store.GetConfigValue(kConfigProfile, key16, stored);
    if (stored != Utf8ToUtf16(std::to_string(*value))) {
        return Error("the setting could not be stored in " + store.database_path());
    }
    std::printf("stored %s = %ld\n", key.c_str(), *value);
    DeviceTarget target;
    if (auto failure = session.RequireDevice(target)) {
        failure->message += ": the setting is stored but was not sent";
        return failure;
    }
    return SendSettings(session, target);
}

// ---- keys ----

std::string KindName(int kind) {
    switch (static_cast<KeyFunctionKind>(kind)) {
        case KeyFunctionKind::kDisabled:
            return "Disabled";
        case KeyFunctionKind::kKeyboardKey:
            return "KeyboardKey";
        case KeyFunctionKind::kMacro:
            return "Macro";
        case KeyFunctionKind::kMouseFunction:
            return "MouseFunction";
        case KeyFunctionKind::kMediaFunction:
            return "MediaFunction";
        case KeyFunctionKind::kWindowsShortcut:
            return "WindowsShortcut";
        case KeyFunctionKind::kRunApplication:
            return "RunApplication";
        case KeyFunctionKind::kOpenWebsite:
            return "OpenWebsite";
        case KeyFunctionKind::kTypeText:
            return "TypeText";
        case KeyFunctionKind::kSwitchProfile:
            return "SwitchProfile";
        case KeyFunctionKind::kExtendedFunction:
            return "ExtendedFunction";
        case KeyFunctionKind::kKeyCombination:
            return "KeyCombination";
        default:
            return "kind " + std::to_string(kind);
    }
}

std::string KeyName(int usage) {
    const std::u16string label = KeyLabel(usage);
    char code[16];
    std::snprintf(code, sizeof(code), "0x%02X", usage);
    return label.empty() ? std::string(code) : std::string(code) + " (" + U8(label) + ")";
}

// The key profile of a command: --profile, else the first user profile.
Outcome ChooseProfile(Session& session, const CommandOptions& options, int& profile) {
    std::string error;
    if (options.has("--profile")) {
        const auto value = options.number("--profile", error);
        if (!value) return UsageError(error);
        profile = static_cast<int>(*value);
        std::u16string name;
        if (!session.store().GetProfileName(profile, name)) {
            return Error("there is no key profile " + std::to_string(profile));
        }
        return std::nullopt;
    }
    std::vector<KeyProfile> users;
    if (session.store().ListProfiles(kKeyProfileUser, users) == 0) {
        return Error("the database has no user key profile");
    }
    profile = users.front().profile_id;
    return std::nullopt;
}

Outcome ChooseLayer(const CommandOptions& options, int& layer) {
    layer = 0;
    if (!options.has("--layer")) return std::nullopt;
    std::string error;
    const auto value = options.number("--layer", error);
    if (!value) return UsageError(error);
    if (*value != 0 && *value != 1) return UsageError("--layer is 0 (base) or 1 (Fn)");
    layer = static_cast<int>(*value);
    return std::nullopt;
}

Outcome KeysList(Session& session, const CommandOptions& options) {
    int profile = 0, layer = 0;
    if (auto f = ChooseProfile(session, options, profile)) return f;
    if (auto f = ChooseLayer(options, layer)) return f;
    std::u16string name;
    session.store().GetProfileName(profile, name);
    std::vector<KeyAssignment> keys;
    session.store().ListKeys(profile, layer, keys);
    std::printf("key profile %d \"%s\", %s layer: %zu assignment%s\n", profile, U8(name).c_str(),
                layer == 0 ? "base" : "Fn", keys.size(), keys.size() == 1 ? "" : "s");
    for (const auto& k : keys) {
        std::printf("  key %-16s %-16s value %d value2 %d value3 %d  \"%s\"\n",
                    KeyName(k.keyvalue).c_str(), KindName(k.macrotype).c_str(), k.macrovalue,
                    k.macro2value, k.macro3value, U8(k.macrodesc).c_str());
    }
    return std::nullopt;
}

// The text a key's tip shows when --desc is not given.
std::u16string DefaultDesc(Session& session, const KeyAssignment& a,
                           const std::vector<MacroInfo>& macros) {
    const auto listText = [&](std::span<const SubValue> list) {
        const SubValue* item = FindSubValue(list, a.macrovalue);
        if (item == nullptr) return std::u16string();
        std::u16string text = session.Text(item->text);
        return text.empty() ? Utf8ToUtf16(item->what) : text;
    };
    switch (static_cast<KeyFunctionKind>(a.macrotype)) {
        case KeyFunctionKind::kDisabled:
            return kDisabledDesc;
        case KeyFunctionKind::kKeyboardKey:
            if (a.macro2value != 0) {
                return KeyTextCombination(KeyLabel(a.macro2value), KeyLabel(a.macrovalue));
            }
            return KeyLabel(a.macrovalue);
        case KeyFunctionKind::kMacro:
            for (const auto& m : macros) {
                if (m.macro_id == a.macrovalue) return m.name;
            }
            return {};
        case KeyFunctionKind::kMouseFunction:
            return listText(MouseFunctions());
        case KeyFunctionKind::kMediaFunction:
            return listText(MediaFunctions());
        case KeyFunctionKind::kWindowsShortcut:
            return listText(WindowsShortcuts());
        case KeyFunctionKind::kExtendedFunction:
            return listText(ExtendedFunctions());
        case KeyFunctionKind::kKeyCombination: {
            std::u16string text = KeyLabel(a.macrovalue);
            if (a.macro2value != 0) text = KeyTextCombination(text, KeyLabel(a.macro2value));
            if (a.macro3value != 0) text = KeyTextCombination(text, KeyLabel(a.macro3value));
            return text;
        }
        default:
            return {};
    }
}

Outcome KeysSet(Session& session, const CommandOptions& options) {
    std::string error;
    if (!options.has("--key")) return UsageError("keys set needs --key USAGE");
    if (!options.has("--kind")) return UsageError("keys set needs --kind KIND");
    KeyAssignment a;
    if (auto f = ChooseProfile(session, options, a.profile)) return f;
    if (auto f = ChooseLayer(options, a.fnlayer)) return f;
    const auto key = options.number("--key", error);
    const auto kind = key ? options.number("--kind", error) : std::nullopt;
    if (!key || !kind) return UsageError(error);
    a.keyvalue = static_cast<int>(*key);
    a.macrotype = static_cast<int>(*kind);
    for (const auto& [name, field] :
         {std::pair{"--value", &a.macrovalue}, std::pair{"--value2", &a.macro2value},
          std::pair{"--value3", &a.macro3value}}) {
        if (!options.has(name)) continue;
        const auto value = options.number(name, error);
        if (!value) return UsageError(error);
        *field = static_cast<int>(*value);
    }
    const bool hasDesc = options.has("--desc");
    const std::u16string desc = hasDesc ? Utf8ToUtf16(options.text("--desc")) : u"";

    if (a.fnlayer == 1 && session.layout().FnExcluded(a.keyvalue)) {
        return Error("key " + KeyName(a.keyvalue) + " cannot be given a function on the Fn layer");
    }
    if (a.macrotype == ToInt(KeyFunctionKind::kDisabled) && !options.has("--value")) {
        a.macrovalue = kDisabledValue;
    }
    ConfigStore& store = session.store();
    std::vector<MacroInfo> macros;
    store.ListMacros(macros);

    if (IsComputerAction(a.macrotype)) {
        if (options.has("--value") && a.macrotype != ToInt(KeyFunctionKind::kSwitchProfile)) {
            return UsageError("kinds 8 to 10 take their text with --desc, not a --value");
        }
        // Check the key before a text row is made for it.
        KeyAssignment probe = a;
        probe.macrovalue = 1;
        if (auto status = ValidateAssignment(probe, macros); !status) return Error(status.reason());
        std::u16string text = desc, param;
        if (a.macrotype == ToInt(KeyFunctionKind::kRunApplication)) {
            param = desc;  // the full path; the tip shows the file name
            const auto slash = desc.find_last_of(u'/');
            text = slash == std::u16string::npos ? desc : desc.substr(slash + 1);
        } else if (a.macrotype == ToInt(KeyFunctionKind::kSwitchProfile)) {
            if (!options.has("--value")) return UsageError("SwitchProfile needs --value PROFILE");
            std::u16string name;
            if (!store.GetProfileName(a.macrovalue, name)) {
                return Error("there is no key profile " + std::to_string(a.macrovalue));
            }
            text = name;
            param = Utf8ToUtf16(std::to_string(a.macrovalue));
        }
        if (text.empty()) return UsageError(KindName(a.macrotype) + " needs --desc TEXT");
        auto attached = AttachActionText(store, a, text, param);
        if (!attached) return Error(attached.reason());
        a = *attached;
        a.macrodesc = text;
    } else {
        if (!options.has("--value") && a.macrotype != ToInt(KeyFunctionKind::kDisabled)) {
            return UsageError(KindName(a.macrotype) + " needs --value V");
        }
        if (auto status = ValidateAssignment(a, macros); !status) return Error(status.reason());
        a.macrodesc = hasDesc ? desc : DefaultDesc(session, a, macros);
    }

    auto stored = StoreAssignment(store, a);
    if (!stored) return Error(stored.reason());
    std::printf(
        "key %s on the %s layer of key profile %d: %s, value %d value2 %d value3 %d \"%s\"\n",
        KeyName(a.keyvalue).c_str(), a.fnlayer == 0 ? "base" : "Fn", a.profile,
        KindName(a.macrotype).c_str(), a.macrovalue, a.macro2value, a.macro3value,
        U8(a.macrodesc).c_str());
    if (a.macrotype == ToInt(KeyFunctionKind::kKeyboardKey) && a.macrovalue == kFnKeyUsage) {
        std::printf("the Fn key is stored on both layers\n");
    }
    std::printf("stored; 'brevantctl keys upload' sends it to the keyboard\n");
    return std::nullopt;
}

Outcome KeysClear(Session& session, const CommandOptions& options) {
    std::string error;
    if (!options.has("--key")) return UsageError("keys clear needs --key USAGE");
    KeyAssignment a;
    if (auto f = ChooseProfile(session, options, a.profile)) return f;
    if (auto f = ChooseLayer(options, a.fnlayer)) return f;
    const auto key = options.number("--key", error);
    if (!key) return UsageError(error);
    if (*key <= 0 || *key > 255) return UsageError("--key is a HID keyboard usage from 1 to 255");
    a.keyvalue = static_cast<int>(*key);
    KeyAssignment old;
    const bool had = session.store().GetKey(a.profile, a.fnlayer, a.keyvalue, old);
    auto stored = StoreAssignment(session.store(), a);
    if (!stored) return Error(stored.reason());
    std::printf("key %s on the %s layer of key profile %d %s its own function\n",
                KeyName(a.keyvalue).c_str(), a.fnlayer == 0 ? "base" : "Fn", a.profile,
                had ? "is back to" : "already had");
    return std::nullopt;
}

Outcome KeysUpload(Session& session, const CommandOptions& options) {
    int profile = 0;
    if (auto f = ChooseProfile(session, options, profile)) return f;
    DeviceTarget target;
    if (auto f = session.RequireDevice(target)) return f;
    const auto result = UploadKeyMap(target, session.store(), profile, session.layout());
    std::printf("key profile %d sent to %s: base layer %s, Fn layer %s\n", profile,
                Session::DeviceName(session.entry()).c_str(),
                result.base_acknowledged ? "acknowledged" : "NOT acknowledged",
                result.fn_acknowledged ? "acknowledged" : "NOT acknowledged");
    if (!result.ok()) return Error("the keyboard did not acknowledge every key layer");
    return std::nullopt;
}

// ---- macros ----

void PrintMacroMemory(const MacroMemoryUsage& usage) {
    std::printf(
        "macro memory: %d / %d bytes (%d macro%s; stored-size rule %d / %d bytes, at most %zu "
        "macros)\n",
        usage.block_bytes, usage.block_budget_bytes, usage.macros, usage.macros == 1 ? "" : "s",
        usage.admission_bytes, usage.admission_budget_bytes, kMacroSlotCount);
}

Outcome MacrosList(Session& session) {
    ConfigStore& store = session.store();
    std::vector<MacroInfo> macros;
    store.ListMacros(macros);
    for (size_t slot = 0; slot < macros.size(); ++slot) {
        std::vector<MacroStep> steps;
        store.GetMacroSteps(macros[slot].macro_id, steps);
        std::printf("slot %zu  macro %d  \"%s\"  %zu step%s\n", slot, macros[slot].macro_id,
                    U8(macros[slot].name).c_str(), steps.size(), steps.size() == 1 ? "" : "s");
    }
    if (macros.empty()) std::printf("no macros\n");
    PrintMacroMemory(MeasureStoredMacros(store));
    return std::nullopt;
}

Outcome MacrosDownload(Session& session) {
    DeviceTarget target;
    if (auto f = session.RequireDevice(target)) return f;
    const auto result = DownloadMacros(session.store(), target);
    PrintMacroMemory(result.usage);
    if (!result.sent) return Error("nothing was sent: " + result.reason);
    std::printf("%d macro%s sent to %s in %zu chunks\n", result.usage.macros,
                result.usage.macros == 1 ? "" : "s", Session::DeviceName(session.entry()).c_str(),
                result.chunk_count);
    if (!result.write.ok()) return Error("the keyboard did not acknowledge the macro download");
    return std::nullopt;
}

// ---- light ----

std::string Hex6(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

std::string EffectName(Session& session, int effect) {
    const int number = effect == kLightsOffEffect ? kLightsOffText : kPresetEffectTextBase + effect;
    const std::u16string text = session.Text(number);
    return text.empty() ? "effect " + std::to_string(effect) : U8(text);
}

const char* DirectionName(int direction) {
    switch (direction) {
        case kDirectionLeft:
            return "left";
        case kDirectionRight:
            return "right";
        case kDirectionUp:
            return "up";
        case kDirectionDown:
            return "down";
        default:
            return "unknown";
    }
}

void PrintLightMode(Session& session, int effect, const LightModeRecord& r) {
    std::printf("effect %d (%s)", effect, EffectName(session, effect).c_str());
    const PresetEffectSettings offers = PresetEffectOffers(effect);
    if (effect == kLightsOffEffect) {
        std::printf(": the lights are off\n");
        return;
    }
    std::printf("\n");
    const uint32_t colour = uint32_t(r.byte2) | uint32_t(r.byte3) << 8 | uint32_t(r.byte4) << 16;
    if (offers.colour) {
        std::printf("  colour      %s (%d,%d,%d)%s\n", Hex6(colour).c_str(), r.byte2, r.byte3,
                    r.byte4, r.colortype == 1 ? ", not used while colourful" : "");
        std::printf("  colourful   %d\n", r.colortype);
    } else {
        std::printf("  colours     the effect's own\n");
    }
    std::printf("  brightness  %d\n", r.byte6);
    if (offers.speed) std::printf("  speed       %d\n", r.byte7);
    if (offers.direction_mask != 0) {
        std::printf("  direction   %d (%s)\n", r.byte5, DirectionName(r.byte5));
    }
}

std::optional<uint32_t> ParseRgb(const std::string& text) {
    std::vector<long> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto value = ParseNumber(part);
        if (!value || *value < 0 || *value > 255) return std::nullopt;
        parts.push_back(*value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    return static_cast<uint32_t>(parts[0] | parts[1] << 8 | parts[2] << 16);
}

Outcome LightPreset(Session& session, const std::string& modeText, const CommandOptions& options) {
    const auto mode = ParseNumber(modeText);
    if (!mode || *mode < kLightsOffEffect || *mode > kLastPresetEffect) {
        return UsageError("MODE is an effect from 0 (off) to 19, not " + modeText);
    }
    const int effect = static_cast<int>(*mode);
    const PresetEffectSettings offers = PresetEffectOffers(effect);
    const std::string what =
        "effect " + std::to_string(effect) + " (" + EffectName(session, effect) + ")";
    ConfigStore& store = session.store();
    LightModeRecord r = ReadLightMode(store, kConfigProfile, effect);
    if (effect != kLightsOffEffect && r.mode != effect) {
        return Error("the database has no settings row for " + what);
    }

    std::string error;
    const auto level = [&](const char* name, bool offered, uint8_t& field) -> Outcome {
        if (!options.has(name)) return std::nullopt;
        if (!offered) return UsageError(what + " has no " + std::string(name + 2) + " setting");
        const auto value = options.number(name, error);
        if (!value) return UsageError(error);
        if (*value < 0 || *value > kMaxLightLevel) {
            return UsageError(std::string(name) + " takes 0 to 15");
        }
        field = static_cast<uint8_t>(*value);
        return std::nullopt;
    };
    if (options.has("--rgb")) {
        if (!offers.colour) return UsageError(what + " plays its own colours: no --rgb");
        const auto rgb = ParseRgb(options.text("--rgb"));
        if (!rgb) return UsageError("--rgb takes R,G,B with each from 0 to 255");
        r.byte2 = static_cast<uint8_t>(*rgb);
        r.byte3 = static_cast<uint8_t>(*rgb >> 8);
        r.byte4 = static_cast<uint8_t>(*rgb >> 16);
    }
    if (options.has("--colourful")) {
        if (!offers.colour) return UsageError(what + " plays its own colours: no --colourful");
        const auto value = options.number("--colourful", error);
        if (!value) return UsageError(error);
        if (*value != 0 && *value != 1) return UsageError("--colourful is 0 or 1");
        r.colortype = static_cast<uint8_t>(*value);
    }
    if (auto f = level("--brightness", offers.brightness, r.byte6)) return f;
    if (auto f = level("--speed", offers.speed, r.byte7)) return f;
    if (options.has("--direction")) {
        const auto value = options.number("--direction", error);
        if (!value) return UsageError(error);
        if (*value < 0 || *value > 3 || (offers.direction_mask & (1u << *value)) == 0) {
            std::string choices;
            for (int d = 0; d < 4; ++d) {
                if (offers.direction_mask & (1u << d)) {
                    choices += (choices.empty() ? "" : ", ") + std::to_string(d) + " (" +
                               DirectionName(d) + ")";
                }
            }
            return UsageError(
                what + (choices.empty() ? " has no direction" : " takes the direction " + choices));
        }
        r.byte5 = static_cast<uint8_t>(*value);
    }

    if (effect != kLightsOffEffect) {
        LightModeRecord stored;
        if (!store.UpdateLightMode(kConfigProfile, effect, r) ||
            !store.GetLightMode(kConfigProfile, effect, stored) || stored.byte2 != r.byte2 ||
            stored.byte3 != r.byte3 || stored.byte4 != r.byte4 || stored.colortype != r.colortype ||
            stored.byte5 != r.byte5 || stored.byte6 != r.byte6 || stored.byte7 != r.byte7) {
            return Error("the settings of " + what + " could not be stored in " +
                         store.database_path());
        }
    }
    store.SelectLightMode(kConfigProfile, effect);
    if (store.GetSelectedLightMode(kConfigProfile) != effect) {
        return Error(what + " could not be selected in " + store.database_path());
    }
    PrintLightMode(session, effect, r);
    std::printf("stored and selected\n");

    DeviceTarget target;
    if (auto failure = session.RequireDevice(target)) {
        failure->message += ": the effect is stored but was not sent";
        return failure;
    }
    const auto result = ApplyPresetMode(target, store, kConfigProfile, effect);
    if (!result.ok()) {
        return Error(std::string("the keyboard did not take the effect (begin ") +
                     (result.begin_acknowledged ? "ok" : "refused") + ", record " +
                     (result.announce_acknowledged ? "ok" : "refused") + ", data " +
                     (result.data_sent ? "sent" : "not sent") + ", end " +
                     (result.end_acknowledged ? "ok" : "refused") + ", finish " +
                     (result.finish_acknowledged ? "ok" : "refused") + ")");
    }
    std::printf("sent to %s\n", Session::DeviceName(session.entry()).c_str());
    return std::nullopt;
}

Outcome LightShow(Session& session) {
    const int effect = session.store().GetSelectedLightMode(kConfigProfile);
    PrintLightMode(session, effect, ReadLightMode(session.store(), kConfigProfile, effect));
    return std::nullopt;
}

Outcome LightReadback(Session& session) {
    DeviceTarget target;
    if (auto f = session.RequireDevice(target)) return f;
    const KeyboardLayout& layout = session.layout();
    if (layout.keys.empty()) return Error("the keyboard layout file has no keys");
    std::vector<int32_t> codes;
    std::map<int32_t, std::u16string> names;
    for (const auto& key : layout.keys) {
        codes.push_back(key.code);
        names.emplace(key.code, key.name);
    }
    const auto colours = ReadBackKeyColours(target, codes, LightIndexMap::FromLayout(layout));
    if (!colours) return Error("the keyboard's colours could not be read");
    for (const auto& kc : *colours) {
        std::printf("%02X %-8s %s\n", static_cast<unsigned>(kc.code), U8(names[kc.code]).c_str(),
                    Hex6(kc.colour).c_str());
    }
    return std::nullopt;
}

// ---- custom light modes and custom lights ----

Outcome LightmodeList(Session& session) {
    ConfigStore& store = session.store();
    std::vector<CustomLightInfo> modes;
    store.ListCustomLightModes(kConfigProfile, modes);
    const int current = CurrentCustomLightMode(store, kConfigProfile);
    for (const auto& m : modes) {
        std::vector<CustomRgbRecord> entries;
        store.GetCustomModeRgbs(m.id, entries);
        size_t painted = 0;
        for (const auto& e : entries) painted += e.light_mode != 0;
        std::printf("mode %d  \"%s\"  %zu key%s, %zu painted%s\n", m.id, U8(m.name).c_str(),
                    entries.size(), entries.size() == 1 ? "" : "s", painted,
                    m.id == current ? "  (current)" : "");
    }
    if (modes.empty()) std::printf("no custom light modes\n");
    return std::nullopt;
}

Outcome LightmodeUpload(Session& session, const CommandOptions& options) {
    ConfigStore& store = session.store();
    int id = CurrentCustomLightMode(store, kConfigProfile);
    if (options.has("--id")) {
        std::string error;
        const auto value = options.number("--id", error);
        if (!value) return UsageError(error);
        std::vector<CustomLightInfo> modes;
        store.ListCustomLightModes(kConfigProfile, modes);
        bool found = false;
        for (const auto& m : modes) found = found || m.id == *value;
        if (!found) return Error("there is no custom light mode " + std::to_string(*value));
        id = static_cast<int>(*value);
        if (!store.SetConfigValue(kConfigProfile, kCurrentCustomLightModeKey, id) ||
            CurrentCustomLightMode(store, kConfigProfile) != id) {
            return Error("mode " + std::to_string(id) + " could not be made the current mode");
        }
        std::printf("mode %d is the current custom light mode\n", id);
    }
    DeviceTarget target;
    if (auto f = session.RequireDevice(target)) return f;
    const auto result = UploadCustomLightMode(target, store, kConfigProfile, id,
                                              LightIndexMap::FromLayout(session.layout()));
    if (result.entries == 0) std::printf("mode %d has no key entries: every LED is off\n", id);
    if (!result.ok()) {
        return Error(std::string("the keyboard did not take the colour map (colour table ") +
                     (result.announce_acknowledged ? "ok" : "refused") + ", data " +
                     (result.chunks_sent ? "sent" : "not sent") + ", finish " +
                     (result.finish_acknowledged ? "ok" : "refused") + ", switch to the map " +
                     (result.map_switch.ok() ? "ok" : "failed") + ")");
    }
    std::printf("mode %d (%zu key entr%s) sent to %s and shown\n", id, result.entries,
                result.entries == 1 ? "y" : "ies", Session::DeviceName(session.entry()).c_str());
    return std::nullopt;
}

Outcome CustomlightList(Session& session) {
    ConfigStore& store = session.store();
    std::vector<CustomLightInfo> lights;
    store.ListCustomLights(kConfigProfile, lights);
    for (const auto& l : lights) {
        int speed = kCustomLightDefaultSpeed;
        if (!store.GetCustomLightSpeed(l.id, speed)) speed = kCustomLightDefaultSpeed;
        std::vector<CustomRgbRecord> entries;
        store.GetCustomRgbs(l.id, entries);
        std::map<int, int> effects;
        for (const auto& e : entries) ++effects[e.light_mode];
        std::string summary;
        for (const auto& [effect, count] : effects) {
            const std::string name =
                IsKeyEffect(effect) ? std::string(KeyEffectName(static_cast<KeyEffect>(effect)))
                                    : "effect " + std::to_string(effect);
            summary += (summary.empty() ? "" : ", ") + std::to_string(count) + " " + name;
        }
        std::printf("light %d  \"%s\"  speed %d  %zu key%s%s%s\n", l.id, U8(l.name).c_str(), speed,
                    entries.size(), entries.size() == 1 ? "" : "s", summary.empty() ? "" : ": ",
                    summary.c_str());
    }
    if (lights.empty()) std::printf("no custom lights\n");
    return std::nullopt;
}

// The keyboard worker's pause between two cycles.
constexpr int kWorkerIntervalMs = 30;

Outcome CustomlightStream(Session& session, const CommandOptions& options) {
    std::string error;
    if (!options.has("--id")) return UsageError("customlight stream needs --id ID");
    if (!options.has("--seconds")) return UsageError("customlight stream needs --seconds S");
    const auto id = options.number("--id", error);
    if (!id) return UsageError(error);
    char* end = nullptr;
    const std::string& secondsText = options.text("--seconds");
    const double seconds = std::strtod(secondsText.c_str(), &end);
    if (end == secondsText.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 86400) {
        return UsageError("--seconds takes a positive number of seconds (up to a day)");
    }
    ConfigStore& store = session.store();
    std::vector<CustomLightInfo> lights;
    store.ListCustomLights(kConfigProfile, lights);
    bool found = false;
    for (const auto& l : lights) found = found || l.id == *id;
    if (!found) return Error("there is no custom light " + std::to_string(*id));

    int speed = kCustomLightDefaultSpeed;
    if (!store.GetCustomLightSpeed(static_cast<int>(*id), speed)) speed = kCustomLightDefaultSpeed;
    std::vector<CustomRgbRecord> entries;
    store.GetCustomRgbs(static_cast<int>(*id), entries);
    const KeyboardLayout& layout = session.layout();
    if (layout.keys.empty()) return Error("the keyboard layout file has no keys");
    CustomLightState state(layout);
    state.Load(entries, speed);
    const LightIndexMap map = LightIndexMap::FromLayout(layout);

    DeviceTarget target;
    if (auto f = session.RequireDevice(target)) return f;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    ColourFrame frame{};
    int frames = 0, complete = 0, refused = 0, overBudget = 0;
    while (Clock::now() < deadline) {
        state.Step();
        const auto result = SendCustomLightFrame(target, state.frame_keys(), map, frame);
        ++frames;
        if (result.ok()) {
            ++complete;
        } else if (!result.command_acknowledged) {
            ++refused;
        } else if (!result.chunks_sent) {
            ++overBudget;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerIntervalMs));
    }
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    std::printf("custom light %ld, speed %d: %d frame%s, %d sent whole", *id, speed, frames,
                frames == 1 ? "" : "s", complete);
    if (refused > 0) std::printf(", %d refused", refused);
    if (overBudget > 0) std::printf(", %d with the chunk run failed or over budget", overBudget);
    std::printf("\n");
    const double nominal =
        2.0 * 2 * session.pause_ms() + kColourFrameChunks * kChunksPauseMs + kWorkerIntervalMs;
    std::printf("frame period %.1f ms achieved (%.1f frames/s); the pauses alone allow %.1f ms\n",
                frames > 0 ? took.count() / frames : 0.0,
                frames > 0 ? frames * 1000.0 / took.count() : 0.0, nominal);
    if (complete == 0) return Error("no frame reached the keyboard whole");
    return std::nullopt;
}

// ---- entry ----

std::optional<GlobalOptions> ParseGlobal(int argc, char** argv, std::string& error) {
    GlobalOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--trace" || arg == "--device" || arg == "--sim-nak" ||
                   arg == "--sim-send-delay") {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            const std::string value = argv[++i];
            if (arg == "--trace") {
                options.trace = value;
                continue;
            }
            const auto number = ParseNumber(value);
            if (!number) {
                error = std::string(arg) + " needs a number, not " + value;
                return std::nullopt;
            }
            if (arg == "--device") {
                options.device = static_cast<int>(*number);
            } else if (arg == "--sim-send-delay") {
                if (*number < 0 || *number > 1000) {
                    error = "--sim-send-delay needs milliseconds from 0 to 1000";
                    return std::nullopt;
                }
                options.sim_send_delay_ms = static_cast<int>(*number);
            } else if (*number < 0 || *number > 255) {
                error = "--sim-nak needs a command code from 0 to 0xFF";
                return std::nullopt;
            } else {
                options.sim_naks.push_back(static_cast<uint8_t>(*number));
            }
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--help" && arg != "-h") {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        } else {
            break;
        }
    }
    for (; i < argc; ++i) options.words.emplace_back(argv[i]);
    if ((!options.sim_naks.empty() || options.sim_send_delay_ms != 0) && !options.simulate) {
        error = "--sim-nak and --sim-send-delay work only with --simulate";
        return std::nullopt;
    }
    return options;
}

Outcome Run(const GlobalOptions& options) {
    const auto& w = options.words;
    const std::string command = w.empty() ? "" : w[0];
    const std::string sub = w.size() > 1 ? w[1] : "";
    std::string error;

    Session session(options);
    if (command == "devices" && w.size() == 1) {
        if (auto f = session.OpenDevices()) return f;
        return Devices(session);
    }
    const bool known =
        (command == "settings" && (sub == "show" || sub == "set")) ||
        (command == "keys" &&
         (sub == "list" || sub == "set" || sub == "clear" || sub == "upload")) ||
        (command == "macros" && (sub == "list" || sub == "download")) ||
        (command == "light" && (sub == "preset" || sub == "show" || sub == "readback")) ||
        (command == "lightmode" && (sub == "list" || sub == "upload")) ||
        (command == "customlight" && (sub == "list" || sub == "stream"));
    if (!known)
        return UsageError(w.empty()
                              ? "no command given"
                              : "unknown command " + command + (sub.empty() ? "" : " " + sub));

    std::optional<CommandOptions> keyOptions;
    if (command == "keys") {
        if (sub == "list") {
            keyOptions = CommandOptions::Parse(w, 2, {"--profile", "--layer"}, error);
        } else if (sub == "set") {
            keyOptions = CommandOptions::Parse(w, 2,
                                               {"--key", "--kind", "--value", "--value2",
                                                "--value3", "--desc", "--profile", "--layer"},
                                               error);
        } else if (sub == "clear") {
            keyOptions = CommandOptions::Parse(w, 2, {"--key", "--profile", "--layer"}, error);
        } else {
            keyOptions = CommandOptions::Parse(w, 2, {"--profile"}, error);
        }
        if (!keyOptions) return UsageError(error);
    } else if (command == "light" && sub == "preset") {
        if (w.size() < 3) return UsageError("light preset needs MODE");
        keyOptions = CommandOptions::Parse(
            w, 3, {"--rgb", "--colourful", "--brightness", "--speed", "--direction"}, error);
        if (!keyOptions) return UsageError(error);
    } else if (command == "lightmode" && sub == "upload") {
        keyOptions = CommandOptions::Parse(w, 2, {"--id"}, error);
        if (!keyOptions) return UsageError(error);
    } else if (command == "customlight" && sub == "stream") {
        keyOptions = CommandOptions::Parse(w, 2, {"--id", "--seconds"}, error);
        if (!keyOptions) return UsageError(error);
    } else if (command == "settings" && sub == "set" && w.size() != 4) {
        return UsageError("settings set takes KEY VALUE");
    } else if (!(command == "settings" && sub == "set") && w.size() != 2) {
        return UsageError(command + " " + sub + " takes no arguments");
    }

    if (auto f = session.OpenDevices()) return f;
    if (auto f = session.OpenStore()) return f;
    if (command == "settings") {
        return sub == "show" ? SettingsShow(session) : SettingsSet(session, w[2], w[3]);
    }
    if (command == "keys") {
        if (sub == "list") return KeysList(session, *keyOptions);
        if (sub == "set") return KeysSet(session, *keyOptions);
        if (sub == "clear") return KeysClear(session, *keyOptions);
        return KeysUpload(session, *keyOptions);
    }
    if (command == "light") {
        if (sub == "preset") return LightPreset(session, w[2], *keyOptions);
        return sub == "show" ? LightShow(session) : LightReadback(session);
    }
    if (command == "lightmode") {
        return sub == "list" ? LightmodeList(session) : LightmodeUpload(session, *keyOptions);
    }
    if (command == "customlight") {
        return sub == "list" ? CustomlightList(session) : CustomlightStream(session, *keyOptions);
    }
    return sub == "list" ? MacrosList(session) : MacrosDownload(session);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseGlobal(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "brevantctl: %s\n\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (!options->words.empty() && (options->words[0] == "--help" || options->words[0] == "-h" ||
                                    options->words[0] == "help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    const auto failure = Run(*options);
    std::fflush(stdout);
    if (!failure) return kExitOk;
    std::fprintf(stderr, "brevantctl: %s\n", failure->message.c_str());
    if (failure->code == kExitUsage) std::fprintf(stderr, "\n%s", kUsage);
    return failure->code;
}
