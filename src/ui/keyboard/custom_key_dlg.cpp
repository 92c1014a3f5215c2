#include "ui/keyboard/custom_key_dlg.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <mutex>

#include "app/startup.h"
#include "keys/key_function.h"
#include "keys/key_injector.h"
#include "keys/key_names.h"
#include "keys/profile_names.h"
#include "macros/macro_editor.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "protocol/key_function_kind.h"
#include "ui/lumo/controls.h"
#include "ui/message_box.h"

namespace brevant::ui {
namespace {

constexpr int kTextTitle = 162;
constexpr int kTextKind = 163;
constexpr int kTextChooseProgram = 164;
constexpr int kTextPlayMode = 195;
constexpr int kTextRepeatCount = 199;
constexpr int kTextApply = 60;
constexpr int kTextClose = 2;
constexpr int kTextDefaultMacroName = 531;
constexpr int kTextDefaultProfileName = 150;
constexpr int kTextTypingUnavailable = 740;
constexpr int kTextDesktopEntries = 741;
constexpr int kTextAllFiles = 742;
constexpr int kTextPressKeyHint = 743;
constexpr int kTextComboHint = 744;
constexpr int kTextAddressHint = 745;
constexpr int kTextTypeHint = 746;
constexpr int kTextProgramHint = 747;
constexpr char kBlockerProgram[] = "DisableWinKey.exe";
constexpr uint32_t kKeyDown = 256, kKeyUp = 257, kSysKeyDown = 260, kSysKeyUp = 261;
constexpr uint32_t kVkTab = 9;

std::mutex g_hooks_mutex;
std::function<void(CustomKeyDlg&)> g_on_shown;
std::optional<std::optional<std::string>> g_next_file;

int Kind(KeyFunctionKind k) {
    return ToInt(k);
}

bool TakesList(int kind) {
    return kind == Kind(KeyFunctionKind::kMacro) || kind == Kind(KeyFunctionKind::kMouseFunction) ||
           kind == Kind(KeyFunctionKind::kMediaFunction) ||
           kind == Kind(KeyFunctionKind::kWindowsShortcut) ||
           kind == Kind(KeyFunctionKind::kSwitchProfile);
}

bool TakesBox(int kind) {
    return kind == Kind(KeyFunctionKind::kKeyboardKey) ||
           kind == Kind(KeyFunctionKind::kRunApplication) ||
           kind == Kind(KeyFunctionKind::kOpenWebsite) || kind == Kind(KeyFunctionKind::kTypeText);
}

// Tells the dialog when a capture box loses the keyboard focus (however it goes: Tab, a click
// elsewhere, another window).
class FocusWatch : public QObject {
  public:
    explicit FocusWatch(std::function<void()> left) : left_(std::move(left)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) left_();
        return false;
    }

  private:
    std::function<void()> left_;
};

}  // namespace

CustomKeyDlg::CustomKeyDlg(Options options) : options_(std::move(options)) {}

CustomKeyDlg::~CustomKeyDlg() = default;

void CustomKeyDlg::SetOnShown(std::function<void(CustomKeyDlg&)> hook) {
    std::lock_guard lock(g_hooks_mutex);
    g_on_shown = std::move(hook);
}

void CustomKeyDlg::SetNextFileName(std::optional<std::string> path) {
    std::lock_guard lock(g_hooks_mutex);
    g_next_file = std::move(path);
}

int CustomKeyDlg::Run(lumo::MWindow* parent) {
    if (!Create(parent, "CustomKeyDlg", 0x96000000, lumo::kExStyleToolWindow,
                {0, 0, kWidth, kHeight})) {
        return 2;
    }
    SetBackMode(1, 12);
    SetWindowTitle(options_.text(kTextTitle));
    CenterWindow();
    std::function<void(CustomKeyDlg&)> hook;
    {
        std::lock_guard lock(g_hooks_mutex);
        hook.swap(g_on_shown);
    }
    if (hook) QTimer::singleShot(0, qwidget(), [this, hook] { hook(*this); });
    const int result = ShowModal(lumo::kShowShow);
    DestroyWindow();
    return result;
}

void CustomKeyDlg::InitUI() {
    const auto& text = options_.text;
    const auto make = [this](const char* cls, int id, const std::u16string& title = u"") {
        return CreateControl(cls, id, {}, title);
    };
    make("CArea", kTitleBarId);
    auto* title = static_cast<lumo::MText*>(make("MText", kTitleId, text(kTextTitle)));
    title->SetFontSize(16);
    title->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    auto* close = make("CImageButton", kCloseId);
    close->SetImage("sysbtn_close.png", 4);
    close->SetTooltip(text(kTextClose));
    make("CArea", kKeyPanelId);
    auto* label =
        static_cast<lumo::MText*>(make("MText", kKeyLabelId, KeyLabel(options_.keyvalue)));
    label->SetFontSize(22);
    label->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    make("MText", kKindCaptionId, text(kTextKind))->SetTextColor(0xFF9AA0AB);
    auto* kinds = static_cast<lumo::MComboBox*>(make("MComboBox", kKindListId));
    kinds->SetImage("img_combobox.png");
    for (const KindChoice& k : CustomKeyKinds()) kinds->AddItem(text(k.text), k.kind);
    kinds->SetCurSel(0);
    make("MComboBox", kFunctionListId)->SetImage("img_combobox.png");
    auto* box = static_cast<lumo::MEdit*>(make("MEdit", kKeyBoxId));
    box->SetImage("img_edit.png");
    auto* open = make("CImageButton", kOpenFileId);
    open->SetImage("btn_openfile.png", 4);
    open->SetTooltip(text(kTextChooseProgram));
    for (int i = 0; i < 3; ++i) {
        auto* combo = static_cast<lumo::MEdit*>(make("MEdit", kComboFirstId + i));
        combo->SetImage("img_key_edit.png");
        combo->SetCaptureKeys(true);
        combo->SetPlaceholder(text(kTextComboHint));
        combo->SetAlign(lumo::kAlignCentre);
    }
    for (const int id : {int(kPlusFirstId), kPlusFirstId + 1}) {
        make("MText", id, u"+")->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    }
    make("MText", kPlayModeCaptionId, text(kTextPlayMode))->SetTextColor(0xFF9AA0AB);
    auto* modes = static_cast<lumo::MComboBox*>(make("MComboBox", kPlayModeId));
    modes->SetImage("img_combobox.png");
    for (const SubValue& mode : MacroPlayModes()) modes->AddItem(text(mode.text), mode.value);
    modes->SetCurSel(0);
    make("MText", kRepeatCaptionId, text(kTextRepeatCount))->SetTextColor(0xFF9AA0AB);
    auto* repeat = static_cast<lumo::MEdit*>(make("MEdit", kRepeatBoxId, u"1"));
    repeat->SetImage("img_edit.png");
    repeat->SetNumeric(true);
    repeat->SetMaxLength(3);
    repeat->SetEditText(u"1");
    auto* notice = static_cast<lumo::MText*>(make("MText", kNoticeId));
    notice->SetWrap(true);
    notice->SetTextColor(0xFFFF8A65);
    auto* apply = static_cast<lumo::MButton*>(make("MButton", kApplyId, text(kTextApply)));
    apply->SetImage("btn_apply.png", 4);
    apply->SetPrimary(true);
    SetTabOrder({kKindListId, kFunctionListId, kKeyBoxId, kComboFirstId, kComboFirstId + 1,
                 kComboFirstId + 2, kOpenFileId, kPlayModeId, kRepeatBoxId, kApplyId, kCloseId});

    // A capture box that loses the focus stops capturing and gives the keyboard back.
    focus_watch_ = std::make_unique<FocusWatch>([this] { BoxLeft(); });
    for (const int id : {int(kKeyBoxId), kComboFirstId + 0, kComboFirstId + 1, kComboFirstId + 2}) {
        if (auto* c = GetControl(id); c != nullptr && c->widget() != nullptr) {
            c->widget()->installEventFilter(focus_watch_.get());
        }
    }
    SelectKind(CustomKeyKinds().front().kind);
    const lumo::Rect client = GetClientRect();
    UISize(client.left, client.top, client.right, client.bottom);
}

void CustomKeyDlg::UISize(int, int, int right, int bottom) {
    const int w = right, h = bottom, centre = w / 2;
    const auto place = [this](int id, lumo::Rect r) {
        if (auto* c = GetControl(id)) c->SetRect(r);
    };
    place(kTitleBarId, {1, 1, w - 1, 51});
    place(kTitleId, {centre - 100, 1, centre + 100, 51});
    place(kCloseId, {w - 40, 15, w - 20, 35});
    place(kKeyPanelId, {50, 120, 170, 180});
    place(kKeyLabelId, {50, 120, 170, 180});
    place(kKindCaptionId, {200, 120, 320, 150});
    place(kKindListId, {200, 150, 400, 180});
    place(kFunctionListId, {410, 150, 610, 180});
    place(kKeyBoxId, {410, 150, 610, 180});
    place(kOpenFileId, {614, 150, 644, 180});
    place(kComboFirstId, {410, 150, 480, 180});
    place(kComboFirstId + 1, {510, 150, 580, 180});
    place(kComboFirstId + 2, {610, 150, 680, 180});
    place(kPlusFirstId, {480, 150, 510, 180});
    place(kPlusFirstId + 1, {580, 150, 610, 180});
    place(kPlayModeCaptionId, {410, 185, 560, 215});
    place(kPlayModeId, {410, 215, 610, 245});
    place(kRepeatCaptionId, {410, 250, 610, 280});
    place(kRepeatBoxId, {410, 280, 610, 310});
    place(kNoticeId, {410, 185, w - 30, 245});
    place(kApplyId, {w - 150, h - 40, w - 30, h - 10});
}

void CustomKeyDlg::OnInitDialog() {
    EnableWndDrag(true);
    if (!options_.database_path.empty()) store_.OpenPath(options_.database_path);
    // A Windows-key blocker helper, where one is installed, keeps the Super keys from the
    // desktop while the dialog is open; without one the key boxes grab the keyboard.
    (void)SpawnProcess({kBlockerProgram});
    if (auto* kinds = GetControl(kKindListId); kinds != nullptr && kinds->widget() != nullptr) {
        kinds->widget()->setFocus(Qt::TabFocusReason);
    }
}

void CustomKeyDlg::OnDestroy() {
    BoxLeft();
    TerminateProcessByName(BlockerProcessName());
    store_.Close();
}

int CustomKeyDlg::SelectedKind() const {
    auto* kinds = GetControlAs<lumo::MComboBox>(kKindListId);
    return kinds != nullptr ? static_cast<int>(kinds->GetCurData()) : 0;
}

void CustomKeyDlg::SelectKind(int kind) {
    if (auto* kinds = GetControlAs<lumo::MComboBox>(kKindListId)) {
        if (!kinds->SelectData(kind)) kinds->SetCurSel(-1);
    }
    const bool list = TakesList(kind);
    const bool box = TakesBox(kind);
    const bool combination = kind == Kind(KeyFunctionKind::kKeyCombination);
    const bool macro = kind == Kind(KeyFunctionKind::kMacro);
    const auto show = [this](int id, bool on) {
        if (auto* c = GetControl(id)) c->SetVisible(on);
    };
    show(kFunctionListId, list);
    show(kKeyBoxId, box);
    show(kOpenFileId, kind == Kind(KeyFunctionKind::kRunApplication));
    for (int i = 0; i < 3; ++i) show(kComboFirstId + i, combination);
    show(kPlusFirstId, combination);
    show(kPlusFirstId + 1, combination);
    show(kPlayModeCaptionId, macro);
    show(kPlayModeId, macro);
    show(kRepeatCaptionId, false);
    show(kRepeatBoxId, false);
    if (auto* modes = GetControlAs<lumo::MComboBox>(kPlayModeId)) modes->SetCurSel(0);
    if (auto* repeat = GetControlAs<lumo::MEdit>(kRepeatBoxId)) repeat->SetEditText(u"1");
    const bool typingNotice =
        kind == Kind(KeyFunctionKind::kTypeText) && !options_.typing_unavailable.empty();
    if (auto* notice = GetControl(kNoticeId)) {
        // In a Wayland session the notice says so in the interface language; otherwise it
        // gives the reason (no display).
        notice->SetTitle(!typingNotice      ? u""
                         : WaylandSession() ? options_.text(kTextTypingUnavailable)
                                            : Utf8ToUtf16(options_.typing_unavailable));
        notice->SetTooltip(typingNotice ? Utf8ToUtf16(options_.typing_unavailable) : u"");
        notice->SetVisible(typingNotice);
    }

    auto* edit = GetControlAs<lumo::MEdit>(kKeyBoxId);
    if (edit != nullptr) {
        edit->SetEditText(u"");
        // The key box takes keys, not typed text; the program box shows the chosen file.
        edit->SetCaptureKeys(kind == Kind(KeyFunctionKind::kKeyboardKey));
        edit->SetReadOnly(kind == Kind(KeyFunctionKind::kRunApplication));
        edit->SetAlign(kind == Kind(KeyFunctionKind::kKeyboardKey) ? lumo::kAlignCentre
                                                                   : lumo::kAlignLeft);
        const int hint = kind == Kind(KeyFunctionKind::kKeyboardKey)      ? kTextPressKeyHint
                         : kind == Kind(KeyFunctionKind::kRunApplication) ? kTextProgramHint
                         : kind == Kind(KeyFunctionKind::kOpenWebsite)    ? kTextAddressHint
                         : kind == Kind(KeyFunctionKind::kTypeText)       ? kTextTypeHint
                                                                          : 0;
        edit->SetPlaceholder(hint != 0 ? options_.text(hint) : u"");
    }
    for (int i = 0; i < 3; ++i) {
        if (auto* c = GetControlAs<lumo::MEdit>(kComboFirstId + i)) c->SetEditText(u"");
    }
    application_path_.clear();
    if (list) FillFunctionList(kind);
}

void CustomKeyDlg::FillFunctionList(int kind) {
    auto* list = GetControlAs<lumo::MComboBox>(kFunctionListId);
    if (list == nullptr) return;
    list->ResetContent();
    const auto& text = options_.text;
    const auto addAll = [&](std::span<const SubValue> values) {
        for (const SubValue& v : values) list->AddItem(text(v.text), v.value);
    };
    switch (static_cast<KeyFunctionKind>(kind)) {
        case KeyFunctionKind::kMacro:
            if (auto macros = store_.ReadMacros()) {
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
            if (auto profiles = store_.ReadProfiles(kKeyProfileUser)) {
                for (const KeyProfile& p : *profiles) {
                    list->AddItem(ProfileDisplayName(p.name, options_.language,
                                                     text(kTextDefaultProfileName)),
                                  p.profile_id);
                }
            }
            break;
        default:
            break;
    }
    list->SetCurSel(0);
}

void CustomKeyDlg::ChooseProgram() {
    std::optional<std::optional<std::string>> preset;
    {
        std::lock_guard lock(g_hooks_mutex);
        preset.swap(g_next_file);
    }
    std::string path;
    if (preset) {
        if (!*preset) return;
        path = **preset;
    } else {
        const QString filters = lumo::ToQ(options_.text(kTextDesktopEntries)) +
                                QStringLiteral(" (*.desktop);;") +
                                lumo::ToQ(options_.text(kTextAllFiles)) + QStringLiteral(" (*)");
        const QString start = std::filesystem::is_directory("/usr/share/applications")
                                  ? QStringLiteral("/usr/share/applications")
                                  : QString();
        const QString chosen = QFileDialog::getOpenFileName(
            qwidget(), lumo::ToQ(options_.text(kTextChooseProgram)), start, filters);
        if (chosen.isEmpty()) return;
        path = chosen.toStdString();
    }
    application_path_ = Utf8ToUtf16(path);
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        const auto slash = application_path_.find_last_of(u'/');
        if (auto* box = GetControlAs<lumo::MEdit>(kKeyBoxId)) {
            box->SetEditText(slash == std::u16string::npos ? application_path_
                                                           : application_path_.substr(slash + 1));
        }
    }
}

CustomKeyForm CustomKeyDlg::ReadForm() const {
    CustomKeyForm form;
    form.kind = SelectedKind();
    if (auto* box = GetControlAs<lumo::MEdit>(kKeyBoxId)) form.box_text = box->GetEditText();
    if (auto* list = GetControlAs<lumo::MComboBox>(kFunctionListId);
        list && list->GetCurSel() >= 0) {
        form.list_chosen = true;
        form.list_data = static_cast<int>(list->GetCurData());
        form.list_text =
            lumo::FromQ(list->comboBox() != nullptr ? list->comboBox()->currentText() : QString());
    }
    if (auto* modes = GetControlAs<lumo::MComboBox>(kPlayModeId)) {
        form.play_mode = static_cast<int>(modes->GetCurData());
    }
    if (auto* repeat = GetControlAs<lumo::MEdit>(kRepeatBoxId)) {
        form.repeat_count = repeat->GetEditText();
    }
    form.application_path = application_path_;
    return form;
}

void CustomKeyDlg::Apply() {
    Status failure = Status::Ok();
    if (!store_.IsOpen()) {
        failure = Status::Fail("the keyboard's database could not be opened: " +
                               store_.LastOpenStatus().reason());
    } else {
        KeyAssignment key;
        key.profile = options_.profile;
        key.keyvalue = options_.keyvalue;
        key.fnlayer = options_.fnlayer;
        const auto applied = ApplyCustomKey(store_, key, ReadForm(), capture_);
        if (applied && *applied) {
            applied_ = true;
            DoOK();
            return;
        }
        if (applied) {
            // Nothing to store without a text: the box waits for one.
            if (auto* box = GetControl(kKeyBoxId); box && box->IsVisible() && box->widget()) {
                box->widget()->setFocus(Qt::OtherFocusReason);
            }
            return;
        }
        failure = applied.status();
    }
    if (options_.show_error) {
        options_.show_error(failure);
    } else {
        ShowMessageBox(this, options_.text(kTextTitle), Utf8ToUtf16(failure.reason()),
                       kMessageBoxOk, options_.language);
    }
}

void CustomKeyDlg::BoxEntered(int id) {
    const int kind = SelectedKind();
    if (id == kKeyBoxId) {
        if (kind != Kind(KeyFunctionKind::kKeyboardKey)) return;
        capture_.EnterKeyBox();
        GetControlAs<lumo::MEdit>(kKeyBoxId)->SetEditText(u"");
    } else {
        const int box = id - kComboFirstId;
        for (int i = 0; i < 3; ++i) {
            GetControl(kComboFirstId + i)->SetImage("img_key_edit_check.png");
        }
        capture_.EnterCombinationBox(box);
        GetControlAs<lumo::MEdit>(id)->SetEditText(u"");
    }
    // The keys, the Super keys included, come to the box and not to the desktop (where the
    // platform lets a window grab the keyboard).
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    if (auto* c = GetControl(id); c != nullptr && c->widget() != nullptr) {
        c->widget()->grabKeyboard();
        grabbing_box_ = id;
    }
}

void CustomKeyDlg::BoxLeft() {
    capture_.Leave();
    if (grabbing_box_ == 0) return;
    if (auto* c = GetControl(grabbing_box_); c != nullptr && c->widget() != nullptr) {
        c->widget()->releaseKeyboard();
    }
    grabbing_box_ = 0;
}

void CustomKeyDlg::ShowCaptured() {
    if (capture_.target() == kCaptureKeyBox) {
        GetControlAs<lumo::MEdit>(kKeyBoxId)->SetEditText(capture_.KeyBoxText());
        return;
    }
    for (int i = 0; i < 3; ++i) {
        GetControlAs<lumo::MEdit>(kComboFirstId + i)->SetEditText(capture_.CombinationText(i));
    }
}

void CustomKeyDlg::OnBoxKey(uint32_t message, uint32_t vk) {
    if (!capture_.capturing() || vk == kVkTab) return;  // Tab moves the focus on
    const bool down = message == kKeyDown || message == kSysKeyDown;
    const bool up = message == kKeyUp || message == kSysKeyUp;
    if (!down && !up) return;
    if (vk == kVkLeftWindows || vk == kVkRightWindows) {
        // The Super keys reach the key box as the Windows key, as a modifier.
        if (down) SendMessage(kMsgWindowsKey, vk, 0);
        return;
    }
    if (capture_.OnKey(KeyEventFromVirtualKey(vk, up))) ShowCaptured();
}

void CustomKeyDlg::OnMessage(int id, int code, intptr_t) {
    switch (id) {
        case kCloseId:
            if (code == lumo::kNotifyClick) DoCancel();
            return;
        case kKindListId:
            if (code == lumo::kNotifySelect) SelectKind(SelectedKind());
            return;
        case kPlayModeId:
            if (code == lumo::kNotifySelect) {
                auto* modes = GetControlAs<lumo::MComboBox>(kPlayModeId);
                const bool repeat = modes != nullptr && modes->GetCurData() == kRepeatPlayMode;
                GetControl(kRepeatCaptionId)->SetVisible(repeat);
                GetControl(kRepeatBoxId)->SetVisible(repeat);
            }
            return;
        case kOpenFileId:
            if (code == lumo::kNotifyClick) ChooseProgram();
            return;
        case kApplyId:
            if (code == lumo::kNotifyClick) Apply();
            return;
        case kKeyBoxId:
        case kComboFirstId:
        case kComboFirstId + 1:
        case kComboFirstId + 2:
            if (code == lumo::kNotifyBoxEntered) BoxEntered(id);
            return;
        default:
            return;
    }
}

bool CustomKeyDlg::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                   intptr_t* result) {
    if (message == lumo::kMsgEditKey) {
        OnBoxKey(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    } else if (message == kMsgWindowsKey) {
        if (capture_.capturing() && capture_.OnWindowsKey(static_cast<int>(wParam))) {
            ShowCaptured();
        }
    } else {
        return false;
    }
    if (result != nullptr) *result = 0;
    return true;
}

}  // namespace brevant::ui
