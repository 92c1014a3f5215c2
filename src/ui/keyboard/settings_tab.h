// The settings tab: game mode and what it blocks, the key response time, the Fn switch, the
// interface language, and the firmware update.
#pragma once

#include <functional>
#include <mutex>

#include "app/keyboard_settings.h"
#include "platform/result.h"
#include "ui/keyboard/tab_page.h"

namespace brevant::ui {

class SettingsTab : public TabPage {
  public:
    // What the window does for the tab's buttons.
    struct Actions {
        std::function<void()> launch_updater;
        std::function<void()> reset_profile;
        std::function<void()> restore_factory_state;
        // The user chose another interface language (its number).
        std::function<void(int language)> choose_language;
    };
    SettingsTab(KeyboardContext& context, Actions actions)
        : TabPage(context), actions_(std::move(actions)) {}
    int TabId() const override { return kTabSettings; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    void RefreshTexts() override;
    void ShowFnSwitch(int value) override;
    void OnShow() override { ShowAutostart(); }
    // The autostart box as the autostart entry says.
    void ShowAutostart();
    // Selects a language in the box; false when the box has no such item.
    bool SelectLanguage(int language);
    // Worker thread: the settings from the store, shown on the window thread, then sent.
    void LoadProfile() override;
    void StoreChanged() override;

    // The tab's controls.
    struct Controls {
        lumo::MText* title = nullptr;
        lumo::MText* game_mode_caption = nullptr;
        lumo::CheckableControl* game_mode = nullptr;
        lumo::MText* block_caption = nullptr;
        lumo::CheckableControl* blocks[3] = {};  // Alt+Tab, Alt+F4, the Windows key
        lumo::MText* respond_caption = nullptr;
        lumo::MComboBox* respond = nullptr;
        lumo::MText* fn_switch_caption = nullptr;
        lumo::MComboBox* fn_switch = nullptr;
        lumo::MText* language_caption = nullptr;
        lumo::MComboBox* language = nullptr;
        lumo::CheckableControl* autostart = nullptr;
        lumo::MText* maintenance_caption = nullptr;
        lumo::MButton* reset_profile = nullptr;
        lumo::MButton* factory_reset = nullptr;
        lumo::MText* firmware_caption = nullptr;
        lumo::MButton* firmware_update = nullptr;
        lumo::MText* notice = nullptr;
    };
    const Controls& controls() const { return c_; }

  private:
    // After a change was stored (or refused, said and shown as before): the controls show the
    // settings, and a stored change is queued for the keyboard.
    bool Stored(const Status& stored);
    void Show(const SystemSettings& settings);

    void SetAutostartFromBox();

    void Connect();

    Actions actions_;
    Controls c_;
};

}  // namespace brevant::ui
