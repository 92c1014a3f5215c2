#include "ui/keyboard/light_controls.h"

#include <QCursor>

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

const std::array<uint32_t, 16> kPresetColours = {
    0x0000FF, 0xFC00FF, 0xFF007E, 0xFF0000, 0xFD8900, 0xFFFC00, 0x339933, 0x00FF00,
    0x00FFB4, 0x00F6FF, 0x00A8FF, 0x1354EA, 0xFFFFFF, 0x000000, 0x0098FF, 0xC3B700,
};

namespace {

constexpr char kColourGroup[] = "IDC_LIGHT_STC_DEFAULTCOLOR";

}  // namespace

// ---- ColourChooser ----

void ColourChooser::Create(const MakeControl& make, const std::array<uint32_t, 16>& colours) {
    make("CirclePalette", ids_.wheel);
    const char16_t* labels[] = {u"R:", u"G:", u"B:"};
    for (int i = 0; i < 3; ++i) {
        make("MText", ids_.first_label + i)->SetTitle(labels[i]);
        auto* box = static_cast<lumo::MEdit*>(make("MEdit", ids_.first_box + i));
        box->SetNumeric(true);
        box->SetMaxLength(3);
    }
    make("MText", ids_.caption)->SetTextColor(0xFF9AA0AB);
    for (int i = 0; i < 16; ++i) {
        auto* button =
            static_cast<lumo::CColorButton*>(make("CColorButton", ids_.first_button + i));
        button->SetColor(colours[i]);
        button->SetGroupName(kColourGroup);
    }
    Show(0x0000FF);
}

int ColourChooser::Place(int x, int y, int width) {
    lumo::MWindow& w = *ctx_.window;
    const auto place = [&w](int id, const lumo::Rect& r) {
        if (auto* c = w.GetControl(id)) c->SetRect(r);
    };
    const int wheel = 150;
    place(ids_.wheel, {x, y, x + wheel, y + wheel});
    for (int i = 0; i < 3; ++i) {
        const int row = y + 20 + i * 40;
        place(ids_.first_label + i, {x + wheel + 16, row, x + wheel + 40, row + 30});
        place(ids_.first_box + i, {x + wheel + 42, row, x + wheel + 102, row + 30});
    }
    int top = y + wheel + 12;
    place(ids_.caption, {x, top, x + width, top + 22});
    top += 26;
    const int size = 28, gap = std::max(4, (width - 8 * size) / 7);
    for (int i = 0; i < 16; ++i) {
        const int cx = x + (i % 8) * (size + gap), cy = top + (i / 8) * (size + 8);
        place(ids_.first_button + i, {cx, cy, cx + size, cy + size});
    }
    return top + 2 * size + 8;
}

void ColourChooser::RefreshTexts() {
    if (auto* c = ctx_.window->GetControl(ids_.caption)) c->SetTitle(ctx_.text(261));
}

void ColourChooser::SetEnabled(bool enabled) {
    lumo::MWindow& w = *ctx_.window;
    const auto enable = [&w, enabled](int id) {
        if (auto* c = w.GetControl(id)) c->SetEnabled(enabled);
    };
    enable(ids_.wheel);
    for (int i = 0; i < 3; ++i) {
        enable(ids_.first_label + i);
        enable(ids_.first_box + i);
    }
    for (int i = 0; i < 16; ++i) enable(ids_.first_button + i);
}

void ColourChooser::Show(uint32_t colour) {
    lumo::MWindow& w = *ctx_.window;
    const uint8_t channels[] = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
    for (int i = 0; i < 3; ++i) {
        if (auto* box = w.GetControlAs<lumo::MEdit>(ids_.first_box + i)) {
            box->SetEditText(Utf8ToUtf16(std::to_string(channels[i])));
        }
    }
    if (auto* wheel = w.GetControlAs<lumo::CirclePalette>(ids_.wheel)) wheel->SetColor(colour);
}

uint32_t ColourChooser::FromBoxes() const {
    uint32_t channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (auto* box = ctx_.window->GetControlAs<lumo::MEdit>(ids_.first_box + i)) {
            channels[i] = static_cast<uint32_t>(ReadChannelText(box->GetEditText()).value);
        }
    }
    return MakeColour(channels[0], channels[1], channels[2]);
}

bool ColourChooser::Owns(int id) const {
    return id == ids_.wheel || (id >= ids_.first_box && id < ids_.first_box + 3) ||
           (id >= ids_.first_button && id < ids_.first_button + 16);
}

std::optional<ColourChooser::Choice> ColourChooser::OnMessage(int id, int code) {
    lumo::MWindow& w = *ctx_.window;
    if (id == ids_.wheel) {
        if (code != lumo::kNotifyColourChosen) return std::nullopt;
        auto* wheel = w.GetControlAs<lumo::CirclePalette>(id);
        const uint32_t colour = wheel->GetColor();
        Show(colour);
        return Choice{colour, false};
    }
    if (id >= ids_.first_box && id < ids_.first_box + 3) {
        if (code != lumo::kNotifyTextChanged) return std::nullopt;
        auto* box = w.GetControlAs<lumo::MEdit>(id);
        const ChannelText read = ReadChannelText(box->GetEditText());
        if (read.rewrite) box->SetEditText(Utf8ToUtf16(std::to_string(read.value)));
        const uint32_t colour = FromBoxes();
        if (auto* wheel = w.GetControlAs<lumo::CirclePalette>(ids_.wheel)) wheel->SetColor(colour);
        return Choice{colour, false};
    }
    if (id >= ids_.first_button && id < ids_.first_button + 16) {
        if (code != lumo::kNotifyClick) return std::nullopt;
        const uint32_t colour = w.GetControlAs<lumo::CColorButton>(id)->GetColor();
        Show(colour);
        return Choice{colour, true};
    }
    return std::nullopt;
}

// ---- LightList ----

void LightList::Create(const MakeControl& make) {
    const char* images[] = {"imgbtn_add.png", "imgbtn_del.png", "imgbtn_edit.png",
                            "imgbtn_import.png", "imgbtn_export.png"};
    for (int i = 0; i < 5; ++i) make("CImageButton", ids_.first_button + i)->SetImage(images[i], 4);
    list_ = static_cast<lumo::HFDListBox*>(make("HFDListBox", ids_.list));
    list_->SetSelectedIcon("img_edit.png");
    auto* hint = static_cast<lumo::MText*>(make("MText", ids_.empty_hint));
    hint->SetTextColor(0xFF9AA0AB);
    hint->SetWrap(true);
    hint->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    DisableDuringExchange(ctx_, {ids_.first_button + 3, ids_.first_button + 4});
}

void LightList::Fill(const std::vector<CustomLightInfo>& lights) {
    list_->ResetContent();
    const std::u16string defaultName = ctx_.text(kTextDefaultName);
    for (const auto& light : lights) {
        list_->AddString(CustomLightDisplayName(light.name, ctx_.language.load(), defaultName),
                         light.id);
    }
    ShowEmptyHint();
}

void LightList::Add(const std::u16string& name, int id) {
    list_->SetCurSel(list_->AddString(name, id));
    ShowEmptyHint();
}

bool LightList::RemoveSelected() {
    const int row = list_->GetCurSel();
    list_->DeleteItem(row);
    ShowEmptyHint();
    if (list_->GetItemCount() == 0) return false;
    list_->SetCurSel(std::max(0, row - 1));
    return true;
}

void LightList::TranslateNames() {
    auto stored = handlers_.read();
    if (!stored) return;
    for (int row = 0; row < list_->GetItemCount(); ++row) {
        for (const auto& light : *stored) {
            if (light.id != list_->GetItemData(row)) continue;
            list_->ModifyItemString(row, TranslatedDefaultName(light.name, ctx_.language.load(),
                                                               ctx_.text(kTextDefaultName), kind_));
        }
    }
}

void LightList::ShowEmptyHint() {
    if (auto* hint = ctx_.window->GetControl(ids_.empty_hint)) {
        hint->SetVisible(list_->GetItemCount() == 0);
    }
}

void LightList::Place(int x, int y, int width, int bottom) {
    for (int i = 0; i < 5; ++i) {
        const int bx = x + i * 46;
        if (auto* c = ctx_.window->GetControl(ids_.first_button + i))
            c->SetRect({bx, y, bx + 38, y + 34});
    }
    list_->SetRect({x, y + 44, x + width, bottom});
    if (auto* hint = ctx_.window->GetControl(ids_.empty_hint)) {
        hint->SetRect({x + 16, y + 64, x + width - 16, y + 144});
    }
}

void LightList::RefreshTexts() {
    const auto tip = [this](int offset, const std::u16string& text) {
        if (auto* c = ctx_.window->GetControl(ids_.first_button + offset)) c->SetTooltip(text);
    };
    tip(0, ctx_.text(ids_.first_tooltip));
    tip(1, ctx_.text(ids_.first_tooltip + 1));
    tip(2, ctx_.text(kTextRename));
    if (auto* hint = ctx_.window->GetControl(ids_.empty_hint))
        hint->SetTitle(ctx_.text(kTextEmptyList));
    tip(3, ctx_.text(ids_.first_tooltip + 3));
    tip(4, ctx_.text(ids_.first_tooltip + 4));
}

void LightList::SetEditable(bool editable) {
    for (int offset : {1, 2}) {
        if (auto* c = ctx_.window->GetControl(ids_.first_button + offset)) c->SetEnabled(editable);
    }
}

int LightList::SelectedId() const {
    const int row = list_->GetCurSel();
    return row < 0 ? 0 : static_cast<int>(list_->GetItemData(row));
}

bool LightList::OnMessage(int id, int code) {
    if (id == ids_.list) {
        if (code == lumo::kNotifySelect && handlers_.selected) handlers_.selected();
        if (code == lumo::kNotifyRightClick) ShowMenu();
        if (code == lumo::kNotifyBoxLeft) RenameEnded();
        return true;
    }
    if (id < ids_.first_button || id >= ids_.first_button + 5) return false;
    if (code != lumo::kNotifyClick) return true;
    switch (id - ids_.first_button) {
        case 0:
            handlers_.create();
            break;
        case 1:
            handlers_.remove();
            break;
        case 2:
            if (list_->GetCurSel() >= 0) list_->ShowEdit();
            break;
        case 3:
            Import();
            break;
        case 4:
            Export();
            break;
        default:
            break;
    }
    return true;
}

bool LightList::OnWindowMessage(uint32_t message, uintptr_t command) {
    if (message != ids_.menu_message) return false;
    const int c = static_cast<int>(command);
    if (c == ids_.first_command) handlers_.create();
    if (c == ids_.first_command + 1) handlers_.remove();
    if (c == ids_.first_command + 2) Import();
    if (c == ids_.first_command + 3) Export();
    // Commands of the other list that shares the message are not this list's.
    return c >= ids_.first_command && c < ids_.first_command + 4;
}

void LightList::ShowMenu() {
    lumo::MenuWnd menu;
    menu.Create(ctx_.window, QCursor::pos(), ids_.menu_message, "img_menubkg.png");
    menu.AddMenu(ctx_.text(57), ids_.first_command);
    if (list_->GetCurSel() >= 0) menu.AddMenu(ctx_.text(kTextDelete), ids_.first_command + 1);
    const bool exchange = ExchangeAvailable(ctx_);
    menu.AddMenu(ctx_.text(kTextImport), ids_.first_command + 2, exchange);
    if (list_->GetCurSel() >= 0) {
        menu.AddMenu(ctx_.text(kTextExport), ids_.first_command + 3, exchange);
    }
    menu.ShowModal();
}

ExchangeKind LightList::ExchangeKindOfList() const {
    return kind_ == NamedList::kCustomLightModes ? ExchangeKind::kLightMode
                                                 : ExchangeKind::kCustomLight;
}

void LightList::Import() {
    // The new light is listed at the end, not selected; nothing is sent.
    ImportChosen(ctx_, ExchangeKindOfList(), [this](const ImportedItem& imported) {
        list_->AddString(TranslatedDefaultName(imported.name, ctx_.language.load(),
                                               ctx_.text(kTextDefaultName), kind_),
                         imported.id);
        ShowEmptyHint();
    });
}

void LightList::Export() {
    ExportSelected(ctx_, ExchangeKindOfList(), *list_);
}

void LightList::RenameEnded() {
    const int row = list_->GetCurSel();
    if (row < 0) return;
    const int id = static_cast<int>(list_->GetItemData(row));
    const std::u16string name = list_->GetItemText(row);
    if (!name.empty()) {
        const Status renamed = handlers_.rename(id, name);
        if (renamed) return;
        ctx_.show_error(renamed);
    }
    // An empty name is not stored: the list shows the stored name again, or the one it had.
    std::u16string shown = list_->GetEditOriginal();
    if (auto stored = handlers_.read()) {
        for (const auto& light : *stored) {
            if (light.id == id) shown = light.name;
        }
    }
    list_->ModifyItemString(row, shown);
}

void ApplySelectionBox(KeyboardContext& context, lumo::CustomLightMode& picture, int all, int id) {
    lumo::MWindow& w = *context.window;
    const bool on = w.GetControlAs<lumo::CheckableControl>(id)->GetCheck();
    if (id == all) {
        for (int other : {all + 1, all + 2}) {
            w.GetControlAs<lumo::CheckableControl>(other)->SetCheck(on);
        }
    }
    const int which = id - all;
    picture.Edit([which, on](CustomLightState& state) {
        if (which == 0) state.SelectAll(on);
        if (which == 1) SetKeysSelected(state, NumberRowCodes(), on);
        if (which == 2) SetKeysSelected(state, WasdCodes(), on);
    });
}

void ClearSelectionBoxes(KeyboardContext& context, int all) {
    for (int id = all; id < all + 3; ++id) {
        if (auto* box = context.window->GetControlAs<lumo::CheckableControl>(id)) {
            box->SetCheck(false);
        }
    }
}

void ShowNoLight(lumo::CustomLightMode& picture) {
    picture.Edit([](CustomLightState& state) {
        state.SelectAll(false);
        state.Load({}, kMaxCustomLightSpeed);
    });
}

}  // namespace brevant::ui
