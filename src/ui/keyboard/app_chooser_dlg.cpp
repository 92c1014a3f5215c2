/*
 * Implements the application chooser. InitUI builds the header and controls from Options and wires
 * them through Connect, and OnInitDialog sets the starting focus. ChooseRow, Browse and Accept all
 * act on the edit box, whose text is the result. ChooseApplication creates and centres the dialog,
 * takes any action queued by SetNextAction and runs it once the modal loop is going, then returns
 * chosen_ only when ShowModal gives 1.
 */
#include "ui/keyboard/app_chooser_dlg.h"

#include <QTimer>
#include <mutex>

#include "platform/utf.h"
#include "ui/dialog_header.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard/control_ids.h"
#include "ui/lumo/controls.h"

namespace brevant::ui {

using namespace kb;

namespace {

constexpr uint32_t kTextColour = 0xFEE6E6E6;

// g_next holds at most one queued test action; SetNextAction replaces it, and ChooseApplication
// swaps it out so that it runs for a single dialog.
std::mutex g_mutex;
std::function<void(AppChooserDlg&)> g_next;

// Joins class and executable with a dash when both are known, else shows whichever one is
// non-empty; class "term" with executable "/usr/bin/term" gives "term  —  /usr/bin/term".
std::u16string RowText(const FocusedWindow& app) {
    if (app.executable.empty()) return Utf8ToUtf16(app.window_class);
    if (app.window_class.empty()) return Utf8ToUtf16(app.executable);
    return Utf8ToUtf16(app.window_class + "  —  " + app.executable);
}

}  // namespace

// Unlike RowText this yields just one of the two fields, and that is what goes into the box.
std::u16string AppChooserDlg::AppText(const FocusedWindow& application) {
    return Utf8ToUtf16(application.executable.empty() ? application.window_class
                                                      : application.executable);
}

void AppChooserDlg::SetNextAction(std::function<void(AppChooserDlg&)> action) {
    std::lock_guard lock(g_mutex);
    g_next = std::move(action);
}

void AppChooserDlg::InitUI() {
    const auto& text = options_.text;
    const lumo::Rect client = GetClientRect();
    const int w = client.width(), h = client.height();
    const DialogHeader header =
        AddDialogHeader(*this, text(kTextUseForApplication) + u" — " + options_.profile_name,
                        text(kTextClose), [this] { DoCancel(); });
    // The header's pointers are copied into c_ so that controls() exposes them with the rest.
    c_.band = header.band;
    c_.title = header.title;
    c_.close = header.close;

    std::u16string hint = text(kTextApplicationHint);
    if (!options_.following) hint += u" " + text(kTextFollowFocusIsOff);
    c_.hint = Create<lumo::MText>({20, 60, w - 20, 140}, hint);
    c_.hint->SetWrap(true);
    c_.hint->SetTextColor(kTextColour);

    c_.list_caption = Create<lumo::MText>({20, 146, w - 20, 168}, text(kTextRunningApplications));
    c_.list_caption->SetTextColor(0xFF9AA0AB);
    // The list stops 12 pixels above the box row at h - 98, and the Apply and Cancel row sits at h
    // - 50.
    c_.list = Create<lumo::HFDListBox>({20, 172, w - 20, h - 110});
    c_.list->SetItemHeight(28);
    for (size_t i = 0; i < options_.applications.size(); ++i) {
        // Each row's item data is its index into options_.applications, and ChooseRow checks that
        // index against the vector's size.
        c_.list->AddString(RowText(options_.applications[i]), static_cast<intptr_t>(i));
    }
    // The error shows as a tooltip only when there are no rows and a reason was given.
    if (options_.applications.empty() && !options_.applications_error.empty()) {
        c_.list->SetTooltip(options_.applications_error);
    }

    c_.box = Create<lumo::MEdit>({20, h - 98, w - 150, h - 66}, options_.app);
    c_.box->SetEditText(options_.app);
    c_.box->SetMaxLength(4096);
    c_.box->SetPlaceholder(text(kTextAppBoxHint));
    c_.browse = Create<lumo::MButton>({w - 140, h - 98, w - 20, h - 66}, text(kTextBrowse));
    c_.ok = Create<lumo::MButton>({w - 290, h - 50, w - 160, h - 18}, text(kTextApply));
    c_.cancel = Create<lumo::MButton>({w - 150, h - 50, w - 20, h - 18}, text(kTextCancel));
    for (lumo::MButton* button : {c_.browse, c_.ok, c_.cancel}) {
        button->SetImage("btn_apply.png", 4);
        button->SetTextColor(0xFEFFFFFF);
    }
    c_.ok->SetPrimary(true);
    Connect();
}

void AppChooserDlg::Connect() {
    // The notification passes the row's item data, which is the index set in InitUI.
    c_.list->On(lumo::kNotifySelect, [this](intptr_t row) { ChooseRow(static_cast<int>(row)); });
    c_.cancel->OnClick([this] { DoCancel(); });
    c_.browse->OnClick([this] { Browse(); });
    c_.ok->OnClick([this] { Accept(); });
    // Enter in the box applies, as the Apply button does.
    c_.box->On(lumo::kNotifyKey, [this](intptr_t key) {
        constexpr uint32_t kKeyDown = 256;
        constexpr uint32_t kReturn = 0x0D;
        // Only the key-down message for Return accepts, so other messages for that key are
        // ignored.
        if (lumo::EditKeyMessage(key) == kKeyDown && lumo::EditKeyCode(key) == kReturn) Accept();
    });
}

void AppChooserDlg::OnInitDialog() {
    // The keyboard starts where the choice is made: the running applications, or the box when
    // there are none to pick.
    lumo::MControl* first = row_count() > 0 ? static_cast<lumo::MControl*>(c_.list) : c_.box;
    if (first != nullptr && first->widget() != nullptr) {
        first->widget()->setFocus(Qt::TabFocusReason);
    }
}

void AppChooserDlg::ChooseRow(int row) {
    if (row < 0 || row >= static_cast<int>(options_.applications.size())) return;
    // Selection is set only when it differs, so a call coming from the list's own select
    // notification does not set it again, while a direct call still moves the list.
    if (c_.list != nullptr && c_.list->GetCurSel() != row) c_.list->SetCurSel(row);
    SetText(AppText(options_.applications[static_cast<size_t>(row)]));
}

void AppChooserDlg::Browse() {
    // Programs are mostly in /usr/bin; a script of one's own is a folder change away.
    const std::string path = ChooseOpenFile(this, options_.text(kTextChooseProgram),
                                            {{options_.text(kTextPrograms), u"*"}}, "/usr/bin");
    // A cancelled chooser gives an empty path and leaves the box unchanged. Because a start folder
    // is passed, this choice does not move the shared start folder of other file dialogs.
    if (!path.empty()) SetText(Utf8ToUtf16(path));
}

void AppChooserDlg::Accept() {
    // chosen_ is stored before DoOK because ChooseApplication reads it after the window is
    // destroyed; an empty box gives an empty string, meaning no application.
    chosen_ = text();
    DoOK();
}

std::u16string AppChooserDlg::text() const {
    // Before InitUI has made the box, this returns options_.app.
    return c_.box != nullptr ? c_.box->GetEditText() : options_.app;
}

void AppChooserDlg::SetText(const std::u16string& t) {
    if (c_.box != nullptr) c_.box->SetEditText(t);
}

int AppChooserDlg::row_count() const {
    return c_.list != nullptr ? c_.list->GetItemCount() : 0;
}

std::optional<std::u16string> ChooseApplication(lumo::MWindow* owner,
                                                AppChooserDlg::Options options) {
    AppChooserDlg dlg(std::move(options));
    if (!dlg.Create(owner, "AppChooserDlg", 0x96000000, lumo::kExStyleToolWindow,
                    {0, 0, 640, 500})) {
        // A failed creation is reported the same way as a cancel.
        return std::nullopt;
    }
    dlg.SetBackMode(1, 30);
    dlg.CenterWindow();
    std::function<void(AppChooserDlg&)> preset;
    {
        std::lock_guard lock(g_mutex);
        // Swapping under the lock leaves g_next empty, so a queued action is used only once.
        preset.swap(g_next);
    }
    // A zero-delay single shot runs once the modal loop processes events, so the action sees the
    // dialog up; capturing dlg by reference holds because ShowModal blocks until it closes.
    if (preset) QTimer::singleShot(0, dlg.qwidget(), [&dlg, preset] { preset(dlg); });
    const int result = dlg.ShowModal(1);
    dlg.DestroyWindow();
    if (result != 1) return std::nullopt;
    return dlg.chosen_;
}

}  // namespace brevant::ui
