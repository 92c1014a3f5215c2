// The music tab: the keyboard lit from the sound the computer plays. The tab owns the sound
// capture and the visualizer's render thread (started once by StartMusicCapture, stopped with
// the window); the worker samples the visualizer's picture while the tab is shown, shows it on
// the keyboard picture and streams it to the keyboard. The user keeps named music layers per
// profile that choose the patterns, the amplitude, the brightness and the sound device.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "lighting/music_frames.h"
#include "lighting/music_layers.h"
#include "lighting/music_renderer.h"
#include "platform/pulse_capture.h"
#include "protocol/light_index.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class HFDListBox;
class KeyboardCtrl;
class MComboBox;
class MSlider;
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
    bool OnMessage(int id, int code, intptr_t param) override;
    void OnShow() override;
    void OnHide() override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void LayoutLoaded() override;
    // Worker thread.
    void StartMusicCapture() override;
    void LoadProfile() override;
    void Idle() override;

    MusicRenderer& renderer() { return renderer_; }
    const PulseCapture& capture() const { return capture_; }
    lumo::KeyboardCtrl* picture() const { return picture_; }
    lumo::HFDListBox* layers() const { return layers_; }
    // Frames sent to the keyboard so far.
    int frames_sent() const { return frames_sent_.load(); }

  private:
    // Lists the profile's layers and loads the selected one.
    void LoadMusicLayers();
    // Shows a layer's settings and gives them to the visualizer.
    void LoadLayer(int layer_id);
    void NewLayer();
    void DeleteLayer();
    void RenameEnded();
    // One setting changed by the user: the visualizer takes it, the selected layer stores it.
    void ChangeSetting(MusicSetting setting, int value);
    int SelectedLayer() const;
    // The device list and the notice follow the capture's state.
    void ShowSoundState();

    PulseCapture capture_;
    MusicRenderer renderer_;
    bool started_ = false;

    lumo::HFDListBox* layers_ = nullptr;
    lumo::KeyboardCtrl* picture_ = nullptr;
    lumo::MComboBox* device_ = nullptr;
    lumo::MComboBox* foreground_ = nullptr;
    lumo::MComboBox* background_ = nullptr;
    lumo::MSlider* amplitude_ = nullptr;
    lumo::MSlider* brightness_ = nullptr;

    // Worker thread.
    std::vector<MusicKeyColour> colours_;
    std::shared_ptr<const KeyboardLayout> keys_layout_;  // the layout keys_ and map_ come from
    std::vector<FrameKey> keys_;
    LightIndexMap map_;
    ColourFrame frame_{};
    int frame_failures_ = 0;
    // The worker (idle job) and the window thread (the tab shown) both bring the notice and the
    // device list up to date.
    std::mutex sound_state_mutex_;
    uint64_t shown_generation_ = ~uint64_t{0};
    std::atomic<int> frames_sent_{0};
};

}  // namespace brevant::ui
