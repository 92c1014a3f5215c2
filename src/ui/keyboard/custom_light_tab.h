// The custom light tab: named per-key lights of the profile, each key with its own effect and
// colour, animated on the computer and streamed to the keyboard while the tab is shown.
#pragma once

#include <atomic>
#include <vector>

#include "protocol/colour_frame.h"
#include "store/config_records.h"
#include "ui/keyboard/light_controls.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class CheckableControl;
class CustomLightMode;
class HFDListBox;
class MSlider;
}  // namespace lumo

namespace brevant::ui {

class CustomLightTab : public TabPage {
  public:
    explicit CustomLightTab(KeyboardContext& context);
    int TabId() const override { return kTabCustomLight; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    bool OnMessage(int id, int code, intptr_t param) override;
    bool OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void LayoutLoaded() override;
    // Worker thread: the profile's lights; the first one shown.
    void LoadProfile() override;
    // Worker thread: one animation step, then one colour frame to the keyboard.
    void Idle() override;

    lumo::CustomLightMode* picture() const { return picture_; }
    const LightList& lights() const { return lights_; }

  private:
    void LoadLights();
    // Shows a stored light on the picture; false (and a said reason) when it cannot be read.
    bool ShowLight(int light_id);
    void SelectLight();
    void NewLight();
    void DeleteLight();
    void ChooseKeyEffect();
    void SetColourful(bool on);
    void Apply();
    void Clear();
    void SetSpeed();
    // Every control of the tab but the new button, the list and the layer buttons.
    void SetEditingEnabled(bool enabled);
    void SetColourPickersEnabled(bool enabled);
    void ShowColourfulSwitch(bool shown);
    // Stores key entries; on failure says why and shows the light as stored.
    void StoreEntries(const std::vector<CustomRgbRecord>& entries, int light_id);

    ColourChooser colours_;
    LightList lights_;
    lumo::HFDListBox* key_effects_ = nullptr;
    lumo::CustomLightMode* picture_ = nullptr;
    lumo::CheckableControl* colourful_ = nullptr;
    lumo::MSlider* speed_ = nullptr;
    ColourFrame frame_{};      // worker thread
    int stream_failures_ = 0;  // worker thread
    // A light is shown (read from the store): only then is its animation streamed.
    std::atomic<bool> light_shown_{false};
};

}  // namespace brevant::ui
