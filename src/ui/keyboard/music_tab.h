// The music tab: the keyboard lit from the sound the computer plays. The tab owns the sound
// capture and the visualizer's render thread (started once by StartMusicCapture, stopped with
// the window); the worker samples the visualizer's picture while the tab is shown, streams it to
// the keyboard and hands it to the window thread for the keyboard picture. The user keeps named
// music layers per profile that choose the patterns, the amplitude, the brightness and the sound
// device.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/music_use_cases.h"
#include "lighting/music_renderer.h"
#include "platform/pulse_capture.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class KeyboardCtrl;
}  // namespace lumo

namespace brevant::ui {

class MusicTab : public TabPage {
  public:
    // sound_server: the sound server to capture from; empty for the usual one.
    MusicTab(KeyboardContext& context, std::string sound_server);
    ~MusicTab() override;
    int TabId() const override { return kTabMusic; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    void OnShow() override;
    void OnHide() override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void LayoutLoaded() override;
    // Worker thread; what is to be shown goes to the window thread.
    void StartMusicCapture() override;
    void LoadProfile() override;
    void StoreChanged() override;
    void Idle() override;

    MusicRenderer& renderer() { return renderer_; }
    const PulseCapture& capture() const { return capture_; }
    // Frames sent to the keyboard so far.
    int frames_sent() const { return frames_sent_.load(); }

    // The tab's controls.
    struct Controls {
        lumo::MText* title = nullptr;
        lumo::CImageButton* new_layer = nullptr;
        lumo::CImageButton* delete_layer = nullptr;
        lumo::CImageButton* rename_layer = nullptr;
        lumo::MText* layers_caption = nullptr;
        lumo::HFDListBox* layers = nullptr;
        lumo::KeyboardCtrl* picture = nullptr;
        lumo::MText* notice = nullptr;  // no sound device
        lumo::MText* device_caption = nullptr;
        lumo::MComboBox* device = nullptr;
        lumo::MText* foreground_caption = nullptr;
        lumo::MComboBox* foreground = nullptr;
        lumo::MText* amplitude_caption = nullptr;
        lumo::MSlider* amplitude = nullptr;
        lumo::MText* background_caption = nullptr;
        lumo::MComboBox* background = nullptr;
        lumo::MText* back_brightness_caption = nullptr;
        lumo::MSlider* back_brightness = nullptr;
        lumo::MButton* base_layer = nullptr;
        lumo::MButton* fn_layer = nullptr;
    };
    const Controls& controls() const { return c_; }

  private:
    // What the notice and the device list show of the capture's state.
    struct SoundView {
        bool silent = false;
        std::string error;
        std::vector<std::string> devices;
        int device_index = 0;
    };

    // Worker thread: the profile's layers read, the selected one given to the visualizer; the
    // list and the layer's settings are shown on the window thread.
    void LoadMusicLayers();
    // Any thread: a layer's stored settings go to the visualizer; nullopt, the visualizer as it
    // was, when there is no layer or it cannot be read (the job's status says why).
    std::optional<MusicLayerInfo> ApplyLayer(int layer_id);
    // Window thread: a layer's settings on the controls; the defaults without one.
    void ShowLayerSettings(const std::optional<MusicLayerInfo>& layer);
    // Window thread: shows a layer's settings and gives them to the visualizer.
    void LoadLayer(int layer_id);
    void ListLayers(const std::vector<MusicLayerInfo>& layers);
    void NewLayer();
    void DeleteLayer();
    void RenameEnded();
    // One setting changed by the user: the visualizer takes it, the selected layer stores it.
    void ChangeSetting(MusicSetting setting, int value);
    int SelectedLayer() const;
    // Any thread: when the capture's state changed since it was last handed over, the device
    // list and the notice follow it on the window thread.
    void ShowSoundState();
    // Window thread.
    void ShowSound(const SoundView& view);
    void Connect();

    PulseCapture capture_;
    MusicRenderer renderer_;
    bool started_ = false;

    Controls c_;

    // Worker thread.
    MusicFrameStream stream_;
    int frame_failures_ = 0;
    // The colours last handed to the picture (worker thread), and whether the picture still
    // shows them: false once its keys were made anew.
    std::vector<MusicKeyColour> shown_colours_;
    std::atomic<bool> picture_current_{false};
    // The worker (idle job) and the window thread (the tab shown) both hand the capture's state
    // over, in the order they took it.
    std::mutex sound_state_mutex_;
    uint64_t shown_generation_ = ~uint64_t{0};
    std::atomic<int> frames_sent_{0};
};

}  // namespace brevant::ui
