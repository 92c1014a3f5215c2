// The settings tab: game mode and what it blocks, the key response time, the Fn switch, the
// interface language, and the firmware update.
#pragma once

#include <functional>
#include <mutex>

#include "platform/result.h"
#include "protocol/system_settings.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class CheckableControl;
class MComboBox;
}  // namespace lumo

namespace brevant::ui {

class SettingsTab : public TabPage {
  public:
    // What the window does for the tab's buttons.
    struct Actions {
        std::function<void()> launch_updater;
        std::function<void()> reset_profile;
        std::function<void()> restore_factory_state;
    };
    SettingsTab(KeyboardContext& context, Actions actions)
        : TabPage(context), actions_(std::move(actions)) {}
    int TabId() const override { return kTabSettings; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    bool OnMessage(int id, int code, intptr_t param) override;
    void RefreshTexts() override;
    void ShowFnSwitch(int value) override;
    void OnShow() override { ShowAutostart(); }
    // The autostart box as the autostart entry says.
    void ShowAutostart();
    // Selects a language in the box; false when the box has no such item.
    bool SelectLanguage(int language);
    // Worker thread: the controls from the store, then the settings to the keyboard.
    void LoadProfile() override;
    // Worker thread: sends the settings as shown (game mode, the blocks, the Fn switch) with
    // the stored sleep light and response time.
    Status SendSettings();

  private:
    // After a change was stored (or refused, said and shown as before): the controls show the
    // settings, and a stored change is queued for the keyboard.
    bool Stored(const Status& stored);
    void Show(const SystemSettings& settings);

    void SetAutostartFromBox();

    Actions actions_;
    lumo::CheckableControl* autostart_ = nullptr;
    lumo::CheckableControl* game_mode_ = nullptr;
    lumo::CheckableControl* blocks_[3] = {};
    lumo::MComboBox* respond_ = nullptr;
    lumo::MComboBox* fn_switch_ = nullptr;
    lumo::MComboBox* language_ = nullptr;
};

}  // namespace brevant::ui
