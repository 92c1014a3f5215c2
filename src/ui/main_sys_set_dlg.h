// The main window's settings dialog: the update check button, the autostart box and the
// program's version.
#pragma once

#include <functional>
#include <string>

#include "platform/result.h"
#include "ui/dialog_header.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

struct SysSetOptions {
    // A "MAIN.DIALOG" text by number, and the interface language.
    std::function<std::u16string(int)> text;
    int language = 1033;
    // The autostart entry and the program it starts.
    std::string autostart_entry;
    std::string executable;
    // The update button: starts a check; the owner reports its outcome and calls
    // SetChecking(false).
    std::function<void()> check_for_update;
    // The lighting server's switch: whether it serves now, and turning it on or off (the
    // choice kept only when it took effect). Without them the box is not shown.
    std::function<bool()> lighting_server_on;
    std::function<Status(bool)> set_lighting_server;
};

class MainSysSetDlg : public lumo::MDialog {
  public:
    explicit MainSysSetDlg(SysSetOptions options) : options_(std::move(options)) {}
    const DialogHeader& header() const { return header_; }

    // While a check runs the update button says so and cannot be pressed again.
    void SetChecking(bool checking);
    // The autostart box as the entry says.
    void ShowAutostart();
    // The lighting server's box as the server runs.
    void ShowLightingServer();

  protected:
    void InitUI() override;
    void OnMessage(int id, int code, intptr_t param) override;

  private:
    SysSetOptions options_;
    DialogHeader header_;
};

// The dialog's controls.
enum SysSetControl : int {
    kSysSetLogoId = 33,
    kSysSetAutostartId = 34,
    kSysSetUpdateId = 35,
    kSysSetFooterId = 36,
    kSysSetVersionId = 37,
    kSysSetLightingServerId = 38,
};

}  // namespace brevant::ui
