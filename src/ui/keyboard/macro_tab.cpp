/*
 * Lists the stored macros, edits the selected macro's steps and saves them, showing how much of
 * the keyboard's macro memory they would take. Macros are read on the worker thread and listed on
 * the window thread. LoadMacro reads one macro's steps into steps_, and every edit redraws the
 * list through ShowSteps, which also refreshes the meter. Key input arrives either from the
 * display-wide listener or from the WindowKeys filter and goes through OnInput, which fills the
 * key box or feeds the recorder depending on input_mode_. OpenGate and CloseGate set that mode.
 * saved_ tracks unsaved edits, and OnHide saves them.
 */
#include "ui/keyboard/macro_tab.h"
#include "ui/keyboard/user_feedback.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "exchange/exchange_files.h"
#include "keys/input_keys.h"
#include "keys/key_names.h"
#include "platform/utf.h"
#include "platform/x11_raw_keys.h"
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

// Text colours for the memory line; ShowMeterFigures uses the warning colour from 90 percent
// upward.
constexpr lumo::Argb kMeterWarning = 0xFFFF8A65;
constexpr lumo::Argb kMeterNormal = 0xFF9AA0AB;
// Indexed by the mouse combo's row 0 to 2; the rows' data are the button numbers 1 to 3.
constexpr int kMouseButtonTexts[] = {kTextLeftButton, kTextMiddleButton, kTextRightButton};
// Indexed by StepIcon's result in ShowSteps, so StepIcon must return 0 to 2 for a known step or a
// negative value for an unknown one.
constexpr const char* kStepIcons[] = {"icon//icon_input_down.png", "icon//icon_input_up.png",
                                      "icon//icon_input_delay.png"};

// Used to put a delay in milliseconds into the fixed-delay box.
std::u16string Decimal(int value) {
    return Utf8ToUtf16(std::to_string(value));
}

// The keys typed into the program's windows while a recording or a capture runs: they are
// taken from the focused widget (so that Space does not press a button) and handed on.
class WindowKeys : public QObject {
  public:
    // `take` receives each key. When `deliver` is false, keys are still swallowed but not handed
    // on, because the display-wide listener already reports them. When `recording` is false, Tab
    // and Backtab are let through.
    WindowKeys(std::function<void(const RawInputEvent&)> take, bool deliver, bool recording)
        : take_(std::move(take)), deliver_(deliver), recording_(recording) {}

  protected:
    // Returning true swallows the event; every other kind of event passes untouched.
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
            return false;
        }
        // Only the event aimed at the focused widget is taken, so one key press is not handed on
        // once for each object that sees it.
        if (target != QApplication::focusWidget()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // While a key box captures, Tab still leaves it.
        if (!recording_ && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            return false;
        }
        // Auto-repeats are swallowed but not handed on, so a held key gives one press and one
        // release.
        if (deliver_ && !key->isAutoRepeat()) {
            const bool release = event->type() == QEvent::KeyRelease;
            // A native scan code above 8 is converted as an XKB keycode. Otherwise the Qt key code
            // is converted.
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

// The recorder is given the context's clock.
MacroTab::MacroTab(KeyboardContext& context) : TabPage(context), recorder_(context.clock) {}

// The listener is stopped first because its callback uses this tab. The filter is taken off the
// application before its unique_ptr destroys it.
MacroTab::~MacroTab() {
    if (display_keys_) display_keys_->Stop();
    if (window_keys_) qApp->removeEventFilter(window_keys_.get());
}

// Builds the controls once. Texts come later from RefreshTexts, and handlers come from Connect at
// the end.
void MacroTab::InitUI(lumo::MTabLayout* page) {
    c_.list_caption = Make<lumo::MText>(page);
    c_.list_caption->SetFontSize(15);
    c_.macros = Make<lumo::HFDListBox>(page);
    c_.macros->SetSelectedIcon("img_edit.png");
    c_.empty = Make<lumo::MText>(page);
    c_.empty->SetTextColor(0xFF9AA0AB);
    c_.empty->SetWrap(true);
    c_.empty->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    c_.new_macro = Make<lumo::MButton>(page);
    c_.delete_macro = Make<lumo::MButton>(page);
    c_.copy_macro = Make<lumo::MButton>(page);
    c_.import_macro = Make<lumo::MButton>(page);
    c_.export_macro = Make<lumo::MButton>(page);
    c_.new_macro->SetPrimary(true);
    DisableDuringExchange(ctx_, {c_.import_macro, c_.export_macro});

    c_.insert_caption = Make<lumo::MText>(page);
    c_.insert_caption->SetFontSize(15);
    c_.position = Make<lumo::MComboBox>(page);
    // Row data 0 inserts before the selected step and row data 1 inserts after it, as read by
    // InsertPosition.
    c_.position->AddItem(u"", 0);
    c_.position->AddItem(u"", 1);
    c_.position->SetCurSel(0);
    c_.insert_key = Make<lumo::CRadioButton>(page);
    c_.insert_mouse = Make<lumo::CRadioButton>(page);
    c_.insert_pause = Make<lumo::CRadioButton>(page);
    for (auto* radio : {c_.insert_key, c_.insert_mouse, c_.insert_pause}) {
        radio->SetGroupName("MACRO_EVENT");
    }
    c_.key_box = Make<lumo::MEdit>(page);
    c_.key_box->SetCaptureKeys(true);
    c_.pause_box = Make<lumo::MEdit>(page);
    c_.pause_box->SetNumeric(true);
    c_.mouse = Make<lumo::MComboBox>(page);
    // Each row's data is the button number that InsertStep hands to InsertMouse.
    for (int button = 1; button <= 3; ++button) c_.mouse->AddItem(u"", button);
    c_.insert_step = Make<lumo::MButton>(page);

    c_.record_caption = Make<lumo::MText>(page);
    c_.record_caption->SetFontSize(15);
    c_.recorded_delays = Make<lumo::CRadioButton>(page);
    c_.no_delays = Make<lumo::CRadioButton>(page);
    c_.fixed_delay = Make<lumo::CRadioButton>(page);
    for (auto* radio : {c_.recorded_delays, c_.no_delays, c_.fixed_delay}) {
        radio->SetGroupName("DELAY_TIME");
    }
    c_.fixed_box = Make<lumo::MEdit>(page);
    c_.fixed_box->SetNumeric(true);
    // Only a default; LoadMacro overwrites it with the macro's delay or kDefaultMacroDelayMs.
    c_.fixed_box->SetEditText(u"10");
    c_.start_recording = Make<lumo::MButton>(page);
    c_.stop_recording = Make<lumo::MButton>(page);
    c_.stop_recording->SetPrimary(true);
    // Start and stop share one rectangle, and only one of them is visible at a time.
    c_.stop_recording->SetVisible(false);
    c_.record_notice = Make<lumo::MText>(page);
    c_.record_notice->SetTextColor(0xFF9AA0AB);
    c_.record_notice->SetWrap(true);

    c_.steps_caption = Make<lumo::MText>(page);
    c_.steps_caption->SetFontSize(15);
    c_.step_up = Make<lumo::CImageButton>(page);
    c_.step_up->SetImage("btn_record_up.png", 4);
    c_.step_down = Make<lumo::CImageButton>(page);
    c_.step_down->SetImage("btn_record_down.png", 4);
    c_.step_delete = Make<lumo::CImageButton>(page);
    c_.step_delete->SetImage("btn_record_del.png", 4);
    c_.steps = Make<lumo::CRecordList>(page);
    c_.steps->SetItemHeight(30);
    c_.steps->SetEditable(true);  // a step's value is edited in place
    c_.save = Make<lumo::MButton>(page);
    c_.save->SetPrimary(true);
    c_.meter = Make<lumo::MProgress>(page);
    c_.meter_text = Make<lumo::MText>(page);
    c_.meter_text->SetTextColor(kMeterNormal);

    // Keys typed anywhere on the display reach the recorder where the display can tell them
    // (X11 with XInput2); elsewhere only keys typed into this window do. They arrive on the
    // listener's thread and are taken on the window thread.
    display_keys_ = std::make_unique<RawKeySource>();
    // The callback runs on the listener's thread. Nothing is posted while there is no window, and
    // OnInput runs on the window thread.
    const Status listening = display_keys_->Start([this](uint32_t keycode, bool release) {
        if (ctx_.window == nullptr) return;
        OnWindowThread(
            [this, keycode, release] { OnInput(KeyEventFromXkbKeycode(keycode, release)); });
    });
    // When the listener fails, keys come only from this window through WindowKeys, and the notice
    // says so.
    whole_display_ = listening.ok();
    if (!whole_display_) display_keys_.reset();
    c_.record_notice->SetVisible(!whole_display_);

    // Starting state: key insertion, recorded delays, the fixed box disabled, and no editing until
    // a macro is loaded.
    ShowInsertKind(c_.insert_key);
    c_.recorded_delays->SetCheck(true);
    c_.fixed_box->SetEnabled(false);
    SetEditingEnabled(false);
    // What assistive technology names the controls by: the captions beside them.
    c_.macros->SetLabel(c_.list_caption);
    c_.steps->SetLabel(c_.steps_caption);
    c_.position->SetLabel(c_.insert_caption);
    c_.key_box->SetLabel(c_.insert_key);
    c_.pause_box->SetLabel(c_.insert_pause);
    c_.mouse->SetLabel(c_.insert_mouse);
    c_.fixed_box->SetLabel(c_.fixed_delay);
    Connect();
}

void MacroTab::Connect() {
    c_.macros->OnSelect([this] { MacroChosen(); });
    c_.macros->On(lumo::kNotifyRightClick, [this](intptr_t) { ShowMenu(); });
    c_.macros->On(lumo::kNotifyBoxLeft, [this](intptr_t) { RenameEnded(); });
    c_.steps->On(lumo::kNotifyBoxLeft, [this](intptr_t) { EditStepEnded(); });
    // Entering the key box clears it and opens the capture gate, so the next keys fill the box
    // instead of acting on the window.
    c_.key_box->On(lumo::kNotifyBoxEntered, [this](intptr_t) {
        c_.key_box->SetEditText(u"");
        key_box_ = {};
        OpenGate(kCapture);
    });
    // Only a capture is ended by leaving the box; a running recording keeps its gate.
    c_.key_box->On(lumo::kNotifyBoxLeft, [this](intptr_t) {
        if (input_mode_ == kCapture) CloseGate();
    });
    for (auto* radio : {c_.insert_key, c_.insert_mouse, c_.insert_pause}) {
        radio->OnClick([this, radio] { ShowInsertKind(radio); });
    }
    for (auto* radio : {c_.recorded_delays, c_.no_delays, c_.fixed_delay}) {
        // The fixed-delay box is editable only while the fixed-delay radio is checked.
        radio->OnClick([this, radio] { c_.fixed_box->SetEnabled(radio == c_.fixed_delay); });
    }
    c_.insert_step->OnClick([this] { InsertStep(); });
    c_.new_macro->OnClick([this] { NewMacro(); });
    c_.delete_macro->OnClick([this] { DeleteMacro(); });
    c_.copy_macro->OnClick([this] { CopyMacro(); });
    c_.import_macro->OnClick([this] { ImportMacro(); });
    c_.export_macro->OnClick([this] { ExportSelected(ctx_, ExchangeKind::kMacro, *c_.macros); });
    c_.start_recording->OnClick([this] { StartRecording(); });
    c_.stop_recording->OnClick([this] { StopRecording(); });
    c_.step_up->OnClick([this] { MoveStepUp(); });
    c_.step_down->OnClick([this] { MoveStepDown(); });
    c_.step_delete->OnClick([this] { DeleteStep(); });
    c_.save->OnClick([this] { SaveMacro(); });
}

// Lays out three columns: the macro list from l, the insert and record controls 250 px to the
// right, and the steps from 24 px past them to r.
void MacroTab::Layout(const lumo::Rect& a) {
    const int l = a.left + 8, r = a.right - 8;
    // Left: the macros.
    c_.list_caption->SetRect({l, a.top + 6, l + 230, a.top + 32});
    c_.macros->SetRect({l, a.top + 38, l + 230, a.bottom - 132});
    c_.empty->SetRect({l + 16, a.top + 58, l + 214, a.top + 138});
    c_.new_macro->SetRect({l, a.bottom - 124, l + 112, a.bottom - 92});
    c_.delete_macro->SetRect({l + 118, a.bottom - 124, l + 230, a.bottom - 92});
    c_.copy_macro->SetRect({l, a.bottom - 86, l + 230, a.bottom - 54});
    c_.import_macro->SetRect({l, a.bottom - 48, l + 112, a.bottom - 16});
    c_.export_macro->SetRect({l + 118, a.bottom - 48, l + 230, a.bottom - 16});
    // Middle: inserting by hand, delays and recording.
    const int m = l + 250, mw = 360;
    c_.insert_caption->SetRect({m, a.top + 6, m + mw, a.top + 32});
    c_.position->SetRect({m, a.top + 38, m + mw, a.top + 70});
    c_.insert_key->SetRect({m, a.top + 80, m + 80, a.top + 110});
    c_.insert_mouse->SetRect({m + 84, a.top + 80, m + 224, a.top + 110});
    c_.insert_pause->SetRect({m + 228, a.top + 80, m + mw, a.top + 110});
    // The key box, pause box and mouse combo share one rectangle; ShowInsertKind leaves one of
    // them visible.
    c_.key_box->SetRect({m, a.top + 118, m + mw, a.top + 150});
    c_.pause_box->SetRect({m, a.top + 118, m + mw, a.top + 150});
    c_.mouse->SetRect({m, a.top + 118, m + mw, a.top + 150});
    c_.insert_step->SetRect({m, a.top + 160, m + mw, a.top + 194});
    c_.record_caption->SetRect({m, a.top + 222, m + mw, a.top + 248});
    lumo::CheckableControl* const delays[] = {c_.recorded_delays, c_.no_delays, c_.fixed_delay};
    for (int i = 0; i < 3; ++i) {
        // Rows 34 px apart. The third radio, i = 2, spans top+322 to top+352, the same row as the
        // fixed box beside it.
        delays[i]->SetRect({m, a.top + 254 + i * 34, m + 260, a.top + 284 + i * 34});
    }
    c_.fixed_box->SetRect({m + 270, a.top + 322, m + mw, a.top + 352});
    c_.start_recording->SetRect({m, a.top + 366, m + mw, a.top + 402});
    c_.stop_recording->SetRect({m, a.top + 366, m + mw, a.top + 402});
    c_.record_notice->SetRect({m, a.top + 410, m + mw, a.top + 470});
    c_.meter_text->SetRect({m, a.bottom - 76, m + mw, a.bottom - 52});
    c_.meter->SetRect({m, a.bottom - 46, m + mw, a.bottom - 34});
    // Right: the steps.
    const int s = m + mw + 24;
    c_.steps_caption->SetRect({s, a.top + 6, r - 140, a.top + 32});
    lumo::CImageButton* const stepButtons[] = {c_.step_up, c_.step_down, c_.step_delete};
    for (int i = 0; i < 3; ++i) {
        // Buttons start at r-126, r-82 and r-38, each 38 px wide, so the last one ends at r.
        const int x = r - 126 + i * 44;
        stepButtons[i]->SetRect({x, a.top + 2, x + 38, a.top + 36});
    }
    c_.steps->SetRect({s, a.top + 42, r, a.bottom - 56});
    c_.save->SetRect({r - 200, a.bottom - 48, r, a.bottom - 14});
}

// Sets every caption in the current language and renames the rows whose names follow the language.
void MacroTab::RefreshTexts() {
    const auto text = [this](int number) { return ctx_.text(number); };
    c_.list_caption->SetTitle(text(kTextMacroList));
    c_.empty->SetTitle(text(kTextNoMacros));
    c_.insert_caption->SetTitle(text(kTextInsertEvent));
    c_.position->SetItemText(0, text(kTextInsertBefore));
    c_.position->SetItemText(1, text(kTextInsertAfter));
    c_.insert_key->SetTitle(text(kTextInsertKey));
    c_.insert_mouse->SetTitle(text(kTextInsertMouse));
    c_.insert_pause->SetTitle(text(kTextInsertPause));
    for (int i = 0; i < 3; ++i) c_.mouse->SetItemText(i, text(kMouseButtonTexts[i]));
    c_.insert_step->SetTitle(text(kTextInsertStep));
    c_.new_macro->SetTitle(text(kTextNewMacro));
    c_.delete_macro->SetTitle(text(kTextMacroDelete));
    c_.copy_macro->SetTitle(text(kTextCopy));
    c_.import_macro->SetTitle(text(kTextImport));
    c_.export_macro->SetTitle(text(kTextExport));
    c_.recorded_delays->SetTitle(text(kTextRecordedDelays));
    c_.no_delays->SetTitle(text(kTextNoDelays));
    c_.fixed_delay->SetTitle(text(kTextFixedDelay));
    c_.record_caption->SetTitle(text(kTextRecording));
    c_.start_recording->SetTitle(text(kTextStartRecording));
    c_.stop_recording->SetTitle(text(kTextStopRecording));
    c_.record_notice->SetTitle(text(kTextRecordWindowOnly));
    c_.steps_caption->SetTitle(text(kTextMacroSteps));
    c_.step_up->SetTooltip(text(kTextMoveUp));
    c_.step_down->SetTooltip(text(kTextMoveDown));
    c_.step_delete->SetTooltip(text(kTextMacroDelete));
    c_.save->SetTitle(text(kTextSaveMacro));
    // The default names follow the language; the stored names stay.
    auto stored = ReadMacroList(ctx_);
    if (stored) {
        for (int row = 0; row < c_.macros->GetItemCount(); ++row) {
            for (const MacroInfo& m : *stored) {
                if (m.macro_id != c_.macros->GetItemData(row)) continue;
                c_.macros->ModifyItemString(row, MacroDisplayName(m.name, ctx_.language.load(),
                                                                  text(kTextDefaultMacroName)));
            }
        }
    }
    // Redraws the memory line so its template is in the new language.
    ShowMeter();
}

void MacroTab::SetEditingEnabled(bool enabled) {
    // Everything that edits the shown macro; new, import and export work without one.
    lumo::MControl* const editing[] = {
        c_.position,     c_.insert_key, c_.insert_mouse,    c_.insert_pause,
        c_.key_box,      c_.pause_box,  c_.mouse,           c_.insert_step,
        c_.delete_macro, c_.copy_macro, c_.recorded_delays, c_.no_delays,
        c_.fixed_delay,  c_.fixed_box,  c_.start_recording, c_.stop_recording,
        c_.step_up,      c_.step_down,  c_.step_delete,     c_.steps,
        c_.save,
    };
    for (lumo::MControl* control : editing) control->SetEnabled(enabled);
    // Overrides the loop for the fixed box, which stays disabled unless the fixed-delay radio is
    // checked.
    if (enabled) c_.fixed_box->SetEnabled(c_.fixed_delay->GetCheck());
}

// Checks one insert kind, shows only its input, and clears that input's value.
void MacroTab::ShowInsertKind(lumo::CheckableControl* radio) {
    for (auto* kind : {c_.insert_key, c_.insert_mouse, c_.insert_pause}) {
        kind->SetCheck(kind == radio);
    }
    c_.key_box->SetVisible(radio == c_.insert_key);
    c_.mouse->SetVisible(radio == c_.insert_mouse);
    c_.pause_box->SetVisible(radio == c_.insert_pause);
    if (radio == c_.insert_key) {
        c_.key_box->SetEditText(u"");
        key_box_ = {};
    }
    if (radio == c_.insert_mouse) c_.mouse->SetCurSel(0);
    if (radio == c_.insert_pause) c_.pause_box->SetEditText(u"");
}

// ---- loading ----

void MacroTab::RefreshLists() {
    // A full reload selects the first macro again.
    ReadAndShowMacros(false);
}

void MacroTab::StoreChanged() {
    // A store change keeps the macro being edited selected.
    ReadAndShowMacros(true);
}

void MacroTab::ReadAndShowMacros(bool keep_selection) {
    // Worker thread: the macros are read here and listed on the window thread.
    auto macros = ReadMacroList(ctx_);
    ctx_.job_status(kJobMacrosLoad, macros.status());
    // The failure is reported through job_status only, and the list stays as it was.
    if (!macros) return;  // what cannot be read is not shown as no macros
    // The list is moved into the task and shown on the window thread.
    OnWindowThread([this, macros = std::move(*macros), keep_selection] {
        ShowMacros(macros, keep_selection);
    });
}

void MacroTab::ShowMacros(const std::vector<MacroInfo>& macros, bool keep_selection) {
    // Read before ResetContent, which clears the selection.
    const int selected = SelectedMacro();
    c_.macros->ResetContent();
    for (const MacroInfo& m : macros) {
        c_.macros->AddString(
            MacroDisplayName(m.name, ctx_.language.load(), ctx_.text(kTextDefaultMacroName)),
            m.macro_id);
    }
    // The macro being edited stays selected with its steps as they are, saved or not.
    if (keep_selection && selected > 0 && c_.macros->SetCurData(selected)) return;
    // A remembered copy is dropped whenever the list is not kept, so Paste is no longer offered.
    copied_macro_ = 0;
    if (macros.empty()) {
        steps_.Clear();
        ShowSteps(-1);
        SetEditingEnabled(false);
    } else {
        c_.macros->SetCurSel(0);
        LoadMacro(macros.front().macro_id);
    }
}

void MacroTab::MacroChosen() {
    // A row with id 0, or no row, leaves nothing to edit.
    if (SelectedMacro() > 0) {
        LoadMacro(SelectedMacro());
    } else {
        steps_.Clear();
        ShowSteps(-1);
        SetEditingEnabled(false);
    }
}

// Replaces the editor's contents with one macro: its steps, its delay mode and fresh insert
// controls.
void MacroTab::LoadMacro(int macro_id) {
    steps_.Clear();
    copied_macro_ = 0;
    c_.position->SetCurSel(0);
    ShowInsertKind(c_.insert_key);
    MacroLoad load = ReadMacroForEditing(ctx_, macro_id);
    ctx_.job_status(kJobMacrosLoad, load.status());
    // found() is false either when reading failed or when there is no such macro; the status is
    // reported either way.
    if (!load.found()) {
        // Steps that cannot be read are not shown as none, and nothing can be saved over them.
        ShowSteps(-1);
        SetEditingEnabled(false);
        return;
    }
    const MacroInfo& m = **load.info;
    // Delay type 2 is no delays and 3 is a fixed delay; any other value shows recorded delays.
    lumo::CheckableControl* const radio = m.delay_type == 2   ? c_.no_delays
                                          : m.delay_type == 3 ? c_.fixed_delay
                                                              : c_.recorded_delays;
    for (auto* delay : {c_.recorded_delays, c_.no_delays, c_.fixed_delay}) {
        delay->SetCheck(delay == radio);
    }
    // A macro with a fixed delay shows its delay_time, and any other shows kDefaultMacroDelayMs,
    // ready if the user switches to fixed.
    c_.fixed_box->SetEditText(Decimal(m.delay_type == 3 ? m.delay_time : kDefaultMacroDelayMs));
    steps_.Load(std::move(*load.steps));
    // The steps just read match the store, so hiding the tab does not save them again.
    saved_ = true;
    SetEditingEnabled(true);
    ShowSteps(-1);
}

// Redraws the step list from steps_ and selects row `select`; -1 selects none.
void MacroTab::ShowSteps(int select) {
    c_.steps->ResetContent();
    int icon = 0;
    for (int i = 0; i < steps_.size(); ++i) {
        const int own = StepIcon(steps_.at(i).type);
        // For steps whose icons are 1, unknown and 2, the icons shown are 1, 1 and 2. A first step
        // of unknown kind gets icon 0.
        icon = own >= 0 ? own : icon;  // a step of unknown kind takes the icon before it
        // Each row keeps the step's pool index as its data.
        c_.steps->AddString(steps_.at(i).desc, steps_.pool_index(i), kStepIcons[icon]);
    }
    c_.steps->SetCurSel(select);
    ShowMeter();
}

int MacroTab::SelectedMacro() const {
    const int row = c_.macros->GetCurSel();
    // 0 means no macro; callers treat only ids above 0 as real macros.
    return row < 0 ? 0 : static_cast<int>(c_.macros->GetItemData(row));
}

void MacroTab::ShowMeter() {
    const int shown = SelectedMacro();
    // Measures the stored macros with the shown macro's unsaved steps as they would be saved, so
    // the meter follows edits before Save.
    ShowMeterFigures(MeasureMacros(ctx_, MacroContent{shown, steps_.ToSave(shown)}));
}

void MacroTab::ShowMeterFigures(const Result<MacroFit>& fit) {
    // The "no macros" text is shown only over an empty list.
    c_.empty->SetVisible(c_.macros->GetItemCount() == 0);
    lumo::MText* text = c_.meter_text;
    lumo::MProgress* meter = c_.meter;
    // When measuring fails, the line and the bar are cleared rather than showing old figures.
    if (!fit) {
        text->SetTitle(u"");
        meter->SetProgress(0);
        return;
    }
    std::u16string line = ctx_.text(kTextMacroMemory);
    char numbers[64];
    // Fills the template's first two "%d" with used and then budget. For example, "%d / %d" with
    // 300 and 1024 becomes "300 / 1024". Missing placeholders are simply skipped.
    for (int value : {fit->used, fit->budget}) {
        const size_t at = line.find(u"%d");
        if (at == std::u16string::npos) break;
        std::snprintf(numbers, sizeof(numbers), "%d", value);
        line.replace(at, 2, Utf8ToUtf16(numbers));
    }
    text->SetTitle(line);
    text->SetTextColor(fit->percent >= 90 ? kMeterWarning : kMeterNormal);
    meter->SetProgress(fit->percent);
}

// ---- macros ----

bool MacroTab::NewMacro() {
    // A new macro gets the default name in the current language. On failure, the list is
    // unchanged.
    const std::u16string name = ctx_.text(kTextDefaultMacroName);
    auto added = AddMacro(ctx_, name);
    if (!added) {
        ctx_.show_error(added.status());
        return false;
    }
    // The new row is selected and loaded, which also turns editing on.
    c_.macros->SetCurSel(c_.macros->AddString(name, *added));
    LoadMacro(*added);
    return true;
}

bool MacroTab::DeleteMacro() {
    const int row = c_.macros->GetCurSel();
    const int id = SelectedMacro();
    if (id <= 0) return false;
    // Nothing is deleted unless the user confirms.
    if (!ConfirmDeletion(ctx_, c_.macros->GetItemText(row))) return false;
    const Status deleted = RemoveMacro(ctx_, id);
    if (!deleted) {
        ctx_.show_error(deleted);  // the macro stays
        return false;
    }
    c_.macros->DeleteItem(row);
    // Moves the selection to the row above. Deleting the first row leaves nothing selected, and
    // editing is then turned off.
    c_.macros->SetCurSel(row - 1);
    steps_.Clear();
    ShowSteps(-1);
    if (c_.macros->GetCurSel() >= 0) {
        LoadMacro(SelectedMacro());
    } else {
        SetEditingEnabled(false);
    }
    return true;
}

bool MacroTab::CopyMacro() {
    // Only the id is remembered; PasteMacro makes the copy in the store.
    copied_macro_ = SelectedMacro();
    return copied_macro_ > 0;
}

bool MacroTab::PasteMacro() {
    if (copied_macro_ <= 0) return false;
    // The copy is added to the end of the list while the current selection and its unsaved steps
    // stay.
    const auto added = brevant::PasteMacro(ctx_, copied_macro_);
    if (!added) {
        ctx_.show_error(added.status());
        return false;
    }
    const int keep = c_.macros->GetCurSel();
    c_.macros->AddString(
        MacroDisplayName(added->name, ctx_.language.load(), ctx_.text(kTextDefaultMacroName)),
        added->id);
    c_.macros->SetCurSel(keep);
    ShowMeter();
    return true;
}

// Called when the in-place rename ends. It stores the new name and, on failure, puts back the
// stored name.
void MacroTab::RenameEnded() {
    const int row = c_.macros->GetCurSel();
    const int id = SelectedMacro();
    if (id <= 0) return;
    const Status renamed = RenameMacro(ctx_, id, c_.macros->GetItemText(row));
    if (renamed) return;
    // kInvalidArgument is shown as the empty-name message; other failures get the general error.
    if (renamed.Is(ErrorCode::kInvalidArgument)) {
        ShowMessageBox(ctx_.main_window, ctx_.text(kTextRename), ctx_.text(kTextEmptyName),
                       kMessageBoxOk, ctx_.language.load());
    } else {
        ctx_.show_error(renamed);
    }
    auto stored = ReadMacroInfo(ctx_, id);
    // Falls back to the text before the edit when the stored name cannot be read.
    c_.macros->ModifyItemString(
        row, stored && stored->has_value() ? (*stored)->name : c_.macros->GetEditOriginal());
}

// ---- steps ----

InsertPlace MacroTab::InsertPosition() const {
    // The selected step's row (-1 for none) and whether to insert after it.
    return {c_.steps->GetCurSel(), c_.position->GetCurSel() == 1};
}

bool MacroTab::InsertStep() {
    const InsertPlace place = InsertPosition();
    if (c_.insert_key->GetCheck()) {
        // Uses the key captured into key_box_ and the text shown in the box.
        steps_.InsertKey(place, key_box_.held.value, c_.key_box->GetEditText());
    } else if (c_.insert_mouse->GetCheck()) {
        // The row is clamped to 0 to 2 only to index the button texts.
        const int row = std::clamp(c_.mouse->GetCurSel(), 0, 2);
        steps_.InsertMouse(place, static_cast<int>(c_.mouse->GetCurData()),
                           ctx_.text(kMouseButtonTexts[row]));
    } else if (!steps_.InsertPause(place, c_.pause_box->GetEditText())) {
        return false;
    }
    // Inserted steps are edits like any other: leaving the tab saves them.
    saved_ = false;
    // Selects the row that was selected before inserting.
    ShowSteps(place.selected);
    return true;
}

bool MacroTab::DeleteStep() {
    // Gives the row to select afterwards, or nothing when no step was deleted.
    const auto select = steps_.Delete(c_.steps->GetCurSel());
    if (!select) return false;
    saved_ = false;
    ShowSteps(*select);
    return true;
}

bool MacroTab::MoveStepUp() {
    const int at = c_.steps->GetCurSel();
    if (!steps_.MoveUp(at)) return false;
    saved_ = false;
    // The selection follows the moved step.
    ShowSteps(at - 1);
    return true;
}

bool MacroTab::MoveStepDown() {
    const int at = c_.steps->GetCurSel();
    if (!steps_.MoveDown(at)) return false;
    saved_ = false;
    ShowSteps(at + 1);
    return true;
}

void MacroTab::EditStepEnded() {
    const int at = c_.steps->GetCurSel();
    if (at < 0) return;
    // Takes the edited row's text as the step's value, and marks the macro unsaved even if the
    // text did not change.
    steps_.EditValue(at, c_.steps->GetItemText(at));
    saved_ = false;
    ShowSteps(at);
}

MacroInfo MacroTab::Playback(int macro_id) const {
    // Fixed delay is checked first, then no delays; otherwise delays are recorded. The fixed box's
    // text is handed over as typed.
    const DelayMode mode = c_.fixed_delay->GetCheck() ? DelayMode::kFixed
                           : c_.no_delays->GetCheck() ? DelayMode::kNone
                                                      : DelayMode::kRecorded;
    return MacroPlayback(macro_id, mode, c_.fixed_box->GetEditText());
}

bool MacroTab::SaveMacro() {
    if (recording()) {
        // StopRecording ends the recording and then calls SaveMacro.
        StopRecording();  // stopping saves
        return true;
    }
    const int id = SelectedMacro();
    if (id < 1) return false;
    const MacroSave save = SaveMacroSteps(ctx_, Playback(id), steps_.ToSave(id));
    // On a failed store, saved_ stays false, so hiding the tab tries again.
    if (!save.stored) {
        ctx_.show_error(save.stored);
        return false;
    }
    // Set even when the keyboard refuses the macros, because they are stored though not sent.
    saved_ = true;
    ShowMeterFigures(save.fit);
    // Macros that do not fit the keyboard's memory are not sent: the user is told which limit
    // and by how much.
    if (save.refused()) {
        ShowMessageBox(ctx_.main_window, ctx_.text(kTextSaveMacro),
                       ctx_.text(kTextMacrosDoNotFit) + u"\n" + Utf8ToUtf16(save.fit->reason),
                       kMessageBoxOk, ctx_.language.load());
    } else if (const int row = c_.macros->GetCurSel(); row >= 0) {
        TellSaved(ctx_, c_.macros->GetItemText(row));
    }
    return true;
}

// ---- recording and key capture ----

void MacroTab::OpenGate(InputMode mode) {
    // Any earlier gate is closed first, so one filter at most is installed.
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
    // The check gets the number of listed macros and the selected macro's id.
    auto start = PrepareRecording(ctx_, c_.macros->GetItemCount(), SelectedMacro());
    if (!start) {
        ctx_.show_error(start.status());
        return false;
    }
    const RecordCapacity capacity = start->capacity;
    // A refused recording changes nothing; a warning is shown and recording goes on.
    if (capacity.verdict == RecordCapacity::kRefused) {
        ShowMessageBox(ctx_.main_window, ctx_.text(kTextMacroSteps),
                       ctx_.text(kTextMacroMemoryFull), kMessageBoxOk, ctx_.language.load());
        return false;
    }
    if (capacity.verdict == RecordCapacity::kWarn) {
        ShowMessageBox(ctx_.main_window, ctx_.text(kTextMacroSteps),
                       ctx_.text(kTextMacroMemoryAlmostFull), kMessageBoxOk, ctx_.language.load());
    }
    record_capacity_ = capacity.capacity;
    const MacroInfo playback = Playback(SelectedMacro());
    c_.start_recording->SetVisible(false);
    c_.stop_recording->SetVisible(true);
    SetEditingEnabled(false);
    c_.macros->SetEnabled(false);
    c_.new_macro->SetEnabled(false);
    // Stop must stay usable after SetEditingEnabled disabled it with the rest.
    c_.stop_recording->SetEnabled(true);
    // The recording replaces the macro's steps.
    steps_.Clear();
    recorded_.clear();
    ShowSteps(-1);
    // The delay type is read from the radios as they are when recording starts.
    recorder_.Start(record_capacity_, static_cast<DelayMode>(playback.delay_type),
                    playback.delay_time, std::move(start->room));
    OpenGate(kRecording);
    return true;
}

void MacroTab::StopRecording() {
    // Ends the recording and saves it before editing is turned back on.
    if (!recording()) return;
    c_.start_recording->SetVisible(true);
    c_.stop_recording->SetVisible(false);
    // The gate is closed before the recorder stops, so no key reaches a stopped recorder.
    CloseGate();
    recorder_.Stop();
    SaveMacro();
    c_.macros->SetEnabled(true);
    c_.new_macro->SetEnabled(true);
    SetEditingEnabled(true);
}

void MacroTab::OnInput(const RawInputEvent& event) {
    // Events without a name are ignored in either mode.
    if (input_mode_ == kOff || event.name.empty()) return;
    if (input_mode_ == kCapture) {
        // Capture mode only fills the key box for InsertStep.
        key_box_.Take(event);
        c_.key_box->SetEditText(key_box_.held.name);
        return;
    }
    const size_t before = recorded_.size();
    // The recorder appends new steps to recorded_. Only the steps past `before` are copied into
    // steps_, and the list is redrawn only when there are any.
    const bool full = recorder_.Record(event, recorded_);
    for (size_t i = before; i < recorded_.size(); ++i) steps_.Append(recorded_[i]);
    if (recorded_.size() != before) ShowSteps(-1);
    // A full recorder stops and saves the recording before the user is told.
    if (full) {
        StopRecording();
        ShowMessageBox(ctx_.main_window, ctx_.text(kTextMacroSteps), ctx_.text(kTextRecordingFull),
                       kMessageBoxOk, ctx_.language.load());
    }
}

// Leaving the tab ends a recording, saves any unsaved edits, and closes a key capture so keys work
// normally again.
void MacroTab::OnHide() {
    if (recording()) {
        StopRecording();
    } else if (!saved_) {
        SaveMacro();
    }
    if (input_mode_ == kCapture) CloseGate();
}

// ---- the list's import and menu ----

void MacroTab::ImportMacro() {
    // The new macro is listed at the end, not selected; the keyboard gets it with the next save.
    ImportChosen(ctx_, ExchangeKind::kMacro, [this](const ImportedItem& imported) {
        // Adds the imported macro at the end of the list and updates the meter, without changing
        // the selection.
        c_.macros->AddString(
            MacroDisplayName(imported.name, ctx_.language.load(), ctx_.text(kTextDefaultMacroName)),
            imported.id);
        ShowMeter();
    });
}

void MacroTab::ShowMenu() {
    // The menu opens next to the macro list.
    lumo::MenuWnd menu;
    menu.Create(ctx_.window, lumo::MenuPoint(c_.macros), 0, "img_menubkg.png");
    const bool exchange = ExchangeAvailable(ctx_);
    // With no row selected, it offers new, import and, when a copy is remembered, paste. A
    // selected row gets delete, rename, copy, import and export.
    if (c_.macros->GetCurSel() < 0) {
        menu.AddMenu(ctx_.text(kTextMenuNewMacro), kCmdNewMacro);
        // Import and export are disabled while exchange is unavailable.
        menu.AddMenu(ctx_.text(kTextImport), kCmdImportMacro, exchange);
        if (copied_macro_ > 0) menu.AddMenu(ctx_.text(kTextPaste), kCmdPasteMacro);
    } else {
        menu.AddMenu(ctx_.text(kTextDelete), kCmdDeleteMacro);
        menu.AddMenu(ctx_.text(kTextMenuRename), kCmdRenameMacro);
        menu.AddMenu(ctx_.text(kTextCopy), kCmdCopyMacro);
        menu.AddMenu(ctx_.text(kTextImport), kCmdImportMacro, exchange);
        menu.AddMenu(ctx_.text(kTextExport), kCmdExportMacro, exchange);
    }
    switch (menu.ShowModal()) {
        case kCmdNewMacro:
            NewMacro();
            break;
        case kCmdDeleteMacro:
            DeleteMacro();
            break;
        case kCmdRenameMacro:
            // Opens the in-place edit; leaving it calls RenameEnded, which stores the name.
            if (c_.macros->GetCurSel() >= 0) c_.macros->ShowEdit();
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
            ExportSelected(ctx_, ExchangeKind::kMacro, *c_.macros);
            break;
        default:
            break;
    }
}

}  // namespace brevant::ui
