#include "ui/keyboard/light_tab.h"

#include <string>

#include "lighting/preset_effects.h"
#include "protocol/light_index.h"
#include "protocol/light_mode.h"
#include "protocol/system_settings.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

using namespace kb;

namespace {

constexpr int kDefaultEffectAfterReset = 11;
constexpr lumo::Argb kChosenCaptionColour = 0xFFCA5100;
constexpr lumo::Argb kCaptionColour = 0xFFE6E8EB;
constexpr int kDirectionIds[] = {kDirectionRightId, kDirectionLeftId, kDirectionTopId,
                                 kDirectionBottomId};
// The directions of the buttons above, in the same order.
constexpr int kDirectionValues[] = {kDirectionRight, kDirectionLeft, kDirectionUp, kDirectionDown};

}  // namespace

LightTab::LightTab(KeyboardContext& context)
    : TabPage(context),
      colours_(context, {kLightWheelId, kLightFirstLabelId, kLightFirstBoxId,
                         kLightColoursCaptionId, kLightFirstColourId}) {}

void LightTab::InitUI(lumo::MTabLayout* page) {
    const auto make = [this, page](const char* cls, int id) { return Make(page, cls, id); };
    make("MText", kLightTitleId)->SetFontSize(18);
    effects_ = static_cast<lumo::HFDListBox*>(make("HFDListBox", kEffectListId));
    effects_->SetItemHeight(28);
    // Effects 1 to 19 in order, lights off last.
    for (int effect = kFirstPresetEffect; effect <= kLastPresetEffect; ++effect) {
        effects_->AddString(u"", effect);
    }
    effects_->AddString(u"", kLightsOffEffect);
    picture_ = static_cast<lumo::KeyboardCtrl*>(make("KeyboardCtrl", kLightPictureId));
    picture_->SetKeyboardType(2);
    colours_.Create(make, kPresetColours);
    make("MText", kColourfulCaptionId);
    colourful_ = static_cast<lumo::CheckableControl*>(make("CSwitchButton", kColourfulId));
    colourful_->SetCheck(true);
    make("MText", kBrightnessCaptionId);
    brightness_ = static_cast<lumo::MSlider*>(make("MSlider", kBrightnessId));
    brightness_->SetRange(0, kMaxLightLevel);
    brightness_->SetProgress(kMaxLightLevel);
    make("MText", kSpeedCaptionId);
    speed_ = static_cast<lumo::MSlider*>(make("MSlider", kSpeedId));
    speed_->SetRange(0, kMaxLightLevel);
    speed_->SetProgress(10);
    make("MText", kDirectionCaptionId);
    const char* images[] = {"img_direction_right.png", "img_direction_left.png",
                            "img_direction_top.png", "img_direction_bottom.png"};
    const char16_t* arrows[] = {u"→", u"←", u"↑", u"↓"};
    for (int i = 0; i < 4; ++i) {
        auto* b = static_cast<lumo::CheckableControl*>(make("CRadioButton", kDirectionIds[i]));
        b->SetGroupName("GROUP_LIGHT_DIRECTION");
        b->SetImage(images[i]);
        b->SetTitle(arrows[i]);
        b->SetVisible(false);
    }
    for (int id : {118, 119}) make("MButton", id);
    make("MText", kSleepCaptionId)->SetFontSize(15);
    for (int i = 0; i < 4; ++i) {
        static_cast<lumo::CheckableControl*>(make("CRadioButton", kSleepFirstId + i))
            ->SetGroupName("GROUP_LIGHT_SLEEPTIME");
        make("MText", kSleepFirstCaptionId + i);
    }
    ShowSleepLight(0);
}

void LightTab::LayoutLoaded() {
    picture_->ClearItem();
    lumo::AddLayoutKeys(*picture_, *ctx_.Layout());
    picture_->SetKeyboardType(2);
}

void LightTab::Layout(const lumo::Rect& a) {
    const auto place = [this](int id, const lumo::Rect& r) { Place(id, r); };
    const int l = a.left + 8, r = a.right - 8;
    place(kLightTitleId, {l, a.top + 8, l + 400, a.top + 40});
    place(118, {r - 308, a.top + 8, r - 158, a.top + 40});
    place(119, {r - 150, a.top + 8, r, a.top + 40});
    place(kEffectListId, {l, a.top + 50, l + 200, a.bottom - 8});
    const int x0 = l + 216;
    const int pictureHeight = (r - x0) * 375 / 1245;
    place(kLightPictureId, {x0, a.top + 50, r, a.top + 50 + pictureHeight});
    const int y = a.top + 50 + pictureHeight + 16;
    colours_.Place(x0, y, 300);
    // Middle column: the colourful switch and the effect's levels and direction.
    const int xb = x0 + 330, wb = 260;
    place(kColourfulCaptionId, {xb, y, xb + wb - 70, y + 30});
    place(kColourfulId, {xb + wb - 60, y, xb + wb, y + 30});
    place(kBrightnessCaptionId, {xb, y + 44, xb + wb, y + 68});
    place(kBrightnessId, {xb, y + 70, xb + wb, y + 96});
    place(kSpeedCaptionId, {xb, y + 106, xb + wb, y + 130});
    place(kSpeedId, {xb, y + 132, xb + wb, y + 158});
    place(kDirectionCaptionId, {xb, y + 168, xb + wb, y + 192});
    for (int i = 0; i < 4; ++i) {
        place(kDirectionIds[i], {xb + i * 62, y + 196, xb + i * 62 + 56, y + 226});
    }
    // Right column: the sleep light.
    const int xc = xb + wb + 40;
    place(kSleepCaptionId, {xc, y, r, y + 30});
    for (int i = 0; i < 4; ++i) {
        const int row = y + 40 + i * 38;
        place(kSleepFirstId + i, {xc, row, xc + 30, row + 30});
        place(kSleepFirstCaptionId + i, {xc + 36, row, r, row + 30});
    }
}

void LightTab::RefreshTexts() {
    const auto title = [this](int id, int number) { SetTitle(id, ctx_.text(number)); };
    title(kLightTitleId, 30);
    for (int row = 0; row < effects_->GetItemCount(); ++row) {
        const int effect = static_cast<int>(effects_->GetItemData(row));
        effects_->ModifyItemString(row, ctx_.text(effect == kLightsOffEffect ? 219 : 199 + effect));
    }
    colours_.RefreshTexts();
    title(kColourfulCaptionId, 260);
    title(kBrightnessCaptionId, 262);
    title(kSpeedCaptionId, 263);
    title(kDirectionCaptionId, 284);
    title(kSleepCaptionId, 269);
    for (int i = 0; i < 4; ++i) title(kSleepFirstCaptionId + i, 270 + i);
    title(118, kTextBaseLayer);
    title(119, kTextFnLayer);
}

void LightTab::ShowLayer(int layer) {
    ShowLayerButtons(118, 119, layer);
}

void LightTab::SetPickersEnabled(bool enabled) {
    colours_.SetEnabled(enabled);
}

void LightTab::ShowStaticColour(const LightModeRecord& row) {
    // A colourful effect plays its own colours: the picture waits for the read-back.
    if (row.colourful()) {
        picture_->ClearColors();
    } else {
        picture_->SetStaticModeColor(row.colour());
    }
    picture_->UpdateControl();
}

void LightTab::Remember(const LightModeRecord& row) {
    std::lock_guard lock(shown_mutex_);
    shown_ = row;
}

LightModeRecord LightTab::LastShown() const {
    std::lock_guard lock(shown_mutex_);
    return shown_;
}

void LightTab::ShowSettings(int effect, const LightModeRecord& row) {
    Remember(row);
    lumo::MWindow& w = *ctx_.window;
    const PresetEffectSettings offers = PresetEffectOffers(effect);
    const bool panel = effect != kLightsOffEffect;
    // The whole panel hides for lights off.
    for (int id = kLightWheelId; id <= kDirectionBottomId; ++id) {
        if (auto* c = w.GetControl(id)) c->SetVisible(panel);
    }
    ShowStaticColour(row);
    if (!panel) return;
    brightness_->SetProgress(row.brightness());
    speed_->SetProgress(row.speed());
    for (int id : {kSpeedCaptionId, kSpeedId}) w.GetControl(id)->SetVisible(offers.speed);
    const bool colourful = row.colourful();
    colourful_->SetCheck(colourful);
    colourful_->SetEnabled(offers.colour);
    w.GetControl(kColourfulCaptionId)->SetEnabled(offers.colour);
    SetPickersEnabled(offers.colour && !colourful);
    colours_.Show(row.colour());
    // Only the directions the effect offers are shown; the stored one is checked, else the
    // first of them.
    bool anyDirection = false;
    int checked = -1;
    for (int i = 0; i < 4; ++i) {
        const bool offered = (offers.direction_mask & (1u << kDirectionValues[i])) != 0;
        w.GetControl(kDirectionIds[i])->SetVisible(offered);
        anyDirection = anyDirection || offered;
        if (offered && (checked < 0 || row.direction() == kDirectionValues[i])) checked = i;
    }
    // 10 checks down unless up is stored; 11, 16 and 18 check left unless right is stored.
    if (effect == 10 && row.direction() != kDirectionUp) checked = 3;
    if ((effect == 11 || effect == 16 || effect == 18) && row.direction() != kDirectionRight)
        checked = 1;
    for (int i = 0; i < 4; ++i) {
        w.GetControlAs<lumo::CheckableControl>(kDirectionIds[i])->SetCheck(i == checked);
    }
    w.GetControl(kDirectionCaptionId)->SetVisible(anyDirection);
}

void LightTab::SelectPresetMode() {
    const int rowIndex = effects_->GetCurSel();
    if (rowIndex < 0) return;
    const int effect = static_cast<int>(effects_->GetItemData(rowIndex));
    if (effect == current_effect_.load()) return;  // the same effect again: nothing to do
    // Selecting stores nothing but the choice; a read or write that fails leaves the effect
    // that was shown.
    auto stored = StorePresetEffect(*ctx_.store, ctx_.config_profile, effect, {});
    if (!stored) {
        ctx_.job_status(kJobPresetLoad, stored.status());
        effects_->SetCurData(current_effect_.load());
        return;
    }
    ctx_.job_status(kJobPresetLoad, Status::Ok());
    ShowSettings(effect, *stored);
    current_effect_ = effect;
    ctx_.queue.Append(kApplyPresetMode);
}

void LightTab::ShowAfterProfileReset() {
    effects_->SetCurData(kDefaultEffectAfterReset);
    current_effect_ = 0;
    SelectPresetMode();
}

void LightTab::LoadProfile() {
    // Worker thread.
    auto selected = ctx_.store->ReadSelectedLightMode(ctx_.config_profile);
    ctx_.job_status(kJobPresetLoad, selected.status());
    if (selected) {
        // The same effect as shown is shown and sent again: it may have changed underneath.
        if (*selected == current_effect_.load()) current_effect_ = -1;
        effects_->SetCurData(*selected);
        SelectPresetMode();
    }
    auto sleep = ctx_.store->ReadConfigValue(ctx_.config_profile, kSleepLightKey);
    if (sleep) {
        const std::u16string text = sleep->value_or(u"0");
        ShowSleepLight(text == u"1" ? 1 : text == u"2" ? 2 : text == u"3" ? 3 : 0);
    }
}

void LightTab::StoreChange(const PresetChange& change) {
    const int effect = current_effect_.load();
    auto stored = StorePresetEffect(*ctx_.store, ctx_.config_profile, effect, change);
    if (!stored) {
        ctx_.show_error(stored.status());
        // The panel shows what is stored again.
        ShowSettings(effect, LastShown());
        return;
    }
    Remember(*stored);
    ShowStaticColour(*stored);
    ctx_.queue.Append(kApplyPresetMode);
}

void LightTab::ShowSleepLight(int value) {
    sleep_light_shown_ = value;
    lumo::MWindow& w = *ctx_.window;
    for (int i = 0; i < 4; ++i) {
        if (auto* b = w.GetControlAs<lumo::CheckableControl>(kSleepFirstId + i)) {
            b->SetCheck(i == value);
        }
        if (auto* c = w.GetControl(kSleepFirstCaptionId + i)) {
            c->SetTextColor(i == value ? kChosenCaptionColour : kCaptionColour);
        }
    }
}

void LightTab::SetSleepLight(int value) {
    const Status stored = ctx_.settings.SetSleepLight(*ctx_.store, value);
    if (!stored) {
        ShowSleepLight(sleep_light_shown_.load());  // back to what is stored while it is said
        ctx_.show_error(stored);
        return;
    }
    ShowSleepLight(value);
    ctx_.queue.Append(kUploadSystemSettings);
}

bool LightTab::OnMessage(int id, int code, intptr_t) {
    if (id == kEffectListId) {
        if (code == lumo::kNotifySelect) SelectPresetMode();
        return true;
    }
    if (colours_.Owns(id)) {
        if (auto choice = colours_.OnMessage(id, code)) {
            PresetChange change;
            change.colour = choice->colour;
            StoreChange(change);
        }
        return true;
    }
    if (id == kColourfulId) {
        if (code != lumo::kNotifyClick) return true;
        const bool on = colourful_->GetCheck();
        SetPickersEnabled(!on);
        PresetChange change;
        change.colourful = on;
        StoreChange(change);
        return true;
    }
    if (id == kBrightnessId || id == kSpeedId) {
        if (code != lumo::kNotifyClick) return true;
        PresetChange change;
        if (id == kBrightnessId) change.brightness = brightness_->GetProgress();
        if (id == kSpeedId) change.speed = speed_->GetProgress();
        StoreChange(change);
        return true;
    }
    if (id >= kDirectionRightId && id <= kDirectionBottomId) {
        if (code != lumo::kNotifyClick) return true;
        for (int i = 0; i < 4; ++i) {
            if (ctx_.window->GetControlAs<lumo::CheckableControl>(kDirectionIds[i])->GetCheck()) {
                PresetChange change;
                change.direction = kDirectionValues[i];
                StoreChange(change);
                break;
            }
        }
        return true;
    }
    if (id >= kSleepFirstId && id < kSleepFirstId + 4) {
        if (code == lumo::kNotifyClick) SetSleepLight(id - kSleepFirstId);
        return true;
    }
    return false;
}

void LightTab::Idle() {
    // Worker thread: the picture follows what the keyboard's LEDs show.
    const auto layout = ctx_.Layout();
    std::vector<int32_t> codes;
    codes.reserve(layout->keys.size());
    for (const auto& key : layout->keys) codes.push_back(key.code);
    auto colours = ReadBackKeyColours(ctx_.Target(), codes, LightIndexMap::FromLayout(*layout));
    if (!colours) {
        // A read now and then may fail while the keyboard is busy; a keyboard that keeps
        // refusing is named in the status line.
        if (++read_back_failures_ >= 10) ctx_.job_status(kJobReadBack, colours.status());
        return;
    }
    read_back_failures_ = 0;
    ctx_.job_status(kJobReadBack, Status::Ok());
    for (const KeyColour& key : *colours) picture_->SetCustomModeColor(key.code, key.colour);
    picture_->UpdateControl();
}

}  // namespace brevant::ui
