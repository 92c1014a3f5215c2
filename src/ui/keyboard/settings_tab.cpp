#include "ui/keyboard/settings_tab.h"

#include <cstdio>

#include "platform/autostart.h"
#include "platform/utf.h"
#include "protocol/system_settings.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/window.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

namespace {

constexpr uint32_t kMsgMainLanguage = 2022;
constexpr int kLanguageWParam = 100;

}  // namespace

void SettingsTab::InitUI(lumo::MTabLayout* page) {
    const auto make = [this, page](const char* cls, int id) { return Make(page, cls, id); };
    make("MText", kSettingsTitleId)->SetFontSize(18);
    for (int id : {kGameModeCaptionId, kRespondCaptionId, kFnSwitchCaptionId, kLanguageCaptionId,
                   kFirmwareCaptionId, kMaintenanceCaptionId}) {
        make("MText", id)->SetFontSize(15);
    }
    make("MText", kBlockCaptionId)->SetTextColor(0xFF9AA0AB);
    game_mode_ = static_cast<lumo::CheckableControl*>(make("CSwitchButton", kGameModeId));
    const int blockIds[] = {kBlockAltTabId, kBlockAltF4Id, kBlockWinId};
    const char16_t* blockTexts[] = {u"Alt + Tab", u"Alt + F4", u"Windows Key"};
    for (int i = 0; i < 3; ++i) {
        blocks_[i] = static_cast<lumo::CheckableControl*>(make("CCheckButton", blockIds[i]));
        blocks_[i]->SetTitle(blockTexts[i]);
    }
    respond_ = static_cast<lumo::MComboBox*>(make("MComboBox", kRespondTimeId));
    for (int i = 1; i <= 5; ++i) respond_->AddItem(std::u16string(1, u'0' + i), i);
    respond_->SelectData(2);
    fn_switch_ = static_cast<lumo::MComboBox*>(make("MComboBox", kFnSwitchComboId));
    fn_switch_->AddItem(ctx_.text(kTextFnSwitchMedia), 1);
    fn_switch_->AddItem(ctx_.text(kTextFnSwitchKeys), 0);
    fn_switch_->SelectData(1);
    language_ = static_cast<lumo::MComboBox*>(make("MComboBox", kLanguageComboId));
    language_->AddItem(u"Chinese(简体中文)", 2052);
    language_->AddItem(u"English", 1033);
    language_->AddItem(u"繁体中文", 1028);
    language_->SelectData(ctx_.language.load());
    autostart_ = static_cast<lumo::CheckableControl*>(make("CCheckButton", kAutostartId));
    ShowAutostart();
    make("MButton", kResetProfileId);
    make("MButton", kFactoryResetId);
    make("MButton", kFirmwareUpdateId);
    make("MText", kSettingsNoticeId)->SetTextColor(0xFF9AA0AB);
    for (auto* box : blocks_) box->SetEnabled(false);  // until game mode shows on
}

void SettingsTab::Layout(const lumo::Rect& a) {
    const auto place = [this](int id, const lumo::Rect& r) { Place(id, r); };
    const int l = a.left + 24, mid = a.left + (a.right - a.left) / 2 + 12, r = a.right - 24;
    place(kSettingsTitleId, {l, a.top + 8, r, a.top + 40});
    // Left column: the keyboard's options.
    int y = a.top + 60;
    place(kGameModeCaptionId, {l, y, l + 260, y + 30});
    place(kGameModeId, {l + 280, y, l + 340, y + 30});
    y += 40;
    place(kBlockCaptionId, {l, y, mid - 40, y + 24});
    y += 28;
    for (int i = 0; i < 3; ++i)
        place(kBlockAltTabId + i, {l + 16, y + i * 34, l + 260, y + i * 34 + 30});
    y += 3 * 34 + 20;
    place(kRespondCaptionId, {l, y, l + 260, y + 30});
    place(kRespondTimeId, {l + 280, y, l + 400, y + 32});
    y += 50;
    place(kFnSwitchCaptionId, {l, y, l + 260, y + 30});
    place(kFnSwitchComboId, {l, y + 36, mid - 40, y + 68});
    // Right column: the program's options.
    y = a.top + 60;
    place(kLanguageCaptionId, {mid, y, mid + 200, y + 30});
    place(kLanguageComboId, {mid + 210, y, r, y + 32});
    y += 60;
    place(kAutostartId, {mid, y, r, y + 30});
    y += 50;
    place(kMaintenanceCaptionId, {mid, y, r, y + 30});
    place(kResetProfileId, {mid, y + 36, mid + 200, y + 70});
    place(kFactoryResetId, {mid + 212, y + 36, mid + 412, y + 70});
    y += 100;
    place(kFirmwareCaptionId, {mid, y, r, y + 30});
    place(kFirmwareUpdateId, {mid, y + 36, mid + 200, y + 70});
    place(kSettingsNoticeId, {l, a.bottom - 40, r, a.bottom - 10});
}

void SettingsTab::RefreshTexts() {
    const auto title = [this](int id, const std::u16string& t) { SetTitle(id, t); };
    title(kSettingsTitleId, ctx_.text(32));
    title(kGameModeCaptionId, ctx_.text(kTextGameMode));
    title(kBlockCaptionId, ctx_.text(kTextBlockInGameMode));
    title(kRespondCaptionId, ctx_.text(kTextRespondTime));
    title(kFnSwitchCaptionId, ctx_.text(kTextFnSwitch));
    title(kLanguageCaptionId, ctx_.text(kTextLanguage));
    title(kAutostartId, ctx_.text(kTextAutostart));
    title(kMaintenanceCaptionId, ctx_.text(kTextMaintenance));
    title(kResetProfileId, ctx_.text(81));
    title(kFactoryResetId, ctx_.text(83));
    title(kFirmwareCaptionId, ctx_.text(kTextFirmwareTitle));
    title(kFirmwareUpdateId, ctx_.text(kTextUpdateFirmware));
    if (fn_switch_ != nullptr) {
        fn_switch_->SetItemText(0, ctx_.text(kTextFnSwitchMedia));
        fn_switch_->SetItemText(1, ctx_.text(kTextFnSwitchKeys));
    }
    if (language_ != nullptr) language_->SelectData(ctx_.language.load());
}

void SettingsTab::ShowAutostart() {
    if (autostart_ != nullptr) autostart_->SetCheck(IsAutostartOn(AutostartEntryPath()));
}

void SettingsTab::SetAutostartFromBox() {
    const Status set =
        SetAutostart(autostart_->GetCheck(), AutostartEntryPath(), OwnExecutablePath());
    if (!set) {
        ShowMessageBox(ctx_.main_window != nullptr ? ctx_.main_window : ctx_.window,
                       ctx_.text(kTextAutostart),
                       ctx_.text(kTextAutostartFailed) + u"\n" + Utf8ToUtf16(set.reason()),
                       kMessageBoxOk, ctx_.language.load());
    }
    // The box shows what the entry says, whatever the user asked.
    ShowAutostart();
}

bool SettingsTab::SelectLanguage(int language) {
    return language_ != nullptr && language_->SelectData(language);
}

void SettingsTab::ShowFnSwitch(int value) {
    if (fn_switch_ != nullptr) fn_switch_->SelectData(value == 1 ? 1 : 0);
}

bool SettingsTab::Stored(const Status& stored) {
    // Refused: the controls are back to what is stored while the message says why, and nothing
    // is sent.
    Show(ctx_.settings.shown());
    if (!stored) {
        ctx_.show_error(stored);
        return false;
    }
    ctx_.queue.Append(kUploadSystemSettings);
    return true;
}

void SettingsTab::Show(const SystemSettings& settings) {
    if (ctx_.show_fn_switch) ctx_.show_fn_switch(settings.fn_switch ? 1 : 0);
    respond_->SelectData(StoredSettingNumber(settings.button_respondtime, kDefaultRespondTime));
    game_mode_->SetCheck(settings.game_mode);
    blocks_[0]->SetCheck(settings.disable_alt_tab);
    blocks_[1]->SetCheck(settings.disable_alt_f4);
    blocks_[2]->SetCheck(settings.disable_win);
    for (auto* box : blocks_) box->SetEnabled(settings.game_mode);
}

void SettingsTab::LoadProfile() {
    // Worker thread. Nothing read is nothing sent.
    auto loaded = ctx_.settings.Load(*ctx_.store);
    ctx_.job_status(kJobSettingsLoad, loaded.status());
    if (!loaded) return;
    Show(ctx_.settings.shown());
    ctx_.job_status(kUploadSystemSettings, SendSettings());
}

Status SettingsTab::SendSettings() { return ctx_.settings.Send(ctx_.Target(), *ctx_.store); }

bool SettingsTab::OnMessage(int id, int code, intptr_t) {
    switch (id) {
        case kGameModeId:
            if (code != lumo::kNotifyClick) return true;
            Stored(ctx_.settings.SetGameMode(*ctx_.store, game_mode_->GetCheck()));
            return true;
        case kBlockAltTabId:
        case kBlockAltF4Id:
        case kBlockWinId: {
            if (code != lumo::kNotifyClick) return true;
            const int i = id - kBlockAltTabId;
            Stored(ctx_.settings.SetBlock(*ctx_.store, static_cast<KeyboardSettings::Block>(i),
                                          blocks_[i]->GetCheck()));
            return true;
        }
        case kRespondTimeId:
            if (code == lumo::kNotifySelect && respond_->GetCurSel() >= 0) {
                Stored(ctx_.settings.SetRespondTime(*ctx_.store,
                                                    static_cast<int>(respond_->GetCurData())));
            }
            return true;
        case kFnSwitchComboId:
            if (code == lumo::kNotifySelect && fn_switch_->GetCurSel() >= 0) {
                Stored(ctx_.settings.SetFnSwitch(*ctx_.store,
                                                 static_cast<int>(fn_switch_->GetCurData())));
            }
            return true;
        case kLanguageComboId:
            if (code == lumo::kNotifySelect && language_->GetCurData() > 0 &&
                ctx_.main_window != nullptr) {
                ctx_.main_window->SendMessage(kMsgMainLanguage, kLanguageWParam,
                                              language_->GetCurData());
            }
            return true;
        case kFirmwareUpdateId:
            if (code == lumo::kNotifyClick && actions_.launch_updater) actions_.launch_updater();
            return true;
        case kAutostartId:
            if (code == lumo::kNotifyClick) SetAutostartFromBox();
            return true;
        case kResetProfileId:
            if (code == lumo::kNotifyClick && actions_.reset_profile) actions_.reset_profile();
            return true;
        case kFactoryResetId:
            if (code == lumo::kNotifyClick && actions_.restore_factory_state) {
                actions_.restore_factory_state();
            }
            return true;
        default:
            return false;
    }
}

}  // namespace brevant::ui
