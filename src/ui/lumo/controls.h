// The toolkit's controls. Each is created by MWindow::CreateControl with its class name.
#pragma once

#include <QPixmap>
#include <functional>
#include <string>
#include <vector>

#include "ui/lumo/control.h"

class QLineEdit;
class QComboBox;

namespace lumo {

// A filled band (header, panel).
class CArea : public MControl {
  public:
    CArea() : MControl("CArea") {}
    // Fills with `colour` (0x00RRGGBB); a transparent area draws nothing.
    void SetTransparent(bool transparent, Argb colour);

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    bool AcceptsClicks() const override { return false; }

  private:
    bool transparent_ = false;
    Argb colour_ = 0x141414;
};

// A text label. Vertical centring (kAlignVCentre) with SetWrap(true) wraps long text.
class MText : public MControl {
  public:
    QAccessible::Role AccessibleRole() const override;
    MText() : MControl("MText") {}
    // Wrapped text shows as many lines as fit the height, the last one ending in "…" when text
    // is left over (the whole text stays in the title, and in the tooltip where set).
    void SetWrap(bool wrap);
    // The lines wrapped text shows in a box of that size, joined by '\n'.
    static QString FitWrapped(const QString& text, const QFont& font, int width, int height);

  protected:
    void Paint(QPainter& p, const QRect& r) override;

  private:
    bool wrap_ = false;
};

// A picture from the skin (or from the program folder with SetProgramImage). When the file is
// missing the fallback painter, if any, draws in its place.
class MPicture : public MControl {
  public:
    QAccessible::Role AccessibleRole() const override;
    MPicture() : MControl("MPicture") {}
    void SetProgramImage(const std::string& relative);
    void SetFallback(std::function<void(QPainter&, const QRect&)> painter);

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    bool AcceptsClicks() const override { return false; }

  private:
    QPixmap program_image_;
    std::function<void(QPainter&, const QRect&)> fallback_;
};

// A push button with a text; a four-state skin image when present, else a drawn pill.
class MButton : public MControl {
  public:
    MButton() : MControl("MButton") {}
    explicit MButton(std::string className) : MControl(std::move(className)) {}
    // The accent look for the main action of a dialog.
    void SetPrimary(bool primary);

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    bool TakesFocus() const override { return true; }

  private:
    bool primary_ = false;
};

// An icon button. Without a skin image it draws a glyph chosen from the image's file name
// (menu, close, min, maximize, set, store, website, home, add, del, edit, import, export).
class CImageButton : public MControl {
  public:
    CImageButton() : MControl("CImageButton") {}
    explicit CImageButton(std::string className) : MControl(std::move(className)) {}

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    bool TakesFocus() const override { return true; }
};

// The settings button of the main window, with a mark when an update is available.
class UpgradeButton : public CImageButton {
  public:
    UpgradeButton() : CImageButton("UpgradeButton") {}
    void SetUpgradeStatus(int status);
    int GetUpgradeStatus() const;

  protected:
    void Paint(QPainter& p, const QRect& r) override;

  private:
    int status_ = 0;
};

// A button that shows a progress fill behind its text while a download runs.
class DownloadButton : public MButton {
  public:
    QString AccessibleValue() const override;
    DownloadButton() : MButton("DownloadButton") {}
    void SetProgress(int percent);  // < 0: no download
    int GetProgress() const;

  protected:
    void Paint(QPainter& p, const QRect& r) override;

  private:
    int progress_ = -1;
};

// A progress bar, 0 to 100.
class MProgress : public MControl {
  public:
    QAccessible::Role AccessibleRole() const override;
    QString AccessibleValue() const override;
    bool AccessibleRange(AccessRange* range) const override;
    MProgress() : MControl("MProgress") {}
    void SetProgress(int percent);
    int GetProgress() const;

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    bool AcceptsClicks() const override { return false; }

  private:
    int progress_ = 0;
};

// The base of the checkable controls. Controls of one owner with the same group name behave as
// radio buttons: checking one unchecks the others.
class CheckableControl : public MControl {
  public:
    QAccessible::Role AccessibleRole() const override;
    void AddAccessibleState(QAccessible::State* state) const override;
    QStringList AccessibleActions() const override;
    using MControl::MControl;
    void SetCheck(bool checked);
    bool GetCheck() const;
    void SetGroupName(const std::string& group);
    std::string GetGroupName() const;

  protected:
    void Clicked() override;
    bool TakesFocus() const override { return true; }
    // A click on a grouped control checks it; an ungrouped one toggles.
    void SetCheckFromClick();
    void UncheckGroupSiblings();
    void TellChecked() const;

  private:
    bool checked_ = false;
    std::string group_;
};

class CCheckButton : public CheckableControl {
  public:
    CCheckButton() : CheckableControl("CCheckButton") {}

  protected:
    void Paint(QPainter& p, const QRect& r) override;
};

class CSwitchButton : public CheckableControl {
  public:
    CSwitchButton() : CheckableControl("CSwitchButton") {}

  protected:
    void Paint(QPainter& p, const QRect& r) override;
};

// A layer choice (the Fn layers) drawn as a segment of a segmented control.
class KeyLayerButton : public CheckableControl {
  public:
    KeyLayerButton() : CheckableControl("KeyLayerButton") {}

  protected:
    void Paint(QPainter& p, const QRect& r) override;
};

class CRadioButton : public CheckableControl {
  public:
    CRadioButton() : CheckableControl("CRadioButton") {}

  protected:
    void Paint(QPainter& p, const QRect& r) override;
};

// A colour swatch; colours are 0x00BBGGRR values.
class CColorButton : public CheckableControl {
  public:
    QString AccessibleName() const override;
    QString AccessibleValue() const override;
    CColorButton() : CheckableControl("CColorButton") {}
    void SetColor(uint32_t bgr);
    uint32_t GetColor() const;

  protected:
    void Paint(QPainter& p, const QRect& r) override;

  private:
    uint32_t colour_ = 0;
};

// A one-line edit box. Reports kNotifyTextChanged, kNotifyBoxEntered when it takes the focus and
// kNotifyBoxLeft when editing ends; forwards its key events to the owner as
// message 1654 (wParam 256/257, or 260/261 with Alt held; lParam the virtual-key code) and to its
// handlers as kNotifyKey.
class MEdit : public MControl {
  public:
    QString AccessibleName() const override;
    MEdit() : MControl("MEdit") {}
    std::u16string GetEditText() const;
    void SetEditText(const std::u16string& text);
    void SetReadOnly(bool readOnly);
    void SetMaxLength(int length);
    // Digits only, for the colour boxes.
    void SetNumeric(bool numeric);
    // A hint shown in the empty box.
    void SetPlaceholder(const std::u16string& text);
    // When on, key presses are forwarded but not typed (key capture boxes); Tab and Shift+Tab
    // are forwarded and still move the focus.
    void SetCaptureKeys(bool capture);
    QLineEdit* lineEdit() const;

  protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void SyncWidget() override;

  private:
    friend class EditKeyFilter;
    std::u16string text_;
    bool read_only_ = false;
    bool numeric_ = false;
    bool capture_keys_ = false;
    int max_length_ = 32767;
    std::u16string placeholder_;
};

// A drop-down list of items with data. Reports kNotifySelect (param = index) on a user choice.
class MComboBox : public MControl {
  public:
    MComboBox() : MControl("MComboBox") {}
    int AddItem(const std::u16string& text, intptr_t data);
    void SetItemText(int index, const std::u16string& text);
    void ResetContent();
    void SetCurSel(int index);
    int GetCurSel() const;
    intptr_t GetCurData() const;  // -1 without a selection
    bool SelectData(intptr_t data);
    int GetCount() const;
    QComboBox* comboBox() const;

  protected:
    QWidget* CreateWidget(QWidget* parent) override;
    void SyncWidget() override;

  private:
    struct Item {
        std::u16string text;
        intptr_t data;
    };
    void Rebuild();
    std::vector<Item> items_;
    int current_ = -1;
    bool rebuilding_ = false;
};

// A horizontal slider. Every change by the user reports kNotifySelect with the new value (also
// while dragged, for a live preview); the value the user settles on is then reported as
// kNotifyClick with the value: once when a drag is released away from where it started, and
// after each wheel step and arrow key.
class MSlider : public MControl {
  public:
    QAccessible::Role AccessibleRole() const override;
    QString AccessibleValue() const override;
    bool AccessibleRange(AccessRange* range) const override;
    bool SetAccessibleValue(int value) override;
    QStringList AccessibleActions() const override;
    bool DoAccessibleAction(const QString& action) override;
    MSlider() : MControl("MSlider") {}
    void SetRange(int minimum, int maximum, int step = 1);
    void SetProgress(int value);
    // Shows the value as a number at the right end, in the last kValueWidth pixels (the track is
    // shortened for it).
    void SetShowValue(bool show);
    static constexpr int kValueWidth = 34;
    int GetProgress() const;

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    void MousePress(QMouseEvent* e) override;
    void MouseMove(QMouseEvent* e) override;
    void MouseRelease(QMouseEvent* e) override;
    void Wheel(QWheelEvent* e) override;
    bool KeyPress(QKeyEvent* e) override;
    bool TakesFocus() const override { return true; }

  private:
    int TrackWidth(int width) const;
    int ValueAt(int x) const;
    // Tells assistive technology the value (GUI thread).
    void TellValue() const;
    // Sets the value and reports kNotifySelect when it changed; true then.
    bool SetFromUser(int value);
    // Moves by whole steps and commits the change (kNotifySelect, then kNotifyClick).
    void StepFromUser(int steps);
    int minimum_ = 0;
    int maximum_ = 100;
    int step_ = 1;
    int value_ = 0;
    bool show_value_ = false;
    bool dragging_ = false;  // GUI thread
    int press_value_ = 0;    // the value when the drag began; GUI thread
};

// A list of texts with data and an optional icon per item. Reports kNotifySelect (param = index)
// when the user selects, kNotifyRightClick on a right click, kNotifyBoxLeft when the in-place
// editor closes (the edited text is already in the item).
class HFDListBox : public MControl {
  public:
    QAccessible::Role AccessibleRole() const override;
    QStringList AccessibleActions() const override { return {}; }
    int AccessibleItemCount() const override;
    AccessItem AccessibleItemAt(int index) const override;
    int AccessibleCurrentItem() const override;
    int AccessibleItemAtPoint(const QPoint& at) const override;
    QStringList AccessibleItemActions(int index) const override;
    bool DoAccessibleItemAction(int index, const QString& action) override;
    HFDListBox() : MControl("HFDListBox") {}
    explicit HFDListBox(std::string className) : MControl(std::move(className)) {}

    int AddString(const std::u16string& text, intptr_t data = 0, const std::string& icon = {});
    int InsertString(int index, const std::u16string& text, intptr_t data = 0,
                     const std::string& icon = {});
    bool DeleteItem(int index);
    void ResetContent();
    int GetItemCount() const;
    int GetCurSel() const;  // -1: none
    void SetCurSel(int index);
    bool SetCurData(intptr_t data);  // selects the first item with that data
    intptr_t GetItemData(int index) const;
    std::u16string GetItemText(int index) const;
    bool ModifyItemString(int index, const std::u16string& text);
    // A second, dimmer text at the row's right end (what the item is for); empty: none.
    bool SetItemDetail(int index, const std::u16string& detail);
    std::u16string GetItemDetail(int index) const;
    bool SwapItem(int a, int b);
    // Opens the in-place editor on the selected item.
    void ShowEdit();
    bool IsEditing() const;
    // The text the item had when the in-place editor last opened (to put it back when the new
    // one cannot be kept).
    std::u16string GetEditOriginal() const;
    void SetItemHeight(int pixels);
    // An icon drawn at the right end of the selected row (e.g. "img_edit.png" for editable lists);
    // it makes the list editable.
    void SetSelectedIcon(const std::string& icon);
    // A double click or F2 on the selected item opens the in-place editor.
    void SetEditable(bool editable);
    bool IsEditable() const;

  protected:
    struct Item {
        std::u16string text;
        intptr_t data = 0;
        std::u16string detail;
        std::string icon;
        QPixmap icon_image;
    };
    void Paint(QPainter& p, const QRect& r) override;
    void MousePress(QMouseEvent* e) override;
    void MouseRelease(QMouseEvent* e) override;
    void MouseDoubleClick(QMouseEvent* e) override;
    void Wheel(QWheelEvent* e) override;
    bool KeyPress(QKeyEvent* e) override;
    bool TakesFocus() const override { return true; }
    virtual void PaintItem(QPainter& p, const QRect& row, const Item& item, int index,
                           bool selected, bool hovered);
    int IndexAt(int y) const;
    void ScrollTo(int index);
    // Tells assistive technology which row is selected (GUI thread).
    void TellCurrent() const;
    void FinishEdit(bool keep);

    std::vector<Item> items_;
    int current_ = -1;
    int top_ = 0;  // first visible row
    int item_height_ = 34;
    std::string selected_icon_;
    QPixmap selected_icon_image_;
    QLineEdit* editor_ = nullptr;
    int edit_index_ = -1;
    std::u16string edit_original_;
    bool editable_ = false;
};

// The macro step list: numbered rows with an icon per step.
class CRecordList : public HFDListBox {
  public:
    CRecordList() : HFDListBox("CRecordList") {}

  protected:
    void PaintItem(QPainter& p, const QRect& row, const Item& item, int index, bool selected,
                   bool hovered) override;
};

class MTabLayout;

// Tabs with a title and an icon, each owning a page. Reports kNotifySelect with the position,
// for a user's click and for SetSelectItem alike.
class MTabCtrl : public MControl {
  public:
    QAccessible::Role AccessibleRole() const override;
    QStringList AccessibleActions() const override { return {}; }
    int AccessibleItemCount() const override;
    AccessItem AccessibleItemAt(int index) const override;
    QStringList AccessibleItemActions(int index) const override;
    bool DoAccessibleItemAction(int index, const QString& action) override;
    MTabCtrl() : MControl("MTabCtrl") {}
    int InsertItem(int id, const std::u16string& text, const std::string& icon, MTabLayout* page);
    void SetItemText(int position, const std::u16string& text);
    void SetSelectItem(int position);
    int GetSelectItem() const;
    int GetItemCount() const;
    int GetItemId(int position) const;
    void SetItemSize(int width, int height);
    // Whether the tab's title shows whole (on at most two lines, at 8 pixels or more).
    bool TitleFitsWhole(int position) const;
    // Whether the tabs are tall enough to show their titles under the icons; shorter tabs show
    // their icons only, and name themselves in a tool tip.
    bool ShowsTitles() const;
    static constexpr int kTitledTabHeight = 60;
    // Where the tab's icon and title are drawn.
    QRect IconRect(int position) const;
    QRect TitleRect(int position) const;

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    void MouseMove(QMouseEvent* e) override;
    void MouseRelease(QMouseEvent* e) override;
    void Clicked() override {}  // a tab reports its selection, not a click
    // The arrow keys select the previous or next tab.
    bool KeyPress(QKeyEvent* e) override;
    bool TakesFocus() const override { return true; }

  private:
    struct Tab {
        int id;
        std::u16string text;
        std::string icon;
        QPixmap icon_image;
        MTabLayout* page;
    };
    int PositionAt(const QPoint& at) const;
    QRect TabRect(int position) const;
    void Select(int position);
    std::vector<Tab> tabs_;
    int current_ = -1;
    int hover_ = -1;
    int item_width_ = 60;
    int item_height_ = 60;
};

// A page: a container whose controls show and hide with it.
class MTabLayout : public MControl {
  public:
    MTabLayout() : MControl("MTabLayout") {}
    // Moves the control onto this page; its rectangle stays in owner coordinates.
    void AddControl(MControl* control);
    const std::vector<MControl*>& controls() const { return controls_; }

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    bool AcceptsClicks() const override { return false; }

  private:
    std::vector<MControl*> controls_;
};

// A device tile of the main window: a picture, a name and a connected status.
class CDeviceCtrl : public MControl {
  public:
    CDeviceCtrl() : MControl("CDeviceCtrl") {}
    QString AccessibleDescription() const override;
    // A picture path relative to the program folder ("device/q93.png").
    void SetDeviceImage(const std::string& relative);
    std::string GetDeviceImage() const;
    void SetStatus(int status);
    int GetStatus() const;
    void SetStatusText(const std::u16string& connected, const std::u16string& disconnected);

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    bool TakesFocus() const override { return true; }
    int FocusRingRadius() const override { return 12; }

  private:
    std::string device_image_;
    QPixmap picture_;
    int status_ = 0;
    std::u16string connected_text_ = u"Connected";
    std::u16string disconnected_text_ = u"Not connected";
};

}  // namespace lumo
