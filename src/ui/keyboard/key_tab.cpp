/*
 * Builds and runs the key tab: the profile and layout lists, the layer and Fn-switch buttons, the
 * keyboard picture and the quick function list. InitUI creates the controls, and Connect then
 * wires their notifications to the tab's methods. Selecting a user profile or a layout chooses it
 * in the context, and ShowProfileKeys or ShowLayoutKeys then paints the picture. layout_view_
 * records which of the two is shown, so ShowKeys rebuilds the keys when leaving the layout view. A
 * key click sets selected_key_, which the quick list, the key menu and the customise dialog then
 * act on. ShowLists and LoadProfile read on the calling worker thread and hand only the showing to
 * OnWindowThread.
 */
#include "ui/keyboard/key_tab.h"
#include "ui/keyboard/user_feedback.h"

#include <QCursor>
#include <cstdio>
#include <filesystem>
#include <set>

#include "app/key_profile_use_cases.h"
#include "app/startup.h"
#include "keys/app_profiles.h"
#include "keys/key_assignment.h"
#include "keys/key_function.h"
#include "keys/key_injector.h"
#include "keys/key_names.h"
#include "keys/profile_names.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "ui/keyboard/app_chooser_dlg.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/custom_key_dlg.h"
#include "ui/keyboard/exchange_actions.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/key_func_control.h"
#include "ui/lumo/keyboard_ctrl.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/lumo/window.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

namespace {

// Quick-list value of the Fn key: it is skipped among the layout's keys and listed once in the
// special group with the text Fn.
constexpr int kFnKeyValue = 175;
// Quick-list values from here up are stored with macrotype 12 when chosen, lower ones with
// macrotype 2 (see OnQuickFunctionChosen).
constexpr int kFirstExtendedValue = 500;

}  // namespace

// Creates every control on the page; profiles_, layouts_, keyboard_ and quick_ point at the same
// controls as their c_ fields. Connect runs last because its handlers use the controls created
// here.
void KeyTab::InitUI(lumo::MTabLayout* page) {
    c_.profile_caption = Make<lumo::MText>(page);
    c_.profile_caption->SetFontSize(15);
    // Table of the five image buttons and their pictures, so that one loop creates them all.
    const struct {
        lumo::CImageButton** button;
        const char* image;
    } buttons[] = {{&c_.new_profile, "btn_add.png"},
                   {&c_.delete_profile, "btn_del.png"},
                   {&c_.rename_profile, "btn_edit.png"},
                   {&c_.import_profile, "btn_import.png"},
                   {&c_.export_profile, "btn_export.png"}};
    for (const auto& b : buttons) {
        *b.button = Make<lumo::CImageButton>(page);
        (*b.button)->SetImage(b.image, 4);
    }
    profiles_ = c_.profiles = Make<lumo::HFDListBox>(page);
    profiles_->SetSelectedIcon("img_edit.png");
    c_.layout_caption = Make<lumo::MText>(page);
    c_.layout_caption->SetTextColor(0xFF9AA0AB);
    layouts_ = c_.layouts = Make<lumo::HFDListBox>(page);
    c_.hint = Make<lumo::MText>(page);
    c_.hint->SetTextColor(0xFF9AA0AB);
    c_.base_layer = Make<lumo::MButton>(page);
    c_.fn_layer = Make<lumo::MButton>(page);
    // The two Fn-switch buttons share the group fnswitch; ShowFnSwitch checks exactly one of them
    // from the stored value.
    for (auto*& button : c_.fn_switch) {
        button = Make<lumo::KeyLayerButton>(page);
        button->SetGroupName("fnswitch");
    }
    keyboard_ = c_.keyboard = Make<lumo::KeyboardCtrl>(page);
    c_.quick_caption = Make<lumo::MText>(page);
    c_.quick_caption->SetFontSize(15);
    c_.quick_search = Make<lumo::MEdit>(page);
    quick_ = c_.quick = Make<lumo::KeyFuncControl>(page);
    // Import and export are switched off while an exchange runs, through the shared exchange
    // helper.
    DisableDuringExchange(ctx_, {c_.import_profile, c_.export_profile});
    // What assistive technology names the controls by: the captions beside them.
    c_.profiles->SetLabel(c_.profile_caption);
    c_.layouts->SetLabel(c_.layout_caption);
    c_.quick->SetLabel(c_.quick_caption);
    Connect();
}

// Every handler captures this, so the tab must outlive its controls' notifications. The keyboard's
// notifications carry the key code in their intptr_t argument, which is narrowed to int.
void KeyTab::Connect() {
    c_.quick_search->On(lumo::kNotifyTextChanged,
                        [this](intptr_t) { quick_->SetFilter(c_.quick_search->GetEditText()); });
    c_.new_profile->OnClick([this] { NewProfile(); });
    c_.delete_profile->OnClick([this] { DeleteProfile(); });
    c_.rename_profile->OnClick([this] { RenameProfile(); });
    c_.import_profile->OnClick([this] { ImportProfile(); });
    c_.export_profile->OnClick(
        [this] { ExportSelected(ctx_, ExchangeKind::kProfile, *profiles_); });
    profiles_->OnSelect([this] { SelectUserProfile(); });
    profiles_->On(lumo::kNotifyRightClick, [this](intptr_t) { ShowProfileMenu(); });
    // Leaving the list's edit box ends an inline rename that RenameProfile started.
    profiles_->On(lumo::kNotifyBoxLeft, [this](intptr_t) { OnRenameEnded(); });
    layouts_->OnSelect([this] { SelectLayout(); });
    c_.base_layer->OnClick([this] { ctx_.select_layer(0); });
    c_.fn_layer->OnClick([this] { ctx_.select_layer(1); });
    // Each Fn-switch button passes its own index as the value: 0 for standard F keys, 1 for media
    // functions.
    for (int value = 0; value < 2; ++value) {
        c_.fn_switch[value]->OnClick([this, value] { SetFnSwitch(value); });
    }
    keyboard_->On(lumo::kNotifyClick,
                  [this](intptr_t key) { OnKeyClicked(static_cast<int>(key)); });
    keyboard_->On(lumo::kNotifyRightClick,
                  [this](intptr_t key) { OnKeyRightClicked(static_cast<int>(key)); });
    // The notification's arguments are ignored; OnQuickFunctionChosen reads the chosen item back
    // from the list.
    quick_->OnNotify([this](int, intptr_t) { OnQuickFunctionChosen(); });
}

// A new layout changes both the picture's keys and the quick list's first group, which is built
// from the layout's key codes.
void KeyTab::LayoutLoaded() {
    RebuildKeys();
    FillQuickList();
}

// Fixed pixel layout: a 236-pixel column on the left holds the captions, buttons and both lists,
// and the rest holds the layer buttons, the picture and the quick list.
void KeyTab::Layout(const lumo::Rect& a) {
    const int left = a.left + 8, listRight = a.left + 244;
    c_.profile_caption->SetRect({left, a.top + 6, listRight, a.top + 32});
    lumo::MControl* buttons[] = {c_.new_profile, c_.delete_profile, c_.rename_profile,
                                 c_.import_profile, c_.export_profile};
    for (int i = 0; i < 5; ++i) {
        // Buttons are 38 pixels wide on a 46-pixel pitch, so the fifth starts at left+184 and ends
        // at left+222, inside the list column.
        const int x = left + i * 46;
        buttons[i]->SetRect({x, a.top + 38, x + 38, a.top + 72});
    }
    profiles_->SetRect({left, a.top + 82, listRight, a.top + 392});
    c_.layout_caption->SetRect({left, a.top + 404, listRight, a.top + 428});
    layouts_->SetRect({left, a.top + 432, listRight, a.top + 512});

    const int x0 = listRight + 24, x1 = a.right - 8;
    c_.base_layer->SetRect({x0, a.top + 8, x0 + 150, a.top + 40});
    c_.fn_layer->SetRect({x0 + 158, a.top + 8, x0 + 308, a.top + 40});
    // The switch buttons take the last 460 pixels of the row, 230 each, aligned to the right edge
    // x1.
    c_.fn_switch[0]->SetRect({x1 - 460, a.top + 8, x1 - 230, a.top + 40});
    c_.fn_switch[1]->SetRect({x1 - 230, a.top + 8, x1, a.top + 40});
    // The picture keeps a 1245:375 width-to-height ratio, with integer division truncating; for
    // example, a width of 830 gives a height of 830*375/1245 = 250.
    const int pictureHeight = (x1 - x0) * 375 / 1245;
    keyboard_->SetRect({x0, a.top + 50, x1, a.top + 50 + pictureHeight});
    // Everything below the picture is stacked from here: the hint, the quick caption with the
    // search field at its right, and the quick list filling the space down to the bottom margin.
    const int below = a.top + 50 + pictureHeight + 8;
    c_.hint->SetRect({x0, below, x1, below + 22});
    c_.quick_caption->SetRect({x0, below + 26, x1 - 250, below + 50});
    c_.quick_search->SetRect({x1 - 240, below + 22, x1, below + 50});
    quick_->SetRect({x0, below + 54, x1, a.bottom - 4});
}

// Re-applies every text from ctx_.text, so it also serves after a language change. The hint is
// chosen by layout_view_, so the layout-only notice survives a change of language.
void KeyTab::RefreshTexts() {
    c_.keyboard->SetAccessibleName(ctx_.text(kTextKeyboardPicture));
    const auto& text = ctx_.text;
    c_.profile_caption->SetTitle(text(kTextProfiles));
    c_.new_profile->SetTooltip(text(kTextNewProfile));
    c_.delete_profile->SetTooltip(text(kTextDeleteProfile));
    c_.rename_profile->SetTooltip(text(kTextRenameProfile));
    c_.import_profile->SetTooltip(text(kTextImportProfile));
    c_.export_profile->SetTooltip(text(kTextExportProfile));
    c_.layout_caption->SetTitle(text(kTextLayouts));
    c_.base_layer->SetTitle(text(kTextBaseLayer));
    c_.fn_layer->SetTitle(text(kTextFnLayer));
    // The buttons carry the texts the settings combo gives their values: 0 standard F keys,
    // 1 media functions.
    c_.fn_switch[0]->SetTitle(text(kTextFnSwitchKeys));
    c_.fn_switch[1]->SetTitle(text(kTextFnSwitchMedia));
    c_.hint->SetTitle(text(layout_view_ ? kTextLayoutShownOnly : kTextKeyTabHint));
    c_.quick_caption->SetTitle(text(kTextQuickFunctions));
    c_.quick_search->SetPlaceholder(text(kTextFindFunction));
    quick_->SetGroupTitle(0, text(kTextQuickKeys));
    quick_->SetGroupTitle(1, text(kTextQuickSpecial));
    quick_->SetGroupTitle(2, text(kTextQuickExtended));
    // The special items and the extended functions are renamed by value; the key items keep the
    // names they got from the layout.
    quick_->SetItemTextByValue(211, text(kTextSpecialD3));
    quick_->SetItemTextByValue(241, text(kTextSpecialF1));
    quick_->SetItemTextByValue(242, text(kTextSpecialF2));
    quick_->SetItemTextByValue(243, text(kTextSpecialF3));
    for (const SubValue& f : ExtendedFunctions()) {
        quick_->SetItemTextByValue(f.value, text(f.text));
    }
    // The lists' default names follow the language; the stored names stay.
    const std::u16string defaultName = text(kTextDefaultName);
    // Each row's item data is its profile id. The stored name is read again so that a default name
    // is translated, while a name the user gave stays as it is.
    for (int i = 0; i < profiles_->GetItemCount(); ++i) {
        auto stored = ReadKeyProfileName(ctx_, static_cast<int>(profiles_->GetItemData(i)));
        // A failed read is reported on the status line and its row keeps its text; a profile with
        // no stored name is skipped as well.
        if (!stored) ctx_.job_status(kJobShowKeys, stored.status());
        if (!stored || !stored->has_value()) continue;
        profiles_->ModifyItemString(i, TranslatedDefaultName(**stored, ctx_.language.load(),
                                                             defaultName, NamedList::kProfiles));
    }
}

// Rebuilds the quick list in three groups: the layout's keys, the special functions and the
// extended functions. These are the group indexes 0, 1 and 2 that RefreshTexts retitles.
void KeyTab::FillQuickList() {
    quick_->ResetContent();
    auto text = ctx_.text;
    quick_->AddGroup(text(kTextQuickKeys));
    std::set<int> seen;
    for (const LayoutKey& key : ctx_.Layout()->keys) {
        // Skips codes of zero or below, the Fn key (listed among the specials instead) and any
        // code already added. A code on two layout keys is therefore listed once, under the first
        // key's name.
        if (key.code <= 0 || key.code == kFnKeyValue || !seen.insert(key.code).second) continue;
        quick_->AddItem({key.code, 0, 0, key.name});
    }
    quick_->AddGroup(text(kTextQuickSpecial));
    quick_->AddItem({kFnKeyValue, 0, 0, u"Fn"});
    quick_->AddItem({211, 0, 0, text(kTextSpecialD3)});
    quick_->AddItem({241, 0, 0, text(kTextSpecialF1)});
    quick_->AddItem({242, 0, 0, text(kTextSpecialF2)});
    quick_->AddItem({243, 0, 0, text(kTextSpecialF3)});
    quick_->AddGroup(text(kTextQuickExtended));
    for (const SubValue& f : ExtendedFunctions()) quick_->AddItem({f.value, 0, 0, text(f.text)});
}

// Replaces the picture's keys with the current layout's keys and sets the picture's keyboard type
// from that layout.
void KeyTab::RebuildKeys() {
    const auto layoutPtr = ctx_.Layout();
    lumo::AddLayoutKeys(*keyboard_, *layoutPtr);
    keyboard_->SetKeyboardType(layoutPtr->type);
}

void KeyTab::ShowLayer(int layer) {
    ShowLayerButtons(c_.base_layer, c_.fn_layer, layer);
}

// RefreshLists passes false to ReadKeyProfileLists, while StoreChanged passes true and afterwards
// reloads the chosen profile's keys.
void KeyTab::RefreshLists() {
    ShowLists(false);
}

void KeyTab::StoreChanged() {
    ShowLists(true);
    LoadProfile();  // the chosen profile's keys as stored now
}

void KeyTab::ShowLists(bool keep_chosen) {
    // Worker thread. A list that cannot be read keeps what it shows, and the status line says why.
    KeyProfileLists lists = ReadKeyProfileLists(ctx_, keep_chosen);
    ctx_.job_status(kRefreshLists, lists.status());
    // The lists are moved into the window-thread task together with the chosen profile id as it
    // was when the task was built.
    OnWindowThread([this, users = std::move(lists.users), layouts = std::move(lists.layouts),
                    chosen = ctx_.key_profile.load()] {
        // A list that could not be read is left as it is; only a list that was read is cleared and
        // filled again.
        if (users) {
            profiles_->ResetContent();
            const std::u16string defaultName = ctx_.text(kTextDefaultName);
            for (const KeyProfile& p : *users) {
                const int row = profiles_->AddString(
                    ProfileDisplayName(p.name, ctx_.language.load(), defaultName), p.profile_id);
                profiles_->SetItemDetail(row, AppShortName(p.app));
            }
            // Selects the row whose data is the chosen profile id; if no row has it, the first row
            // is selected. An empty list selects nothing.
            if (!users->empty() && !profiles_->SetCurData(chosen)) profiles_->SetCurSel(0);
        }
        if (layouts) {
            layouts_->ResetContent();
            // Layout rows show their names as stored, without the default-name translation that
            // profile rows get.
            for (const KeyProfile& p : *layouts) layouts_->AddString(p.name, p.profile_id);
        }
    });
}

void KeyTab::LoadProfile() {
    // Worker thread: the keys are read here and shown on the window thread.
    OnWindowThread([this, shown = ReadShownKeys(ctx_.key_profile.load())] { ShowKeys(shown); });
}

void KeyTab::ShowAssigned(const KeyAssignment& a) {
    keyboard_->SetKeyCheck(a.keyvalue, true);
    // The face text combines the assignment with its kind label, looked up in the current
    // language.
    keyboard_->SetKeyFunction(a.keyvalue, KeyFaceText(a, ctx_.text(KindLabelText(a.macrotype))));
    ShowTip(a);
}

void KeyTab::ShowTip(const KeyAssignment& a) {
    const int label = KindLabelText(a.macrotype);
    // A kind with no label text (0) gets no tip. Macrotype 1, which the key menu uses for a
    // disabled key, shows its label with an empty description.
    if (label == 0) return;
    const std::u16string desc = a.macrotype == 1 ? std::u16string() : a.macrodesc;
    keyboard_->SetTipKey(a.keyvalue, ctx_.text(label), desc);
}

// The layer is read first and returned with the keys, so ShowKeys uses the layer the keys were
// read for even if fn_layer changes later. The read's status goes to the status line whether it
// succeeded or failed.
KeyTab::ShownKeys KeyTab::ReadShownKeys(int profile) const {
    const int layer = ctx_.fn_layer.load();
    ShownKeys shown{layer, ReadProfileKeys(ctx_, profile, layer)};
    ctx_.job_status(kJobShowKeys, shown.keys.status());
    return shown;
}

// Reads and shows on the calling thread, unlike LoadProfile.
void KeyTab::ShowProfileKeys(int profile) {
    ShowKeys(ReadShownKeys(profile));
}

// Leaving the layout view rebuilds the keys first, because ShowLayoutKeys wrote descriptions into
// them. The quick tick, the hint, the checks and the tips are then reset before the new keys are
// painted.
void KeyTab::ShowKeys(const ShownKeys& shown) {
    const int layer = shown.layer;
    const auto& keys = shown.keys;
    if (layout_view_) RebuildKeys();
    quick_->SetItemCheckByItemData(0, 0, 0);
    layout_view_ = false;
    c_.hint->SetTitle(ctx_.text(kTextKeyTabHint));
    keyboard_->ClearKeyChecks();
    keyboard_->ClearTips();
    if (!keys) {
        // Unknown assignments are not shown as none: nothing can be assigned until they are read.
        keyboard_->SetEnabled(false);
        quick_->SetEnabled(false);
        return;
    }
    for (const KeyAssignment& a : *keys) ShowAssigned(a);
    const auto layout = ctx_.Layout();
    // On layer 1, each key the layout excludes from the Fn layer is drawn disabled; on layer 0, or
    // with no exclusion list, every key is enabled again.
    for (const LayoutKey& key : layout->keys) {
        keyboard_->SetKeyDisabled(
            key.code, layer == 1 && !layout->fn_exclusion.empty() && layout->FnExcluded(key.code));
    }
    keyboard_->UpdateControl();
}

// Shows a built-in layout's key texts as descriptions and tips only: nothing is checked, the quick
// list is disabled, and layout_view_ tells ShowKeys to rebuild the keys later.
void KeyTab::ShowLayoutKeys(int profile) {
    layout_view_ = true;
    // The hint says why nothing here can be clicked into a change.
    c_.hint->SetTitle(ctx_.text(kTextLayoutShownOnly));
    quick_->SetEnabled(false);
    quick_->SetItemCheckByItemData(0, 0, 0);
    RebuildKeys();
    // Read on the calling thread; a failed read leaves the freshly rebuilt picture without
    // descriptions.
    auto keys = ReadProfileKeys(ctx_, profile, ctx_.fn_layer.load());
    ctx_.job_status(kJobShowKeys, keys.status());
    if (keys) {
        for (const KeyAssignment& a : *keys) {
            keyboard_->SetKeyDesc(a.keyvalue, a.macrodesc);
            keyboard_->SetTipKey(a.keyvalue, ctx_.text(kTextKeyboardPicture), a.macrodesc);
        }
    }
    keyboard_->UpdateControl();
}

// With no row selected, the picture and the quick list are disabled. Otherwise the layout list's
// selection is cleared so that the two lists do not both show a selection, and the row's profile
// id is chosen before its keys are shown.
void KeyTab::SelectUserProfile() {
    const int row = profiles_->GetCurSel();
    if (row < 0) {
        keyboard_->SetEnabled(false);
        quick_->SetEnabled(false);
        return;
    }
    keyboard_->SetEnabled(true);
    quick_->SetEnabled(true);
    layouts_->SetCurSel(-1);
    ChooseKeyProfile(ctx_, static_cast<int>(profiles_->GetItemData(row)), true);
    // Keys are shown for ctx_.key_profile as it stands after ChooseKeyProfile.
    ShowProfileKeys(ctx_.key_profile.load());
}

void KeyTab::SelectLayout() {
    // Editing is disabled before anything else, so even a cleared selection leaves the picture
    // read-only.
    keyboard_->SetEnabled(false);
    quick_->SetEnabled(false);
    const int row = layouts_->GetCurSel();
    if (row < 0) return;
    profiles_->SetCurSel(-1);
    ChooseKeyProfile(ctx_, static_cast<int>(layouts_->GetItemData(row)), false);
    ShowLayoutKeys(ctx_.key_profile.load());
}

// A new profile starts with the default name in the current language. It is appended and selected,
// the layout selection is cleared, and its keys are read and shown at once.
void KeyTab::NewProfile() {
    const std::u16string name = ctx_.text(kTextDefaultName);
    const Result<int> added = AddKeyProfile(ctx_, name);
    // On failure the error is shown and nothing is added to the list.
    if (!added) {
        ctx_.show_error(added.status());
        return;
    }
    const int row = profiles_->AddString(name, *added);
    profiles_->SetCurSel(row);
    layouts_->SetCurSel(-1);
    keyboard_->SetEnabled(true);
    quick_->SetEnabled(true);
    ShowProfileKeys(*added);
}

void KeyTab::DeleteProfile() {
    const int row = profiles_->GetCurSel();
    if (row < 0) return;
    // The last profile is never deleted (the use case refuses it): nothing to ask then.
    if (profiles_->GetItemCount() > 1 && !ConfirmDeletion(ctx_, profiles_->GetItemText(row))) {
        return;
    }
    const Status deleted = RemoveKeyProfile(ctx_, static_cast<int>(profiles_->GetItemData(row)));
    if (!deleted) {
        // The row stays; the last profile's stays without a word, as the button promises
        // nothing there.
        if (!deleted.Is(ErrorCode::kInvalidArgument)) ctx_.show_error(deleted);
        return;
    }
    // The row is removed only after the store has removed the profile. Afterwards, deleting row 3
    // highlights row 2, and deleting row 0 highlights the new first row.
    profiles_->DeleteItem(row);
    // The tab goes on with the profile the list now highlights: the picture shows its keys,
    // changes are stored under it and the keyboard is given its tables.
    profiles_->SetCurSel(row > 0 ? row - 1 : 0);
    SelectUserProfile();
}

void KeyTab::RenameProfile() {
    // Opens the list's inline editor on the selected row; OnRenameEnded stores the result when the
    // editor is left.
    if (profiles_->GetCurSel() >= 0) profiles_->ShowEdit();
}

// Stores the edited text as the profile's name. A successful store keeps the text in the row; an
// empty name or a failed store shows a message, and then the row is reset.
void KeyTab::OnRenameEnded() {
    const int row = profiles_->GetCurSel();
    if (row < 0) return;
    const int id = static_cast<int>(profiles_->GetItemData(row));
    const std::u16string name = profiles_->GetItemText(row);
    if (!name.empty()) {
        const Status renamed = RenameKeyProfile(ctx_, id, name);
        if (renamed) return;
        ctx_.show_error(renamed);
    } else {
        ShowMessageBox(ctx_.main_window, ctx_.text(kTextRename), ctx_.text(kTextEmptyName),
                       kMessageBoxOk, ctx_.language.load());
    }
    // The list shows the stored name; when even that cannot be read, the name it had before.
    auto stored = ReadKeyProfileName(ctx_, id);
    profiles_->ModifyItemString(
        row, stored && stored->has_value() ? **stored : profiles_->GetEditOriginal());
}

// Nothing changes when ChooseFnLayer refuses. Otherwise the layer buttons follow through
// show_layer when it is set, and the picture is read and repainted for the new layer on the
// calling thread.
void KeyTab::SelectFnLayer(int layer) {
    if (!ChooseFnLayer(ctx_, layer)) return;
    if (ctx_.show_layer) ctx_.show_layer(layer);
    ShowProfileKeys(ctx_.key_profile.load());
}

void KeyTab::SetFnSwitch(int value) {
    // Whether or not the store accepts the value, the buttons are then set from settings.shown()
    // when show_fn_switch exists, so an accepted value is confirmed as well.
    const Status stored = brevant::SetFnSwitch(ctx_, value);
    // Refused: the buttons are back to what is stored while the message says why, and nothing
    // is sent.
    if (ctx_.show_fn_switch) ctx_.show_fn_switch(ctx_.settings.shown().fn_switch ? 1 : 0);
    if (!stored) ctx_.show_error(stored);
}

void KeyTab::ShowFnSwitch(int value) {
    // Before InitUI the buttons do not exist and nothing happens. Any value other than 1 checks
    // the standard-keys button.
    if (c_.fn_switch[0] == nullptr) return;
    c_.fn_switch[0]->SetCheck(value != 1);
    c_.fn_switch[1]->SetCheck(value == 1);
}

// Returns true after showing why the key cannot be assigned on the current layer. The selection is
// reset to 0, so a quick choice, menu command or dialog that follows stores nothing.
bool KeyTab::RefuseOnFnLayer(int key) {
    const Status assignable = CheckKeyAssignable(*ctx_.Layout(), ctx_.fn_layer.load(), key);
    if (assignable) return false;
    selected_key_ = 0;
    // The Fn-layer refusal has a text of its own; a key without a place says why in English.
    const bool fn_refusal = KeyHasPlace(*ctx_.Layout(), key);
    ShowMessageBox(ctx_.main_window, ctx_.text(kTextCustomiseKey),
                   fn_refusal ? ctx_.text(kTextFnRefused) : Utf8ToUtf16(assignable.reason()),
                   kMessageBoxOk, ctx_.language.load());
    return true;
}

// The clicked key is selected before the check, so a refusal clears it again. Otherwise the quick
// list ticks the key's stored function, and a failed read is shown as an error.
void KeyTab::OnKeyClicked(int code) {
    quick_->SetItemCheckByItemData(0, 0, 0);
    selected_key_ = code;
    if (RefuseOnFnLayer(code)) return;
    const Status read = TickStoredFunction(code);
    if (!read) ctx_.show_error(read);
}

// Clears the tick first, then ticks only functions that come from the quick list, macrotypes 2 and
// 12. A key with no stored assignment, or with another kind, stays unticked.
Status KeyTab::TickStoredFunction(int code) {
    quick_->SetItemCheckByItemData(0, 0, 0);
    auto key = ReadChosenKey(ctx_, code);
    if (!key) return key.status();
    if (key->has_value() && ((*key)->macrotype == 2 || (*key)->macrotype == 12)) {
        quick_->SetItemCheckByItemData((*key)->macrovalue, (*key)->macro2value,
                                       (*key)->macro3value);
    }
    return Status::Ok();
}

void KeyTab::OnKeyRightClicked(int code) {
    // Right-click selects the key as a left click does; the menu opens only when the key passed
    // the Fn-layer check.
    OnKeyClicked(code);
    if (selected_key_.load() <= 0) return;
    lumo::MenuWnd menu;
    menu.Create(ctx_.window, lumo::MenuPoint(keyboard_), 0, "img_menubkg.png");
    menu.AddMenu(ctx_.text(kTextRestoreKey), kRestoreKey);
    menu.AddMenu(ctx_.text(kTextDisableKey), kDisableKey);
    menu.AddMenu(ctx_.text(kTextCustomiseKey), kCustomiseKey);
    // The chosen command runs after the modal menu returns.
    OnKeyMenuCommand(menu.ShowModal());
}

// Restore stores macrotype 0, the key's own function. Disable stores macrotype 1 with the disabled
// value and text. Any other returned value does nothing.
void KeyTab::OnKeyMenuCommand(int command) {
    KeyAssignment a;
    if (command == kRestoreKey) {
        a.macrotype = 0;
        ApplyAssignment(a);
    } else if (command == kDisableKey) {
        a.macrotype = 1;
        a.macrovalue = kDisabledValue;
        a.macrodesc = kDisabledDesc;
        ApplyAssignment(a);
    } else if (command == kCustomiseKey) {
        CustomiseKey();
    }
}

// The dialog gets everything it needs through its options and stores through its own connection.
// The process named by BlockerProcessName is terminated both before and after the dialog runs.
int KeyTab::CustomiseKey() {
    const int key = selected_key_.load();
    if (key <= 0) return 0;
    CustomKeyDlg::Options options;
    options.keyvalue = key;
    options.profile = ctx_.key_profile.load();
    options.fnlayer = ctx_.fn_layer.load();
    options.database_path = KeyboardDatabasePath(ctx_);
    options.language = ctx_.language.load();
    options.text = ctx_.text;
    options.show_error = ctx_.show_error;
    options.typing_unavailable = XTestTypingUnavailable();
    TerminateProcessByName(BlockerProcessName());
    CustomKeyDlg dialog(std::move(options));
    const int result = dialog.Run(ctx_.window);
    TerminateProcessByName(BlockerProcessName());
    // The dialog stored through its own connection: the picture and the keyboard follow.
    ShowProfileKeys(ctx_.key_profile.load());
    // The upload is queued whatever the dialog's result, applied or closed.
    ctx_.queue.Append(kUploadKeyMap);
    return result;
}

bool KeyTab::SwitchToProfile(int profile) {
    for (int row = 0; row < profiles_->GetItemCount(); ++row) {
        if (profiles_->GetItemData(row) != profile) continue;
        profiles_->SetCurSel(row);
        layouts_->SetCurSel(-1);
        keyboard_->SetEnabled(true);
        quick_->SetEnabled(true);
        ctx_.key_profile = profile;
        ShowProfileKeys(profile);
        return true;
    }
    return false;
}

void KeyTab::OnQuickFunctionChosen() {
    const int key = selected_key_.load();
    // A refused key clears the quick tick and stores nothing. With no key selected the check is
    // skipped, and ApplyAssignment then returns early.
    if (key > 0 && RefuseOnFnLayer(key)) {
        quick_->SetItemCheckByItemData(0, 0, 0);
        return;
    }
    int value = 0, value2 = 0, value3 = 0;
    std::u16string text;
    // Nothing happens when the list has no current item.
    if (!quick_->GetCurItemData(&value, &value2, &value3, &text)) return;
    KeyAssignment a;
    // For example, the special item 211 is stored as macrotype 2, and an extended function valued
    // 500 is stored as 12.
    a.macrotype = value < kFirstExtendedValue ? 2 : 12;
    a.macrovalue = value;
    a.macro2value = value2;
    a.macro3value = value3;
    a.macrodesc = text;
    ApplyAssignment(a);
}

// The assignment is taken by value so that keyvalue can be filled in before it is shown.
void KeyTab::ApplyAssignment(KeyAssignment a) {
    const int key = selected_key_.load();
    // No key chosen yet (0) or the last one just lost its function (-1): nothing to store.
    if (key <= 0) return;
    // Checked as every change of a key is; the Fn key is stored on both layers.
    const Result<int> stored = AssignChosenKey(ctx_, key, a);
    if (!stored) {
        ctx_.show_error(stored.status());
        // The quick list goes back to the function the key has (none when the store cannot say
        // either; that failure has the same cause as the one just said).
        TickStoredFunction(key);
        return;
    }
    // A positive result shows the new function on the key and ticks it in the quick list when it
    // came from there. Zero or below means the key lost its function: the selection becomes -1,
    // and the key's face, tip, check and tick are all cleared.
    if (*stored > 0) {
        a.keyvalue = key;
        ShowAssigned(a);
        if (a.macrotype == 2 || a.macrotype == 12) {
            quick_->SetItemCheckByItemData(a.macrovalue, a.macro2value, a.macro3value);
        }
    } else {
        selected_key_ = -1;
        keyboard_->SetCurKey(-1);
        keyboard_->SetTipKey(key, u"", u"");
        keyboard_->SetKeyCheck(key, false);
        keyboard_->SetKeyFunction(key, u"");
        quick_->SetItemCheckByItemData(0, 0, 0);
    }
    keyboard_->UpdateControl();
}

void KeyTab::ImportProfile() {
    // The new profile is listed at the end, not selected; nothing is sent.
    ImportChosen(ctx_, ExchangeKind::kProfile, [this](const ImportedItem& imported) {
        // The row shows the display name, translated when it is the default, and carries the
        // imported profile's id as its data.
        profiles_->AddString(
            ProfileDisplayName(imported.name, ctx_.language.load(), ctx_.text(kTextDefaultName)),
            imported.id);
    });
}

// Needs a selected row and a readable current app. Only a chosen app that differs from the stored
// one is written.
bool KeyTab::ChooseProfileApplication() {
    const int row = profiles_->GetCurSel();
    if (row < 0) return false;
    const int id = static_cast<int>(profiles_->GetItemData(row));
    auto app = ReadProfileApplication(ctx_, id);
    if (!app) {
        ctx_.show_error(app.status());  // an unknown app is not offered as none
        return false;
    }
    AppChooserDlg::Options options;
    options.profile_name = profiles_->GetItemText(row);
    options.app = *app;
    options.text = ctx_.text;
    // following is true only when the focus hook exists and reports on.
    options.following = ctx_.focus.on && ctx_.focus.on();
    if (ctx_.focus.applications) {
        // A failed list of running applications still opens the chooser, with the reason shown in
        // it.
        auto running = ctx_.focus.applications();
        if (running) {
            // This program's own windows are not offered: it never has a profile of its own.
            std::error_code error;
            const std::string self = std::filesystem::read_symlink("/proc/self/exe", error);
            for (FocusedWindow& app : *running) {
                // Windows without a known executable are kept. The comparison uses the path
                // /proc/self/exe resolves to; that path is empty if the read fails, and then every
                // window is kept.
                if (app.executable.empty() || app.executable != self) {
                    options.applications.push_back(std::move(app));
                }
            }
        } else {
            options.applications_error = Utf8ToUtf16(running.status().reason());
        }
    }
    const std::optional<std::u16string> chosen = ChooseApplication(ctx_.window, options);
    // A cancelled chooser or an unchanged app stores nothing and returns false.
    if (!chosen || *chosen == *app) return false;
    if (Status stored = SetProfileApplication(ctx_, id, *chosen); !stored) {
        ctx_.show_error(stored);
        return false;
    }
    // The store may have tidied the text: the row shows what it holds.
    if (auto held = ReadProfileApplication(ctx_, id); held) {
        profiles_->SetItemDetail(row, AppShortName(*held));
    }
    // The focused window may be this application's now.
    if (options.following) ctx_.queue.Append(kFollowFocus);
    return true;
}

void KeyTab::ToggleFollowFocus() {
    // Without a set hook nothing happens. When the focus source is unavailable, its reason is
    // shown and the setting stays as it is.
    if (!ctx_.focus.set) return;
    if (Status available = ctx_.focus.available(); !available) {
        ShowMessageBox(
            ctx_.main_window, ctx_.text(kTextUseForApplication),
            ctx_.text(kTextFollowFocusUnavailable) + u"\n" + Utf8ToUtf16(available.reason()),
            kMessageBoxOk, ctx_.language.load());
        return;
    }
    // Flips the current state read from focus.on.
    const Status set = ctx_.focus.set(!ctx_.focus.on());
    if (!set) ctx_.show_error(set);
}

// The entries depend on the selection: only Import when no row is selected, otherwise Rename,
// Export, Use for application and Delete. Import and Export are added with ExchangeAvailable's
// result. The focus entry appears only when the hook exists, labelled unavailable, off or on.
void KeyTab::ShowProfileMenu() {
    lumo::MenuWnd menu;
    menu.Create(ctx_.window, lumo::MenuPoint(profiles_), 0, "img_menubkg.png");
    const bool exchange = ExchangeAvailable(ctx_);
    if (profiles_->GetCurSel() < 0) {
        menu.AddMenu(ctx_.text(kTextImport), kImportProfile, exchange);
    } else {
        // Delete last: the first entry is the one Enter takes.
        menu.AddMenu(ctx_.text(kTextRename), kRenameProfile);
        menu.AddMenu(ctx_.text(kTextExport), kExportProfile, exchange);
        menu.AddMenu(ctx_.text(kTextUseForApplication), kProfileApplication);
        menu.AddMenu(ctx_.text(kTextDelete), kDeleteProfile);
    }
    if (ctx_.focus.available) {
        const bool available = ctx_.focus.available().ok();
        menu.AddMenu(ctx_.text(!available        ? kTextFollowFocusUnavailable
                               : ctx_.focus.on() ? kTextFollowFocusOff
                                                 : kTextFollowFocusOn),
                     kFollowFocus);
    }
    OnProfileMenuCommand(menu.ShowModal());
}

// kRenameProfile, kImportProfile and kExportProfile share their values with the key menu's
// commands, so each menu's result must go only to its own handler.
void KeyTab::OnProfileMenuCommand(int command) {
    switch (command) {
        case kDeleteProfile:
            DeleteProfile();
            break;
        case kRenameProfile:
            RenameProfile();
            break;
        case kImportProfile:
            ImportProfile();
            break;
        case kExportProfile:
            ExportSelected(ctx_, ExchangeKind::kProfile, *profiles_);
            break;
        case kProfileApplication:
            ChooseProfileApplication();
            break;
        case kFollowFocus:
            ToggleFollowFocus();
            break;
        default:
            break;
    }
}

}  // namespace brevant::ui
