// The lighting server's keyboards: each connected keyboard's controller (a window's or a
// headless one) described to clients and driven by them. A client's colours stream through the
// keyboard's worker, latest first; an effect it chooses is sent without being stored unless it
// asks to save it, and then it is stored exactly as the lighting effects tab stores it.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "app/keyboard_controller.h"
#include "app/keyboard_state.h"
#include "lighting/preset_effects.h"
#include "openrgb/sdk_controller.h"
#include "openrgb/sdk_server.h"

namespace brevant {

class KeyboardSession;

struct ServedKeyboard {
    size_t entry = 0;  // catalogue entry
    KeyboardController* controller = nullptr;
    KeyboardState* state = nullptr;
    SdkKeyboardIdentity identity;
};

// What the session knows of a catalogue entry's keyboard: its name, the maker and firmware
// release its device reports, and where it is (its hidraw node, or "simulated").
SdkKeyboardIdentity IdentifyKeyboard(KeyboardSession& session, size_t entry);

// The settings of a client's mode that preset effect `effect` offers; the others are left out,
// whatever the client sent.
PresetChange PresetChangeFromSdkMode(int effect, const SdkMode& mode);

class SdkKeyboardBackend final : public SdkBackend {
  public:
    // The keyboards served now, in catalogue order. Once it returns, no server call uses a
    // keyboard left out (the caller may then stop it). Never from within a backend call.
    void SetKeyboards(std::vector<ServedKeyboard> keyboards);

    std::vector<SdkController> Controllers() override;
    Status SetLeds(uint32_t controller, const std::vector<uint32_t>& colours,
                   const SdkClient& client) override;
    Status UpdateMode(uint32_t controller, int32_t mode_index, const SdkMode& mode,
                      const SdkClient& client) override;
    Status SaveMode(uint32_t controller, int32_t mode_index, const SdkMode& mode,
                    const SdkClient& client) override;
    void ClientGone(const SdkClient& client) override;

  private:
    Status ChangeMode(uint32_t controller, int32_t mode_index, const SdkMode& mode,
                      const SdkClient& client, bool save);

    std::mutex mutex_;  // held across every call into a keyboard
    std::vector<ServedKeyboard> keyboards_;
    // Per keyboard: the key usage of each LED, from the last description given to clients.
    std::vector<std::vector<int32_t>> led_codes_;
    std::vector<FrameKey> frame_;  // reused for every colour update
};

}  // namespace brevant
