/*
 * Provides the lighting tabs' shared widgets and helpers. ColourChooser keeps a colour wheel,
 * three 0-255 channel boxes and 16 preset buttons showing one colour, and reports each user choice
 * through its Chosen callback. LightList shows the stored custom lights by id, with new, delete,
 * rename, import and export buttons and a right-click menu, and hands store work to its handlers_.
 * The free functions link the key selection check boxes to a custom light picture. Each Create
 * must run before Place, RefreshTexts, SetEnabled or SetVisible, which dereference the controls it
 * makes.
 */
#include "ui/keyboard/light_controls.h"
#include "ui/keyboard/user_feedback.h"

#include <QCursor>

#include "app/lighting_use_cases.h"
#include "lighting/colour.h"
#include "lighting/custom_light.h"
#include "lighting/light_editing.h"
#include "platform/utf.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/exchange_actions.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/circle_palette.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/custom_light_mode.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

using namespace kb;

// One entry per preset button, in button order; ColourChooser::Create reads exactly 16 colours.
const std::array<uint32_t, 16> kPresetColours = {
    0x0000FF, 0xFC00FF, 0xFF007E, 0xFF0000, 0xFD8900, 0xFFFC00, 0x339933, 0x00FF00,
    0x00FFB4, 0x00F6FF, 0x00A8FF, 0x1354EA, 0xFFFFFF, 0x000000, 0x0098FF, 0xC3B700,
};

namespace {

constexpr char kColourGroup[] = "IDC_LIGHT_STC_DEFAULTCOLOR";

}  // namespace

// ---- ColourChooser ----

void ColourChooser::Create(lumo::MTabLayout* page, const std::array<uint32_t, 16>& colours,
                           Chosen chosen) {
    // Kept before Connect so the handlers can reach it; a null callback is allowed, because choose
    // checks it.
    chosen_ = std::move(chosen);
    lumo::MWindow& w = *ctx_.window;
    c_.wheel = MakeOnPage<lumo::CirclePalette>(w, page);
    const char16_t* labels[] = {u"R:", u"G:", u"B:"};
    for (int i = 0; i < 3; ++i) {
        c_.labels[i] = MakeOnPage<lumo::MText>(w, page);
        c_.labels[i]->SetTitle(labels[i]);
        c_.boxes[i] = MakeOnPage<lumo::MEdit>(w, page);
        c_.boxes[i]->SetNumeric(true);
        c_.boxes[i]->SetMaxLength(3);
    }
    c_.caption = MakeOnPage<lumo::MText>(w, page);
    c_.caption->SetTextColor(0xFF9AA0AB);
    for (int i = 0; i < 16; ++i) {
        c_.buttons[i] = MakeOnPage<lumo::CColorButton>(w, page);
        c_.buttons[i]->SetColor(colours[i]);
        c_.buttons[i]->SetGroupName(kColourGroup);
    }
    // Show runs before Connect, so filling the boxes and wheel here reaches no handler and reports
    // no choice.
    Show(0x0000FF);
    Connect();
}

void ColourChooser::Connect() {
    // A button of -1 means the colour came from the wheel or the boxes; 0..15 names the preset
    // that was clicked.
    const auto choose = [this](uint32_t colour, int button) {
        if (chosen_) chosen_(Choice{colour, button});
    };
    c_.wheel->On(lumo::kNotifyColourChosen, [this, choose](intptr_t) {
        const uint32_t colour = c_.wheel->GetColor();
        Show(colour);
        choose(colour, -1);
    });
    for (lumo::MEdit* box : c_.boxes) {
        // The colour is rebuilt from all three boxes and pushed only to the wheel, not through
        // Show, so the box being typed in is not overwritten; its text is rewritten only when
        // ReadChannelText asks for it.
        box->On(lumo::kNotifyTextChanged, [this, box, choose](intptr_t) {
            const ChannelText read = ReadChannelText(box->GetEditText());
            if (read.rewrite) box->SetEditText(Utf8ToUtf16(std::to_string(read.value)));
            const uint32_t colour = FromBoxes();
            c_.wheel->SetColor(colour);
            choose(colour, -1);
        });
    }
    for (int i = 0; i < 16; ++i) {
        c_.buttons[i]->OnClick([this, i, choose] {
            const uint32_t colour = c_.buttons[i]->GetColor();
            Show(colour);
            choose(colour, i);
        });
    }
}

// Returns the y just below the chooser so the caller can stack controls under it.
int ColourChooser::Place(int x, int y, int width) {
    const int wheel = 150;
    c_.wheel->SetRect({x, y, x + wheel, y + wheel});
    for (int i = 0; i < 3; ++i) {
        const int row = y + 20 + i * 40;
        c_.labels[i]->SetRect({x + wheel + 16, row, x + wheel + 40, row + 30});
        c_.boxes[i]->SetRect({x + wheel + 42, row, x + wheel + 102, row + 30});
    }
    int top = y + wheel + 12;
    c_.caption->SetRect({x, top, x + width, top + 22});
    top += 26;
    // The gap spreads 8 buttons across the width, but is never below 4. With width 316: (316 -
    // 224) / 7 = 13, so the buttons start 41 pixels apart.
    const int size = 28, gap = std::max(4, (width - 8 * size) / 7);
    for (int i = 0; i < 16; ++i) {
        // The 16 buttons form two rows of 8, with the rows 36 pixels apart.
        const int cx = x + (i % 8) * (size + gap), cy = top + (i / 8) * (size + 8);
        c_.buttons[i]->SetRect({cx, cy, cx + size, cy + size});
    }
    // This is the bottom of the second row: with y 0, top is 188 and the result is 188 + 56 + 8 =
    // 252.
    return top + 2 * size + 8;
}

void ColourChooser::RefreshTexts() {
    c_.wheel->SetAccessibleName(ctx_.text(kTextColourWheel));
    c_.boxes[0]->SetAccessibleName(ctx_.text(kTextRed));
    c_.boxes[1]->SetAccessibleName(ctx_.text(kTextGreen));
    c_.boxes[2]->SetAccessibleName(ctx_.text(kTextBlue));
    c_.caption->SetTitle(ctx_.text(kTextPresetColours));
}

void ColourChooser::SetEnabled(bool enabled) {
    c_.wheel->SetEnabled(enabled);
    for (int i = 0; i < 3; ++i) {
        c_.labels[i]->SetEnabled(enabled);
        c_.boxes[i]->SetEnabled(enabled);
    }
    for (auto* button : c_.buttons) button->SetEnabled(enabled);
}

void ColourChooser::SetVisible(bool visible) {
    c_.wheel->SetVisible(visible);
    for (int i = 0; i < 3; ++i) {
        c_.labels[i]->SetVisible(visible);
        c_.boxes[i]->SetVisible(visible);
    }
    c_.caption->SetVisible(visible);
    for (auto* button : c_.buttons) button->SetVisible(visible);
}

// Shows the colour without calling chosen_, so a program-set colour is not reported as a user
// choice.
void ColourChooser::Show(uint32_t colour) {
    const uint8_t channels[] = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
    for (int i = 0; i < 3; ++i) c_.boxes[i]->SetEditText(Utf8ToUtf16(std::to_string(channels[i])));
    c_.wheel->SetColor(colour);
}

// Each channel is whatever ReadChannelText makes of the box's text, so the result follows the same
// rules as the typing handler.
uint32_t ColourChooser::FromBoxes() const {
    uint32_t channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        channels[i] = static_cast<uint32_t>(ReadChannelText(c_.boxes[i]->GetEditText()).value);
    }
    return MakeColour(channels[0], channels[1], channels[2]);
}

// ---- LightList ----

void LightList::Create(lumo::MTabLayout* page) {
    lumo::MWindow& w = *ctx_.window;
    lumo::CImageButton** buttons[] = {&c_.new_button, &c_.delete_button, &c_.rename_button,
                                      &c_.import_button, &c_.export_button};
    const char* images[] = {"imgbtn_add.png", "imgbtn_del.png", "imgbtn_edit.png",
                            "imgbtn_import.png", "imgbtn_export.png"};
    for (int i = 0; i < 5; ++i) {
        *buttons[i] = MakeOnPage<lumo::CImageButton>(w, page);
        (*buttons[i])->SetImage(images[i], 4);
    }
    c_.list = MakeOnPage<lumo::HFDListBox>(w, page);
    c_.list->SetSelectedIcon("img_edit.png");
    c_.empty_hint = MakeOnPage<lumo::MText>(w, page);
    c_.empty_hint->SetTextColor(0xFF9AA0AB);
    c_.empty_hint->SetWrap(true);
    c_.empty_hint->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    // The exchange buttons wait while an export or import runs.
    if (ctx_.exchange != nullptr) {
        ctx_.exchange->AddBusyListener([in = c_.import_button, out = c_.export_button](bool busy) {
            in->SetEnabled(!busy);
            out->SetEnabled(!busy);
        });
    }
    Connect();
}

void LightList::Connect() {
    // One handler serves the list's notifications: selection, right click for the menu, and
    // leaving the rename box.
    c_.list->OnNotify([this](int code, intptr_t) {
        if (code == lumo::kNotifySelect && handlers_.selected) handlers_.selected();
        if (code == lumo::kNotifyRightClick) ShowMenu();
        if (code == lumo::kNotifyBoxLeft) RenameEnded();
    });
    c_.new_button->OnClick([this] { handlers_.create(); });
    c_.delete_button->OnClick([this] { AskAndRemove(); });
    c_.rename_button->OnClick([this] {
        // This only opens the in-place editor; storing the name waits for RenameEnded when the box
        // is left.
        if (c_.list->GetCurSel() >= 0) c_.list->ShowEdit();
    });
    c_.import_button->OnClick([this] { Import(); });
    c_.export_button->OnClick([this] { Export(); });
}

// Each row's item data is the light's id, which SelectedId, TranslateNames and RenameEnded later
// read back.
void LightList::Fill(const std::vector<CustomLightInfo>& lights) {
    c_.list->ResetContent();
    const std::u16string defaultName = ctx_.text(kTextDefaultName);
    for (const auto& light : lights) {
        c_.list->AddString(ListedLightName(light.name, ctx_.language.load(), defaultName, kind_),
                           light.id);
    }
    ShowEmptyHint();
}

void LightList::Add(const std::u16string& name, int id) {
    // AddString returns the new row, which becomes the selection.
    c_.list->SetCurSel(c_.list->AddString(name, id));
    ShowEmptyHint();
}

// Returns false when the list is empty afterwards; otherwise the row above is selected, or row 0.
// Deleting row 2 of 3 selects row 1, and deleting row 0 selects the new row 0.
bool LightList::RemoveSelected() {
    const int row = c_.list->GetCurSel();
    c_.list->DeleteItem(row);
    ShowEmptyHint();
    if (c_.list->GetItemCount() == 0) return false;
    c_.list->SetCurSel(std::max(0, row - 1));
    return true;
}

void LightList::TranslateNames() {
    auto stored = handlers_.read();
    // When the stored lights cannot be read, the shown names stay as they are.
    if (!stored) return;
    for (int row = 0; row < c_.list->GetItemCount(); ++row) {
        for (const auto& light : *stored) {
            // Rows and stored lights are matched by id, so row order need not match store order.
            if (light.id != c_.list->GetItemData(row)) continue;
            c_.list->ModifyItemString(row,
                                      TranslatedDefaultName(light.name, ctx_.language.load(),
                                                            ctx_.text(kTextDefaultName), kind_));
        }
    }
}

void LightList::ShowEmptyHint() {
    c_.empty_hint->SetVisible(c_.list->GetItemCount() == 0);
}

void LightList::Place(int x, int y, int width, int bottom) {
    lumo::CImageButton* buttons[] = {c_.new_button, c_.delete_button, c_.rename_button,
                                     c_.import_button, c_.export_button};
    for (int i = 0; i < 5; ++i) {
        const int bx = x + i * 46;
        buttons[i]->SetRect({bx, y, bx + 38, y + 34});
    }
    c_.list->SetRect({x, y + 44, x + width, bottom});
    c_.empty_hint->SetRect({x + 16, y + 64, x + width - 16, y + 144});
}

void LightList::RefreshTexts() {
    c_.new_button->SetTooltip(ctx_.text(numbers_.first_tooltip));
    c_.delete_button->SetTooltip(ctx_.text(numbers_.first_tooltip + 1));
    c_.rename_button->SetTooltip(ctx_.text(kTextRename));
    c_.empty_hint->SetTitle(ctx_.text(kTextEmptyList));
    c_.import_button->SetTooltip(ctx_.text(numbers_.first_tooltip + 3));
    c_.export_button->SetTooltip(ctx_.text(numbers_.first_tooltip + 4));
}

void LightList::SetEditable(bool editable) {
    c_.delete_button->SetEnabled(editable);
    c_.rename_button->SetEnabled(editable);
}

int LightList::SelectedId() const {
    const int row = c_.list->GetCurSel();
    // 0 stands for no selection.
    return row < 0 ? 0 : static_cast<int>(c_.list->GetItemData(row));
}

std::u16string LightList::SelectedName() const {
    const int row = c_.list->GetCurSel();
    return row < 0 ? std::u16string() : c_.list->GetItemText(row);
}

void LightList::AskAndRemove() {
    const int row = c_.list->GetCurSel();
    // Nothing is removed without a selected row and a YES to the deletion question.
    if (row < 0 || !ConfirmDeletion(ctx_, c_.list->GetItemText(row))) return;
    handlers_.remove();
}

void LightList::ShowMenu() {
    // Command numbers are offsets from first_command: +0 new, +1 delete, +2 import, +3 export.
    // With 100, delete is 101.
    const int first = numbers_.first_command;
    lumo::MenuWnd menu;
    // The chosen command is taken from the menu itself: no message.
    menu.Create(ctx_.window, lumo::MenuPoint(c_.list), 0, "img_menubkg.png");
    menu.AddMenu(ctx_.text(kTextNew), first);
    const bool exchange = ExchangeAvailable(ctx_);
    // ExchangeAvailable gives the enabled state of import and export; export and delete are
    // offered only with a row selected.
    menu.AddMenu(ctx_.text(kTextImport), first + 2, exchange);
    if (c_.list->GetCurSel() >= 0) menu.AddMenu(ctx_.text(kTextExport), first + 3, exchange);
    if (c_.list->GetCurSel() >= 0) menu.AddMenu(ctx_.text(kTextDelete), first + 1);
    // Any other result, such as a closed menu, runs nothing.
    const int chosen = menu.ShowModal();
    if (chosen == first) handlers_.create();
    if (chosen == first + 1) AskAndRemove();
    if (chosen == first + 2) Import();
    if (chosen == first + 3) Export();
}

ExchangeKind LightList::ExchangeKindOfList() const {
    // Only kCustomLightModes exchanges light modes; every other kind exchanges custom lights.
    return kind_ == NamedList::kCustomLightModes ? ExchangeKind::kLightMode
                                                 : ExchangeKind::kCustomLight;
}

void LightList::Import() {
    // The new light is listed at the end, not selected; nothing is sent.
    ImportChosen(ctx_, ExchangeKindOfList(), [this](const ImportedItem& imported) {
        c_.list->AddString(TranslatedDefaultName(imported.name, ctx_.language.load(),
                                                 ctx_.text(kTextDefaultName), kind_),
                           imported.id);
        ShowEmptyHint();
    });
}

void LightList::Export() {
    ExportSelected(ctx_, ExchangeKindOfList(), *c_.list);
}

void LightList::RenameEnded() {
    const int row = c_.list->GetCurSel();
    if (row < 0) return;
    const int id = static_cast<int>(c_.list->GetItemData(row));
    const std::u16string name = c_.list->GetItemText(row);
    if (!name.empty()) {
        const Status renamed = handlers_.rename(id, name);
        // A stored rename leaves the edited text in the row; a failed one is shown and then falls
        // through to restore a name.
        if (renamed) return;
        ctx_.show_error(renamed);
    }
    // An empty name is not stored: the list shows the stored name again, or the one it had.
    std::u16string shown = c_.list->GetEditOriginal();
    if (auto stored = handlers_.read()) {
        for (const auto& light : *stored) {
            if (light.id == id) shown = light.name;
        }
    }
    c_.list->ModifyItemString(row, shown);
}

// ---- the key selection boxes ----

void ApplySelectionBox(const SelectionBoxes& boxes, int which, lumo::CustomLightMode& picture) {
    // Box 0 acts for all keys: changing it sets boxes 1 and 2 to match. Box 1 covers the number
    // row and box 2 the WASD keys.
    const bool on = boxes[which]->GetCheck();
    if (which == 0) {
        boxes[1]->SetCheck(on);
        boxes[2]->SetCheck(on);
    }
    picture.Edit([which, on](CustomLightState& state) {
        if (which == 0) state.SelectAll(on);
        if (which == 1) SetKeysSelected(state, NumberRowCodes(), on);
        if (which == 2) SetKeysSelected(state, WasdCodes(), on);
    });
}

void ClearSelectionBoxes(const SelectionBoxes& boxes) {
    for (auto* box : boxes) box->SetCheck(false);
}

void ClearLight(CustomLightState& state) {
    state.SelectAll(false);
    // Loading an empty light at the maximum speed, after clearing the selection, leaves the
    // picture with no keys lit.
    state.Load({}, kMaxCustomLightSpeed);
}

void ShowNoLight(lumo::CustomLightMode& picture) {
    picture.Edit([](CustomLightState& state) { ClearLight(state); });
}

}  // namespace brevant::ui
