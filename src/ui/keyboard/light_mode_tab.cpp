/*
 * The custom light mode tab builds its controls, lays them out, and keeps the list of named modes,
 * the keyboard picture, the brightness slider and the colour chooser in step with the store.
 * LoadProfile and StoreChanged read the store on a worker thread and pass the control changes to
 * the window thread through OnWindowThread. Choosing a row reads that mode, shows it and makes it
 * current. The user paints on the picture through Edit, and Save or Clear stores the painting
 * through StorePainting. The editing controls start disabled and are enabled only after a mode has
 * been read and shown.
 */
#include "ui/keyboard/light_mode_tab.h"

#include <algorithm>

#include "app/lighting_use_cases.h"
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

// The place of the black colour button.
constexpr int kBlackButton = 13;

}  // namespace

// The list's handlers follow the order of LightList::Handlers: create, remove, selected, rename,
// read. Rename and read go straight to the store.
LightModeTab::LightModeTab(KeyboardContext& context)
    : TabPage(context),
      colours_(context, c_.colours),
      modes_(
          context, c_.modes, {kCmdNewMode, kTextNewLight}, NamedList::kCustomLightModes,
          {[this] { NewMode(); }, [this] { DeleteMode(); }, [this] { ChooseMode(); },
           [this](int id, const std::u16string& name) { return RenameLightMode(ctx_, id, name); },
           [this] { return ReadLightModes(ctx_); }}) {}

void LightModeTab::InitUI(lumo::MTabLayout* page) {
    c_.title = Make<lumo::MText>(page);
    c_.title->SetFontSize(18);
    c_.modes_caption = Make<lumo::MText>(page);
    c_.modes_caption->SetTextColor(0xFF9AA0AB);
    modes_.Create(page);
    c_.hint = Make<lumo::MText>(page);
    c_.hint->SetTextColor(0xFF9AA0AB);
    c_.hint->SetWrap(true);
    c_.picture = Make<lumo::CustomLightMode>(page);
    c_.picture->SetKeyboardType(2);
    colours_.Create(page, kPresetColours, [this](const ColourChooser::Choice& choice) {
        // Each choice only edits the picture. The store is written by Save, here only for the
        // black button.
        c_.picture->Edit([&](CustomLightState& state) {
            state.SetSelectedEffect(static_cast<int>(KeyEffect::kStatic));
            state.SetSelectedColour(choice.colour, true);
        });
        // The black button paints and saves at once.
        if (choice.button == kBlackButton && choice.colour == 0) Save();
    });
    c_.brightness_caption = Make<lumo::MText>(page);
    c_.brightness = Make<lumo::MSlider>(page);
    c_.brightness->SetShowValue(true);
    // Brightness runs from 0 to 15 and starts at full.
    c_.brightness->SetRange(0, 15);
    c_.brightness->SetProgress(15);
    for (auto& box : c_.select) box = Make<lumo::CCheckButton>(page);
    // Save above Clear, in the Tab order too.
    c_.save = Make<lumo::MButton>(page);
    c_.save->SetPrimary(true);
    c_.clear = Make<lumo::MButton>(page);
    c_.base_layer = Make<lumo::MButton>(page);
    c_.fn_layer = Make<lumo::MButton>(page);
    // Off until a mode has been read and shown, so nothing can be painted or saved before there is
    // a mode to store it in.
    SetEditingEnabled(false);
    // What assistive technology names the controls by: the captions beside them.
    c_.modes.list->SetLabel(c_.modes_caption);
    c_.brightness->SetLabel(c_.brightness_caption);
    Connect();
}

void LightModeTab::Connect() {
    // Dragging shows the brightness; letting go stores it.
    c_.brightness->OnSelect([this] { c_.picture->SetBrightNess(c_.brightness->GetProgress()); });
    c_.brightness->OnClick([this] { SetBrightness(); });
    for (int i = 0; i < 3; ++i) {
        // i is captured by value, so each box passes its own place (0 to 2) to ApplySelectionBox.
        c_.select[i]->OnClick([this, i] { ApplySelectionBox(c_.select, i, *c_.picture); });
    }
    c_.clear->OnClick([this] { Clear(); });
    c_.save->OnClick([this] { Save(); });
    c_.base_layer->OnClick([this] { ctx_.select_layer(0); });
    c_.fn_layer->OnClick([this] { ctx_.select_layer(1); });
}

void LightModeTab::LayoutLoaded() {
    c_.picture->LoadLayout(*ctx_.Layout());
    // Set again after LoadLayout, keeping the keyboard type InitUI gave the picture.
    c_.picture->SetKeyboardType(2);
}

void LightModeTab::Layout(const lumo::Rect& a) {
    const int l = a.left + 8, r = a.right - 8;
    c_.title->SetRect({l, a.top + 8, l + 400, a.top + 40});
    c_.base_layer->SetRect({r - 308, a.top + 8, r - 158, a.top + 40});
    c_.fn_layer->SetRect({r - 150, a.top + 8, r, a.top + 40});
    c_.modes_caption->SetRect({l, a.top + 50, l + 230, a.top + 74});
    modes_.Place(l, a.top + 78, 230, a.bottom - 90);
    c_.hint->SetRect({l, a.bottom - 82, l + 230, a.bottom - 8});
    const int x0 = l + 246;
    // Keeps the picture at 1245:375. For example, 830 pixels of width gives 830 * 375 / 1245 = 250
    // pixels of height.
    const int pictureHeight = (r - x0) * 375 / 1245;
    c_.picture->SetRect({x0, a.top + 50, r, a.top + 50 + pictureHeight});
    const int y = a.top + 50 + pictureHeight + 16;
    // Below the picture are three columns: the chooser (300 wide), brightness and selection boxes
    // at x0 + 330 (230 wide), and Save and Clear 30 further right.
    colours_.Place(x0, y, 300);
    const int xb = x0 + 330, wb = 230;
    c_.brightness_caption->SetRect({xb, y, xb + wb, y + 24});
    c_.brightness->SetRect({xb, y + 26, xb + wb, y + 52});
    c_.select[0]->SetRect({xb, y + 70, xb + wb, y + 100});
    c_.select[1]->SetRect({xb, y + 104, xb + wb, y + 134});
    c_.select[2]->SetRect({xb, y + 138, xb + wb, y + 168});
    const int xc = xb + wb + 30;
    // std::min keeps Save and Clear from reaching past the right margin on a narrow window.
    c_.save->SetRect({xc, y + 70, std::min(r, xc + 160), y + 104});
    c_.clear->SetRect({xc, y + 114, std::min(r, xc + 160), y + 148});
}

void LightModeTab::RefreshTexts() {
    c_.picture->SetAccessibleName(ctx_.text(kTextKeyboardPicture));
    c_.title->SetTitle(ctx_.text(kTextLightModeTab));
    c_.modes_caption->SetTitle(ctx_.text(kTextLightModeTab));
    c_.hint->SetTitle(ctx_.text(kTextLightModeHint));
    modes_.RefreshTexts();
    colours_.RefreshTexts();
    c_.brightness_caption->SetTitle(ctx_.text(kTextBrightness));
    c_.select[0]->SetTitle(ctx_.text(kTextSelectAllKeys));
    c_.select[1]->SetTitle(ctx_.text(kTextSelectNumberRow));
    c_.select[2]->SetTitle(u"WASD");
    c_.clear->SetTitle(ctx_.text(kTextClear));
    c_.save->SetTitle(ctx_.text(kTextApply));
    c_.base_layer->SetTitle(ctx_.text(kTextBaseLayer));
    c_.fn_layer->SetTitle(ctx_.text(kTextFnLayer));
    // Runs after the texts are refreshed, so default names are shown in the new language.
    modes_.TranslateNames();
}

void LightModeTab::ShowLayer(int layer) {
    ShowLayerButtons(c_.base_layer, c_.fn_layer, layer);
}

void LightModeTab::SetEditingEnabled(bool enabled) {
    for (lumo::MControl* c :
         std::initializer_list<lumo::MControl*>{c_.picture, c_.brightness, c_.select[0],
                                                c_.select[1], c_.select[2], c_.clear, c_.save}) {
        c->SetEnabled(enabled);
    }
    colours_.SetEnabled(enabled);
    modes_.SetEditable(enabled);
}

void LightModeTab::LoadProfile() {
    // Worker thread: the store is read here; the controls change on the window thread.
    auto current = ReadCurrentLightMode(ctx_);
    auto modes = ReadLightModes(ctx_);
    // One status is reported for the job: the current mode's if that read failed, else the list's.
    ctx_.job_status(kJobModesLoad, !current ? current.status() : modes.status());
    if (!current || !modes) {
        OnWindowThread([this] { SetEditingEnabled(false); });
        return;
    }
    const int mode = *current;
    // The current mode may not be in the list. In that case it is selected in no row and nothing
    // is read for it.
    const bool listed = std::any_of(modes->begin(), modes->end(),
                                    [mode](const CustomLightInfo& m) { return m.id == mode; });
    std::optional<StoredLightMode> stored;
    if (listed) {
        // A read that fails leaves stored empty; ReadMode has already reported its status.
        if (auto read = ReadMode(mode)) stored = std::move(*read);
    }
    OnWindowThread([this, modes = std::move(*modes), mode, listed, stored = std::move(stored)] {
        // Editing is off first. It turns on only if the current mode is listed and could be read.
        // An unlisted mode leaves the picture as it was.
        SetEditingEnabled(false);
        modes_.Fill(modes);
        c_.modes.list->SetCurData(mode);
        if (!listed) return;
        ShowStoredMode(stored);
        if (stored) SetEditingEnabled(true);
    });
}

Result<StoredLightMode> LightModeTab::ReadMode(int mode_id) {
    auto stored = ReadLightMode(ctx_, mode_id);
    ctx_.job_status(kJobModesLoad, stored.status());
    return stored;
}

void LightModeTab::ShowStoredMode(const std::optional<StoredLightMode>& stored) {
    ClearSelectionBoxes(c_.select);
    if (!stored) {
        ShowNoLight(*c_.picture);
        return;
    }
    c_.brightness->SetProgress(stored->brightness);
    c_.picture->SetBrightNess(stored->brightness);
    c_.picture->Edit([&stored](CustomLightState& state) {
        // Clears any key selection before the stored entries replace the picture's keys.
        state.SelectAll(false);
        state.Load(stored->entries, kMaxCustomLightSpeed);
    });
}

bool LightModeTab::ShowMode(int mode_id) {
    auto stored = ReadMode(mode_id);
    // A failed read shows no light instead of the mode.
    ShowStoredMode(stored ? std::optional<StoredLightMode>(*stored) : std::nullopt);
    return stored.ok();
}

void LightModeTab::ChooseMode() {
    const int id = modes_.SelectedId();
    // SelectedId gives 0 when no row is selected.
    if (id <= 0) return;
    const bool shown = ShowMode(id);
    SetEditingEnabled(shown);
    if (!shown) {
        // ShowMode returns only a bool, so the mode is read once more to get the status to show.
        ctx_.show_error(ReadLightMode(ctx_, id).status());
        return;
    }
    // Chosen is current, and sent, whatever was current before.
    const Status made = ChooseLightMode(ctx_, id);
    if (!made) ctx_.show_error(made);
}

void LightModeTab::NewMode() {
    const std::u16string name = ctx_.text(kTextDefaultName);
    auto added = AddLightMode(ctx_, name);
    if (!added) {
        ctx_.show_error(added.status());
        return;
    }
    // Add selects the new row, so ChooseMode shows it and makes it current.
    modes_.Add(name, *added);
    ChooseMode();
}

void LightModeTab::StoreChanged() {
    // Worker thread: the list as stored now; the mode being painted stays as it is.
    auto modes = ReadLightModes(ctx_);
    ctx_.job_status(kJobModesLoad, modes.status());
    if (!modes) return;
    OnWindowThread([this, modes = std::move(*modes)] {
        // Remembered before Fill, because Fill leaves no row selected.
        const int selected = modes_.SelectedId();
        modes_.Fill(modes);
        // If the selected mode is still listed, it stays selected and its painting on the picture
        // is left untouched.
        if (selected > 0 && c_.modes.list->SetCurData(selected)) return;
        if (modes.empty()) {  // the other program deleted them all
            SetEditingEnabled(false);
            ShowNoLight(*c_.picture);
            return;
        }
        // Otherwise the first row is selected and shown. Editing follows whether that mode could
        // be read.
        c_.modes.list->SetCurSel(0);
        SetEditingEnabled(ShowMode(modes_.SelectedId()));
    });
}

void LightModeTab::DeleteMode() {
    const int id = modes_.SelectedId();
    if (id <= 0) return;
    const Status deleted = RemoveLightMode(ctx_, id);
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
    ShowNoLight(*c_.picture);
}

void LightModeTab::StorePainting(int mode_id, const std::vector<CustomRgbRecord>& entries) {
    // With no mode selected (id 0), the painting is dropped and nothing is stored.
    if (mode_id <= 0) return;
    const Status stored = SaveLightModePainting(ctx_, mode_id, entries);
    if (stored) {
        TellSaved(ctx_, modes_.SelectedName());
    } else {
        ctx_.show_error(stored);
        // After a failed store, the picture goes back to the mode as stored.
        ShowMode(mode_id);
    }
}

void LightModeTab::Save() {
    const int mode = modes_.SelectedId();
    std::vector<CustomRgbRecord> entries;
    // The records are built inside Edit, so they reflect the picture's state at the moment Save
    // was pressed.
    c_.picture->Edit([&](CustomLightState& state) { entries = PaintingToSave(state, mode); });
    StorePainting(mode, entries);
}

void LightModeTab::Clear() {
    const int mode = modes_.SelectedId();
    std::vector<CustomRgbRecord> entries;
    c_.picture->Edit([&](CustomLightState& state) { entries = ClearPainting(state, mode); });
    StorePainting(mode, entries);
}

void LightModeTab::SetBrightness() {
    const int brightness = c_.brightness->GetProgress();
    c_.picture->SetBrightNess(brightness);
    const int mode = modes_.SelectedId();
    // With no mode selected, the picture still shows the level, but nothing is stored.
    if (mode < 1) return;
    // Shown on the picture only; the keyboard shows its map at full brightness.
    const Status stored = SetLightModeBrightness(ctx_, mode, brightness);
    if (!stored) ctx_.show_error(stored);
}

}  // namespace brevant::ui
