#include "ui/keyboard/custom_light_tab.h"

#include "keys/profile_names.h"
#include "lighting/light_editing.h"
#include "protocol/light_index.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/custom_light_mode.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

using namespace kb;

namespace {

constexpr int kBlackButtons[] = {167, 169};

}  // namespace

CustomLightTab::CustomLightTab(KeyboardContext& context)
    : TabPage(context),
      colours_(context, {kCustomWheelId, kCustomFirstLabelId, kCustomFirstBoxId,
                         kCustomColoursCaptionId, kCustomFirstColourId}),
      lights_(context,
              {kNewLightId, kLightListId, kMsgLightListMenu, kCmdNewLight, 300, kLightsEmptyId},
              NamedList::kCustomLights,
              {[this] { NewLight(); }, [this] { DeleteLight(); }, [this] { SelectLight(); },
               [this](int id, const std::u16string& name) {
                   return ctx_.store->WriteCustomLightName(id, name);
               },
               [this] { return ctx_.store->ReadCustomLights(ctx_.config_profile); }}) {}

void CustomLightTab::InitUI(lumo::MTabLayout* page) {
    const auto make = [this, page](const char* cls, int id) { return Make(page, cls, id); };
    make("MText", kCustomTitleId)->SetFontSize(18);
    make("MText", kLightsCaptionId)->SetTextColor(0xFF9AA0AB);
    lights_.Create(make);
    make("MText", kKeyEffectCaptionId)->SetTextColor(0xFF9AA0AB);
    key_effects_ = static_cast<lumo::HFDListBox*>(make("HFDListBox", kKeyEffectListId));
    key_effects_->SetItemHeight(28);
    for (const KeyEffect effect : OfferedKeyEffects()) {
        key_effects_->AddString(u"", static_cast<int>(effect));
    }
    key_effects_->SetCurSel(0);
    picture_ = static_cast<lumo::CustomLightMode*>(make("CustomLightMode", kCustomPictureId));
    picture_->SetKeyboardType(2);
    // The preset colours, but the last button is black.
    auto colours = kPresetColours;
    colours[15] = 0x000000;
    colours_.Create(make, colours);
    make("MText", kCustomColourfulCaptionId);
    colourful_ = static_cast<lumo::CheckableControl*>(make("CSwitchButton", kCustomColourfulId));
    colourful_->SetCheck(true);
    make("MText", kCustomSpeedCaptionId);
    speed_ = static_cast<lumo::MSlider*>(make("MSlider", kCustomSpeedId));
    speed_->SetRange(0, kSpeedSliderMaximum, 3);
    speed_->SetProgress(kSpeedSliderMaximum);
    for (int id : {kSelectAllId, kSelectNumberRowId, kSelectWasdId}) make("CCheckButton", id);
    make("MButton", kClearKeysId)->SetImage("btn_apply.png");
    make("MButton", kApplyKeysId)->SetImage("btn_apply.png");
    static_cast<lumo::MButton*>(ctx_.window->GetControl(kApplyKeysId))->SetPrimary(true);
    for (int id : {184, 185}) make("MButton", id);
    ShowColourfulSwitch(false);
    SetEditingEnabled(false);
}

void CustomLightTab::LayoutLoaded() {
    picture_->LoadLayout(*ctx_.Layout());
    picture_->SetKeyboardType(2);
}

void CustomLightTab::Layout(const lumo::Rect& a) {
    const auto place = [this](int id, const lumo::Rect& r) { Place(id, r); };
    const int l = a.left + 8, r = a.right - 8;
    place(kCustomTitleId, {l, a.top + 8, l + 400, a.top + 40});
    place(184, {r - 308, a.top + 8, r - 158, a.top + 40});
    place(185, {r - 150, a.top + 8, r, a.top + 40});
    place(kLightsCaptionId, {l, a.top + 50, l + 230, a.top + 74});
    lights_.Place(l, a.top + 78, 230, a.top + 330);
    place(kKeyEffectCaptionId, {l, a.top + 340, l + 230, a.top + 364});
    place(kKeyEffectListId, {l, a.top + 368, l + 230, a.bottom - 8});
    const int x0 = l + 246;
    const int pictureHeight = (r - x0) * 375 / 1245;
    place(kCustomPictureId, {x0, a.top + 50, r, a.top + 50 + pictureHeight});
    const int y = a.top + 50 + pictureHeight + 16;
    colours_.Place(x0, y, 300);
    const int xb = x0 + 330, wb = 230;
    place(kCustomColourfulCaptionId, {xb, y, xb + wb - 70, y + 30});
    place(kCustomColourfulId, {xb + wb - 60, y, xb + wb, y + 30});
    place(kCustomSpeedCaptionId, {xb, y + 44, xb + wb, y + 68});
    place(kCustomSpeedId, {xb, y + 70, xb + wb, y + 96});
    place(kSelectAllId, {xb, y + 112, xb + wb, y + 142});
    place(kSelectNumberRowId, {xb, y + 146, xb + wb, y + 176});
    place(kSelectWasdId, {xb, y + 180, xb + wb, y + 210});
    const int xc = xb + wb + 30;
    place(kApplyKeysId, {xc, y + 112, std::min(r, xc + 160), y + 146});
    place(kClearKeysId, {xc, y + 156, std::min(r, xc + 160), y + 190});
}

void CustomLightTab::RefreshTexts() {
    const auto title = [this](int id, int number) { SetTitle(id, ctx_.text(number)); };
    title(kCustomTitleId, 31);
    title(kLightsCaptionId, 31);
    title(kKeyEffectCaptionId, 30);
    lights_.RefreshTexts();
    for (int row = 0; row < key_effects_->GetItemCount(); ++row) {
        key_effects_->ModifyItemString(
            row, ctx_.text(199 + static_cast<int>(key_effects_->GetItemData(row))));
    }
    colours_.RefreshTexts();
    title(kCustomColourfulCaptionId, 260);
    title(kCustomSpeedCaptionId, 263);
    title(kSelectAllId, 285);
    title(kSelectNumberRowId, 286);
    SetTitle(kSelectWasdId, u"WASD");
    title(kClearKeysId, 360);
    title(kApplyKeysId, 60);
    title(184, kTextBaseLayer);
    title(185, kTextFnLayer);
    lights_.TranslateNames();
}

void CustomLightTab::ShowLayer(int layer) {
    ShowLayerButtons(184, 185, layer);
}

void CustomLightTab::SetColourPickersEnabled(bool enabled) {
    colours_.SetEnabled(enabled);
}

void CustomLightTab::ShowColourfulSwitch(bool shown) {
    for (int id : {kCustomColourfulCaptionId, kCustomColourfulId}) {
        if (auto* c = ctx_.window->GetControl(id)) c->SetVisible(shown);
    }
}

void CustomLightTab::SetEditingEnabled(bool enabled) {
    lumo::MWindow& w = *ctx_.window;
    for (int id : {kKeyEffectListId, kCustomPictureId, kCustomColourfulId, kCustomSpeedId,
                   kSelectAllId, kSelectNumberRowId, kSelectWasdId, kClearKeysId, kApplyKeysId}) {
        if (auto* c = w.GetControl(id)) c->SetEnabled(enabled);
    }
    if (!enabled) SetColourPickersEnabled(false);
    lights_.SetEditable(enabled);
}

void CustomLightTab::LoadProfile() {
    LoadLights();
}

void CustomLightTab::LoadLights() {
    SetEditingEnabled(false);
    auto lights = ctx_.store->ReadCustomLights(ctx_.config_profile);
    ctx_.job_status(kJobLightsLoad, lights.status());
    if (!lights) {
        // What cannot be read is not shown as no lights, nor streamed as dark keys.
        light_shown_ = false;
        return;
    }
    lights_.Fill(*lights);
    if (lights->empty()) {
        light_shown_ = false;
        ShowNoLight(*picture_);
        return;
    }
    lights_.list()->SetCurSel(0);
    key_effects_->SetCurSel(0);
    ShowColourfulSwitch(false);
    colourful_->SetCheck(true);
    if (ShowLight(lights->front().id)) {
        SetEditingEnabled(true);
        SetColourPickersEnabled(true);
    }
}

bool CustomLightTab::ShowLight(int light_id) {
    auto stored = ReadStoredCustomLight(*ctx_.store, light_id);
    ctx_.job_status(kJobLightsLoad, stored.status());
    ClearSelectionBoxes(ctx_, kSelectAllId);
    if (!stored) {
        // Unknown keys are not shown as dark ones, and nothing can be stored over them or
        // streamed from them.
        light_shown_ = false;
        ShowNoLight(*picture_);
        return false;
    }
    speed_->SetProgress(SpeedSliderPosition(stored->speed));
    picture_->Edit([&stored](CustomLightState& state) {
        state.SelectAll(false);
        state.Load(stored->entries, stored->speed);
    });
    light_shown_ = true;
    return true;
}

void CustomLightTab::SelectLight() {
    const int id = lights_.SelectedId();
    if (id <= 0) return;
    const bool shown = ShowLight(id);
    if (!shown) ctx_.show_error(ReadStoredCustomLight(*ctx_.store, id).status());
    SetEditingEnabled(shown);
    key_effects_->SetCurSel(0);
    colourful_->SetCheck(true);
    ShowColourfulSwitch(false);
    SetColourPickersEnabled(shown);
}

void CustomLightTab::NewLight() {
    const std::u16string name = ctx_.text(kTextDefaultName);
    auto added = ctx_.store->WriteNewCustomLight(ctx_.config_profile, name);
    if (!added) {
        ctx_.show_error(added.status());
        return;
    }
    lights_.Add(name, *added);
    SelectLight();
}

void CustomLightTab::DeleteLight() {
    const int id = lights_.SelectedId();
    if (id <= 0) return;
    const Status deleted = ctx_.store->WriteCustomLightDeleted(id);
    if (!deleted) {
        ctx_.show_error(deleted);  // the row stays
        return;
    }
    if (lights_.RemoveSelected()) {
        SelectLight();
        return;
    }
    key_effects_->SetCurSel(0);
    SetEditingEnabled(false);
    light_shown_ = false;
    ShowNoLight(*picture_);
}

void CustomLightTab::ChooseKeyEffect() {
    const int row = key_effects_->GetCurSel();
    if (row < 0) return;
    const int effect = static_cast<int>(key_effects_->GetItemData(row));
    colourful_->SetCheck(true);
    // Static takes a colour; breathing takes a colour or breathes through the colours; the
    // other effects play their own colours.
    ShowColourfulSwitch(effect == static_cast<int>(KeyEffect::kBreathing));
    SetColourPickersEnabled(KeyEffectTakesColour(effect, colourful_->GetCheck()));
}

void CustomLightTab::SetColourful(bool on) {
    const int row = key_effects_->GetCurSel();
    SetColourPickersEnabled(row >= 0 &&
                            KeyEffectTakesColour(static_cast<int>(key_effects_->GetItemData(row)), on));
}

void CustomLightTab::StoreEntries(const std::vector<CustomRgbRecord>& entries, int light_id) {
    if (entries.empty()) return;
    const Status stored = ctx_.store->WriteCustomRgbs(entries);
    if (stored) return;
    ctx_.show_error(stored);
    // The picture shows what is stored, keeping the selection.
    auto light = ReadStoredCustomLight(*ctx_.store, light_id);
    if (!light) return;
    picture_->Edit([&light](CustomLightState& state) {
        std::vector<int32_t> selected;
        for (const auto& key : state.keys()) {
            if (key.selected) selected.push_back(key.code);
        }
        state.Load(light->entries, light->speed);
        for (int32_t code : selected) state.SetKeySelected(code, true);
    });
}

void CustomLightTab::Apply() {
    const int row = key_effects_->GetCurSel();
    if (row < 0) return;
    const int effect = static_cast<int>(key_effects_->GetItemData(row));
    const int light = lights_.SelectedId();
    const bool colourful = colourful_->GetCheck();
    std::vector<CustomRgbRecord> entries;
    picture_->Edit([&](CustomLightState& state) {
        entries = ApplyToSelectedKeys(state, light, effect, colourful, colours_.FromBoxes());
    });
    StoreEntries(entries, light);
}

void CustomLightTab::Clear() {
    const int light = lights_.SelectedId();
    std::vector<CustomRgbRecord> entries;
    picture_->Edit([&](CustomLightState& state) { entries = ClearSelectedKeys(state, light); });
    StoreEntries(entries, light);
}

void CustomLightTab::SetSpeed() {
    const int speed = SpeedFromSlider(speed_->GetProgress());
    picture_->Edit([speed](CustomLightState& state) { state.SetSpeed(speed); });
    const int light = lights_.SelectedId();
    if (light < 1) return;
    const Status stored = ctx_.store->WriteCustomLightSpeed(light, speed);
    if (!stored) ctx_.show_error(stored);
}

bool CustomLightTab::OnMessage(int id, int code, intptr_t) {
    if (lights_.OnMessage(id, code)) return true;
    if (colours_.Owns(id)) {
        const auto choice = colours_.OnMessage(id, code);
        if (!choice) return true;
        const bool colourful = colourful_->GetCheck();
        picture_->Edit(
            [&](CustomLightState& state) { state.SetSelectedColour(choice->colour, colourful); });
        // A black colour button clears the chosen effect's colour at once: it is applied.
        for (int black : kBlackButtons) {
            if (id == black && choice->colour == 0) Apply();
        }
        return true;
    }
    switch (id) {
        case kKeyEffectListId:
            if (code == lumo::kNotifySelect) ChooseKeyEffect();
            return true;
        case kCustomColourfulId:
            if (code == lumo::kNotifyClick) SetColourful(colourful_->GetCheck());
            return true;
        case kCustomSpeedId:
            if (code == lumo::kNotifyClick) SetSpeed();
            return true;
        case kSelectAllId:
        case kSelectNumberRowId:
        case kSelectWasdId:
            if (code == lumo::kNotifyClick) ApplySelectionBox(ctx_, *picture_, kSelectAllId, id);
            return true;
        case kClearKeysId:
            if (code == lumo::kNotifyClick) Clear();
            return true;
        case kApplyKeysId:
            if (code == lumo::kNotifyClick) Apply();
            return true;
        case kCustomPictureId:
            return true;
        default:
            return false;
    }
}

bool CustomLightTab::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t) {
    return lights_.OnWindowMessage(message, wParam);
}

void CustomLightTab::Idle() {
    // Worker thread: one step of the animation, then its frame. Without a light that was read
    // from the store nothing is sent: the keyboard keeps showing its own effect.
    if (!light_shown_.load()) return;
    picture_->UpdateLightEffect();
    const std::vector<FrameKey> keys = picture_->FrameKeys();
    const auto layout = ctx_.Layout();
    const SequenceResult sent =
        SendCustomLightFrame(ctx_.Target(), keys, LightIndexMap::FromLayout(*layout), frame_);
    // A frame cut short now and then is taken up by the next one; a keyboard that keeps
    // refusing them is named in the status line.
    if (!sent.ok()) {
        if (++stream_failures_ >= 10) ctx_.job_status(kJobStream, sent.status());
        return;
    }
    stream_failures_ = 0;
    ctx_.job_status(kJobStream, Status::Ok());
}

}  // namespace brevant::ui
