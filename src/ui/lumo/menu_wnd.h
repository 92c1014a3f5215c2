// A pop-up menu: items with command ids; the chosen id is returned by ShowModal and, unless the
// message is 0, reaches the owner as a window message whose wParam is the command.
#pragma once

#include <QPoint>
#include <string>
#include <vector>

namespace lumo {

class MWindow;

class MenuWnd {
  public:
    // point: global screen position; message: the message the owner receives (0: none, the
    // caller acts on what ShowModal returns).
    void Create(MWindow* owner, const QPoint& point, uint32_t message,
                const std::string& background);
    // A disabled item is shown greyed and cannot be chosen.
    void AddMenu(const std::u16string& text, int command, bool enabled = true);
    // Shows the menu until the user chooses or dismisses it. Returns the chosen command, 0 when
    // none; the owner has received the message (if any) by then.
    int ShowModal();

    const std::vector<std::pair<std::u16string, int>>& items() const { return items_; }

    // Tests answer the next menu shown without opening it (0: dismissed; a disabled item's
    // command is not taken either).
    static void SetNextChoice(int command);
    // The texts of the last menu shown (tests check what was offered).
    static std::vector<std::u16string> LastShownTexts();

  private:
    bool IsEnabled(int command) const;

    MWindow* owner_ = nullptr;
    QPoint point_;
    uint32_t message_ = 0;
    std::string background_;
    std::vector<std::pair<std::u16string, int>> items_;
    std::vector<int> disabled_;  // commands of the disabled items
};

}  // namespace lumo
