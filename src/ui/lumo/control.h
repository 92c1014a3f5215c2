// The base of every control: identity, geometry, visibility, texts and image. A control belongs
// to the window thread: only that thread may call it (another thread hands its work over with
// MWindow::Post).
#pragma once

#include <QAccessible>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/lumo/lumo.h"

class QPainter;
class QMouseEvent;
class QKeyEvent;
class QWheelEvent;

namespace lumo {

class MWindow;

// One item inside a control as assistive technology sees it: a list row, a tab, a key.
struct AccessItem {
    QAccessible::Role role = QAccessible::ListItem;
    QString name;
    QString description;
    QString value;
    QRect rect;  // in the control's own pixels; empty: not shown (scrolled away)
    bool selectable = false;
    bool selected = false;
    bool current = false;  // the item the keyboard is on: focused while the control has the focus
    bool checkable = false;
    bool checked = false;
    bool disabled = false;
};

// A numeric value and its range (sliders, progress).
struct AccessRange {
    int value = 0;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
};

class MControl {
  public:
    explicit MControl(std::string className);
    virtual ~MControl();
    MControl(const MControl&) = delete;
    MControl& operator=(const MControl&) = delete;

    int GetId() const { return id_; }
    const std::string& GetClassName() const { return class_name_; }
    MWindow* GetOwner() const { return owner_; }

    void SetRect(const Rect& rect);
    Rect GetRect() const;
    void SetVisible(bool visible);
    bool IsVisible() const;
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    void SetTooltip(const std::u16string& text);
    std::u16string GetTooltip() const;
    void SetTitle(const std::u16string& text);
    std::u16string GetTitle() const;
    // A skin image; `frames` state images side by side (normal, hover, pressed, disabled).
    void SetImage(const std::string& file, int frames = 1);
    std::string GetImage() const;
    void SetTextColor(Argb colour);
    // The colour set with SetTextColor, 0 when none was set.
    Argb TextColor() const;
    void SetFontSize(int pixels);
    void SetAlign(int align);
    void UpdateControl();

    // What the control reports (a click, a selection, an edited text, a chosen colour...) goes
    // to the handlers connected here, on the GUI thread, in the order they were connected.
    using Handler = std::function<void(int code, intptr_t param)>;
    void OnNotify(Handler handler);
    // A handler for one kind of report.
    void On(int code, std::function<void(intptr_t param)> handler);
    void OnClick(std::function<void()> handler);
    void OnSelect(std::function<void()> handler);
    // Reports as the control does when used: to the connected handlers, then to the owner.
    void Notify(int code, intptr_t param = 0);
    // The connected handlers (GUI thread).
    void RunHandlers(int code, intptr_t param);

    // What assistive technology (a screen reader, through AT-SPI) is told of the control: its
    // role, name, description, value, state, actions and items. Each control class says what it
    // is; a window sets a name where neither the title nor the tooltip names the control.
    void SetAccessibleName(const std::u16string& name);
    // The control is named by what `label` (a caption beside it, of the same window) shows, in
    // whatever language it is shown.
    void SetLabel(MControl* label);
    virtual QAccessible::Role AccessibleRole() const;
    // The name set with SetAccessibleName, else the label's title, else the title, else the
    // tooltip.
    virtual QString AccessibleName() const;
    // The tooltip when it is not already the name.
    virtual QString AccessibleDescription() const;
    virtual QString AccessibleValue() const { return {}; }
    virtual void AddAccessibleState(QAccessible::State* /*state*/) const {}
    // The actions offered (QAccessibleActionInterface's names) and doing one as the user would;
    // false when the control does not have that action. The default offers "Press" on a
    // focusable control that takes clicks, and does what a click does.
    virtual QStringList AccessibleActions() const;
    virtual bool DoAccessibleAction(const QString& action);
    // A numeric value with its range; false when the control has none. Setting it acts as the
    // user's change does.
    virtual bool AccessibleRange(AccessRange* /*range*/) const { return false; }
    virtual bool SetAccessibleValue(int /*value*/) { return false; }
    // The items told one by one, and their actions.
    virtual int AccessibleItemCount() const { return 0; }
    virtual AccessItem AccessibleItemAt(int /*index*/) const { return {}; }
    virtual QStringList AccessibleItemActions(int /*index*/) const { return {}; }
    // The item the keyboard is on, and the item at a point of the control (-1: none). Found by
    // asking every item; controls that know their current item and rows answer at once.
    virtual int AccessibleCurrentItem() const;
    virtual int AccessibleItemAtPoint(const QPoint& at) const;
    virtual bool DoAccessibleItemAction(int /*index*/, const QString& /*action*/) { return false; }
    // Tells assistive technology of a change (the control's own with item -1, else the item's);
    // costs nothing while none listens. GUI thread.
    void TellAccessible(QAccessible::Event event, int item = -1) const;
    // The same for a changed state.
    void TellAccessibleState(const QAccessible::State& changed, int item = -1) const;

    // Reports kNotifyRightClick for a menu asked for without the pointer (the Menu key,
    // Shift+F10, assistive technology): while it is handled, MenuPoint places the menu at the
    // current item even when the pointer happens to rest on the control.
    void NotifyMenuFromKeyboard(intptr_t param);
    bool menu_from_keyboard() const { return menu_from_keyboard_; }

    // GUI thread only.
    QWidget* widget() const { return widget_; }
    // True while the pointer is over the control / a button is held on it (for drawing).
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }

  protected:
    friend class MWindow;
    friend class ControlWidget;
    friend class MTabLayout;

    // Creates the Qt widget; the default is a painted widget that calls the hooks below.
    virtual QWidget* CreateWidget(QWidget* parent);
    virtual void Paint(QPainter& painter, const QRect& rect);
    virtual void MousePress(QMouseEvent* event);
    virtual void MouseRelease(QMouseEvent* event);
    virtual void MouseMove(QMouseEvent*) {}
    virtual void MouseDoubleClick(QMouseEvent*) {}
    // A wheel turned over the control; the default leaves it to the control's parent (a page
    // that scrolls).
    virtual void Wheel(QWheelEvent* event);
    // A key pressed while the control has the focus; true when used. The default presses a
    // focusable clickable control with Enter, Return or Space, as a left click does.
    virtual bool KeyPress(QKeyEvent* event);
    // A left click released over the control; the default reports kNotifyClick.
    virtual void Clicked();
    // Whether the control takes the keyboard focus (Tab and Shift+Tab; a ring shows it).
    virtual bool TakesFocus() const { return false; }
    // The corner radius of the focus ring, to follow the control's shape.
    virtual int FocusRingRadius() const { return 6; }
    // Pushes common state (title, tooltip...) into a native Qt widget; GUI thread.
    virtual void SyncWidget() {}
    // Whether a left press may start a click (disabled controls never do).
    virtual bool AcceptsClicks() const { return true; }

    // The name given with SetAccessibleName or by the label (empty when none).
    std::u16string ExplicitAccessibleName() const;
    // Runs fn when the control has its widget (window thread).
    void OnGui(const std::function<void()>& fn);
    // Schedules a repaint (window thread).
    void Repaint();
    // True on the window thread. Another thread is a fault of the caller: with
    // BREVANT_STRICT_THREADS=1 (the tests) the process stops there, naming `what`; otherwise
    // it is said once on stderr and the widget is left alone (what the call stored in the
    // control itself is not undone).
    bool OnOwnThread(const char* what) const;
    // Visual state for skins: normal, hover, pressed or disabled.
    int VisualState() const;
    // Texts and colours for drawing.
    QString TitleQ() const;
    QColor TextColour(const QColor& fallback) const;
    QFont ControlFont(int defaultPixels, bool bold = false) const;
    int Align() const;
    QPixmap Image() const;
    int ImageFrames() const;

  private:
    void Attach(MWindow* owner, int id, QWidget* parent);
    void ApplyGeometry();

    std::string class_name_;
    MWindow* owner_ = nullptr;
    int id_ = 0;
    QPointer<QWidget> widget_;
    QPointer<QWidget> focus_before_disable_;  // GUI thread
    bool menu_from_keyboard_ = false;         // GUI thread
    Rect rect_;
    bool visible_ = true;
    bool enabled_ = true;
    std::u16string tooltip_;
    std::u16string title_;
    std::string image_file_;
    QPixmap image_;
    int image_frames_ = 1;
    Argb text_colour_ = 0;
    bool has_text_colour_ = false;
    int font_pixels_ = 0;
    int align_ = kAlignLeft | kAlignVCentre;
    std::u16string accessible_name_;
    MControl* label_ = nullptr;
    std::vector<MControl*> labelled_;  // the controls this one labels
    bool hovered_ = false;
    bool pressed_ = false;
    std::vector<Handler> handlers_;  // GUI thread
};

// Position of the first item whose `data` equals data; -1 when none has it.
template <class Item>
int IndexOfData(const std::vector<Item>& items, intptr_t data) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].data == data) return static_cast<int>(i);
    }
    return -1;
}

// Where a menu for the control (for its current item, if it has items) opens, in global
// coordinates: at the pointer when the pointer is over the control, as after a right click;
// otherwise (the Menu key, Shift+F10, assistive technology) just below the current item, or the
// control.
QPoint MenuPoint(const MControl* control);

// Converts program text to Qt text.
QString ToQ(const std::u16string& text);
// A colour (0x00BBGGRR) as assistive technology is told it: "#RRGGBB".
QString AccessibleColourText(uint32_t bgr);
std::u16string FromQ(const QString& text);

}  // namespace lumo
