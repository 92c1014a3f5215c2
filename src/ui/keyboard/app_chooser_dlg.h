// "Use for application…": which application a user profile is for. The running applications
// are listed (class and executable); a program file can be chosen instead, or the box cleared
// for none. What the box holds when OK is pressed is the profile's application.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/focus_source.h"
#include "ui/lumo/window.h"

namespace lumo {
class HFDListBox;
class MEdit;
}  // namespace lumo

namespace brevant::ui {

class AppChooserDlg : public lumo::MDialog {
  public:
    struct Options {
        std::u16string profile_name;
        std::u16string app;  // the profile's application now
        std::vector<FocusedWindow> applications;
        std::u16string applications_error;  // why the list is empty, when it could not be read
        bool following = false;             // whether switching is on (a hint when not)
        std::function<std::u16string(int)> text;
    };
    explicit AppChooserDlg(Options options) : options_(std::move(options)) {}

    // The profile's application as the list and the box give it: the executable when it is
    // known, the window class otherwise.
    static std::u16string AppText(const FocusedWindow& application);

    // What the controls do, for the keyboard, the mouse and tests alike.
    void ChooseRow(int row);
    void Browse();
    void Accept();
    std::u16string text() const;
    void SetText(const std::u16string& text);
    int row_count() const;

    // Tests: runs with the dialog up instead of waiting for the user.
    static void SetNextAction(std::function<void(AppChooserDlg&)> action);

  protected:
    void InitUI() override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, intptr_t param) override;
    // Enter in the box applies, as the Apply button does.
    bool OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                         intptr_t* result) override;

  private:
    friend std::optional<std::u16string> ChooseApplication(lumo::MWindow*,
                                                           AppChooserDlg::Options);
    Options options_;
    lumo::HFDListBox* list_ = nullptr;
    lumo::MEdit* box_ = nullptr;
    std::u16string chosen_;
};

// Shows the dialog modally; the box's text when applied (empty: none), nothing when cancelled.
std::optional<std::u16string> ChooseApplication(lumo::MWindow* owner,
                                                AppChooserDlg::Options options);

}  // namespace brevant::ui
