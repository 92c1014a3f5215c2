/*
 * Gives one key a function chosen by kind. Choosing a kind makes SelectKind show only the controls
 * that kind uses and refill the function list from the dialog's own store connection. Key events
 * from the capture boxes go through OnBoxKey into capture_, and ShowCaptured copies its text back
 * into the boxes. Entering a box grabs the keyboard, and losing the focus (seen by FocusWatch)
 * lets it go. Apply gathers every control with ReadForm and hands the form and the capture to the
 * store. Two static test hooks, guarded by one mutex, are each taken and cleared by the next
 * dialog that uses them.
 */
#include "ui/keyboard/custom_key_dlg.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "app/startup.h"
#include "keys/key_function.h"
#include "keys/key_injector.h"
#include "keys/key_names.h"
#include "keys/profile_names.h"
#include "macros/macro_editor.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "ui/dialog_header.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard/control_ids.h"
#include "ui/lumo/controls.h"
#include "ui/message_box.h"

namespace brevant::ui {

using namespace kb;

namespace {

// Started in OnInitDialog; OnDestroy ends the process named by BlockerProcessName().
constexpr char kBlockerProgram[] = "DisableWinKey.exe";
// OnBoxKey treats the down and system-down pair as a press and the up pair as a release; any other
// message is ignored.
constexpr uint32_t kKeyDown = 256, kKeyUp = 257, kSysKeyDown = 260, kSysKeyUp = 261;
// Let through uncaptured in OnBoxKey, so Tab still moves the focus out of a capture box.
constexpr uint32_t kVkTab = 9;

// Both setters and the dialog's take-and-clear lock this before touching g_on_shown or
// g_next_file.
std::mutex g_hooks_mutex;
// Swapped out by the next Run, so a hook runs for one dialog only.
std::function<void(CustomKeyDlg&)> g_on_shown;
// Two levels: an empty outer value means no preset, so ChooseProgram opens the file dialog; an
// outer value holding nullopt means the choice is cancelled; a string is the path taken. It is
// swapped out by the next ChooseProgram.
std::optional<std::optional<std::string>> g_next_file;

// The kind combo's item data are ints, so enum kinds are compared as ToInt values.
int Kind(KeyFunctionKind k) {
    return ToInt(k);
}

// Kinds whose function is picked from c_.functions; SelectKind shows and fills the list only for
// these.
bool TakesList(int kind) {
    return kind == Kind(KeyFunctionKind::kMacro) || kind == Kind(KeyFunctionKind::kMouseFunction) ||
           kind == Kind(KeyFunctionKind::kMediaFunction) ||
           kind == Kind(KeyFunctionKind::kWindowsShortcut) ||
           kind == Kind(KeyFunctionKind::kSwitchProfile);
}

// Kinds whose value comes from c_.key_box: a captured key, a program path, a web address or a
// typed text.
bool TakesBox(int kind) {
    return kind == Kind(KeyFunctionKind::kKeyboardKey) ||
           kind == Kind(KeyFunctionKind::kRunApplication) ||
           kind == Kind(KeyFunctionKind::kOpenWebsite) || kind == Kind(KeyFunctionKind::kTypeText);
}

// Tells the dialog when a capture box loses the keyboard focus (however it goes: Tab, a click
// elsewhere, another window).
class FocusWatch : public QObject {
  public:
    // left_ runs on every FocusOut of any object that has this filter installed.
    explicit FocusWatch(std::function<void()> left) : left_(std::move(left)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) left_();
        // Returning false lets the focus event still reach the box; the filter only observes it.
        return false;
    }

  private:
    std::function<void()> left_;
};

}  // namespace

// Only keeps the options. The controls are made later in InitUI, so c_ holds null pointers until
// then, which SelectKind, SelectedKind and ReadForm check for.
CustomKeyDlg::CustomKeyDlg(Options options) : options_(std::move(options)) {}

CustomKeyDlg::~CustomKeyDlg() = default;

void CustomKeyDlg::SetOnShown(std::function<void(CustomKeyDlg&)> hook) {
    std::lock_guard lock(g_hooks_mutex);
    g_on_shown = std::move(hook);
}

// Replaces any preset not yet taken. Passing nullopt makes the next choice a cancel, which differs
// from having no preset at all.
void CustomKeyDlg::SetNextFileName(std::optional<std::string> path) {
    std::lock_guard lock(g_hooks_mutex);
    g_next_file = std::move(path);
}

int CustomKeyDlg::Run(lumo::MWindow* parent) {
    if (!Create(parent, "CustomKeyDlg", 0x96000000, lumo::kExStyleToolWindow,
                {0, 0, kWidth, kHeight})) {
        // A window that cannot be created reports 2, just as a closed dialog does.
        return 2;
    }
    SetBackMode(1, 12);
    SetWindowTitle(options_.text(kTextCustomiseKey));
    CenterWindow();
    std::function<void(CustomKeyDlg&)> hook;
    {
        std::lock_guard lock(g_hooks_mutex);
        // The swap leaves g_on_shown empty, so a later dialog does not run the same hook again.
        hook.swap(g_on_shown);
    }
    // A zero-delay timer defers the hook until ShowModal's event loop runs, so the hook sees the
    // dialog on screen and may end it. The lambda holds its own copy of the hook.
    if (hook) QTimer::singleShot(0, qwidget(), [this, hook] { hook(*this); });
    const int result = ShowModal(lumo::kShowShow);
    DestroyWindow();
    return result;
}

void CustomKeyDlg::InitUI() {
    const auto& text = options_.text;
    header_ = AddDialogHeader(*this, text(kTextCustomiseKey), text(kTextClose),
                              [this] { DoCancel(); });
    c_.title_bar = header_.band;
    c_.title = header_.title;
    c_.close = header_.close;
    c_.key_panel = Create<lumo::CArea>();
    c_.key_label = Create<lumo::MText>({}, KeyLabel(options_.keyvalue));
    c_.key_label->SetFontSize(22);
    c_.key_label->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    c_.kind_caption = Create<lumo::MText>({}, text(kTextKeyKind));
    c_.kind_caption->SetTextColor(0xFF9AA0AB);
    c_.kinds = Create<lumo::MComboBox>();
    c_.kinds->SetImage("img_combobox.png");
    // Each item's data is the kind number; SelectedKind reads it back and SelectKind finds items
    // by it.
    for (const KindChoice& k : CustomKeyKinds()) c_.kinds->AddItem(text(k.text), k.kind);
    c_.kinds->SetCurSel(0);
    c_.kinds->SetLabel(c_.kind_caption);
    c_.functions = Create<lumo::MComboBox>();
    c_.functions->SetImage("img_combobox.png");
    c_.key_box = Create<lumo::MEdit>();
    c_.key_box->SetImage("img_edit.png");
    c_.open_file = Create<lumo::CImageButton>();
    c_.open_file->SetImage("btn_openfile.png", 4);
    c_.open_file->SetTooltip(text(kTextChooseProgram));
    for (lumo::MEdit*& combo : c_.combination) {
        combo = Create<lumo::MEdit>();
        combo->SetImage("img_key_edit.png");
        // The combination boxes take key presses instead of typed text.
        combo->SetCaptureKeys(true);
        combo->SetPlaceholder(text(kTextComboHint));
        combo->SetAlign(lumo::kAlignCentre);
    }
    for (lumo::MText*& plus : c_.plus) {
        plus = Create<lumo::MText>({}, u"+");
        plus->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    }
    c_.play_mode_caption = Create<lumo::MText>({}, text(kTextPlayMode));
    c_.play_mode_caption->SetTextColor(0xFF9AA0AB);
    c_.play_mode = Create<lumo::MComboBox>();
    c_.play_mode->SetImage("img_combobox.png");
    for (const SubValue& mode : MacroPlayModes()) {
        c_.play_mode->AddItem(text(mode.text), mode.value);
    }
    c_.play_mode->SetCurSel(0);
    c_.repeat_caption = Create<lumo::MText>({}, text(kTextRepeatCount));
    c_.repeat_caption->SetTextColor(0xFF9AA0AB);
    c_.repeat = Create<lumo::MEdit>({}, u"1");
    c_.repeat->SetImage("img_edit.png");
    // Digits only and at most three of them, so the repeat count ranges from 0 to 999 as text; the
    // store interprets it.
    c_.repeat->SetNumeric(true);
    c_.repeat->SetMaxLength(3);
    c_.repeat->SetEditText(u"1");
    c_.notice = Create<lumo::MText>();
    c_.notice->SetWrap(true);
    c_.notice->SetTextColor(0xFFFF8A65);
    c_.apply = Create<lumo::MButton>({}, text(kTextApply));
    c_.apply->SetImage("btn_apply.png", 4);
    c_.apply->SetPrimary(true);
    SetTabOrder({c_.kinds, c_.functions, c_.key_box, c_.combination[0], c_.combination[1],
                 c_.combination[2], c_.open_file, c_.play_mode, c_.repeat, c_.apply, c_.close});

    // A capture box that loses the focus stops capturing and gives the keyboard back.
    focus_watch_ = std::make_unique<FocusWatch>([this] { BoxLeft(); });
    // Only boxes that already have a widget get the filter. focus_watch_ is a member, so the
    // filter lives as long as the dialog.
    for (lumo::MEdit* box : CaptureBoxes()) {
        if (box->widget() != nullptr) box->widget()->installEventFilter(focus_watch_.get());
    }
    // Handlers are connected before SelectKind, which then sets the visibility, the hints and the
    // list for the first kind.
    Connect();
    SelectKind(CustomKeyKinds().front().kind);
    const lumo::Rect client = GetClientRect();
    UISize(client.left, client.top, client.right, client.bottom);
}

std::array<lumo::MEdit*, 4> CustomKeyDlg::CaptureBoxes() const {
    // The key box comes first and the three combination boxes follow; BoxEntered treats any box
    // other than the key box as a combination box.
    return {c_.key_box, c_.combination[0], c_.combination[1], c_.combination[2]};
}

void CustomKeyDlg::Connect() {
    c_.kinds->OnSelect([this] { SelectKind(SelectedKind()); });
    c_.play_mode->OnSelect([this] {
        // The repeat count is shown only for the repeat play mode and hidden for every other mode.
        const bool repeat = c_.play_mode->GetCurData() == kRepeatPlayMode;
        c_.repeat_caption->SetVisible(repeat);
        c_.repeat->SetVisible(repeat);
    });
    c_.open_file->OnClick([this] { ChooseProgram(); });
    c_.apply->OnClick([this] { Apply(); });
    for (lumo::MEdit* box : CaptureBoxes()) {
        // Each box captures its own pointer, so BoxEntered knows which box was entered. kNotifyKey
        // packs the message and the key code into one intptr_t, which EditKeyMessage and
        // EditKeyCode unpack.
        box->On(lumo::kNotifyBoxEntered, [this, box](intptr_t) { BoxEntered(box); });
        box->On(lumo::kNotifyKey, [this](intptr_t key) {
            OnBoxKey(lumo::EditKeyMessage(key), lumo::EditKeyCode(key));
        });
    }
}

void CustomKeyDlg::UISize(int, int, int right, int bottom) {
    // Only the right and bottom edges matter. The controls of all kinds share one row and
    // SelectKind shows a single set. At the default width of 720, functions spans 410 to 690,
    // key_box 410 to 654 and open_file 660 to 690.
    const int w = right, h = bottom;
    PlaceDialogHeader(header_, w);
    c_.key_panel->SetRect({50, 120, 170, 180});
    c_.key_label->SetRect({50, 120, 170, 180});
    c_.kind_caption->SetRect({200, 120, 320, 150});
    c_.kinds->SetRect({200, 150, 400, 180});
    // The right column runs to the dialog's margin, so that the hints and choices show whole.
    c_.functions->SetRect({410, 150, w - 30, 180});
    c_.key_box->SetRect({410, 150, w - 66, 180});
    c_.open_file->SetRect({w - 60, 150, w - 30, 180});
    // Boxes 70 wide at 410, 510 and 610, with the plus signs filling the 30-pixel gaps between
    // them.
    c_.combination[0]->SetRect({410, 150, 480, 180});
    c_.combination[1]->SetRect({510, 150, 580, 180});
    c_.combination[2]->SetRect({610, 150, 680, 180});
    c_.plus[0]->SetRect({480, 150, 510, 180});
    c_.plus[1]->SetRect({580, 150, 610, 180});
    c_.play_mode_caption->SetRect({410, 185, 560, 215});
    c_.play_mode->SetRect({410, 215, w - 30, 245});
    c_.repeat_caption->SetRect({410, 250, w - 30, 280});
    c_.repeat->SetRect({410, 280, w - 30, 310});
    // The notice shares its place with the play mode caption and combo; SelectKind hides those
    // whenever it shows a notice for a macro list without choices.
    c_.notice->SetRect({410, 185, w - 30, 245});
    // Kept a fixed distance from the bottom-right corner: 570 to 690 across and 320 to 350 down at
    // 720 by 360.
    c_.apply->SetRect({w - 150, h - 40, w - 30, h - 10});
}

void CustomKeyDlg::OnInitDialog() {
    EnableWndDrag(true);
    // The dialog opens its own connection to the database at database_path, and OnDestroy closes
    // it.
    store_.Open(options_.database_path);
    // A Windows-key blocker helper, where one is installed, keeps the Super keys from the
    // desktop while the dialog is open; without one the key boxes grab the keyboard.
    (void)SpawnProcess({kBlockerProgram});
    if (c_.kinds->widget() != nullptr) c_.kinds->widget()->setFocus(Qt::TabFocusReason);
}

void CustomKeyDlg::OnDestroy() {
    // Stops any capture and releases a keyboard grab before the blocker helper is ended and the
    // store closed.
    BoxLeft();
    TerminateProcessByName(BlockerProcessName());
    store_.Close();
}

int CustomKeyDlg::SelectedKind() const {
    // Returns 0 while the controls are not yet created.
    return c_.kinds != nullptr ? static_cast<int>(c_.kinds->GetCurData()) : 0;
}

void CustomKeyDlg::SelectKind(int kind) {
    if (c_.kinds == nullptr) return;  // not created
    // A kind missing from the combo clears its selection, but the rest of the method still applies
    // to that kind.
    if (!c_.kinds->SelectData(kind)) c_.kinds->SetCurSel(-1);
    const bool list = TakesList(kind);
    const bool box = TakesBox(kind);
    const bool combination = kind == Kind(KeyFunctionKind::kKeyCombination);
    const bool macro = kind == Kind(KeyFunctionKind::kMacro);
    c_.functions->SetVisible(list);
    // The list is named by the kind it lists (the macros, the media functions...).
    for (const KindChoice& k : CustomKeyKinds()) {
        if (k.kind == kind) c_.functions->SetAccessibleName(options_.text(k.text));
    }
    c_.key_box->SetVisible(box);
    c_.open_file->SetVisible(kind == Kind(KeyFunctionKind::kRunApplication));
    for (lumo::MEdit* combo : c_.combination) combo->SetVisible(combination);
    for (lumo::MText* plus : c_.plus) plus->SetVisible(combination);
    c_.play_mode_caption->SetVisible(macro);
    c_.play_mode->SetVisible(macro);
    c_.repeat_caption->SetVisible(false);
    c_.repeat->SetVisible(false);
    // On each change of kind the play mode goes back to its first entry and the repeat count goes
    // back to a hidden "1".
    c_.play_mode->SetCurSel(0);
    c_.repeat->SetEditText(u"1");
    // The typing notice appears only for the text kind, and only when the options carry a reason
    // why typing is unavailable.
    const bool typingNotice =
        kind == Kind(KeyFunctionKind::kTypeText) && !options_.typing_unavailable.empty();
    // In a Wayland session the notice says so in the interface language; otherwise it gives
    // the reason (no display).
    c_.notice->SetTitle(!typingNotice      ? u""
                        : WaylandSession() ? options_.text(kTextTypingUnavailable)
                                           : Utf8ToUtf16(options_.typing_unavailable));
    c_.notice->SetTooltip(typingNotice ? Utf8ToUtf16(options_.typing_unavailable) : u"");
    c_.notice->SetVisible(typingNotice);

    c_.key_box->SetEditText(u"");
    // The key box takes keys, not typed text; the program box shows the chosen file.
    c_.key_box->SetCaptureKeys(kind == Kind(KeyFunctionKind::kKeyboardKey));
    c_.key_box->SetReadOnly(kind == Kind(KeyFunctionKind::kRunApplication));
    c_.key_box->SetAlign(kind == Kind(KeyFunctionKind::kKeyboardKey) ? lumo::kAlignCentre
                                                                     : lumo::kAlignLeft);
    const int hint = kind == Kind(KeyFunctionKind::kKeyboardKey)      ? kTextPressKeyHint
                     : kind == Kind(KeyFunctionKind::kRunApplication) ? kTextProgramHint
                     : kind == Kind(KeyFunctionKind::kOpenWebsite)    ? kTextAddressHint
                     : kind == Kind(KeyFunctionKind::kTypeText)       ? kTextTypeHint
                                                                      : 0;
    // A hint of 0 (every kind that does not use the box) leaves the box without a placeholder.
    c_.key_box->SetPlaceholder(hint != 0 ? options_.text(hint) : u"");
    for (lumo::MEdit* combo : c_.combination) combo->SetEditText(u"");
    // Cleared on each change of kind, so a program chosen earlier is never read into the form for
    // another kind.
    application_path_.clear();
    // Non-list kinds stop here; the list they leave behind stays hidden.
    if (!list) return;
    // A list without choices is greyed and says why (no macros yet, or the store could not be
    // read), and a macro's play mode has nothing to play then.
    const std::u16string empty = FillFunctionList(kind);
    c_.functions->SetEnabled(empty.empty());
    if (empty.empty()) return;
    // This overrides the typing notice. The two never meet, because the text kind is not a list
    // kind.
    c_.notice->SetTitle(empty);
    c_.notice->SetTooltip(empty);
    c_.notice->SetVisible(true);
    c_.play_mode_caption->SetVisible(false);
    c_.play_mode->SetVisible(false);
}

std::u16string CustomKeyDlg::FillFunctionList(int kind) {
    lumo::MComboBox* list = c_.functions;
    std::u16string empty;
    // Emptied first so that no rows from the previous kind remain.
    list->ResetContent();
    const auto& text = options_.text;
    const auto addAll = [&](std::span<const SubValue> values) {
        for (const SubValue& v : values) list->AddItem(text(v.text), v.value);
    };
    switch (static_cast<KeyFunctionKind>(kind)) {
        case KeyFunctionKind::kMacro:
            // A store read failure shows the store's reason, and a store with no macros shows
            // kTextNoMacros. In both cases the list gets no rows.
            if (auto macros = store_.ReadMacros(); !macros) {
                empty = Utf8ToUtf16(macros.status().reason());
            } else if (macros->empty()) {
                empty = text(kTextNoMacros);
            } else {
                for (const MacroInfo& m : *macros) {
                    list->AddItem(
                        MacroDisplayName(m.name, options_.language, text(kTextDefaultMacroName)),
                        m.macro_id);
                }
            }
            break;
        case KeyFunctionKind::kMouseFunction:
            addAll(MouseFunctions());
            break;
        case KeyFunctionKind::kMediaFunction:
            addAll(MediaFunctions());
            break;
        case KeyFunctionKind::kWindowsShortcut:
            addAll(WindowsShortcuts());
            break;
        case KeyFunctionKind::kSwitchProfile:
            // A failed read shows its reason. An empty profile list returns no message, so the
            // list stays enabled with no rows.
            if (auto profiles = store_.ReadUserProfiles(); !profiles) {
                empty = Utf8ToUtf16(profiles.status().reason());
            } else {
                for (const KeyProfile& p : *profiles) {
                    list->AddItem(
                        ProfileDisplayName(p.name, options_.language, text(kTextDefaultName)),
                        p.profile_id);
                }
            }
            break;
        default:
            break;
    }
    // The first row is preselected so that ReadForm finds a choice without any click.
    list->SetCurSel(0);
    return empty;
}

void CustomKeyDlg::ChooseProgram() {
    std::optional<std::optional<std::string>> preset;
    {
        std::lock_guard lock(g_hooks_mutex);
        preset.swap(g_next_file);
    }
    std::string path;
    if (preset) {
        // A cancelled preset leaves both the box and application_path_ as they were.
        if (!*preset) return;
        path = **preset;
    } else {
        // Desktop entries name the installed applications; start where they are.
        path = ChooseOpenFile(this, options_.text(kTextChooseProgram),
                              {{options_.text(kTextDesktopEntries), u"*.desktop"},
                               {options_.text(kTextAllFiles), u"*"}},
                              "/usr/share/applications");
        // An empty path from the file dialog means the user cancelled; nothing changes.
        if (path.empty()) return;
    }
    // The path is kept even when the file does not exist; only the box text depends on the check
    // below.
    application_path_ = Utf8ToUtf16(path);
    std::error_code error;
    // The error_code overload does not throw, and a failed check counts as not existing. For
    // example, "/opt/tool/run.sh" shows as "run.sh" in the box.
    if (std::filesystem::exists(path, error)) {
        const auto slash = application_path_.find_last_of(u'/');
        if (c_.key_box != nullptr) {
            c_.key_box->SetEditText(slash == std::u16string::npos
                                        ? application_path_
                                        : application_path_.substr(slash + 1));
        }
    }
}

CustomKeyForm CustomKeyDlg::ReadForm() const {
    // Every control is read whatever the kind; the store decides which fields the kind uses.
    CustomKeyForm form;
    form.kind = SelectedKind();
    // Before the controls exist the form carries only the kind.
    if (c_.key_box == nullptr) return form;  // not created
    form.box_text = c_.key_box->GetEditText();
    // list_chosen is set only when the list has a current row, so a row with data 0 can be told
    // apart from no row at all.
    if (lumo::MComboBox* list = c_.functions; list->GetCurSel() >= 0) {
        form.list_chosen = true;
        form.list_data = static_cast<int>(list->GetCurData());
        form.list_text =
            lumo::FromQ(list->comboBox() != nullptr ? list->comboBox()->currentText() : QString());
    }
    form.play_mode = static_cast<int>(c_.play_mode->GetCurData());
    form.repeat_count = c_.repeat->GetEditText();
    form.application_path = application_path_;
    return form;
}

void CustomKeyDlg::Apply() {
    KeyAssignment key;
    key.profile = options_.profile;
    key.keyvalue = options_.keyvalue;
    key.fnlayer = options_.fnlayer;
    // There are three outcomes: a value of true means the function was stored; a value of false
    // means nothing was stored because a text is missing; an error status means storing failed.
    const auto applied = store_.Apply(key, ReadForm(), capture_);
    if (applied && *applied) {
        // Recorded before DoOK, so applied() is already true once Run returns 1.
        applied_ = true;
        DoOK();
        return;
    }
    if (applied) {
        // Nothing to store without a text: the box waits for one.
        if (lumo::MEdit* box = c_.key_box; box->IsVisible() && box->widget()) {
            box->widget()->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    const Status& failure = applied.status();
    if (options_.show_error) {
        options_.show_error(failure);
    } else {
        ShowMessageBox(this, options_.text(kTextCustomiseKey), Utf8ToUtf16(failure.reason()),
                       kMessageBoxOk, options_.language);
    }
}

void CustomKeyDlg::BoxEntered(lumo::MEdit* box) {
    const int kind = SelectedKind();
    if (box == c_.key_box) {
        // For program, address and text kinds the key box is a plain edit box, so entering it
        // neither captures nor grabs.
        if (kind != Kind(KeyFunctionKind::kKeyboardKey)) return;
        capture_.EnterKeyBox();
        c_.key_box->SetEditText(u"");
    } else {
        for (lumo::MEdit* combo : c_.combination) combo->SetImage("img_key_edit_check.png");
        const auto at = std::find(std::begin(c_.combination), std::end(c_.combination), box);
        // The box's position in c_.combination, 0 to 2, tells the capture which key of the
        // combination is being set.
        capture_.EnterCombinationBox(static_cast<int>(at - std::begin(c_.combination)));
        box->SetEditText(u"");
    }
    // The keys, the Super keys included, come to the box and not to the desktop (where the
    // platform lets a window grab the keyboard).
    const QString platform = QGuiApplication::platformName();
    // The offscreen and minimal platforms have no keyboard to grab, so the grab is skipped there.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    if (box->widget() != nullptr) {
        box->widget()->grabKeyboard();
        // Remembered so that BoxLeft releases the grab of this box and no other.
        grabbing_box_ = box;
    }
}

void CustomKeyDlg::BoxLeft() {
    // The capture is left on every call; the keyboard is released only when a grab was made, so
    // calling this without a grab is harmless.
    capture_.Leave();
    if (grabbing_box_ == nullptr) return;
    if (grabbing_box_->widget() != nullptr) grabbing_box_->widget()->releaseKeyboard();
    grabbing_box_ = nullptr;
}

void CustomKeyDlg::ShowCaptured() {
    if (capture_.target() == kCaptureKeyBox) {
        c_.key_box->SetEditText(capture_.KeyBoxText());
        return;
    }
    // The three combination boxes are rewritten together, because one key can change the text of
    // more than one box.
    for (int i = 0; i < 3; ++i) c_.combination[i]->SetEditText(capture_.CombinationText(i));
}

void CustomKeyDlg::OnBoxKey(uint32_t message, uint32_t vk) {
    if (!capture_.capturing() || vk == kVkTab) return;  // Tab moves the focus on
    const bool down = message == kKeyDown || message == kSysKeyDown;
    const bool up = message == kKeyUp || message == kSysKeyUp;
    if (!down && !up) return;
    // A release of a Super key is ignored; only its press reaches the capture, and it is passed as
    // a modifier.
    if (vk == kVkLeftWindows || vk == kVkRightWindows) {
        // The Super keys reach the key box as the Windows key, as a modifier.
        if (down) WindowsKey(static_cast<int>(vk));
        return;
    }
    // Other keys are converted along with their release flag. The boxes are redrawn only when
    // OnKey reports that the capture changed.
    if (capture_.OnKey(KeyEventFromVirtualKey(vk, up))) ShowCaptured();
}

void CustomKeyDlg::WindowsKey(int vk) {
    // A true result from OnWindowsKey means the captured keys changed and need to be shown again.
    if (capture_.capturing() && capture_.OnWindowsKey(vk)) ShowCaptured();
}

}  // namespace brevant::ui
