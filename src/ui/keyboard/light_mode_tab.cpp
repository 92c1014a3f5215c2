#include "ui/keyboard/light_mode_tab.h"

#include "keys/profile_names.h"
#include "lighting/light_editing.h"
#include "protocol/key_colour_image.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/custom_light_mode.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

using namespace kb;

namespace {

constexpr int kBlackButton = 218;
constexpr int kModeLayerButtons[] = {228, 229};

}  // namespace

LightModeTab::LightModeTab(KeyboardContext& context)
    : TabPage(context),
      colours_(context, {kModeWheelId, kModeFirstLabelId, kModeFirstBoxId, kModeColoursCaptionId,
                         kModeFirstColourId}),
      modes_(context, {kNewModeId, kModeListId, kMsgLightListMenu, kCmdNewMode, 300, kModesEmptyId},
             NamedList::kCustomLightModes,
             {[this] { NewMode(); }, [this] { DeleteMode(); }, [this] { ChooseMode(); },
              [this](int id, const std::u16string& name) {
                  return ctx_.store->WriteCustomLightModeName(id, name);
              },
              [this] { return ctx_.store->ReadCustomLightModes(ctx_.config_profile); }}) {}

void LightModeTab::InitUI(lumo::MTabLayout* page) {
    const auto make = [this, page](const char* cls, int id) { return Make(page, cls, id); };
    make("MText", kModeTitleId)->SetFontSize(18);
    make("MText", kModesCaptionId)->SetTextColor(0xFF9AA0AB);
    modes_.Create(make);
    auto* hint = static_cast<lumo::MText*>(make("MText", kModeHintId));
    hint->SetTextColor(0xFF9AA0AB);
    hint->SetWrap(true);
    picture_ = static_cast<lumo::CustomLightMode*>(make("CustomLightMode", kModePictureId));
    picture_->SetKeyboardType(2);
    colours_.Create(make, kPresetColours);
    make("MText", kModeBrightnessCaptionId);
    brightness_ = static_cast<lumo::MSlider*>(make("MSlider", kModeBrightnessId));
    brightness_->SetRange(0, 15);
    brightness_->SetProgress(15);
    for (int id : {kModeSelectAllId, kModeSelectNumberRowId, kModeSelectWasdId}) {
        make("CCheckButton", id);
    }
    make("MButton", kModeClearId);
    static_cast<lumo::MButton*>(make("MButton", kModeSaveId))->SetPrimary(true);
    for (int id : kModeLayerButtons) make("MButton", id);
    SetEditingEnabled(false);
}

void LightModeTab::LayoutLoaded() {
    picture_->LoadLayout(*ctx_.Layout());
    picture_->SetKeyboardType(2);
}

void LightModeTab::Layout(const lumo::Rect& a) {
    const auto place = [this](int id, const lumo::Rect& r) { Place(id, r); };
    const int l = a.left + 8, r = a.right - 8;
    place(kModeTitleId, {l, a.top + 8, l + 400, a.top + 40});
    place(228, {r - 308, a.top + 8, r - 158, a.top + 40});
    place(229, {r - 150, a.top + 8, r, a.top + 40});
    place(kModesCaptionId, {l, a.top + 50, l + 230, a.top + 74});
    modes_.Place(l, a.top + 78, 230, a.bottom - 90);
    place(kModeHintId, {l, a.bottom - 82, l + 230, a.bottom - 8});
    const int x0 = l + 246;
    const int pictureHeight = (r - x0) * 375 / 1245;
    place(kModePictureId, {x0, a.top + 50, r, a.top + 50 + pictureHeight});
    const int y = a.top + 50 + pictureHeight + 16;
    colours_.Place(x0, y, 300);
    const int xb = x0 + 330, wb = 230;
    place(kModeBrightnessCaptionId, {xb, y, xb + wb, y + 24});
    place(kModeBrightnessId, {xb, y + 26, xb + wb, y + 52});
    place(kModeSelectAllId, {xb, y + 70, xb + wb, y + 100});
    place(kModeSelectNumberRowId, {xb, y + 104, xb + wb, y + 134});
    place(kModeSelectWasdId, {xb, y + 138, xb + wb, y + 168});
    const int xc = xb + wb + 30;
    place(kModeSaveId, {xc, y + 70, std::min(r, xc + 160), y + 104});
    place(kModeClearId, {xc, y + 114, std::min(r, xc + 160), y + 148});
}

void LightModeTab::RefreshTexts() {
    const auto title = [this](int id, int number) { SetTitle(id, ctx_.text(number)); };
    title(kModeTitleId, 33);
    title(kModesCaptionId, 33);
    title(kModeHintId, kTextLightModeHint);
    modes_.RefreshTexts();
    colours_.RefreshTexts();
    title(kModeBrightnessCaptionId, 262);
    title(kModeSelectAllId, 285);
    title(kModeSelectNumberRowId, 286);
    SetTitle(kModeSelectWasdId, u"WASD");
    title(kModeClearId, 360);
    title(kModeSaveId, 60);
    title(228, kTextBaseLayer);
    title(229, kTextFnLayer);
    modes_.TranslateNames();
}

void LightModeTab::ShowLayer(int layer) {
    ShowLayerButtons(228, 229, layer);
}

void LightModeTab::SetEditingEnabled(bool enabled) {
    lumo::MWindow& w = *ctx_.window;
    for (int id : {kModePictureId, kModeBrightnessId, kModeSelectAllId, kModeSelectNumberRowId,
                   kModeSelectWasdId, kModeClearId, kModeSaveId}) {
        if (auto* c = w.GetControl(id)) c->SetEnabled(enabled);
    }
    colours_.SetEnabled(enabled);
    modes_.SetEditable(enabled);
}

void LightModeTab::LoadProfile() {
    // Worker thread.
    SetEditingEnabled(false);
    auto current = CurrentCustomLightMode(*ctx_.store, ctx_.config_profile);
    auto modes = ctx_.store->ReadCustomLightModes(ctx_.config_profile);
    ctx_.job_status(kJobModesLoad, !current ? current.status() : modes.status());
    if (!current || !modes) return;
    modes_.Fill(*modes);
    lumo::HFDListBox* list = modes_.list();
    list->SetCurData(*current);
    if (list->GetCurSel() >= 0 && ShowMode(*current)) SetEditingEnabled(true);
}

bool LightModeTab::ShowMode(int mode_id) {
    ClearSelectionBoxes(ctx_, kModeSelectAllId);
    auto stored = ReadStoredLightMode(*ctx_.store, mode_id);
    ctx_.job_status(kJobModesLoad, stored.status());
    if (!stored) {
        ShowNoLight(*picture_);
        return false;
    }
    brightness_->SetProgress(stored->brightness);
    picture_->SetBrightNess(stored->brightness);
    picture_->Edit([&stored](CustomLightState& state) {
        state.SelectAll(false);
        state.Load(stored->entries, kMaxCustomLightSpeed);
    });
    return true;
}

void LightModeTab::ChooseMode() {
    const int id = modes_.SelectedId();
    if (id <= 0) return;
    const bool shown = ShowMode(id);
    SetEditingEnabled(shown);
    if (!shown) {
        ctx_.show_error(ReadStoredLightMode(*ctx_.store, id).status());
        return;
    }
    // Chosen is current, and sent, whatever was current before.
    const Status made = MakeCurrentCustomLightMode(*ctx_.store, ctx_.config_profile, id);
    if (!made) {
        ctx_.show_error(made);
        return;
    }
    ctx_.queue.Append(kUploadCustomLightMode);
}

void LightModeTab::NewMode() {
    const std::u16string name = ctx_.text(kTextDefaultName);
    auto added = ctx_.store->WriteNewCustomLightMode(ctx_.config_profile, name);
    if (!added) {
        ctx_.show_error(added.status());
        return;
    }
    modes_.Add(name, *added);
    ChooseMode();
}

void LightModeTab::DeleteMode() {
    const int id = modes_.SelectedId();
    if (id <= 0) return;
    const Status deleted = ctx_.store->WriteCustomLightModeDeleted(id);
    if (!deleted) {
        ctx_.show_error(deleted);
        return;
    }
    // The current mode stays as stored: a deleted one is sent as a dark map.
    if (modes_.RemoveSelected()) {
        SetEditingEnabled(ShowMode(modes_.SelectedId()));
        return;
    }
    SetEditingEnabled(false);
    ShowNoLight(*picture_);
}

void LightModeTab::StorePainting(int mode_id, const std::vector<CustomRgbRecord>& entries) {
    if (mode_id <= 0) return;
    const Status stored = ctx_.store->ReplaceCustomModeRgbs(mode_id, entries);
    if (!stored) {
        ctx_.show_error(stored);
        ShowMode(mode_id);
        return;
    }
    ctx_.queue.Append(kUploadCustomLightMode);
}

void LightModeTab::Save() {
    const int mode = modes_.SelectedId();
    std::vector<CustomRgbRecord> entries;
    picture_->Edit([&](CustomLightState& state) { entries = PaintingToSave(state, mode); });
    StorePainting(mode, entries);
}

void LightModeTab::Clear() {
    const int mode = modes_.SelectedId();
    std::vector<CustomRgbRecord> entries;
    picture_->Edit([&](CustomLightState& state) { entries = ClearPainting(state, mode); });
    StorePainting(mode, entries);
}

void LightModeTab::SetBrightness() {
    const int brightness = brightness_->GetProgress();
    picture_->SetBrightNess(brightness);
    const int mode = modes_.SelectedId();
    if (mode < 1) return;
    // Shown on the picture only; the keyboard shows its map at full brightness.
    const Status stored = ctx_.store->WriteCustomLightModeBrightness(mode, brightness);
    if (!stored) ctx_.show_error(stored);
}

bool LightModeTab::OnMessage(int id, int code, intptr_t) {
    if (modes_.OnMessage(id, code)) return true;
    if (colours_.Owns(id)) {
        const auto choice = colours_.OnMessage(id, code);
        if (!choice) return true;
        picture_->Edit([&](CustomLightState& state) {
            state.SetSelectedEffect(static_cast<int>(KeyEffect::kStatic));
            state.SetSelectedColour(choice->colour, true);
        });
        // The black button paints and saves at once.
        if (id == kBlackButton && choice->colour == 0) Save();
        return true;
    }
    switch (id) {
        case kModeBrightnessId:
            // Dragging shows the brightness; letting go stores it.
            if (code == lumo::kNotifySelect) picture_->SetBrightNess(brightness_->GetProgress());
            if (code == lumo::kNotifyClick) SetBrightness();
            return true;
        case kModeSelectAllId:
        case kModeSelectNumberRowId:
        case kModeSelectWasdId:
            if (code == lumo::kNotifyClick)
                ApplySelectionBox(ctx_, *picture_, kModeSelectAllId, id);
            return true;
        case kModeClearId:
            if (code == lumo::kNotifyClick) Clear();
            return true;
        case kModeSaveId:
            if (code == lumo::kNotifyClick) Save();
            return true;
        case kModePictureId:
            return true;
        default:
            return false;
    }
}

bool LightModeTab::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t) {
    return modes_.OnWindowMessage(message, wParam);
}

}  // namespace brevant::ui
