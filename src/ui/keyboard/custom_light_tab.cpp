/*
 * Edits named per-key lights: a list of stored lights, a keyboard picture whose selection decides
 * which keys an edit touches, key effects, colour buttons, a colourful switch, a speed slider and
 * quick-select boxes. Every edit goes through EditLight, which copies the picture's selection into
 * light_, changes light_ under light_mutex_ and shows a copy. Apply and Clear then store the
 * records that the edit returns. LoadLights, StoreChanged and Idle run on the worker thread and
 * hand control changes to the window thread with OnWindowThread. Idle steps light_ and streams its
 * frames only while light_shown_ says that a light was read from the store.
 */
#include "ui/keyboard/custom_light_tab.h"

#include <algorithm>

#include "app/lighting_use_cases.h"
#include "app/text_numbers.h"
#include "keys/profile_names.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/keyboard/user_feedback.h"
#include "ui/lumo/circle_palette.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/custom_light_mode.h"

namespace brevant::ui {

using namespace kb;

namespace {

// The places of the black colour buttons.
constexpr int kBlackButtons[] = {13, 15};

// The codes of the selected keys.
std::vector<int32_t> SelectedCodes(const CustomLightState& state) {
    std::vector<int32_t> selected;
    // Codes come in the order of state.keys().
    for (const auto& key : state.keys()) {
        if (key.selected) selected.push_back(key.code);
    }
    return selected;
}

void Select(CustomLightState& state, const std::vector<int32_t>& codes) {
    // This only adds to the selection; callers clear it first with SelectAll(false).
    for (int32_t code : codes) state.SetKeySelected(code, true);
}

}  // namespace

// lights_ receives the command and text bases of its menu, the list kind and five callbacks: new,
// delete, select, rename (which returns the store's status) and read (which returns the stored
// list).
CustomLightTab::CustomLightTab(KeyboardContext& context)
    : TabPage(context),
      colours_(context, c_.colours),
      lights_(
          context, c_.lights, {kCmdNewLight, kTextNewLight}, NamedList::kCustomLights,
          {[this] { NewLight(); }, [this] { DeleteLight(); }, [this] { SelectLight(); },
           [this](int id, const std::u16string& name) { return RenameCustomLight(ctx_, id, name); },
           [this] { return ReadCustomLights(ctx_); }}) {}

void CustomLightTab::InitUI(lumo::MTabLayout* page) {
    c_.title = Make<lumo::MText>(page);
    c_.title->SetFontSize(18);
    c_.lights_caption = Make<lumo::MText>(page);
    c_.lights_caption->SetTextColor(0xFF9AA0AB);
    lights_.Create(page);
    c_.key_effect_caption = Make<lumo::MText>(page);
    c_.key_effect_caption->SetTextColor(0xFF9AA0AB);
    c_.key_effects = Make<lumo::HFDListBox>(page);
    c_.key_effects->SetItemHeight(28);
    for (const KeyEffect effect : OfferedKeyEffects()) {
        // Rows start without text and hold the effect number as data; RefreshTexts writes their
        // names.
        c_.key_effects->AddString(u"", static_cast<int>(effect));
    }
    c_.key_effects->SetCurSel(0);
    c_.picture = Make<lumo::CustomLightMode>(page);
    c_.picture->SetKeyboardType(2);
    // The preset colours, but the last button is black.
    auto colours = kPresetColours;
    // A copy of the preset table in which button 15 is black; the table itself is unchanged.
    colours[15] = 0x000000;
    colours_.Create(page, colours, [this](const ColourChooser::Choice& choice) {
        const bool colourful = c_.colourful->GetCheck();
        // The colour goes to the keys selected in the picture, together with the colourful flag.
        EditLight(
            [&](CustomLightState& state) { state.SetSelectedColour(choice.colour, colourful); });
        // A black colour button clears the chosen effect's colour at once: it is applied.
        for (int black : kBlackButtons) {
            // At most one of the two buttons can match a choice, so Apply runs at most once for
            // it.
            if (choice.button == black && choice.colour == 0) Apply();
        }
    });
    c_.colourful_caption = Make<lumo::MText>(page);
    c_.colourful = Make<lumo::CSwitchButton>(page);
    c_.colourful->SetCheck(true);
    c_.speed_caption = Make<lumo::MText>(page);
    c_.speed = Make<lumo::MSlider>(page);
    c_.speed->SetShowValue(true);
    c_.speed->SetRange(0, kSpeedSliderMaximum, 3);
    // The slider starts at its maximum; a loaded light moves it to that light's speed.
    c_.speed->SetProgress(kSpeedSliderMaximum);
    for (auto& box : c_.select) box = Make<lumo::CCheckButton>(page);
    // Apply above Clear, in the Tab order too.
    c_.apply = Make<lumo::MButton>(page);
    c_.apply->SetImage("btn_apply.png");
    c_.apply->SetPrimary(true);
    c_.clear = Make<lumo::MButton>(page);
    c_.clear->SetImage("btn_apply.png");
    c_.base_layer = Make<lumo::MButton>(page);
    c_.fn_layer = Make<lumo::MButton>(page);
    ShowColourfulSwitch(false);
    // Editing, the colour pickers and the colourful switch stay off until a stored light is shown.
    SetEditingEnabled(false);
    // What assistive technology names the controls by: the captions beside them.
    c_.lights.list->SetLabel(c_.lights_caption);
    c_.key_effects->SetLabel(c_.key_effect_caption);
    c_.colourful->SetLabel(c_.colourful_caption);
    c_.speed->SetLabel(c_.speed_caption);
    Connect();
}

void CustomLightTab::Connect() {
    c_.key_effects->OnSelect([this] { ChooseKeyEffect(); });
    c_.colourful->OnClick([this] { SetColourful(c_.colourful->GetCheck()); });
    c_.speed->OnClick([this] { SetSpeed(); });
    for (int i = 0; i < 3; ++i) {
        // Each box passes its index, so ApplySelectionBox knows which of all keys, number row or
        // WASD it applies to the picture.
        c_.select[i]->OnClick([this, i] { ApplySelectionBox(c_.select, i, *c_.picture); });
    }
    c_.clear->OnClick([this] { Clear(); });
    c_.apply->OnClick([this] { Apply(); });
    // Layer 0 is the base layer and layer 1 the Fn layer.
    c_.base_layer->OnClick([this] { ctx_.select_layer(0); });
    c_.fn_layer->OnClick([this] { ctx_.select_layer(1); });
}

void CustomLightTab::LayoutLoaded() {
    const auto layout = ctx_.Layout();
    c_.picture->LoadLayout(*layout);
    c_.picture->SetKeyboardType(2);
    // The light follows the picture: one key per layout key, every key off, its speed kept.
    CustomLightState light(*layout);
    // Only the swap into light_ is locked; the picture is loaded before the lock is taken.
    std::lock_guard lock(light_mutex_);
    light.SetSpeed(light_.speed());
    light_ = std::move(light);
}

void CustomLightTab::Layout(const lumo::Rect& a) {
    const int l = a.left + 8, r = a.right - 8;
    c_.title->SetRect({l, a.top + 8, l + 400, a.top + 40});
    c_.base_layer->SetRect({r - 308, a.top + 8, r - 158, a.top + 40});
    c_.fn_layer->SetRect({r - 150, a.top + 8, r, a.top + 40});
    c_.lights_caption->SetRect({l, a.top + 50, l + 230, a.top + 74});
    lights_.Place(l, a.top + 78, 230, a.top + 330);
    c_.key_effect_caption->SetRect({l, a.top + 340, l + 230, a.top + 364});
    c_.key_effects->SetRect({l, a.top + 368, l + 230, a.bottom - 8});
    const int x0 = l + 246;
    // The picture keeps a 1245:375 shape. For example, a width r minus x0 of 830 gives 830 * 375 /
    // 1245 = 250, so the colour row starts at a.top + 316.
    const int pictureHeight = (r - x0) * 375 / 1245;
    c_.picture->SetRect({x0, a.top + 50, r, a.top + 50 + pictureHeight});
    const int y = a.top + 50 + pictureHeight + 16;
    colours_.Place(x0, y, 300);
    const int xb = x0 + 330, wb = 230;
    c_.colourful_caption->SetRect({xb, y, xb + wb - 70, y + 30});
    c_.colourful->SetRect({xb + wb - 60, y, xb + wb, y + 30});
    c_.speed_caption->SetRect({xb, y + 44, xb + wb, y + 68});
    c_.speed->SetRect({xb, y + 70, xb + wb, y + 96});
    c_.select[0]->SetRect({xb, y + 112, xb + wb, y + 142});
    c_.select[1]->SetRect({xb, y + 146, xb + wb, y + 176});
    c_.select[2]->SetRect({xb, y + 180, xb + wb, y + 210});
    const int xc = xb + wb + 30;
    // Apply and Clear sit in a third column whose right edge is clamped to r, so a narrow page
    // shortens the buttons instead of overflowing.
    c_.apply->SetRect({xc, y + 112, std::min(r, xc + 160), y + 146});
    c_.clear->SetRect({xc, y + 156, std::min(r, xc + 160), y + 190});
}

void CustomLightTab::RefreshTexts() {
    c_.picture->SetAccessibleName(ctx_.text(kTextKeyboardPicture));
    c_.title->SetTitle(ctx_.text(kTextCustomLightTab));
    c_.lights_caption->SetTitle(ctx_.text(kTextCustomLightTab));
    c_.key_effect_caption->SetTitle(ctx_.text(kTextLightTab));
    lights_.RefreshTexts();
    for (int row = 0; row < c_.key_effects->GetItemCount(); ++row) {
        const int effect = static_cast<int>(c_.key_effects->GetItemData(row));
        // Each effect's name is the text numbered kPresetEffectTextBase plus the effect number
        // kept in the row.
        c_.key_effects->ModifyItemString(row, ctx_.text(kPresetEffectTextBase + effect));
    }
    colours_.RefreshTexts();
    c_.colourful_caption->SetTitle(ctx_.text(kTextColourful));
    c_.speed_caption->SetTitle(ctx_.text(kTextSpeed));
    c_.select[0]->SetTitle(ctx_.text(kTextSelectAllKeys));
    c_.select[1]->SetTitle(ctx_.text(kTextSelectNumberRow));
    // The third box has a fixed label that is not looked up.
    c_.select[2]->SetTitle(u"WASD");
    c_.clear->SetTitle(ctx_.text(kTextClear));
    c_.apply->SetTitle(ctx_.text(kTextApply));
    c_.base_layer->SetTitle(ctx_.text(kTextBaseLayer));
    c_.fn_layer->SetTitle(ctx_.text(kTextFnLayer));
    lights_.TranslateNames();
}

void CustomLightTab::ShowLayer(int layer) {
    ShowLayerButtons(c_.base_layer, c_.fn_layer, layer);
}

void CustomLightTab::SetColourPickersEnabled(bool enabled) {
    colours_.SetEnabled(enabled);
}

void CustomLightTab::ShowColourfulSwitch(bool shown) {
    c_.colourful_caption->SetVisible(shown);
    c_.colourful->SetVisible(shown);
}

void CustomLightTab::SetEditingEnabled(bool enabled) {
    for (lumo::MControl* c : std::initializer_list<lumo::MControl*>{
             c_.key_effects, c_.picture, c_.colourful, c_.speed, c_.select[0], c_.select[1],
             c_.select[2], c_.clear, c_.apply}) {
        c->SetEnabled(enabled);
    }
    // Disabling also turns the colour pickers off, but enabling leaves them alone; SelectLight and
    // LoadLights turn them on separately.
    if (!enabled) SetColourPickersEnabled(false);
    lights_.SetEditable(enabled);
}

CustomLightState CustomLightTab::LoadLight(const StoredCustomLight* stored) {
    std::lock_guard lock(light_mutex_);
    if (stored != nullptr) {
        // The stored entries replace the keys and the speed, and the selection is cleared first.
        light_.SelectAll(false);
        light_.Load(stored->entries, stored->speed);
    } else {
        ClearLight(light_);
    }
    light_.Refresh();
    // Unknown keys are not streamed as dark ones.
    light_shown_ = stored != nullptr;
    // The copy is taken while the lock is still held, so callers can show it without touching
    // light_.
    return light_;
}

void CustomLightTab::EditLight(const std::function<void(CustomLightState&)>& edit) {
    // The selection comes from the picture, because that is where the user picks keys. It replaces
    // whatever selection light_ held.
    const std::vector<int32_t> selected = SelectedCodes(c_.picture->Snapshot());
    CustomLightState shown;
    {
        std::lock_guard lock(light_mutex_);
        light_.SelectAll(false);
        Select(light_, selected);
        edit(light_);
        light_.Refresh();
        shown = light_;
    }
    // The picture is updated after the lock is released.
    ShowLight(shown);
}

void CustomLightTab::ShowLight(const CustomLightState& light) {
    // Replaces the picture's whole state, selection included.
    c_.picture->Edit([&light](CustomLightState& state) { state = light; });
}

void CustomLightTab::ShowAnimation(const CustomLightState& light) {
    c_.picture->Edit([&light](CustomLightState& state) {
        // Animation frames keep the picture's current selection, so streaming does not undo what
        // the user selected.
        const std::vector<int32_t> selected = SelectedCodes(state);
        state = light;
        state.SelectAll(false);
        Select(state, selected);
    });
}

void CustomLightTab::LoadProfile() {
    LoadLights();
}

void CustomLightTab::LoadLights() {
    // Worker thread: the store is read and the light to stream set here; the controls change on
    // the window thread.
    auto lights = ReadCustomLights(ctx_);
    // Each read reports its status to the job status, whether it failed or succeeded.
    ctx_.job_status(kJobLightsLoad, lights.status());
    if (!lights) {
        // What cannot be read is not shown as no lights, nor streamed as dark keys.
        light_shown_ = false;
        OnWindowThread([this] { SetEditingEnabled(false); });
        return;
    }
    if (lights->empty()) {
        // The init-capture runs LoadLight on the worker thread when the lambda is built. light_
        // and light_shown_ change before the window thread shows anything.
        OnWindowThread([this, shown = LoadLight(nullptr)] {
            SetEditingEnabled(false);
            lights_.Fill({});
            ShowLight(shown);
        });
        return;
    }
    auto stored = ReadCustomLight(ctx_, lights->front().id);
    ctx_.job_status(kJobLightsLoad, stored.status());
    // A speed of 0 stands in only when the read failed; the slider is moved only when found is
    // true.
    const int speed = stored ? stored->speed : 0;
    OnWindowThread([this, lights = std::move(*lights), found = stored.ok(), speed,
                    shown = LoadLight(stored ? &*stored : nullptr)] {
        SetEditingEnabled(false);
        lights_.Fill(lights);
        c_.lights.list->SetCurSel(0);
        c_.key_effects->SetCurSel(0);
        ShowColourfulSwitch(false);
        c_.colourful->SetCheck(true);
        ClearSelectionBoxes(c_.select);
        if (found) c_.speed->SetProgress(SpeedSliderPosition(speed));
        ShowLight(shown);
        // Editing and colour choice open only when the first light was read. Otherwise the list
        // fills, but the cleared light is shown with editing off.
        if (found) {
            SetEditingEnabled(true);
            SetColourPickersEnabled(true);
        }
    });
}

bool CustomLightTab::ShowStoredLight(int light_id) {
    auto stored = ReadCustomLight(ctx_, light_id);
    ctx_.job_status(kJobLightsLoad, stored.status());
    // The quick-select boxes are cleared whatever the result of the read.
    ClearSelectionBoxes(c_.select);
    if (!stored) {
        // Unknown keys are not shown as dark ones, and nothing can be stored over them or
        // streamed from them.
        ShowLight(LoadLight(nullptr));
        return false;
    }
    c_.speed->SetProgress(SpeedSliderPosition(stored->speed));
    ShowLight(LoadLight(&*stored));
    return true;
}

void CustomLightTab::StoreChanged() {
    // Worker thread: the list as stored now; the light being edited stays as it is.
    auto lights = ReadCustomLights(ctx_);
    ctx_.job_status(kJobLightsLoad, lights.status());
    if (!lights) return;
    OnWindowThread([this, lights = std::move(*lights)] {
        const int selected = lights_.SelectedId();
        lights_.Fill(lights);
        // The current light stays selected if its id still exists. SetCurData returns false when
        // another program has removed it.
        if (selected > 0 && c_.lights.list->SetCurData(selected)) return;
        if (lights.empty()) {  // the other program deleted them all
            SetEditingEnabled(false);
            ShowLight(LoadLight(nullptr));
            return;
        }
        c_.lights.list->SetCurSel(0);
        // The first row is selected and shown in full, as a user's click would do.
        SelectLight();
    });
}

void CustomLightTab::SelectLight() {
    const int id = lights_.SelectedId();
    // An id of 0 or less means no row is selected.
    if (id <= 0) return;
    const bool shown = ShowStoredLight(id);
    // The store is read again only to get the failure status for the message.
    if (!shown) ctx_.show_error(ReadCustomLight(ctx_, id).status());
    SetEditingEnabled(shown);
    c_.key_effects->SetCurSel(0);
    c_.colourful->SetCheck(true);
    ShowColourfulSwitch(false);
    // The pickers follow the read's result. A different effect's colour rule is applied only when
    // ChooseKeyEffect runs.
    SetColourPickersEnabled(shown);
}

void CustomLightTab::NewLight() {
    const std::u16string name = ctx_.text(kTextDefaultName);
    auto added = AddCustomLight(ctx_, name);
    if (!added) {
        ctx_.show_error(added.status());
        return;
    }
    // The new row is named with the default name it was stored under.
    lights_.Add(name, *added);
    SelectLight();
}

void CustomLightTab::DeleteLight() {
    const int id = lights_.SelectedId();
    if (id <= 0) return;
    const Status deleted = RemoveCustomLight(ctx_, id);
    if (!deleted) {
        // The store is asked first; the row is removed only after the store has deleted the light.
        ctx_.show_error(deleted);  // the row stays
        return;
    }
    // A true result leaves another row selected, which is then shown. Otherwise editing is turned
    // off and a cleared light is shown.
    if (lights_.RemoveSelected()) {
        SelectLight();
        return;
    }
    c_.key_effects->SetCurSel(0);
    SetEditingEnabled(false);
    ShowLight(LoadLight(nullptr));
}

void CustomLightTab::ChooseKeyEffect() {
    const int row = c_.key_effects->GetCurSel();
    if (row < 0) return;
    const int effect = static_cast<int>(c_.key_effects->GetItemData(row));
    // Each change of effect turns colourful back on, and the pickers follow from that setting.
    c_.colourful->SetCheck(true);
    // Static takes a colour; breathing takes a colour or breathes through the colours; the
    // other effects play their own colours.
    ShowColourfulSwitch(effect == static_cast<int>(KeyEffect::kBreathing));
    SetColourPickersEnabled(KeyEffectTakesColour(effect, c_.colourful->GetCheck()));
}

void CustomLightTab::SetColourful(bool on) {
    const int row = c_.key_effects->GetCurSel();
    // With no effect row selected the pickers are turned off.
    SetColourPickersEnabled(
        row >= 0 && KeyEffectTakesColour(static_cast<int>(c_.key_effects->GetItemData(row)), on));
}

void CustomLightTab::StoreEntries(const std::vector<CustomRgbRecord>& entries, int light_id) {
    // An edit that changed nothing stores nothing and shows no message.
    if (entries.empty()) return;
    const Status stored = StoreCustomLightKeys(ctx_, entries);
    if (stored) {
        // Success names the saved light in the feedback.
        TellSaved(ctx_, lights_.SelectedName());
        return;
    }
    ctx_.show_error(stored);
    // The picture shows what is stored, keeping the selection.
    auto light = ReadCustomLight(ctx_, light_id);
    // If the re-read fails too, the picture keeps the edit that was not stored.
    if (!light) return;
    EditLight([&light](CustomLightState& state) {
        const std::vector<int32_t> selected = SelectedCodes(state);
        // Loading replaces the selection, so the picture's selection is put back afterwards.
        state.Load(light->entries, light->speed);
        Select(state, selected);
    });
}

void CustomLightTab::Apply() {
    const int row = c_.key_effects->GetCurSel();
    if (row < 0) return;
    const int effect = static_cast<int>(c_.key_effects->GetItemData(row));
    const int light = lights_.SelectedId();
    const bool colourful = c_.colourful->GetCheck();
    const uint32_t colour = colours_.FromBoxes();
    std::vector<CustomRgbRecord> entries;
    EditLight([&](CustomLightState& state) {
        // The keys are changed and the records to store are built together under the lock, so both
        // come from the same state.
        entries = ApplyToSelectedKeys(state, light, effect, colourful, colour);
    });
    StoreEntries(entries, light);
}

void CustomLightTab::Clear() {
    const int light = lights_.SelectedId();
    std::vector<CustomRgbRecord> entries;
    EditLight([&](CustomLightState& state) { entries = ClearSelectedKeys(state, light); });
    StoreEntries(entries, light);
}

void CustomLightTab::SetSpeed() {
    const int speed = SpeedFromSlider(c_.speed->GetProgress());
    // The shown speed changes even with no light selected. It is stored only for ids of 1 or more.
    EditLight([speed](CustomLightState& state) { state.SetSpeed(speed); });
    const int light = lights_.SelectedId();
    if (light < 1) return;
    const Status stored = SetCustomLightSpeed(ctx_, light, speed);
    if (!stored) ctx_.show_error(stored);
}

void CustomLightTab::Idle() {
    // Worker thread: one step of the animation, then its frame. Without a light that was read
    // from the store nothing is sent: the keyboard keeps showing its own effect.
    if (!light_shown_.load()) return;
    std::vector<FrameKey> keys;
    CustomLightState shown;
    {
        std::lock_guard lock(light_mutex_);
        light_.Step();
        const auto frame = light_.frame_keys();
        keys.assign(frame.begin(), frame.end());
        // The frame and the copy for the picture are taken under the lock; sending happens after
        // it is released.
        shown = light_;
    }
    OnWindowThread([this, shown = std::move(shown)] { ShowAnimation(shown); });
    // frame_ carries the sequence state from one frame to the next.
    const SequenceResult sent = SendCustomLightKeys(ctx_, keys, frame_);
    // A frame cut short now and then is taken up by the next one; a keyboard that keeps
    // refusing them is named in the status line.
    if (!sent.ok()) {
        // The status is reported from the tenth failure in a row onward, and on every failure
        // after that, because the count keeps rising until a success resets it.
        if (++stream_failures_ >= 10) ctx_.job_status(kJobStream, sent.status());
        return;
    }
    stream_failures_ = 0;
    // A success clears the count and reports the stream as working again.
    ctx_.job_status(kJobStream, Status::Ok());
}

}  // namespace brevant::ui
