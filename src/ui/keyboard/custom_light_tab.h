// The custom light tab: named per-key lights of the profile, each key with its own effect and
// colour, animated on the computer and streamed to the keyboard while the tab is shown.
//
// The light itself (what every key plays, the animation's step) is kept apart from the picture:
// the window thread edits it, the worker steps and streams it, and the picture is shown copies of
// it. The picture owns only the selection of keys, which edits take from it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "app/lighting_use_cases.h"
#include "ui/keyboard/light_controls.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class CustomLightMode;
}  // namespace lumo

namespace brevant::ui {

class CustomLightTab : public TabPage {
  public:
    explicit CustomLightTab(KeyboardContext& context);
    int TabId() const override { return kTabCustomLight; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void LayoutLoaded() override;
    // Worker thread: the profile's lights and the first one read from the store; the first one
    // is streamed from now on and everything is shown on the window thread.
    void LoadProfile() override;
    void StoreChanged() override;
    // Worker thread: one animation step, then one colour frame to the keyboard; the picture
    // shows the step on the window thread.
    void Idle() override;

    // The tab's controls.
    struct Controls {
        lumo::MText* title = nullptr;
        lumo::MText* lights_caption = nullptr;
        LightList::Controls lights;
        lumo::MText* key_effect_caption = nullptr;
        lumo::HFDListBox* key_effects = nullptr;
        lumo::CustomLightMode* picture = nullptr;
        ColourChooser::Controls colours;
        lumo::MText* colourful_caption = nullptr;
        lumo::CheckableControl* colourful = nullptr;
        lumo::MText* speed_caption = nullptr;
        lumo::MSlider* speed = nullptr;
        SelectionBoxes select = {};  // all keys, the number row, W A S D
        lumo::MButton* clear = nullptr;
        lumo::MButton* apply = nullptr;
        lumo::MButton* base_layer = nullptr;
        lumo::MButton* fn_layer = nullptr;
    };
    const Controls& controls() const { return c_; }

  private:
    void LoadLights();
    // Both threads: the light becomes a stored one (nullptr: no light), nothing selected, its
    // animation from the start; it is streamed only when there is one. Returns it, to show.
    CustomLightState LoadLight(const StoredCustomLight* stored);
    // Window thread: runs `edit` on the light with the keys the picture has selected, then the
    // picture shows the result.
    void EditLight(const std::function<void(CustomLightState&)>& edit);
    // Window thread: the picture shows the light, its selection too.
    void ShowLight(const CustomLightState& light);
    // Window thread: the picture shows a step of the light's animation, its selection kept.
    void ShowAnimation(const CustomLightState& light);
    // Reads and shows a stored light; false (and a said reason) when it cannot be read.
    bool ShowStoredLight(int light_id);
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
    void Connect();

    Controls c_;
    ColourChooser colours_;
    LightList lights_;
    // The light shown and streamed (both threads).
    std::mutex light_mutex_;
    CustomLightState light_;
    // A light is shown (read from the store): only then is its animation streamed.
    std::atomic<bool> light_shown_{false};
    ColourFrame frame_{};      // worker thread
    int stream_failures_ = 0;  // worker thread
};

}  // namespace brevant::ui
