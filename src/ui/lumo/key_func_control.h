// The quick function list: the functions a key can be given with one click, in groups (keys,
// special keys, media and extended functions). Each item carries three values and a text. A
// click (or Enter / Space on the focused item) makes it the current item, checks it and reports
// kNotifySelect with its index. The arrow keys and the wheel move through the list; typing
// letters jumps to the next item whose text starts with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/lumo/control.h"

namespace lumo {

struct KeyFuncItem {
    int value = 0;
    int value2 = 0;
    int value3 = 0;
    std::u16string text;
};

class KeyFuncControl : public MControl {
  public:
    KeyFuncControl() : MControl("KeyFuncControl") {}

    // To assistive technology: a list of the rows shown, headings and items, the checked item
    // checked; pressing an item chooses it as a click does.
    QAccessible::Role AccessibleRole() const override;
    QStringList AccessibleActions() const override { return {}; }
    int AccessibleItemCount() const override;
    AccessItem AccessibleItemAt(int index) const override;
    int AccessibleCurrentItem() const override;
    int AccessibleItemAtPoint(const QPoint& at) const override;
    QStringList AccessibleItemActions(int index) const override;
    bool DoAccessibleItemAction(int index, const QString& action) override;

    // Starts a new group with a heading; items added after it belong to it.
    void AddGroup(const std::u16string& title);
    // Adds an item to the last group (a group without a title when none was added); gives its
    // index among the items.
    int AddItem(const KeyFuncItem& item);
    void ResetContent();
    int GetItemCount() const;
    KeyFuncItem GetItem(int index) const;
    // Sets the text of every item whose first value is `value`.
    void SetItemTextByValue(int value, const std::u16string& text);
    void SetGroupTitle(int group, const std::u16string& title);

    // Checks the first item with these three values and unchecks the others; (0, 0, 0) or
    // values no item has unchecks all. True when an item was checked.
    bool SetItemCheckByItemData(int value, int value2, int value3);
    // The checked item's index, -1 for none.
    int GetCheckedItem() const;
    // The current (last chosen) item's values and text; false when none is chosen.
    bool GetCurItemData(int* value, int* value2, int* value3, std::u16string* text) const;
    // Makes an item current and checked as a click does, and reports kNotifySelect (tests and
    // keyboard use).
    void ChooseItem(int index);
    // Shows only the items whose text holds `text` (any case), and the headings of their groups;
    // empty: every item. The arrow keys and typed letters move among the items shown.
    void SetFilter(const std::u16string& text);
    // Whether an item shows under the filter.
    bool ItemShown(int index) const;

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    void MousePress(QMouseEvent* e) override;
    void MouseRelease(QMouseEvent* e) override;
    void MouseMove(QMouseEvent* e) override;
    void Wheel(QWheelEvent* e) override;
    bool KeyPress(QKeyEvent* e) override;
    bool TakesFocus() const override { return true; }
    void Clicked() override {}

  private:
    struct Entry {
        KeyFuncItem item;
        int group = 0;
    };
    struct Row {  // a visible row: a group heading (item -1) or an item
        int group = 0;
        int item = -1;
    };
    std::vector<Row> Rows() const;
    // The indices of the items shown, in order.
    std::vector<int> ShownItems() const;
    int RowAt(const QPoint& at) const;
    int VisibleRows() const;
    // Scrolls so that the item's row shows (GUI thread).
    void ScrollToItem(int index);
    void ScrollBy(int rows);
    // Moves the keyboard focus to an item (clamped) and scrolls to it (GUI thread).
    void MoveFocus(int index);
    // Tells assistive technology the row the keyboard is on (GUI thread).
    void TellFocusRow() const;

    std::vector<std::u16string> groups_;
    QString filter_;
    std::vector<Entry> items_;
    int current_ = -1;
    int checked_ = -1;
    int focus_ = -1;
    int hover_ = -1;        // a row
    int pressed_row_ = -1;  // the row the left button went down on
    int top_ = 0;           // first visible row
    int row_height_ = 30;
};

}  // namespace lumo
