/*
 * Builds and runs the settings dialog. InitUI lays out the header, logo, update button, autostart
 * box, an optional lighting-server box, and the version and footer lines, then sets both boxes
 * from the real state. OnMessage reacts only to clicks. A box click tries to apply the new state
 * and then reads the real state back, so a failed change puts the box back and a message box gives
 * the reason. The update button disables itself through SetChecking(true) and leaves the outcome,
 * and the later SetChecking(false), to the owner's check_for_update callback.
 */
#include "ui/main_sys_set_dlg.h"

#include <QPainter>
#include <algorithm>

#include "platform/autostart.h"
#include "platform/brevant_version.h"
#include "platform/utf.h"
#include "ui/dialog_header.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/theme.h"
#include "ui/message_box.h"

namespace brevant::ui {

namespace {

// Numbers passed to options_.text. SetChecking switches the update button's caption between
// kTextCheck and kTextChecking.
constexpr int kTextTitle = 50;
constexpr int kTextCheck = 51;
constexpr int kTextAutostart = 52;
constexpr int kTextClose = 2;
constexpr int kTextFooter = 100;
constexpr int kTextChecking = 101;
constexpr int kTextAutostartFailed = 102;
constexpr int kTextLightingServer = 56;
constexpr int kTextLightingServerFailed = 103;

}  // namespace

void MainSysSetDlg::InitUI() {
    const lumo::Rect client = GetClientRect();
    // c is the horizontal centre; the logo, version and footer sit around it. For example, with w
    // = 400, c = 200 and the logo spans 136 to 265.
    const int w = client.width(), h = client.height(), c = w / 2;
    const auto& text = options_.text;
    // The header's controls are kept in header_ for header(); its close button ends the dialog
    // through DoCancel.
    header_ = AddDialogHeader(*this, text(kTextTitle), text(kTextClose), [this] { DoCancel(); });
    auto* logo = static_cast<lumo::MPicture*>(
        CreateControl("MPicture", kSysSetLogoId, {c - 64, 80, c + 65, 130}, u""));
    logo->SetImage("logo//logo.png");
    logo->SetFallback(lumo::theme::PaintDrawnLogo);  // without a skin
    auto* update =
        CreateControl("DownloadButton", kSysSetUpdateId, {60, 150, w - 60, 180}, text(kTextCheck));
    update->SetImage("btn_apply.png", 4);
    auto* autostart = CreateControl("CCheckButton", kSysSetAutostartId, {60, 195, w - 60, 225},
                                    text(kTextAutostart));
    autostart->SetImage("btn_checkbox.png", 8);
    // The lighting-server box is created only when the setter is given. Clicks with
    // kSysSetLightingServerId can therefore only come when set_lighting_server exists, and
    // OnMessage calls it without a check.
    if (options_.set_lighting_server) {
        auto* server = CreateControl("CCheckButton", kSysSetLightingServerId,
                                     {60, 235, w - 60, 265}, text(kTextLightingServer));
        server->SetImage("btn_checkbox.png", 8);
    }
    auto* version = CreateControl("MText", kSysSetVersionId, {c - 200, h - 60, c + 200, h - 30},
                                  u"ver: " + Utf8ToUtf16(kProgramVersion));
    version->SetTextColor(0xFF808080);
    version->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    auto* footer =
        CreateControl("MText", kSysSetFooterId, {c - 200, h - 30, c + 200, h}, text(kTextFooter));
    footer->SetTextColor(0xFF808080);
    footer->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    // Runs after the controls exist, because both functions look their boxes up by id.
    ShowAutostart();
    ShowLightingServer();
}

void MainSysSetDlg::ShowLightingServer() {
    auto* box = GetControlAs<lumo::CheckableControl>(kSysSetLightingServerId);
    // Does nothing when the box was not created or no getter was given; the box then keeps
    // whatever check the click left on it.
    if (box != nullptr && options_.lighting_server_on) box->SetCheck(options_.lighting_server_on());
}

void MainSysSetDlg::ShowAutostart() {
    if (auto* box = GetControlAs<lumo::CheckableControl>(kSysSetAutostartId)) {
        // Asks IsAutostartOn on every call instead of keeping a flag, so the box follows the entry
        // itself, not the last click.
        box->SetCheck(IsAutostartOn(options_.autostart_entry));
    }
}

void MainSysSetDlg::SetChecking(bool checking) {
    if (auto* button = GetControl(kSysSetUpdateId)) {
        // Disabled while a check runs, so a second click cannot start a second check.
        button->SetEnabled(!checking);
        button->SetTitle(options_.text(checking ? kTextChecking : kTextCheck));
    }
}

void MainSysSetDlg::OnMessage(int id, int code, intptr_t) {
    if (code != lumo::kNotifyClick) return;
    switch (id) {
        case kSysSetAutostartId: {
            auto* box = GetControlAs<lumo::CheckableControl>(kSysSetAutostartId);
            // GetCheck is taken as the state the user asked for.
            const Status set =
                SetAutostart(box->GetCheck(), options_.autostart_entry, options_.executable);
            if (!set) {
                ShowMessageBox(
                    this, options_.text(kTextTitle),
                    options_.text(kTextAutostartFailed) + u"\n" + Utf8ToUtf16(set.reason()),
                    kMessageBoxOk, options_.language);
            }
            // Reads the entry back whether or not the change worked, so after a failure the box
            // flips back to what is actually set.
            ShowAutostart();
            break;
        }
        case kSysSetLightingServerId: {
            auto* box = GetControlAs<lumo::CheckableControl>(kSysSetLightingServerId);
            const Status set = options_.set_lighting_server(box->GetCheck());
            if (!set) {
                ShowMessageBox(
                    this, options_.text(kTextTitle),
                    options_.text(kTextLightingServerFailed) + u"\n" + Utf8ToUtf16(set.reason()),
                    kMessageBoxOk, options_.language);
            }
            // As with autostart, the box is reset from lighting_server_on, which undoes the click
            // when the server did not change.
            ShowLightingServer();
            break;
        }
        case kSysSetUpdateId:
            // Without a callback, the button does nothing and stays enabled.
            if (options_.check_for_update) {
                // SetChecking(true) comes first. If the callback finishes at once and calls
                // SetChecking(false) itself, a later SetChecking(true) would leave the button
                // stuck disabled.
                SetChecking(true);
                options_.check_for_update();
            }
            break;
        default:
            break;
    }
}

}  // namespace brevant::ui
