#include "ui/keyboard/app_chooser_dlg.h"

#include <QTimer>
#include <mutex>

#include "platform/utf.h"
#include "ui/file_dialogs.h"
#include "ui/keyboard/control_ids.h"
#include "ui/lumo/controls.h"

namespace brevant::ui {

using namespace kb;

namespace {

enum : int {
    kBandAreaId = 30,
    kTitleTextId = 31,
    kCloseButtonId = 32,
    kHintId = 33,
    kListCaptionId = 34,
    kListId = 35,
    kBoxId = 36,
    kBrowseId = 37,
    kOkId = 38,
    kCancelId = 39,
};

constexpr uint32_t kTextColour = 0xFEE6E6E6;

std::mutex g_mutex;
std::function<void(AppChooserDlg&)> g_next;

std::u16string RowText(const FocusedWindow& app) {
    if (app.executable.empty()) return Utf8ToUtf16(app.window_class);
    if (app.window_class.empty()) return Utf8ToUtf16(app.executable);
    return Utf8ToUtf16(app.window_class + "  —  " + app.executable);
}

}  // namespace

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
    static_cast<lumo::CArea*>(CreateControl("CArea", kBandAreaId, {1, 1, w - 1, 51}, u""))
        ->SetTransparent(true, 0x3F4447);
    auto* title = CreateControl("MText", kTitleTextId, {20, 1, w - 60, 51},
                                text(kTextUseForApplication) + u" — " + options_.profile_name);
    title->SetFontSize(16);
    title->SetTextColor(kTextColour);
    auto* close = CreateControl("CImageButton", kCloseButtonId, {w - 40, 15, w - 20, 35}, u"");
    close->SetImage("sysbtn_close.png", 4);
    close->SetTooltip(text(2));

    std::u16string hint = text(kTextApplicationHint);
    if (!options_.following) hint += u" " + text(kTextFollowFocusIsOff);
    auto* hintText =
        static_cast<lumo::MText*>(CreateControl("MText", kHintId, {20, 60, w - 20, 140}, hint));
    hintText->SetWrap(true);
    hintText->SetTextColor(kTextColour);

    CreateControl("MText", kListCaptionId, {20, 146, w - 20, 168},
                  text(kTextRunningApplications))
        ->SetTextColor(0xFF9AA0AB);
    list_ = static_cast<lumo::HFDListBox*>(
        CreateControl("HFDListBox", kListId, {20, 172, w - 20, h - 110}, u""));
    list_->SetItemHeight(28);
    for (size_t i = 0; i < options_.applications.size(); ++i) {
        list_->AddString(RowText(options_.applications[i]), static_cast<intptr_t>(i));
    }
    if (options_.applications.empty() && !options_.applications_error.empty()) {
        list_->SetTooltip(options_.applications_error);
    }

    box_ = static_cast<lumo::MEdit*>(
        CreateControl("MEdit", kBoxId, {20, h - 98, w - 150, h - 66}, options_.app));
    box_->SetEditText(options_.app);
    box_->SetMaxLength(4096);
    box_->SetPlaceholder(text(kTextAppBoxHint));
    struct ButtonSpec {
        int id;
        std::u16string title;
        lumo::Rect rect;
    };
    const ButtonSpec buttons[] = {
        {kBrowseId, text(kTextBrowse), {w - 140, h - 98, w - 20, h - 66}},
        {kOkId, text(60), {w - 290, h - 50, w - 160, h - 18}},
        {kCancelId, text(kTextCancel), {w - 150, h - 50, w - 20, h - 18}},
    };
    for (const ButtonSpec& b : buttons) {
        auto* button = static_cast<lumo::MButton*>(CreateControl("MButton", b.id, b.rect, b.title));
        button->SetImage("btn_apply.png", 4);
        button->SetTextColor(0xFEFFFFFF);
        if (b.id == kOkId) button->SetPrimary(true);
    }
}

void AppChooserDlg::OnInitDialog() {
    // The keyboard starts where the choice is made: the running applications, or the box when
    // there are none to pick.
    lumo::MControl* first = row_count() > 0 ? static_cast<lumo::MControl*>(list_) : box_;
    if (first != nullptr && first->widget() != nullptr) {
        first->widget()->setFocus(Qt::TabFocusReason);
    }
}

bool AppChooserDlg::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                    intptr_t* result) {
    constexpr uintptr_t kKeyDown = 256;
    constexpr intptr_t kReturn = 0x0D;
    if (message != lumo::kMsgEditKey || wParam != kKeyDown || lParam != kReturn) return false;
    Accept();
    if (result != nullptr) *result = 0;
    return true;
}

void AppChooserDlg::ChooseRow(int row) {
    if (row < 0 || row >= static_cast<int>(options_.applications.size())) return;
    if (list_ != nullptr && list_->GetCurSel() != row) list_->SetCurSel(row);
    SetText(AppText(options_.applications[static_cast<size_t>(row)]));
}

void AppChooserDlg::Browse() {
    const std::string path =
        ChooseOpenFile(this, options_.text(kTextPrograms), u"*");
    if (!path.empty()) SetText(Utf8ToUtf16(path));
}

void AppChooserDlg::Accept() {
    chosen_ = text();
    DoOK();
}

std::u16string AppChooserDlg::text() const {
    return box_ != nullptr ? box_->GetEditText() : options_.app;
}

void AppChooserDlg::SetText(const std::u16string& t) {
    if (box_ != nullptr) box_->SetEditText(t);
}

int AppChooserDlg::row_count() const {
    return list_ != nullptr ? list_->GetItemCount() : 0;
}

void AppChooserDlg::OnMessage(int id, int code, intptr_t param) {
    if (id == kListId && code == lumo::kNotifySelect) {
        ChooseRow(static_cast<int>(param));
        return;
    }
    if (code != lumo::kNotifyClick) return;
    if (id == kCloseButtonId || id == kCancelId) DoCancel();
    if (id == kBrowseId) Browse();
    if (id == kOkId) Accept();
}

std::optional<std::u16string> ChooseApplication(lumo::MWindow* owner,
                                                AppChooserDlg::Options options) {
    AppChooserDlg dlg(std::move(options));
    if (!dlg.Create(owner, "AppChooserDlg", 0x96000000, lumo::kExStyleToolWindow,
                    {0, 0, 640, 500})) {
        return std::nullopt;
    }
    dlg.SetBackMode(1, 30);
    dlg.CenterWindow();
    std::function<void(AppChooserDlg&)> preset;
    {
        std::lock_guard lock(g_mutex);
        preset.swap(g_next);
    }
    if (preset) QTimer::singleShot(0, dlg.qwidget(), [&dlg, preset] { preset(dlg); });
    const int result = dlg.ShowModal(1);
    dlg.DestroyWindow();
    if (result != 1) return std::nullopt;
    return dlg.chosen_;
}

}  // namespace brevant::ui
