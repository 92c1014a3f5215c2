// The light tab: the keyboard's own lighting effects with their colour, brightness, speed and
// direction, the sleep light, and a picture that mirrors what the keyboard's LEDs show.
#pragma once

#include <atomic>
#include <mutex>

#include "lighting/preset_effects.h"
#include "store/config_records.h"
#include "ui/keyboard/light_controls.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class HFDListBox;
class KeyboardCtrl;
class MSlider;
class CheckableControl;
}  // namespace lumo

namespace brevant::ui {

class LightTab : public TabPage {
  public:
    explicit LightTab(KeyboardContext& context);
    int TabId() const override { return kTabLight; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    bool OnMessage(int id, int code, intptr_t param) override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void LayoutLoaded() override;
    // Worker thread: the list shows the profile's selected effect, which is then shown and sent
    // again; the sleep light from the store.
    void LoadProfile() override;
    // Worker thread: the picture shows the colours read back from the keyboard's LEDs.
    void Idle() override;

    // Shows the effect selected in the list with its stored settings and sends it, unless it is
    // the effect already shown.
    void SelectPresetMode();
    // After a profile reset: effect 11 selected and shown again.
    void ShowAfterProfileReset();
    int current_effect() const { return current_effect_.load(); }

  private:
    // Shows a row's settings on the panel and the picture's static colour.
    void ShowSettings(int effect, const LightModeRecord& row);
    // Stores a change of the current effect and queues its send; on failure says why and shows
    // what is stored.
    void StoreChange(const PresetChange& change);
    void SetPickersEnabled(bool enabled);
    void ShowSleepLight(int value);
    void SetSleepLight(int value);
    void ShowStaticColour(const LightModeRecord& row);

    // The settings the panel shows, as last stored or loaded (both threads).
    void Remember(const LightModeRecord& row);
    LightModeRecord LastShown() const;

    ColourChooser colours_;
    mutable std::mutex shown_mutex_;
    LightModeRecord shown_;
    std::atomic<int> current_effect_{0};
    std::atomic<int> sleep_light_shown_{0};
    lumo::HFDListBox* effects_ = nullptr;
    lumo::KeyboardCtrl* picture_ = nullptr;
    lumo::CheckableControl* colourful_ = nullptr;
    lumo::MSlider* brightness_ = nullptr;
    lumo::MSlider* speed_ = nullptr;
    int read_back_failures_ = 0;  // worker thread
};

}  // namespace brevant::ui
