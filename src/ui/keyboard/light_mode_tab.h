// The custom light mode tab: named paintings of every key of the profile, saved into the
// keyboard as its per-key colour map, which the keyboard then shows on its own.
#pragma once

#include <optional>
#include <vector>

#include "app/lighting_use_cases.h"
#include "ui/keyboard/light_controls.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class CustomLightMode;
}  // namespace lumo

namespace brevant::ui {

class LightModeTab : public TabPage {
  public:
    explicit LightModeTab(KeyboardContext& context);
    int TabId() const override { return kTabCustomLightMode; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void LayoutLoaded() override;
    // Worker thread: the profile's modes and the current one read from the store, then shown on
    // the window thread.
    void LoadProfile() override;
    void StoreChanged() override;

    // The tab's controls.
    struct Controls {
        lumo::MText* title = nullptr;
        lumo::MText* modes_caption = nullptr;
        LightList::Controls modes;
        lumo::MText* hint = nullptr;
        lumo::CustomLightMode* picture = nullptr;
        ColourChooser::Controls colours;
        lumo::MText* brightness_caption = nullptr;
        lumo::MSlider* brightness = nullptr;
        SelectionBoxes select = {};  // all keys, the number row, W A S D
        lumo::MButton* clear = nullptr;
        lumo::MButton* save = nullptr;
        lumo::MButton* base_layer = nullptr;
        lumo::MButton* fn_layer = nullptr;
    };
    const Controls& controls() const { return c_; }

  private:
    // Reads a stored mode (the job's status says how it went).
    Result<StoredLightMode> ReadMode(int mode_id);
    // Shows a mode as read; without one, no light.
    void ShowStoredMode(const std::optional<StoredLightMode>& stored);
    // Reads and shows a mode; false when it cannot be read.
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
    void Connect();

    Controls c_;
    ColourChooser colours_;
    LightList modes_;
};

}  // namespace brevant::ui
