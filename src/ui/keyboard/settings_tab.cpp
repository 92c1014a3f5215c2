/*
 * Builds the settings page's controls, places them in two columns, and turns each user change into
 * a call on the keyboard-settings use cases. Every such change ends in Stored, which redraws all
 * controls from `ctx_.settings.shown()` and reports a refused change through `ctx_.show_error`.
 * The worker-thread jobs StoreChanged and LoadProfile read the store and post Show to the window
 * thread with a copy of what was read. InitUI must run before Connect, Layout, RefreshTexts or
 * Show, because those use the controls without null checks. ShowAutostart, SelectLanguage and
 * ShowFnSwitch do check for null.
 */
#include "ui/keyboard/settings_tab.h"

#include <cstdio>

#include "app/key_profile_use_cases.h"
#include "platform/autostart.h"
#include "platform/utf.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

void SettingsTab::InitUI(lumo::MTabLayout* page) {
    c_.title = Make<lumo::MText>(page);
    c_.title->SetFontSize(18);
    c_.game_mode_caption = Make<lumo::MText>(page);
    c_.respond_caption = Make<lumo::MText>(page);
    c_.fn_switch_caption = Make<lumo::MText>(page);
    c_.language_caption = Make<lumo::MText>(page);
    c_.firmware_caption = Make<lumo::MText>(page);
    c_.maintenance_caption = Make<lumo::MText>(page);
    for (auto* caption : {c_.game_mode_caption, c_.respond_caption, c_.fn_switch_caption,
                          c_.language_caption, c_.firmware_caption, c_.maintenance_caption}) {
        caption->SetFontSize(15);
    }
    c_.block_caption = Make<lumo::MText>(page);
    c_.block_caption->SetTextColor(0xFF9AA0AB);
    c_.game_mode = Make<lumo::CSwitchButton>(page);
    // The key combinations read the same in every language; the Windows key is named in the
    // interface language (RefreshTexts).
    const char16_t* blockTexts[] = {u"Alt + Tab", u"Alt + F4"};
    // Three boxes, in the order Connect casts to `KeyboardSettings::Block` and Show fills from the
    // `disable_*` fields. Only the first two get a fixed title here; the third gets its title in
    // RefreshTexts.
    for (int i = 0; i < 3; ++i) {
        c_.blocks[i] = Make<lumo::CCheckButton>(page);
        if (i < 2) c_.blocks[i]->SetTitle(blockTexts[i]);
    }
    c_.respond = Make<lumo::MComboBox>(page);
    // Items "1" to "5", each with a data value equal to its shown number. Selecting 2 is only a
    // starting choice, which Show replaces with the stored value.
    for (int i = 1; i <= 5; ++i) c_.respond->AddItem(std::u16string(1, u'0' + i), i);
    c_.respond->SelectData(2);
    c_.fn_switch = Make<lumo::MComboBox>(page);
    // The media choice is item 0 with data 1, and the keys choice is item 1 with data 0.
    // RefreshTexts relies on these item positions when it renames the items.
    c_.fn_switch->AddItem(ctx_.text(kTextFnSwitchMedia), 1);
    c_.fn_switch->AddItem(ctx_.text(kTextFnSwitchKeys), 0);
    c_.fn_switch->SelectData(1);
    c_.language = Make<lumo::MComboBox>(page);
    // The data values are the language numbers that `ctx_.language` holds and that
    // `choose_language` receives, so SelectData can match them.
    c_.language->AddItem(u"Chinese(简体中文)", 2052);
    c_.language->AddItem(u"English", 1033);
    c_.language->AddItem(u"繁體中文", 1028);
    c_.language->SelectData(ctx_.language.load());
    c_.autostart = Make<lumo::CCheckButton>(page);
    // This must come after the box is created on the line above, or the null check inside
    // ShowAutostart skips it.
    ShowAutostart();
    c_.reset_profile = Make<lumo::MButton>(page);
    c_.factory_reset = Make<lumo::MButton>(page);
    c_.firmware_update = Make<lumo::MButton>(page);
    c_.notice = Make<lumo::MText>(page);
    c_.notice->SetTextColor(0xFF9AA0AB);
    // Show enables the boxes again whenever the settings it draws have game mode on.
    for (auto* box : c_.blocks) box->SetEnabled(false);  // until game mode shows on
    // What assistive technology names the controls by: the captions beside them.
    c_.game_mode->SetLabel(c_.game_mode_caption);
    c_.respond->SetLabel(c_.respond_caption);
    c_.fn_switch->SetLabel(c_.fn_switch_caption);
    c_.language->SetLabel(c_.language_caption);
    // Connect comes last because its handlers dereference the controls created above.
    Connect();
}

void SettingsTab::Connect() {
    c_.game_mode->OnClick([this] { Stored(SetGameMode(ctx_, c_.game_mode->GetCheck())); });
    for (int i = 0; i < 3; ++i) {
        c_.blocks[i]->OnClick([this, i] {
            // The loop index doubles as the Block value: 0 for Alt+Tab, 1 for Alt+F4, 2 for the
            // Windows key.
            Stored(SetGameModeBlock(ctx_, static_cast<KeyboardSettings::Block>(i),
                                    c_.blocks[i]->GetCheck()));
        });
    }
    c_.respond->OnSelect([this] {
        // A current selection below 0 means no item is chosen, so there is no data to store.
        if (c_.respond->GetCurSel() < 0) return;
        Stored(SetRespondTime(ctx_, static_cast<int>(c_.respond->GetCurData())));
    });
    c_.fn_switch->OnSelect([this] {
        if (c_.fn_switch->GetCurSel() < 0) return;
        Stored(SetFnSwitch(ctx_, static_cast<int>(c_.fn_switch->GetCurData())));
    });
    c_.language->OnSelect([this] {
        // Nothing is stored here: the window's callback decides what a language change means. Data
        // of 0 or less, or a missing callback, does nothing.
        if (c_.language->GetCurData() > 0 && actions_.choose_language) {
            actions_.choose_language(static_cast<int>(c_.language->GetCurData()));
        }
    });
    // The returned handler refers to the `Actions` member itself, so it runs whatever callback
    // that member holds at click time. An empty callback makes the click a no-op.
    const auto run = [](const std::function<void()>& action) {
        return [&action] {
            if (action) action();
        };
    };
    c_.firmware_update->OnClick(run(actions_.launch_updater));
    c_.reset_profile->OnClick(run(actions_.reset_profile));
    c_.factory_reset->OnClick(run(actions_.restore_factory_state));
    c_.autostart->OnClick([this] { SetAutostartFromBox(); });
}

void SettingsTab::Layout(const lumo::Rect& a) {
    // `mid` is 12 pixels right of the centre. For example, with `left` 0 and `right` 1000, `l` is
    // 24, `mid` is 512 and `r` is 976.
    const int l = a.left + 24, mid = a.left + (a.right - a.left) / 2 + 12, r = a.right - 24;
    c_.title->SetRect({l, a.top + 8, r, a.top + 40});
    // Left column: the keyboard's options.
    int y = a.top + 60;
    c_.game_mode_caption->SetRect({l, y, l + 260, y + 30});
    c_.game_mode->SetRect({l + 280, y, l + 340, y + 30});
    y += 40;
    c_.block_caption->SetRect({l, y, mid - 40, y + 24});
    y += 28;
    // Each box is 30 pixels high on a 34-pixel pitch, so the three span 102 pixels. The next line
    // adds a 20-pixel gap below them.
    for (int i = 0; i < 3; ++i) c_.blocks[i]->SetRect({l + 16, y + i * 34, l + 260, y + i * 34 + 30});
    y += 3 * 34 + 20;
    c_.respond_caption->SetRect({l, y, l + 260, y + 30});
    c_.respond->SetRect({l + 280, y, l + 400, y + 32});
    y += 50;
    c_.fn_switch_caption->SetRect({l, y, l + 260, y + 30});
    // Unlike the response-time box, this combo sits on its own row, 36 pixels below its caption
    // and as wide as the left column.
    c_.fn_switch->SetRect({l, y + 36, mid - 40, y + 68});
    // Right column: the program's options.
    y = a.top + 60;
    c_.language_caption->SetRect({mid, y, mid + 200, y + 30});
    c_.language->SetRect({mid + 210, y, r, y + 32});
    y += 60;
    c_.autostart->SetRect({mid, y, r, y + 30});
    y += 50;
    c_.maintenance_caption->SetRect({mid, y, r, y + 30});
    c_.reset_profile->SetRect({mid, y + 36, mid + 200, y + 70});
    c_.factory_reset->SetRect({mid + 212, y + 36, mid + 412, y + 70});
    y += 100;
    c_.firmware_caption->SetRect({mid, y, r, y + 30});
    c_.firmware_update->SetRect({mid, y + 36, mid + 200, y + 70});
    // The notice is pinned 10 to 40 pixels above the area's bottom, whatever the columns take up.
    c_.notice->SetRect({l, a.bottom - 40, r, a.bottom - 10});
}

void SettingsTab::RefreshTexts() {
    c_.blocks[2]->SetTitle(ctx_.text(kTextWindowsKey));
    c_.title->SetTitle(ctx_.text(kTextSettingsTab));
    c_.game_mode_caption->SetTitle(ctx_.text(kTextGameMode));
    c_.block_caption->SetTitle(ctx_.text(kTextBlockInGameMode));
    c_.respond_caption->SetTitle(ctx_.text(kTextRespondTime));
    c_.fn_switch_caption->SetTitle(ctx_.text(kTextFnSwitch));
    c_.language_caption->SetTitle(ctx_.text(kTextLanguage));
    c_.autostart->SetTitle(ctx_.text(kTextAutostart));
    c_.maintenance_caption->SetTitle(ctx_.text(kTextMaintenance));
    c_.reset_profile->SetTitle(ctx_.text(kTextResetProfile));
    c_.factory_reset->SetTitle(ctx_.text(kTextFactoryReset));
    c_.firmware_caption->SetTitle(ctx_.text(kTextFirmwareTitle));
    c_.firmware_update->SetTitle(ctx_.text(kTextUpdateFirmware));
    c_.fn_switch->SetItemText(0, ctx_.text(kTextFnSwitchMedia));
    c_.fn_switch->SetItemText(1, ctx_.text(kTextFnSwitchKeys));
    // This reselects the current language so the box agrees with `ctx_.language` after texts
    // change.
    c_.language->SelectData(ctx_.language.load());
}

void SettingsTab::ShowAutostart() {
    // The null check lets OnShow call this before InitUI has built the box.
    if (c_.autostart != nullptr) c_.autostart->SetCheck(IsAutostartOn(AutostartEntryPath()));
}

void SettingsTab::SetAutostartFromBox() {
    const Status set =
        SetAutostart(c_.autostart->GetCheck(), AutostartEntryPath(), OwnExecutablePath());
    if (!set) {
        // The message box belongs to the main window when there is one, otherwise to this window.
        // The reason that `Status` gives is appended on its own line.
        ShowMessageBox(ctx_.main_window != nullptr ? ctx_.main_window : ctx_.window,
                       ctx_.text(kTextAutostart),
                       ctx_.text(kTextAutostartFailed) + u"\n" + Utf8ToUtf16(set.reason()),
                       kMessageBoxOk, ctx_.language.load());
    }
    // The box shows what the entry says, whatever the user asked.
    ShowAutostart();
}

bool SettingsTab::SelectLanguage(int language) {
    // Returns false when InitUI has not run yet, or when SelectData finds no item with that data.
    return c_.language != nullptr && c_.language->SelectData(language);
}

void SettingsTab::ShowFnSwitch(int value) {
    // Any value other than 1 selects the keys item (data 0).
    if (c_.fn_switch != nullptr) c_.fn_switch->SelectData(value == 1 ? 1 : 0);
}

bool SettingsTab::Stored(const Status& stored) {
    // Refused: the controls are back to what is stored while the message says why, and nothing
    // is sent.
    Show(ctx_.settings.shown());
    if (!stored) ctx_.show_error(stored);
    return stored.ok();
}

void SettingsTab::Show(const SystemSettings& settings) {
    // The Fn switch is not set on `c_.fn_switch` directly. It goes through the context's callback,
    // when one is set, as 1 or 0.
    if (ctx_.show_fn_switch) ctx_.show_fn_switch(settings.fn_switch ? 1 : 0);
    c_.respond->SelectData(KeyboardSettings::RespondTime(settings));
    c_.game_mode->SetCheck(settings.game_mode);
    c_.blocks[0]->SetCheck(settings.disable_alt_tab);
    c_.blocks[1]->SetCheck(settings.disable_alt_f4);
    c_.blocks[2]->SetCheck(settings.disable_win);
    // The block boxes can be used only while game mode is on.
    for (auto* box : c_.blocks) box->SetEnabled(settings.game_mode);
}

void SettingsTab::StoreChanged() {
    // Worker thread: the options as stored now, shown; nothing sent.
    const auto loaded = LoadSettings(ctx_);
    // The load status is reported even on failure. After a failure nothing is shown.
    ctx_.job_status(kJobSettingsLoad, loaded.status());
    if (!loaded) return;
    // The settings are copied on the worker thread and captured by value, so the window thread
    // draws that copy.
    OnWindowThread([this, shown = ctx_.settings.shown()] { Show(shown); });
}

void SettingsTab::LoadProfile() {
    // Worker thread. Nothing read is nothing sent.
    const SettingsLoad load = LoadAndSendSettings(ctx_);
    ctx_.job_status(kJobSettingsLoad, load.loaded.status());
    if (!load.loaded) return;
    OnWindowThread([this, shown = ctx_.settings.shown()] { Show(shown); });
    // The send status is reported only when the load succeeded, and after Show has already been
    // posted.
    ctx_.job_status(kUploadSystemSettings, load.sent);
}

}  // namespace brevant::ui
