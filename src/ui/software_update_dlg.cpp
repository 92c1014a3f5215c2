/*
 * Builds and runs the modal notice of a newer version: a header, one line naming the version, and
 * two buttons whose clicks end the dialog through DoOK or DoCancel. Process-wide state behind one
 * mutex records the version the last notice showed. It may also hold an end code for the next
 * notice; ShowSoftwareUpdate takes that code and ends the dialog with it as soon as the modal loop
 * runs.
 */
#include "ui/software_update_dlg.h"

#include <QTimer>
#include <mutex>
#include <tuple>

#include "ui/dialog_header.h"
#include "ui/lumo/controls.h"

namespace brevant::ui {
namespace {

enum : int {
    kTextId = 34,
    kUpdateNowId = 35,
    kLaterId = 36,
};

// Guards g_last and g_next, which the static members and ShowSoftwareUpdate share.
std::mutex g_mutex;
std::optional<std::u16string> g_last;
std::optional<int> g_next;

}  // namespace

SoftwareUpdateDlg::SoftwareUpdateDlg(std::u16string version,
                                     std::function<std::u16string(int)> text,
                                     std::function<void()> open_download)
    : version_(std::move(version)),
      text_(std::move(text)),
      open_download_(std::move(open_download)) {}

std::optional<std::u16string> SoftwareUpdateDlg::LastShownVersion() {
    std::lock_guard lock(g_mutex);
    return g_last;
}

void SoftwareUpdateDlg::ResetForTests() {
    std::lock_guard lock(g_mutex);
    g_last.reset();
    g_next.reset();
}

void SoftwareUpdateDlg::SetNextAnswer(int code) {
    std::lock_guard lock(g_mutex);
    g_next = code;
}

void SoftwareUpdateDlg::InitUI() {
    const lumo::Rect client = GetClientRect();
    // c is the horizontal centre. Each button is 130 wide and sits 15 pixels from it; for a client
    // 500 wide that gives 105 to 235 and 265 to 395.
    const int w = client.width(), c = w / 2;
    AddDialogHeader(*this, text_(620), text_(2), [this] { DoCancel(); });
    // A trailing line break of the version file is not shown.
    std::u16string shown = version_;
    while (!shown.empty() && (shown.back() == u'\n' || shown.back() == u'\r')) shown.pop_back();
    auto* line = static_cast<lumo::MText*>(CreateControl(
        "MText", kTextId, {20, 100, w - 20, 130}, text_(621) + u" " + shown + u", " + text_(622)));
    line->SetFontSize(16);
    line->SetTextColor(0xFEE6E6E6);
    line->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    line->SetWrap(true);
    for (const auto& [id, number, rect] :
         {std::tuple{kUpdateNowId, 623, lumo::Rect{c - 145, 162, c - 15, 192}},
          std::tuple{kLaterId, 625, lumo::Rect{c + 15, 162, c + 145, 192}}}) {
        auto* button =
            static_cast<lumo::MButton*>(CreateControl("MButton", id, rect, text_(number)));
        button->SetImage("btn_apply.png", 4);
        button->SetTextColor(0xFEFFFFFF);
        // Only the Update now button is primary.
        if (id == kUpdateNowId) button->SetPrimary(true);
    }
}

void SoftwareUpdateDlg::OnMessage(int id, int code, intptr_t) {
    // Only clicks count; other notifications are ignored.
    if (code != lumo::kNotifyClick) return;
    if (id == kLaterId) DoCancel();
    if (id == kUpdateNowId) {
        // open_download may be empty; the dialog still ends with DoOK.
        if (open_download_) open_download_();
        DoOK();
    }
}

int ShowSoftwareUpdate(lumo::MWindow* owner, const std::u16string& version,
                       std::function<std::u16string(int)> text,
                       std::function<void()> open_download) {
    SoftwareUpdateDlg dlg(version, std::move(text), std::move(open_download));
    if (!dlg.Create(owner, "SoftwareUpdateDlg", 0x96000000, lumo::kExStyleToolWindow,
                    {0, 0, 500, 230})) {
        // 2 is the end code when the window cannot be created.
        return 2;
    }
    dlg.SetBackMode(1, 30);
    dlg.CenterWindow();
    std::optional<int> preset;
    {
        std::lock_guard lock(g_mutex);
        // The version is recorded as given, before InitUI trims its line breaks.
        g_last = version;
        // swap takes the preset and leaves g_next empty, so a preset answers one notice only.
        preset.swap(g_next);
    }
    if (preset)
        QTimer::singleShot(0, dlg.qwidget(), [&dlg, code = *preset] { dlg.EndModal(code); });
    const int result = dlg.ShowModal(1);
    // The window is destroyed before dlg leaves scope.
    dlg.DestroyWindow();
    return result;
}

}  // namespace brevant::ui
