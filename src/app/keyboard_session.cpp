/*
 * Builds the session every front end works through. Open fills empty folders, loads the catalogue,
 * takes the pause and the language, and picks the transport: the caller's, the simulated keyboard
 * with its trace replayed, or hidapi. It wraps that transport for tracing, then creates the device
 * manager, registers the catalogue's keyboards and rescans. ChooseEntry and Target map catalogue
 * entries to device indexes. Keyboard opens each entry's data once and caches it under a mutex.
 * ReadTraceForReplay reads a trace whole, within a size limit, for the replay.
 */
#include "app/keyboard_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/catalogue_devices.h"
#include "app/keyboard_features.h"
#include "app/language_number.h"
#include "app/language_table.h"
#include "app/paths.h"
#include "app/text_numbers.h"
#include "device/hid_device_manager.h"
#include "device/hid_trace.h"
#include "device/hid_transport.h"
#include "platform/settings_key.h"
#include "platform/utf.h"
#include "sim/simulated_keyboard.h"
#include "sim/trace_replay.h"

namespace brevant {

std::u16string KeyboardData::Text(int number) const {
    // A new LanguageTable is built on each call from the folder and language number that Keyboard
    // copied in before its first lookup.
    return LanguageTable(program_folder_, language_number_).Lookup(kKeyboardDialogSection, number);
}

TextLookup KeyboardData::texts() const {
    // The lookup captures this, so it must not outlive the KeyboardData. The session's map keeps
    // that data until the session is destroyed.
    return [this](int number) { return Text(number); };
}

Result<std::string> ReadTraceForReplay(const std::string& path, size_t max_bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file is not an error. It yields an empty trace, so the first run with a new
        // trace path replays nothing.
        if (errno == ENOENT) return std::string();
        return Result<std::string>::Fail("cannot read the trace file " + path + ": " +
                                         std::strerror(errno));
    }
    // Directories, devices and pipes also give an empty trace and are never opened.
    if (!S_ISREG(st.st_mode)) return std::string();
    const auto too_large = [&] {
        // The limit is shown in whole MiB. The default 64 << 20 prints 64, and a limit under 1 MiB
        // prints 0.
        return Result<std::string>::Fail("the trace file " + path + " is larger than " +
                                         std::to_string(max_bytes >> 20) +
                                         " MiB; start a new one to replay it");
    };
    // The size from stat refuses a large file early. The read loop checks again because the file
    // can grow between stat and read.
    if (static_cast<size_t>(st.st_size) > max_bytes) return too_large();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return Result<std::string>::Fail("cannot read the trace file " + path + ": " +
                                         std::strerror(errno));
    }
    std::string bytes;
    char buffer[65536];
    size_t n;
    bool larger = false;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        // The check runs before a chunk is appended, so a file of exactly max_bytes is accepted
        // and one byte more is refused.
        if (bytes.size() + n > max_bytes) {
            larger = true;  // it grew while being read
            break;
        }
        bytes.append(buffer, n);
    }
    // The error flag is read before fclose, since the stream cannot be queried after it is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // Growth past the limit is reported ahead of a read error when both happened.
    if (larger) return too_large();
    if (failed) return Result<std::string>::Fail("cannot read the trace file " + path);
    return bytes;
}

KeyboardSession::KeyboardSession(SessionOptions options) : options_(std::move(options)) {}

KeyboardSession::~KeyboardSession() {
    // The stores close before the devices; the manager closes its devices before the transport
    // goes.
    keyboards_.clear();
    // The manager was built on a reference to *transport_, so it must be reset while the transport
    // still exists.
    manager_.reset();
    transport_.reset();
}

Result<std::unique_ptr<KeyboardSession>> KeyboardSession::Open(
    SessionOptions options, std::unique_ptr<HidTransport> transport) {
    using R = Result<std::unique_ptr<KeyboardSession>>;
    // The defaults are filled before the options move into the session, so every later reader sees
    // real folders.
    if (options.program_folder.empty()) options.program_folder = ProgramFolder();
    if (options.documents_folder.empty()) options.documents_folder = DocumentsDataFolder();
    // The constructor is private, so make_unique cannot reach it and new is used here.
    std::unique_ptr<KeyboardSession> session(new KeyboardSession(std::move(options)));
    KeyboardSession& s = *session;
    // This refers to the options now held by the session, because the parameter has been moved
    // from.
    const SessionOptions& o = s.options_;

    s.catalogue_path_ = DeviceCataloguePath(o.program_folder);
    s.catalogue_ = LoadDeviceCatalogue(s.catalogue_path_);
    // Only the pause is taken from the catalogue check: 15 when the catalogue is present, 10
    // otherwise.
    s.pause_ms_ = CheckCatalogue(o.program_folder).pause_ms;
    // An explicit language number wins. Otherwise it is read from the application's settings
    // store.
    s.language_number_ =
        o.language_number
            ? *o.language_number
            : ReadLanguageNumber(SettingsKeyStore(SettingsKeyStore::DefaultFile(kApplicationName)),
                                 kApplicationNameU);

    if (transport) {
        // Given by the caller.
    } else if (o.simulated) {
        if (!o.trace_path.empty()) {
            // The keyboard of the earlier runs that wrote this trace.
            const auto trace = ReadTraceForReplay(o.trace_path);
            if (!trace) return R::Fail(trace.status());
            sim::ReplayTraceSends(*o.simulated, *trace);
            o.simulated->ClearLog();
        }
        transport = std::make_unique<sim::SimTransport>(o.simulated);
    } else {
        transport = MakeHidapiTransport();
    }
    // Tracing wraps whichever transport was chosen, including a caller's. The trace file is opened
    // for writing only after the replay has read it, so the replay sees only earlier runs'
    // reports.
    if (!o.trace_path.empty()) {
        auto trace = std::make_shared<HidTrace>(o.trace_path);
        if (!trace->ok()) return R::Fail("cannot open the trace file " + o.trace_path);
        transport = MakeTracingTransport(std::move(transport), std::move(trace));
    } else {
        transport = WrapWithTraceFromEnvironment(std::move(transport));
    }
    s.transport_ = std::move(transport);
    s.manager_ = std::make_unique<HidDeviceManager>(*s.transport_);
    // The wanted devices are registered before the first scan so that the scan can match them to
    // catalogue entries.
    AddWantedDevices(s.catalogue_, *s.manager_);
    s.Rescan();
    return session;
}

std::shared_ptr<sim::SimKeyboardAccess> KeyboardSession::simulated_access() const {
    // The shared simulated keyboard takes precedence over one in this process.
    if (options_.shared_simulated) return options_.shared_simulated;
    return options_.simulated;
}

std::string KeyboardSession::DescribeFirstDevice() {
    // Only device index 0 is described, however many devices were found.
    if (manager_->DeviceCount() == 0) return "no keyboard found";
    const auto info = manager_->DeviceInfo(0);
    if (!info) return "";
    char line[64];
    // %04X prints the ids as four uppercase hex digits, so vid 0x1a2b prints "1A2B".
    std::snprintf(line, sizeof(line), "opened %04X:%04X ", info->vid, info->pid);
    return line + Utf16ToUtf8(info->product) + " index " + std::to_string(info->index);
}

void KeyboardSession::Rescan() {
    manager_->Rescan();
    // Matching must follow the manager's rescan, because it sets each entry's device index from
    // the devices just found.
    MatchOpenedDevices(catalogue_, *manager_);
}

Result<size_t> KeyboardSession::ChooseEntry(std::optional<int> entry) const {
    const auto& entries = catalogue_.entries;
    // An empty catalogue fails first, whether or not an entry was given, and the message names the
    // catalogue file.
    if (entries.empty()) {
        return Result<size_t>::Fail("no keyboards listed in the device catalogue " +
                                    catalogue_path_);
    }
    if (entry) {
        // With three entries, both 3 and -1 give kNotFound.
        if (*entry < 0 || *entry >= static_cast<int>(entries.size())) {
            return Result<size_t>::Fail(ErrorCode::kNotFound,
                                        "there is no catalogue entry " + std::to_string(*entry));
        }
        return static_cast<size_t>(*entry);
    }
    // With no entry given, the first connected entry is used, and entry 0 when none is connected.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].connected) return i;
    }
    return size_t{0};
}

std::string NoAccessReason(const std::string& path) {
    return "plugged in, but " + path +
           " cannot be opened by this user: install the keyboard's udev rule (" +
           kUdevRuleName + ", which the package installs), then unplug the keyboard and plug it "
           "in again";
}

Result<DeviceTarget> KeyboardSession::Target(size_t entry) const {
    if (entry >= catalogue_.entries.size()) {
        return Result<DeviceTarget>::Fail(ErrorCode::kNotFound,
                                          "there is no catalogue entry " + std::to_string(entry));
    }
    const CatalogueEntry& e = catalogue_.entries[entry];
    // The entry has no device index but has a denied node path. The message names that node and
    // the udev rule rather than saying "not connected".
    if (e.device_index < 0 && !e.denied_path.empty()) {
        return Result<DeviceTarget>::Fail(ErrorCode::kNotConnected,
                                          DeviceName(e) + " is " + NoAccessReason(e.denied_path));
    }
    if (e.device_index < 0) {
        return Result<DeviceTarget>::Fail(
            ErrorCode::kNotConnected,
            DeviceName(e) + " (catalogue entry " + std::to_string(entry) + ") is not connected");
    }
    DeviceTarget target;
    // The target holds a raw pointer to the manager, so it is valid only while this session lives.
    target.manager = manager_.get();
    target.index = e.device_index;
    target.pause_ms = pause_ms_;
    target.clock = options_.clock;
    return target;
}

Result<KeyboardData*> KeyboardSession::Keyboard(size_t entry) {
    using R = Result<KeyboardData*>;
    // The range check runs before the lock; the catalogue is only read here.
    if (entry >= catalogue_.entries.size()) {
        return R::Fail(ErrorCode::kNotFound,
                       "there is no catalogue entry " + std::to_string(entry));
    }
    // The window thread and a command handed over by another program may ask at once.
    std::lock_guard lock(keyboards_mutex_);
    // Repeat calls return the same pointer. Map nodes never move, so a returned pointer stays
    // valid until the session is destroyed.
    if (auto it = keyboards_.find(entry); it != keyboards_.end()) return it->second.get();

    auto data = std::make_unique<KeyboardData>();
    // Text reads the folder and language number, so both are set before the default profile name
    // is looked up. An empty text leaves the store's own default.
    data->program_folder_ = options_.program_folder;
    data->language_number_ = language_number_;
    const std::u16string defaultName = data->Text(kDefaultSchemeNameText);
    if (!defaultName.empty()) data->store_.set_default_profile_name(defaultName);
    VersionRuleOptions rule;
    rule.clock = options_.clock;
    const std::string name = Utf16ToUtf8(catalogue_.entries[entry].identify);
    auto opened = OpenCheckingVersion(data->store_, options_.documents_folder, name, rule);
    // A failed open returns before anything is cached, so the next call for this entry tries
    // again.
    if (!opened) return R::Fail(opened.status());
    data->opened_ = *opened;
    // The layout comes from the program folder, so every entry loads the same layout file.
    data->layout_ = LoadKeyboardLayout(KeyboardLayoutPath(options_.program_folder));
    KeyboardData* raw = data.get();
    keyboards_.emplace(entry, std::move(data));
    return raw;
}

std::string KeyboardSession::DeviceName(const CatalogueEntry& e) {
    // An empty product name falls back to the catalogue name.
    return Utf16ToUtf8(e.product_name.empty() ? e.name : e.product_name);
}

}  // namespace brevant
