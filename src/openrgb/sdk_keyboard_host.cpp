/*
 * Runs the lighting server for a session. It parses and checks the listen address, and stores the
 * on/off setting. It chooses who drives each connected keyboard: an open window's controller, or a
 * headless keyboard opened and started once and kept in headless_. Serve rebuilds the backend's
 * keyboard list in catalogue order and tells connected clients the list changed. Start and Switch
 * bring the server up after a first Refresh. HandOver removes a keyboard from the backend before
 * stopping its headless worker, so no client call reaches a stopped keyboard.
 */
#include "openrgb/sdk_keyboard_host.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

#include "app/keyboard_session.h"
#include "platform/settings_key.h"

namespace brevant {

std::string SdkListenAddress::Text() const {
    // Any colon marks an IPv6 address, which needs brackets before the port: "::1" with 6742 gives
    // "[::1]:6742".
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

Result<SdkListenAddress> ParseListenAddress(std::string_view text) {
    using R = Result<SdkListenAddress>;
    const auto refuse = [&](const std::string& why) {
        return R::Fail(ErrorCode::kInvalidArgument,
                       "the address to listen on is ADDR:PORT (127.0.0.1:6742 or [::1]:6742), not \"" +
                           std::string(text) + "\": " + why);
    };
    // The last colon splits off the port, so colons inside a bracketed IPv6 address stay in the
    // host: "[::1]:6742" gives host "[::1]" and port "6742".
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return refuse("no port");
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    // Only a bracketed host may be IPv6 and only an unbracketed one IPv4. "::1:6742" is therefore
    // refused as an IPv4 address, with the hint about brackets.
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole port text must be parsed as one number; "6742x" stops early and is refused, as is
    // "70000" for being over 65535. Port 0 is accepted.
    if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() ||
        port > 65535) {
        return refuse("the port is a number from 0 to 65535");
    }
    SdkListenAddress listen;
    listen.address = std::string(host);
    listen.port = static_cast<uint16_t>(port);
    in_addr v4{};
    in6_addr v6{};
    const bool is_v4 = !bracketed && ::inet_pton(AF_INET, listen.address.c_str(), &v4) == 1;
    const bool is_v6 = bracketed && ::inet_pton(AF_INET6, listen.address.c_str(), &v6) == 1;
    if (!is_v4 && !is_v6) {
        return refuse(bracketed ? "not a numeric IPv6 address"
                                : "not a numeric IPv4 address (an IPv6 one goes in brackets)");
    }
    return listen;
}

bool IsLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    // Only the IPv6 address ::1 counts as loopback; text that parses as neither family is not
    // loopback.
    return ::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string NoAuthenticationWarning(const SdkListenAddress& listen) {
    // An empty string means no warning is needed.
    if (IsLoopbackAddress(listen.address)) return "";
    return "the lighting protocol has no authentication: any program that reaches " +
           listen.Text() + " can change the keyboard's lights and its stored effects";
}

namespace {

constexpr std::u16string_view kLightingServerValue = u"LightingServer";

}  // namespace

bool ReadLightingServerSetting(const SettingsKeyStore& settings) {
    // Only the exact value "1" means on; a missing or other value reads as off.
    return settings.QueryString(kProgramSettingsKey, kLightingServerValue) == u"1";
}

bool StoreLightingServerSetting(const SettingsKeyStore& settings, bool on) {
    // The key is created first; if that fails, the value is not written and false is returned.
    return settings.Create(kProgramSettingsKey) &&
           settings.SetString(kProgramSettingsKey, kLightingServerValue, on ? u"1" : u"0");
}

SdkKeyboardHost::SdkKeyboardHost(KeyboardSession& session) : session_(session) {}

SdkKeyboardHost::~SdkKeyboardHost() {
    Stop();
}

Status SdkKeyboardHost::Start(const SdkListenAddress& listen,
                             const std::map<size_t, WindowKeyboard>& windows) {
    // Fails without touching the keyboards already being served.
    if (server_.running()) return Status::Fail("the lighting server runs already");
    // Keyboards are served before the server listens, so the first client already sees them.
    Refresh(windows);
    SdkServerOptions options;
    options.address = listen.address;
    options.port = listen.port;
    const Status started = server_.Start(options);
    if (!started) {
        // On failure, the keyboards just served are dropped and the headless ones destroyed, so
        // nothing is left running.
        backend_.SetKeyboards({});
        headless_.clear();
        return started;
    }
    listening_ = listen;
    // The server's own port replaces the requested one, so a request for port 0 reports the port
    // actually bound.
    listening_.port = server_.port();
    return Status::Ok();
}

Status SdkKeyboardHost::Switch(bool on, const SdkListenAddress& listen,
                              const SettingsKeyStore& settings,
                              const std::map<size_t, WindowKeyboard>& windows) {
    // Turning on while already running starts nothing, but the setting is still written below.
    if (on && !running()) {
        if (Status started = Start(listen, windows); !started) return started;
    } else if (!on) {
        Stop();
    }
    if (!StoreLightingServerSetting(settings, on)) {
        // Serving that the next start would not do is stopped again; turned off, it stays off.
        if (on) Stop();
        return Status::Fail("the setting could not be written to " + settings.file());
    }
    return Status::Ok();
}

void SdkKeyboardHost::Stop() {
    // The clients go first (each one's lights are given back), then the keyboards' workers.
    server_.Stop();
    // Emptying the backend first means no server call can reach a headless keyboard while it is
    // destroyed.
    backend_.SetKeyboards({});
    headless_.clear();
    served_ = 0;
}

SdkListenAddress SdkKeyboardHost::listening() const {
    return listening_;
}

size_t SdkKeyboardHost::Refresh(const std::map<size_t, WindowKeyboard>& windows) {
    return Serve(windows, std::nullopt);
}

void SdkKeyboardHost::HandOver(size_t entry,
                               const std::map<size_t, WindowKeyboard>& other_windows) {
    const auto own = headless_.find(entry);
    // Only a keyboard served headless is handed over; otherwise nothing changes.
    if (own == headless_.end()) return;
    // Out of the backend first: once it no longer lists the keyboard no client call reaches it.
    Serve(other_windows, entry);
    // Stopped only after Serve has left it out of the backend.
    own->second->Stop();
    headless_.erase(own);
}

size_t SdkKeyboardHost::Serve(const std::map<size_t, WindowKeyboard>& windows,
                              std::optional<size_t> skipped) {
    std::vector<ServedKeyboard> served;
    const auto& entries = session_.catalogue().entries;
    for (size_t entry = 0; entry < entries.size(); ++entry) {
        // The skipped entry is left out even if a window is listed for it.
        if (entry == skipped) continue;
        const int device_index = entries[entry].device_index;
        auto own = headless_.find(entry);
        // A headless keyboard keeps following its entry's device index, even a negative one while
        // unplugged, so it is reused on reconnection.
        if (own != headless_.end()) own->second->SetDeviceIndex(device_index);
        if (device_index < 0) continue;
        const auto window = windows.find(entry);
        // A window's controller wins over opening a headless keyboard; a headless one that already
        // exists is kept.
        if (window != windows.end()) {
            served.push_back({entry, window->second.controller, window->second.state,
                              IdentifyKeyboard(session_, entry)});
            continue;
        }
        if (own == headless_.end()) {
            // A keyboard that cannot be opened is logged and left unserved; the next Serve tries
            // again.
            auto opened = HeadlessKeyboard::Open(session_, entry);
            if (!opened) {
                std::fprintf(stderr, "brevant-driver: %s is not served: %s\n",
                             KeyboardSession::DeviceName(entries[entry]).c_str(),
                             opened.reason().c_str());
                continue;
            }
            own = headless_.emplace(entry, std::move(*opened)).first;
            own->second->Start();
        }
        served.push_back({entry, &own->second->controller(), &own->second->state(),
                          IdentifyKeyboard(session_, entry)});
    }
    served_ = served.size();
    backend_.SetKeyboards(std::move(served));
    // Clients are told only while the server runs; during Start the list is set before listening.
    if (server_.running()) server_.DeviceListChanged();
    return served_;
}

}  // namespace brevant
