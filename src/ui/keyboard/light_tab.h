// The light tab: the keyboard's own lighting effects with their colour, brightness, speed and
// direction, the sleep light, and a picture that mirrors what the keyboard's LEDs show.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "app/lighting_use_cases.h"
#include "ui/keyboard/light_controls.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class KeyboardCtrl;
}  // namespace lumo

namespace brevant::ui {

class LightTab : public TabPage {
  public:
    explicit LightTab(KeyboardContext& context);
    int TabId() const override { return kTabLight; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void LayoutLoaded() override;
    // Worker thread: the profile's selected effect is made current again (stored and sent), the
    // sleep light read from the store; both are shown on the window thread.
    void LoadProfile() override;
    void StoreChanged() override;
    // Worker thread: the colours read back from the keyboard's LEDs, shown on the picture on the
    // window thread.
    void Idle() override;

    // Shows the effect selected in the list with its stored settings and sends it, unless it is
    // the effect already shown.
    void SelectPresetMode();
    // After a profile reset: effect 11 selected and shown again.
    void ShowAfterProfileReset();
    int current_effect() const { return current_effect_.load(); }

    // The tab's controls.
    struct Controls {
        lumo::MText* title = nullptr;
        lumo::HFDListBox* effects = nullptr;
        lumo::KeyboardCtrl* picture = nullptr;
        ColourChooser::Controls colours;
        lumo::MText* colourful_caption = nullptr;
        lumo::CheckableControl* colourful = nullptr;
        lumo::MText* brightness_caption = nullptr;
        lumo::MSlider* brightness = nullptr;
        lumo::MText* speed_caption = nullptr;
        lumo::MSlider* speed = nullptr;
        lumo::MText* direction_caption = nullptr;
        lumo::CheckableControl* directions[4] = {};  // right, left, up, down
        lumo::MButton* base_layer = nullptr;
        lumo::MButton* fn_layer = nullptr;
        lumo::MText* sleep_caption = nullptr;
        lumo::CheckableControl* sleep[4] = {};  // never, after 1, 5 and 10 minutes
        lumo::MText* sleep_captions[4] = {};
    };
    const Controls& controls() const { return c_; }

  private:
    enum class Made { kAlready, kFailed, kMade };
    // Both threads: the effect becomes the current one, its choice stored (its settings in
    // `shown`) and its send queued. Nothing for the effect that is current; a failed store is
    // the job's status.
    Made MakeCurrent(int effect, LightModeRecord& shown);
    // Shows a row's settings on the panel and the picture's static colour.
    void ShowSettings(int effect, const LightModeRecord& row);
    // Stores a change of the current effect and queues its send; on failure says why and shows
    // what is stored.
    void StoreChange(const PresetChange& change);
    void SetPickersEnabled(bool enabled);
    void ShowSleepLight(int value);
    void SetSleepLight(int value);
    void ShowStaticColour(const LightModeRecord& row);
    void Connect();

    // The settings the panel shows, as last stored or loaded (both threads).
    void Remember(const LightModeRecord& row);
    LightModeRecord LastShown() const;

    Controls c_;
    ColourChooser colours_;
    mutable std::mutex shown_mutex_;
    LightModeRecord shown_;
    std::atomic<int> current_effect_{0};
    std::atomic<int> sleep_light_shown_{0};
    int read_back_failures_ = 0;             // worker thread
    std::optional<int64_t> read_back_at_;  // worker thread: when the LEDs were last read
    // The colours last handed to the picture (worker thread), and whether the picture still
    // shows them: false once the window thread drew something else on it.
    std::vector<KeyColour> shown_colours_;
    std::atomic<bool> picture_current_{false};
};

}  // namespace brevant::ui
