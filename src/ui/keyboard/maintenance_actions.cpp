// The keyboard window's maintenance actions (the settings tab's two buttons).
#include <cstdio>

#include "app/key_profile_use_cases.h"
#include "files/keyboard_layout.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/custom_light_tab.h"
#include "ui/keyboard/key_tab.h"
#include "ui/keyboard/keyboard_dlg.h"
#include "ui/keyboard/light_controls.h"
#include "ui/keyboard/light_tab.h"
#include "ui/keyboard/settings_tab.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

namespace {

constexpr int kEnglish = 1033;

}  // namespace

void KeyboardDlg::ResetCurrentProfile() {
    lumo::MWindow* owner = ctx_.main_window != nullptr ? ctx_.main_window : this;
    if (ShowMessageBox(owner, ctx_.text(81), ctx_.text(80), kMessageBoxYesNo,
                       ctx_.language.load()) == 2) {
        return;
    }
    const Status reset = ResetChosenProfile(ctx_);
    if (!reset) {
        ShowError(reset);
        return;
    }
    if (auto* keys = static_cast<KeyTab*>(Page(kTabKeys))) {
        keys->ShowProfileKeys(ctx_.key_profile.load());
    }
    // Effect 11 selected and sent after the key tables (the queue keeps the order).
    if (auto* light = static_cast<LightTab*>(Page(kTabLight))) light->ShowAfterProfileReset();
}

void KeyboardDlg::RestoreFactoryState() {
    lumo::MWindow* owner = ctx_.main_window != nullptr ? ctx_.main_window : this;
    if (ShowMessageBox(owner, ctx_.text(83), ctx_.text(82), kMessageBoxYesNo,
                       ctx_.language.load()) == 2) {
        return;
    }
    // English first: the main window switches the program (and this window) over.
    auto* settings = static_cast<SettingsTab*>(Page(kTabSettings));
    if (settings != nullptr && settings->SelectLanguage(kEnglish)) ChooseLanguage(kEnglish);
    const Status reset = brevant::RestoreFactoryState(ctx_);
    if (!reset) {
        // Nothing was changed: the lists and the keyboard stay as they were.
        ShowError(reset);
        return;
    }
    ShowLayer(0);
    if (auto* lights = static_cast<CustomLightTab*>(Page(kTabCustomLight))) {
        ClearSelectionBoxes(lights->controls().select);
    }
    ctx_.SetLayout(LoadKeyboardLayout(KeyboardLayoutPath(ctx_.program_folder)));
    for (auto& page : pages_) page->LayoutLoaded();
    // The lists, the shown profile and the current light mode are read again, then sent.
    ctx_.queue.Append(kRefreshLists);
    ctx_.queue.Append(kLoadProfile);
    ctx_.queue.Append(kUploadKeyMap);
    ctx_.queue.Append(kUploadCustomLightMode);
}

}  // namespace brevant::ui
