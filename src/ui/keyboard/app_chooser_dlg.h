// "Use for application…": which application a user profile is for. The running applications
// are listed (class and executable); a program file can be chosen instead, or the box cleared
// for none. What the box holds when OK is pressed is the profile's application.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/focus_source.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/window.h"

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

    // The dialog's controls.
    struct Controls {
        lumo::CArea* band = nullptr;
        lumo::MText* title = nullptr;
        lumo::CImageButton* close = nullptr;
        lumo::MText* hint = nullptr;
        lumo::MText* list_caption = nullptr;
        lumo::HFDListBox* list = nullptr;  // the running applications
        lumo::MEdit* box = nullptr;        // the application chosen
        lumo::MButton* browse = nullptr;
        lumo::MButton* ok = nullptr;
        lumo::MButton* cancel = nullptr;
    };
    const Controls& controls() const { return c_; }

  protected:
    void InitUI() override;
    void OnInitDialog() override;

  private:
    void Connect();
    friend std::optional<std::u16string> ChooseApplication(lumo::MWindow*,
                                                           AppChooserDlg::Options);
    Options options_;
    Controls c_;
    std::u16string chosen_;
};

// Shows the dialog modally; the box's text when applied (empty: none), nothing when cancelled.
std::optional<std::u16string> ChooseApplication(lumo::MWindow* owner,
                                                AppChooserDlg::Options options);

}  // namespace brevant::ui
