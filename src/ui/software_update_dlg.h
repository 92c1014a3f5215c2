// The notice of a newer version: the version text, "Update now" (opens the update address) and
// "Later".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/lumo/window.h"

namespace brevant::ui {

class SoftwareUpdateDlg : public lumo::MDialog {
  public:
    // text: a "KB.DIALOG" text by number. open_download: the "Update now" button.
    SoftwareUpdateDlg(std::u16string version, std::function<std::u16string(int)> text,
                      std::function<void()> open_download);

    // Tests: the version the last notice showed, and an end code for the next notice as soon
    // as it is up.
    static std::optional<std::u16string> LastShownVersion();
    static void ResetForTests();
    static void SetNextAnswer(int code);

  protected:
    void InitUI() override;
    void OnMessage(int id, int code, intptr_t param) override;

  private:
    friend int ShowSoftwareUpdate(lumo::MWindow*, const std::u16string&,
                                  std::function<std::u16string(int)>, std::function<void()>);
    std::u16string version_;
    std::function<std::u16string(int)> text_;
    std::function<void()> open_download_;
};

// Shows the notice modally over `owner`; returns its end code.
int ShowSoftwareUpdate(lumo::MWindow* owner, const std::u16string& version,
                       std::function<std::u16string(int)> text,
                       std::function<void()> open_download);

}  // namespace brevant::ui
