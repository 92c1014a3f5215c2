#include "ui/keyboard/macro_tab.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <cstdio>

#include "exchange/exchange_files.h"
#include "keys/input_keys.h"
#include "keys/key_names.h"
#include "macros/macro_download.h"
#include "platform/utf.h"
#include "platform/x11_raw_keys.h"
#include "protocol/macro_image.h"
#include "store/config_store.h"
#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/exchange_actions.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/menu_wnd.h"
#include "ui/lumo/window.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

namespace {

// Window messages of the tab: a key event of the whole display (wParam the XKB keycode, lParam
// 1 for a release), and the macro list loaded by the worker.
constexpr uint32_t kMsgRawInput = 255;
constexpr uint32_t kMsgMacrosLoaded = 1830;
constexpr int kDefaultDelayMs = 10;
constexpr lumo::Argb kMeterWarning = 0xFFFF8A65;
constexpr lumo::Argb kMeterNormal = 0xFF9AA0AB;
constexpr const char* kStepIcons[] = {"icon//icon_input_down.png", "icon//icon_input_up.png",
                                      "icon//icon_input_delay.png"};

std::u16string Decimal(int value) {
    return Utf8ToUtf16(std::to_string(value));
}

// The keys typed into the program's windows while a recording or a capture runs: they are
// taken from the focused widget (so that Space does not press a button) and handed on.
class WindowKeys : public QObject {
  public:
    WindowKeys(std::function<void(const RawInputEvent&)> take, bool deliver, bool recording)
        : take_(std::move(take)), deliver_(deliver), recording_(recording) {}

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
            return false;
        }
        if (target != QApplication::focusWidget()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // While a key box captures, Tab still leaves it.
        if (!recording_ && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            return false;
        }
        if (deliver_ && !key->isAutoRepeat()) {
            const bool release = event->type() == QEvent::KeyRelease;
            const RawInputEvent input = key->nativeScanCode() > 8
                                            ? KeyEventFromXkbKeycode(key->nativeScanCode(), release)
                                            : KeyEventFromQtKey(key->key(), release);
            take_(input);
        }
        return true;
    }

  private:
    std::function<void(const RawInputEvent&)> take_;
    bool deliver_;
    bool recording_;
};

}  // namespace

MacroTab::MacroTab(KeyboardContext& context) : TabPage(context), recorder_(context.clock) {}

MacroTab::~MacroTab() {
    if (display_keys_) display_keys_->Stop();
    if (window_keys_) qApp->removeEventFilter(window_keys_.get());
}

void MacroTab::InitUI(lumo::MTabLayout* page) {
    const auto make = [this, page](const char* cls, int id) { return Make(page, cls, id); };
    make("MText", kMacroListCaptionId)->SetFontSize(15);
    macros_ = static_cast<lumo::HFDListBox*>(make("HFDListBox", kMacroListId));
    macros_->SetSelectedIcon("img_edit.png");
    auto* empty = static_cast<lumo::MText*>(make("MText", kMacrosEmptyId));
    empty->SetTextColor(0xFF9AA0AB);
    empty->SetWrap(true);
    empty->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    for (int id : {kNewMacroId, kDeleteMacroId, kCopyMacroId, kImportMacroId, kExportMacroId}) {
        make("MButton", id);
    }
    static_cast<lumo::MButton*>(ctx_.window->GetControl(kNewMacroId))->SetPrimary(true);
    DisableDuringExchange(ctx_, {kImportMacroId, kExportMacroId});

    make("MText", kInsertCaptionId)->SetFontSize(15);
    position_ = static_cast<lumo::MComboBox*>(make("MComboBox", kInsertPositionId));
    position_->AddItem(u"", 0);
    position_->AddItem(u"", 1);
    position_->SetCurSel(0);
    for (int id : {kInsertKeyRadioId, kInsertMouseRadioId, kInsertPauseRadioId}) {
        static_cast<lumo::CheckableControl*>(make("CRadioButton", id))->SetGroupName("MACRO_EVENT");
    }
    key_box_ = static_cast<lumo::MEdit*>(make("MEdit", kKeyBoxId));
    key_box_->SetCaptureKeys(true);
    pause_box_ = static_cast<lumo::MEdit*>(make("MEdit", kPauseBoxId));
    pause_box_->SetNumeric(true);
    mouse_ = static_cast<lumo::MComboBox*>(make("MComboBox", kMouseButtonId));
    for (int button = 1; button <= 3; ++button) mouse_->AddItem(u"", button);
    make("MButton", kInsertStepId);

    make("MText", kRecordCaptionId)->SetFontSize(15);
    for (int id : {kRecordedDelaysId, kNoDelaysId, kFixedDelayId}) {
        static_cast<lumo::CheckableControl*>(make("CRadioButton", id))->SetGroupName("DELAY_TIME");
    }
    fixed_box_ = static_cast<lumo::MEdit*>(make("MEdit", kFixedDelayBoxId));
    fixed_box_->SetNumeric(true);
    fixed_box_->SetEditText(u"10");
    make("MButton", kStartRecordingId);
    static_cast<lumo::MButton*>(make("MButton", kStopRecordingId))->SetPrimary(true);
    ctx_.window->GetControl(kStopRecordingId)->SetVisible(false);
    auto* notice = static_cast<lumo::MText*>(make("MText", kRecordNoticeId));
    notice->SetTextColor(0xFF9AA0AB);
    notice->SetWrap(true);

    make("MText", kStepsCaptionId)->SetFontSize(15);
    const struct {
        int id;
        const char* image;
    } stepButtons[] = {{kStepUpId, "btn_record_up.png"},
                       {kStepDownId, "btn_record_down.png"},
                       {kStepDeleteId, "btn_record_del.png"}};
    for (const auto& b : stepButtons) make("CImageButton", b.id)->SetImage(b.image, 4);
    list_ = static_cast<lumo::HFDListBox*>(make("CRecordList", kStepListId));
    list_->SetItemHeight(30);
    list_->SetEditable(true);  // a step's value is edited in place
    static_cast<lumo::MButton*>(make("MButton", kSaveMacroId))->SetPrimary(true);
    make("MProgress", kMacroMeterId);
    make("MText", kMacroMeterTextId)->SetTextColor(kMeterNormal);

    // Keys typed anywhere on the display reach the recorder where the display can tell them
    // (X11 with XInput2); elsewhere only keys typed into this window do.
    display_keys_ = std::make_unique<RawKeySource>();
    const Status listening = display_keys_->Start([this](uint32_t keycode, bool release) {
        if (ctx_.window != nullptr)
            ctx_.window->PostMessage(kMsgRawInput, keycode, release ? 1 : 0);
    });
    whole_display_ = listening.ok();
    if (!whole_display_) display_keys_.reset();
    notice->SetVisible(!whole_display_);

    ShowInsertKind(kInsertKeyRadioId);
    static_cast<lumo::CheckableControl*>(ctx_.window->GetControl(kRecordedDelaysId))
        ->SetCheck(true);
    fixed_box_->SetEnabled(false);
    SetEditingEnabled(false);
}

void MacroTab::Layout(const lumo::Rect& a) {
    const auto place = [this](int id, const lumo::Rect& r) { Place(id, r); };
    const int l = a.left + 8, r = a.right - 8;
    // Left: the macros.
    place(kMacroListCaptionId, {l, a.top + 6, l + 230, a.top + 32});
    place(kMacroListId, {l, a.top + 38, l + 230, a.bottom - 132});
    place(kMacrosEmptyId, {l + 16, a.top + 58, l + 214, a.top + 138});
    place(kNewMacroId, {l, a.bottom - 124, l + 112, a.bottom - 92});
    place(kDeleteMacroId, {l + 118, a.bottom - 124, l + 230, a.bottom - 92});
    place(kCopyMacroId, {l, a.bottom - 86, l + 230, a.bottom - 54});
    place(kImportMacroId, {l, a.bottom - 48, l + 112, a.bottom - 16});
    place(kExportMacroId, {l + 118, a.bottom - 48, l + 230, a.bottom - 16});
    // Middle: inserting by hand, delays and recording.
    const int m = l + 250, mw = 360;
    place(kInsertCaptionId, {m, a.top + 6, m + mw, a.top + 32});
    place(kInsertPositionId, {m, a.top + 38, m + mw, a.top + 70});
    place(kInsertKeyRadioId, {m, a.top + 80, m + 80, a.top + 110});
    place(kInsertMouseRadioId, {m + 84, a.top + 80, m + 224, a.top + 110});
    place(kInsertPauseRadioId, {m + 228, a.top + 80, m + mw, a.top + 110});
    place(kKeyBoxId, {m, a.top + 118, m + mw, a.top + 150});
    place(kPauseBoxId, {m, a.top + 118, m + mw, a.top + 150});
    place(kMouseButtonId, {m, a.top + 118, m + mw, a.top + 150});
    place(kInsertStepId, {m, a.top + 160, m + mw, a.top + 194});
    place(kRecordCaptionId, {m, a.top + 222, m + mw, a.top + 248});
    for (int i = 0; i < 3; ++i) {
        place(kRecordedDelaysId + i, {m, a.top + 254 + i * 34, m + 260, a.top + 284 + i * 34});
    }
    place(kFixedDelayBoxId, {m + 270, a.top + 322, m + mw, a.top + 352});
    place(kStartRecordingId, {m, a.top + 366, m + mw, a.top + 402});
    place(kStopRecordingId, {m, a.top + 366, m + mw, a.top + 402});
    place(kRecordNoticeId, {m, a.top + 410, m + mw, a.top + 470});
    place(kMacroMeterTextId, {m, a.bottom - 76, m + mw, a.bottom - 52});
    place(kMacroMeterId, {m, a.bottom - 46, m + mw, a.bottom - 34});
    // Right: the steps.
    const int s = m + mw + 24;
    place(kStepsCaptionId, {s, a.top + 6, r - 140, a.top + 32});
    for (int i = 0; i < 3; ++i) {
        const int x = r - 126 + i * 44;
        place(kStepUpId + i, {x, a.top + 2, x + 38, a.top + 36});
    }
    place(kStepListId, {s, a.top + 42, r, a.bottom - 56});
    place(kSaveMacroId, {r - 200, a.bottom - 48, r, a.bottom - 14});
}

void MacroTab::RefreshTexts() {
    const auto title = [this](int id, int number) { SetTitle(id, ctx_.text(number)); };
    title(kMacroListCaptionId, 500);
    title(kMacrosEmptyId, kTextEmptyList);
    title(kInsertCaptionId, 501);
    position_->SetItemText(0, ctx_.text(502));
    position_->SetItemText(1, ctx_.text(503));
    title(kInsertKeyRadioId, 504);
    title(kInsertMouseRadioId, 505);
    title(kInsertPauseRadioId, 506);
    for (int i = 0; i < 3; ++i) mouse_->SetItemText(i, ctx_.text(507 + i));
    title(kInsertStepId, 510);
    title(kNewMacroId, 511);
    title(kDeleteMacroId, 512);
    title(kCopyMacroId, 54);
    title(kImportMacroId, 50);
    title(kExportMacroId, 53);
    title(kRecordedDelaysId, 517);
    title(kNoDelaysId, 518);
    title(kFixedDelayId, 519);
    title(kRecordCaptionId, 520);
    title(kStartRecordingId, 521);
    title(kStopRecordingId, 522);
    title(kRecordNoticeId, kTextRecordWindowOnly);
    title(kStepsCaptionId, 523);
    SetTooltip(kStepUpId, ctx_.text(526));
    SetTooltip(kStepDownId, ctx_.text(527));
    SetTooltip(kStepDeleteId, ctx_.text(512));
    title(kSaveMacroId, 524);
    // The default names follow the language; the stored names stay.
    auto stored = ctx_.store->ReadMacros();
    if (stored) {
        for (int row = 0; row < macros_->GetItemCount(); ++row) {
            for (const MacroInfo& m : *stored) {
                if (m.macro_id != macros_->GetItemData(row)) continue;
                macros_->ModifyItemString(
                    row, MacroDisplayName(m.name, ctx_.language.load(), ctx_.text(531)));
            }
        }
    }
    ShowMeter();
}

void MacroTab::SetEditingEnabled(bool enabled) {
    lumo::MWindow& w = *ctx_.window;
    for (int id = kInsertPositionId; id <= kSaveMacroId; ++id) {
        if (id == kNewMacroId || id == kImportMacroId || id == kExportMacroId ||
            id == kStepsCaptionId || id == kRecordCaptionId || id == kStepFrameId) {
            continue;
        }
        if (auto* c = w.GetControl(id)) c->SetEnabled(enabled);
    }
    if (enabled) {
        fixed_box_->SetEnabled(w.GetControlAs<lumo::CheckableControl>(kFixedDelayId)->GetCheck());
    }
}

void MacroTab::ShowInsertKind(int radio) {
    lumo::MWindow& w = *ctx_.window;
    for (int id : {kInsertKeyRadioId, kInsertMouseRadioId, kInsertPauseRadioId}) {
        w.GetControlAs<lumo::CheckableControl>(id)->SetCheck(id == radio);
    }
    key_box_->SetVisible(radio == kInsertKeyRadioId);
    mouse_->SetVisible(radio == kInsertMouseRadioId);
    pause_box_->SetVisible(radio == kInsertPauseRadioId);
    if (radio == kInsertKeyRadioId) key_box_->SetEditText(u"");
    if (radio == kInsertMouseRadioId) mouse_->SetCurSel(0);
    if (radio == kInsertPauseRadioId) pause_box_->SetEditText(u"");
}

// ---- loading ----

void MacroTab::RefreshLists() {
    // Worker thread: the list belongs to the window thread, which loads it.
    ctx_.window->PostMessage(kMsgMacrosLoaded, 0, 0);
}

void MacroTab::LoadMacro(int macro_id) {
    steps_.Clear();
    copied_macro_ = 0;
    position_->SetCurSel(0);
    ShowInsertKind(kInsertKeyRadioId);
    lumo::MWindow& w = *ctx_.window;
    auto info = ctx_.store->ReadMacro(macro_id);
    auto steps = ctx_.store->ReadMacroSteps(macro_id);
    ctx_.job_status(kJobMacrosLoad, !info ? info.status() : steps.status());
    if (!info || !steps || !info->has_value()) {
        // Steps that cannot be read are not shown as none, and nothing can be saved over them.
        ShowSteps(-1);
        SetEditingEnabled(false);
        return;
    }
    const MacroInfo& m = **info;
    const int radio = m.delay_type == 2   ? kNoDelaysId
                      : m.delay_type == 3 ? kFixedDelayId
                                          : kRecordedDelaysId;
    for (int id : {kRecordedDelaysId, kNoDelaysId, kFixedDelayId}) {
        w.GetControlAs<lumo::CheckableControl>(id)->SetCheck(id == radio);
    }
    fixed_box_->SetEditText(Decimal(m.delay_type == 3 ? m.delay_time : kDefaultDelayMs));
    steps_.Load(std::move(*steps));
    saved_ = true;
    SetEditingEnabled(true);
    ShowSteps(-1);
}

void MacroTab::ShowSteps(int select) {
    list_->ResetContent();
    int icon = 0;
    for (int i = 0; i < steps_.size(); ++i) {
        const int own = StepIcon(steps_.at(i).type);
        icon = own >= 0 ? own : icon;  // a step of unknown kind takes the icon before it
        list_->AddString(steps_.at(i).desc, steps_.pool_index(i), kStepIcons[icon]);
    }
    list_->SetCurSel(select);
    ShowMeter();
}

int MacroTab::SelectedMacro() const {
    const int row = macros_->GetCurSel();
    return row < 0 ? 0 : static_cast<int>(macros_->GetItemData(row));
}

void MacroTab::ShowMeter() {
    ctx_.window->GetControl(kMacrosEmptyId)->SetVisible(macros_->GetItemCount() == 0);
    // What the stored macros take, with the shown macro as edited.
    auto contents = ReadMacroContents(*ctx_.store);
    auto stored = ctx_.store->ReadMacroStepCount();
    auto* text = ctx_.window->GetControl(kMacroMeterTextId);
    auto* meter = ctx_.window->GetControlAs<lumo::MProgress>(kMacroMeterId);
    if (!contents || !stored) {
        text->SetTitle(u"");
        meter->SetProgress(0);
        return;
    }
    int steps = *stored;
    const int shown = SelectedMacro();
    for (MacroContent& macro : *contents) {
        if (macro.macro_id != shown) continue;
        steps += steps_.size() - static_cast<int>(macro.steps.size());
        macro.steps = steps_.ToSave(shown);
    }
    const MacroMemoryUsage usage = MeasureMacroMemory(*contents, steps);
    // The tighter of the two limits the download checks.
    const double admission = usage.admission_bytes / double(usage.admission_budget_bytes);
    const double blocks = usage.block_bytes / double(usage.block_budget_bytes);
    const bool byAdmission = admission >= blocks;
    const int used = byAdmission ? usage.admission_bytes : usage.block_bytes;
    const int budget = byAdmission ? usage.admission_budget_bytes : usage.block_budget_bytes;
    std::u16string line = ctx_.text(kTextMacroMemory);
    char numbers[64];
    for (int value : {used, budget}) {
        const size_t at = line.find(u"%d");
        if (at == std::u16string::npos) break;
        std::snprintf(numbers, sizeof(numbers), "%d", value);
        line.replace(at, 2, Utf8ToUtf16(numbers));
    }
    const int percent = budget > 0 ? std::min(100, used * 100 / budget) : 0;
    text->SetTitle(line);
    text->SetTextColor(percent >= 90 ? kMeterWarning : kMeterNormal);
    meter->SetProgress(percent);
}

// ---- macros ----

bool MacroTab::NewMacro() {
    MacroInfo info;
    info.name = ctx_.text(531);
    info.play_times = 1;
    info.delay_type = 1;
    auto added = ctx_.store->WriteNewMacro(info);
    if (!added) {
        ctx_.show_error(added.status());
        return false;
    }
    macros_->SetCurSel(macros_->AddString(info.name, *added));
    LoadMacro(*added);
    return true;
}

bool MacroTab::DeleteMacro() {
    const int row = macros_->GetCurSel();
    const int id = SelectedMacro();
    if (id <= 0) return false;
    const Status deleted = ctx_.store->WriteMacroDeleted(id);
    if (!deleted) {
        ctx_.show_error(deleted);  // the macro stays
        return false;
    }
    macros_->DeleteItem(row);
    macros_->SetCurSel(row - 1);
    steps_.Clear();
    ShowSteps(-1);
    if (macros_->GetCurSel() >= 0) {
        LoadMacro(SelectedMacro());
    } else {
        SetEditingEnabled(false);
    }
    return true;
}

bool MacroTab::CopyMacro() {
    copied_macro_ = SelectedMacro();
    return copied_macro_ > 0;
}

bool MacroTab::PasteMacro() {
    if (copied_macro_ <= 0) return false;
    // The copy is whole or not there: the macro and all its steps in one transaction.
    const auto added =
        DuplicateItem(*ctx_.store, ExchangeKind::kMacro, copied_macro_, ctx_.config_profile);
    if (!added) {
        ctx_.show_error(added.status().Is(ErrorCode::kNotFound)
                            ? Status::Fail(ErrorCode::kNotFound,
                                           "the copied macro is no longer stored")
                            : added.status());
        return false;
    }
    const int keep = macros_->GetCurSel();
    macros_->AddString(MacroDisplayName(added->name, ctx_.language.load(), ctx_.text(531)),
                       added->id);
    macros_->SetCurSel(keep);
    ShowMeter();
    return true;
}

void MacroTab::RenameEnded() {
    const int row = macros_->GetCurSel();
    const int id = SelectedMacro();
    if (id <= 0) return;
    const std::u16string name = macros_->GetItemText(row);
    if (!name.empty()) {
        const Status renamed = ctx_.store->WriteMacroName(id, name);
        if (renamed) return;
        ctx_.show_error(renamed);
    } else {
        ShowMessageBox(ctx_.main_window, ctx_.text(kTextRename), ctx_.text(kTextEmptyName),
                       kMessageBoxOk, ctx_.language.load());
    }
    auto stored = ctx_.store->ReadMacro(id);
    macros_->ModifyItemString(
        row, stored && stored->has_value() ? (*stored)->name : macros_->GetEditOriginal());
}

// ---- steps ----

InsertPlace MacroTab::InsertPosition() const {
    return {list_->GetCurSel(), position_->GetCurSel() == 1};
}

bool MacroTab::InsertStep() {
    lumo::MWindow& w = *ctx_.window;
    const InsertPlace place = InsertPosition();
    if (w.GetControlAs<lumo::CheckableControl>(kInsertKeyRadioId)->GetCheck()) {
        steps_.InsertKey(place, captured_.value, key_box_->GetEditText());
    } else if (w.GetControlAs<lumo::CheckableControl>(kInsertMouseRadioId)->GetCheck()) {
        const int row = mouse_->GetCurSel();
        steps_.InsertMouse(place, static_cast<int>(mouse_->GetCurData()),
                           ctx_.text(507 + std::max(0, row)));
    } else if (!steps_.InsertPause(place, pause_box_->GetEditText())) {
        return false;
    }
    // Inserted steps are edits like any other: leaving the tab saves them.
    saved_ = false;
    ShowSteps(place.selected);
    return true;
}

bool MacroTab::DeleteStep() {
    const auto select = steps_.Delete(list_->GetCurSel());
    if (!select) return false;
    saved_ = false;
    ShowSteps(*select);
    return true;
}

bool MacroTab::MoveStepUp() {
    const int at = list_->GetCurSel();
    if (!steps_.MoveUp(at)) return false;
    saved_ = false;
    ShowSteps(at - 1);
    return true;
}

bool MacroTab::MoveStepDown() {
    const int at = list_->GetCurSel();
    if (!steps_.MoveDown(at)) return false;
    saved_ = false;
    ShowSteps(at + 1);
    return true;
}

void MacroTab::EditStepEnded() {
    const int at = list_->GetCurSel();
    if (at < 0) return;
    steps_.EditValue(at, list_->GetItemText(at));
    saved_ = false;
    ShowSteps(at);
}

MacroInfo MacroTab::Playback(int macro_id) const {
    lumo::MWindow& w = *ctx_.window;
    MacroInfo info;
    info.macro_id = macro_id;
    info.play_times = 1;
    info.delay_type = w.GetControlAs<lumo::CheckableControl>(kFixedDelayId)->GetCheck() ? 3
                      : w.GetControlAs<lumo::CheckableControl>(kNoDelaysId)->GetCheck() ? 2
                                                                                        : 1;
    info.delay_time =
        info.delay_type == 3 ? ReadStepNumber(fixed_box_->GetEditText()) : kDefaultDelayMs;
    return info;
}

bool MacroTab::SaveMacro() {
    if (recording()) {
        StopRecording();  // stopping saves
        return true;
    }
    const int id = SelectedMacro();
    if (id < 1) return false;
    Status stored = ctx_.store->ReplaceMacroSteps(id, steps_.ToSave(id));
    if (stored) stored = ctx_.store->WriteMacroPlayback(Playback(id));
    if (!stored) {
        ctx_.show_error(stored);
        return false;
    }
    saved_ = true;
    ShowMeter();
    // Every macro goes to the keyboard, unless they do not fit its memory: then the user is told
    // which limit and by how much, and nothing is sent.
    auto contents = ReadMacroContents(*ctx_.store);
    auto count = ctx_.store->ReadMacroStepCount();
    if (contents && count) {
        const MacroImageResult image = BuildMacroImage(*contents, *count);
        if (!image.ok()) {
            ShowMessageBox(ctx_.main_window, ctx_.text(524),
                           ctx_.text(kTextMacrosDoNotFit) + u"\n" + Utf8ToUtf16(image.reason),
                           kMessageBoxOk, ctx_.language.load());
            return true;
        }
    }
    ctx_.queue.Append(kDownloadMacros);
    return true;
}

// ---- recording and key capture ----

void MacroTab::OpenGate(InputMode mode) {
    CloseGate();
    input_mode_ = mode;
    window_keys_ =
        std::make_unique<WindowKeys>([this](const RawInputEvent& event) { OnInput(event); },
                                     !whole_display_, mode == kRecording);
    qApp->installEventFilter(window_keys_.get());
}

void MacroTab::CloseGate() {
    input_mode_ = kOff;
    if (window_keys_) {
        qApp->removeEventFilter(window_keys_.get());
        window_keys_.reset();
    }
}

bool MacroTab::StartRecording() {
    auto count = ctx_.store->ReadMacroStepCount();
    if (!count) {
        ctx_.show_error(count.status());
        return false;
    }
    auto stored = ReadMacroContents(*ctx_.store);
    if (!stored) {
        ctx_.show_error(stored.status());
        return false;
    }
    const RecordCapacity capacity = CheckRecordCapacity(macros_->GetItemCount(), *count);
    if (capacity.verdict == RecordCapacity::kRefused) {
        ShowMessageBox(ctx_.main_window, ctx_.text(523), ctx_.text(560), kMessageBoxOk,
                       ctx_.language.load());
        return false;
    }
    if (capacity.verdict == RecordCapacity::kWarn) {
        ShowMessageBox(ctx_.main_window, ctx_.text(523), ctx_.text(561), kMessageBoxOk,
                       ctx_.language.load());
    }
    record_capacity_ = capacity.capacity;
    const MacroInfo playback = Playback(SelectedMacro());
    lumo::MWindow& w = *ctx_.window;
    w.GetControl(kStartRecordingId)->SetVisible(false);
    w.GetControl(kStopRecordingId)->SetVisible(true);
    SetEditingEnabled(false);
    macros_->SetEnabled(false);
    w.GetControl(kNewMacroId)->SetEnabled(false);
    w.GetControl(kStopRecordingId)->SetEnabled(true);
    // The recording replaces the macro's steps.
    steps_.Clear();
    recorded_.clear();
    ShowSteps(-1);
    recorder_.Start(record_capacity_, static_cast<DelayMode>(playback.delay_type),
                    playback.delay_time,
                    RecordingRoom(std::move(*stored), *count, SelectedMacro()));
    OpenGate(kRecording);
    return true;
}

void MacroTab::StopRecording() {
    if (!recording()) return;
    lumo::MWindow& w = *ctx_.window;
    w.GetControl(kStartRecordingId)->SetVisible(true);
    w.GetControl(kStopRecordingId)->SetVisible(false);
    CloseGate();
    recorder_.Stop();
    SaveMacro();
    macros_->SetEnabled(true);
    w.GetControl(kNewMacroId)->SetEnabled(true);
    SetEditingEnabled(true);
}

void MacroTab::OnInput(const RawInputEvent& event) {
    if (input_mode_ == kOff || event.name.empty()) return;
    if (input_mode_ == kCapture) {
        if (event.kind != 2) return;
        captured_ = event;
        key_box_->SetEditText(event.name);
        return;
    }
    const size_t before = recorded_.size();
    const bool full = recorder_.Record(event, recorded_);
    for (size_t i = before; i < recorded_.size(); ++i) steps_.Append(recorded_[i]);
    if (recorded_.size() != before) ShowSteps(-1);
    if (full) {
        StopRecording();
        ShowMessageBox(ctx_.main_window, ctx_.text(523), ctx_.text(562), kMessageBoxOk,
                       ctx_.language.load());
    }
}

void MacroTab::OnHide() {
    if (recording()) {
        StopRecording();
    } else if (!saved_) {
        SaveMacro();
    }
    if (input_mode_ == kCapture) CloseGate();
}

// ---- notifications ----

void MacroTab::ImportMacro() {
    // The new macro is listed at the end, not selected; the keyboard gets it with the next save.
    ImportChosen(ctx_, ExchangeKind::kMacro, [this](const ImportedItem& imported) {
        macros_->AddString(MacroDisplayName(imported.name, ctx_.language.load(), ctx_.text(531)),
                           imported.id);
        ShowMeter();
    });
}

void MacroTab::ShowMenu() {
    lumo::MenuWnd menu;
    menu.Create(ctx_.window, QCursor::pos(), kMsgMacroMenu, "img_menubkg.png");
    const bool exchange = ExchangeAvailable(ctx_);
    if (macros_->GetCurSel() < 0) {
        menu.AddMenu(ctx_.text(59), kCmdNewMacro);
        menu.AddMenu(ctx_.text(50), kCmdImportMacro, exchange);
        if (copied_macro_ > 0) menu.AddMenu(ctx_.text(55), kCmdPasteMacro);
    } else {
        menu.AddMenu(ctx_.text(51), kCmdDeleteMacro);
        menu.AddMenu(ctx_.text(58), kCmdRenameMacro);
        menu.AddMenu(ctx_.text(54), kCmdCopyMacro);
        menu.AddMenu(ctx_.text(50), kCmdImportMacro, exchange);
        menu.AddMenu(ctx_.text(53), kCmdExportMacro, exchange);
    }
    menu.ShowModal();
}

bool MacroTab::OnMessage(int id, int code, intptr_t) {
    const bool click = code == lumo::kNotifyClick;
    switch (id) {
        case kMacroListId:
            if (code == lumo::kNotifySelect) {
                if (SelectedMacro() > 0) {
                    LoadMacro(SelectedMacro());
                } else {
                    steps_.Clear();
                    ShowSteps(-1);
                    SetEditingEnabled(false);
                }
            }
            if (code == lumo::kNotifyRightClick) ShowMenu();
            if (code == lumo::kNotifyBoxLeft) RenameEnded();
            return true;
        case kStepListId:
            if (code == lumo::kNotifyBoxLeft) EditStepEnded();
            return true;
        case kKeyBoxId:
            if (code == lumo::kNotifyBoxEntered) {
                key_box_->SetEditText(u"");
                OpenGate(kCapture);
            }
            if (code == lumo::kNotifyBoxLeft && input_mode_ == kCapture) CloseGate();
            return true;
        case kInsertKeyRadioId:
        case kInsertMouseRadioId:
        case kInsertPauseRadioId:
            if (click) ShowInsertKind(id);
            return true;
        case kRecordedDelaysId:
        case kNoDelaysId:
        case kFixedDelayId:
            if (click) fixed_box_->SetEnabled(id == kFixedDelayId);
            return true;
        case kInsertStepId:
            if (click) InsertStep();
            return true;
        case kNewMacroId:
            if (click) NewMacro();
            return true;
        case kDeleteMacroId:
            if (click) DeleteMacro();
            return true;
        case kCopyMacroId:
            if (click) CopyMacro();
            return true;
        case kImportMacroId:
            if (click) ImportMacro();
            return true;
        case kExportMacroId:
            if (click) ExportSelected(ctx_, ExchangeKind::kMacro, *macros_);
            return true;
        case kStartRecordingId:
            if (click) StartRecording();
            return true;
        case kStopRecordingId:
            if (click) StopRecording();
            return true;
        case kStepUpId:
            if (click) MoveStepUp();
            return true;
        case kStepDownId:
            if (click) MoveStepDown();
            return true;
        case kStepDeleteId:
            if (click) DeleteStep();
            return true;
        case kSaveMacroId:
            if (click) SaveMacro();
            return true;
        default:
            return id >= kMacroPanelId && id <= kSaveMacroId;
    }
}

bool MacroTab::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case kMsgRawInput:
            // Keys of the whole display; the window's own keys come through WindowKeys.
            OnInput(KeyEventFromXkbKeycode(static_cast<uint32_t>(wParam), lParam != 0));
            return false;  // passed on
        case kMsgMacrosLoaded: {
            auto macros = ctx_.store->ReadMacros();
            ctx_.job_status(kJobMacrosLoad, macros.status());
            if (!macros) return true;  // what cannot be read is not shown as no macros
            macros_->ResetContent();
            for (const MacroInfo& m : *macros) {
                macros_->AddString(MacroDisplayName(m.name, ctx_.language.load(), ctx_.text(531)),
                                   m.macro_id);
            }
            copied_macro_ = 0;
            if (macros->empty()) {
                steps_.Clear();
                ShowSteps(-1);
                SetEditingEnabled(false);
            } else {
                macros_->SetCurSel(0);
                LoadMacro(macros->front().macro_id);
            }
            return true;
        }
        case kMsgMacroMenu:
            switch (static_cast<int>(wParam)) {
                case kCmdNewMacro:
                    NewMacro();
                    break;
                case kCmdDeleteMacro:
                    DeleteMacro();
                    break;
                case kCmdRenameMacro:
                    if (macros_->GetCurSel() >= 0) macros_->ShowEdit();
                    break;
                case kCmdCopyMacro:
                    CopyMacro();
                    break;
                case kCmdPasteMacro:
                    PasteMacro();
                    break;
                case kCmdImportMacro:
                    ImportMacro();
                    break;
                case kCmdExportMacro:
                    ExportSelected(ctx_, ExchangeKind::kMacro, *macros_);
                    break;
                default:
                    break;
            }
            return true;
        default:
            return false;
    }
}

}  // namespace brevant::ui
