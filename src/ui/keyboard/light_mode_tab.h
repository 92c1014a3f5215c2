// The custom light mode tab: named paintings of every key of the profile, saved into the
// keyboard as its per-key colour map, which the keyboard then shows on its own.
#pragma once

#include <vector>

#include "store/config_records.h"
#include "ui/keyboard/light_controls.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class CustomLightMode;
class MSlider;
}  // namespace lumo

namespace brevant::ui {

class LightModeTab : public TabPage {
  public:
    explicit LightModeTab(KeyboardContext& context);
    int TabId() const override { return kTabCustomLightMode; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    bool OnMessage(int id, int code, intptr_t param) override;
    bool OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void LayoutLoaded() override;
    // Worker thread: the profile's modes, the current one shown.
    void LoadProfile() override;

    lumo::CustomLightMode* picture() const { return picture_; }
    const LightList& modes() const { return modes_; }

  private:
    bool ShowMode(int mode_id);
    void ChooseMode();
    void NewMode();
    void DeleteMode();
    void Save();
    void Clear();
    void SetBrightness();
    void SetEditingEnabled(bool enabled);
    // Replaces the mode's painting in the store and sends it; on failure says why and shows the
    // mode as stored.
    void StorePainting(int mode_id, const std::vector<CustomRgbRecord>& entries);

    ColourChooser colours_;
    LightList modes_;
    lumo::CustomLightMode* picture_ = nullptr;
    lumo::MSlider* brightness_ = nullptr;
};

}  // namespace brevant::ui
