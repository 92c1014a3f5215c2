// The program's message box: a title, a message and OK, or YES and NO.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/lumo/window.h"

namespace brevant::ui {

inline constexpr int kMessageBoxOk = 0;          // one OK button
inline constexpr int kMessageBoxYesNo = 4;       // YES and NO
inline constexpr int kMessageBoxWrapFrom = 200;  // messages this long are wrapped and centred

class CUIMessageBox : public lumo::MDialog {
  public:
    CUIMessageBox(std::u16string title, std::u16string message, int buttons, int languageNumber);

    // What the last box showed, for tests.
    struct Shown {
        std::u16string title;
        std::u16string message;
        int buttons = 0;
        std::vector<std::u16string> button_texts;
        bool wrapped = false;
        int result = 0;
    };
    static std::optional<Shown> LastShown();
    // How many boxes have been shown since the start or ResetForTests, for tests.
    static int ShownCount();
    // Tests: forgets the last box and an answer no box has taken, so that LastShown tells
    // whether another box was shown.
    static void ResetForTests();
    // Tests: the next box ends with this code as soon as it is up (it is still built and shown).
    static void SetNextAnswer(int code);

    // An alert to assistive technology, told when it shows.
    QAccessible::Role AccessibleRole() const override { return QAccessible::AlertMessage; }

  protected:
    void InitUI() override;
    void UISize(int left, int top, int right, int bottom) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, intptr_t param) override;
    void OnCloseRequest() override { DoCancel(); }

  private:
    friend int ShowMessageBox(lumo::MWindow*, const std::u16string&, const std::u16string&, int,
                              int);
    std::u16string title_;
    std::u16string message_;
    int buttons_;
    int language_;
};

// Shows the box modally over `parent` and returns 1 for OK or YES, 2 for NO (and for a box
// closed by the window manager or with Escape). The first button has the keyboard focus, so
// Enter or Space answers OK or YES.
int ShowMessageBox(lumo::MWindow* parent, const std::u16string& title,
                   const std::u16string& message, int buttons, int languageNumber);

}  // namespace brevant::ui
