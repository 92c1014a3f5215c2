// The lighting server as a program runs it: the address it listens on (loopback unless the user
// names another), the keyboards it serves (a window's, or one served without a window for every
// other connected keyboard), and the hand-over of a keyboard to a window that opens for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/headless_keyboard.h"
#include "openrgb/sdk_keyboard_backend.h"
#include "openrgb/sdk_server.h"
#include "platform/result.h"

namespace brevant {

class KeyboardSession;
class SettingsKeyStore;

struct SdkListenAddress {
    std::string address = "127.0.0.1";
    uint16_t port = kSdkDefaultPort;
    // "127.0.0.1:6742", "[::1]:6742".
    std::string Text() const;
};

// "ADDR:PORT" with a numeric IPv4 address, or "[ADDR]:PORT" with an IPv6 one; port 0 to 65535
// (0: any free one). kInvalidArgument with the reason otherwise.
Result<SdkListenAddress> ParseListenAddress(std::string_view text);
// 127.0.0.0/8 and ::1: only programs on this computer reach it.
bool IsLoopbackAddress(const std::string& address);
// What to tell the user who names an address other programs can reach; empty for loopback.
std::string NoAuthenticationWarning(const SdkListenAddress& listen);

// The window program's setting "Let lighting programs on this computer control the keyboard":
// off unless stored as on.
bool ReadLightingServerSetting(const SettingsKeyStore& settings);
bool StoreLightingServerSetting(const SettingsKeyStore& settings, bool on);

// A keyboard whose window is open: its controller serves it.
struct WindowKeyboard {
    KeyboardController* controller = nullptr;
    KeyboardState* state = nullptr;
};

class SdkKeyboardHost {
  public:
    // The session outlives the host.
    explicit SdkKeyboardHost(KeyboardSession& session);
    // Stops the server, then the keyboards served without a window.
    ~SdkKeyboardHost();
    SdkKeyboardHost(const SdkKeyboardHost&) = delete;
    SdkKeyboardHost& operator=(const SdkKeyboardHost&) = delete;

    // Serves the keyboards connected now on `listen` (those with a window open through their
    // window's controller); fails (starting nothing) when it cannot listen there, with the
    // reason.
    Status Start(const SdkListenAddress& listen,
                 const std::map<size_t, WindowKeyboard>& windows = {});
    // The user turns the setting on (serving on `listen`) or off; the choice is stored only
    // once it took effect, and a failure says why.
    Status Switch(bool on, const SdkListenAddress& listen, const SettingsKeyStore& settings,
                  const std::map<size_t, WindowKeyboard>& windows);
    // Closes every client and stops the keyboards served without a window. Safe to call twice.
    void Stop();
    bool running() const { return server_.running(); }
    // The address served on, with the port the system chose for port 0.
    SdkListenAddress listening() const;

    // After a scan or a window opening or closing: each connected keyboard is served by its
    // window when `windows` has one for its catalogue entry, else without a window (started
    // once and kept; a keyboard unplugged keeps its own and waits). Clients are told.
    // Returns the number of keyboards served.
    size_t Refresh(const std::map<size_t, WindowKeyboard>& windows = {});
    // A window is about to open for catalogue entry `entry`: the keyboard served without a
    // window stops, so that one worker at a time drives a keyboard. Its clients keep their
    // connections; a client that streams takes the window's keyboard with its next colours (as
    // nobody else started meanwhile), one that chose an effect chooses it again. Refresh with
    // the window's controller once it exists.
    void HandOver(size_t entry, const std::map<size_t, WindowKeyboard>& other_windows);
    size_t served() const { return served_; }

  private:
    size_t Serve(const std::map<size_t, WindowKeyboard>& windows, std::optional<size_t> skipped);

    KeyboardSession& session_;
    SdkKeyboardBackend backend_;
    SdkServer server_{backend_};
    SdkListenAddress listening_;
    std::map<size_t, std::unique_ptr<HeadlessKeyboard>> headless_;
    size_t served_ = 0;
};

}  // namespace brevant
