/*
 * MControl keeps each setting (rectangle, visibility, enabled state, title, tooltip, font size,
 * colours, label) in its own fields and pushes it to its Qt widget through OnGui, which runs the
 * push at once but only when a widget exists and the caller is on that widget's thread. Attach
 * creates the widget and applies the stored rectangle, visibility, enabled state and SyncWidget,
 * so setters called before Attach still take effect. ControlWidget forwards painting, focus,
 * mouse, wheel, key and hover events to the control's virtual methods and draws the focus ring on
 * top. Reports go out through Notify to the owner window's DispatchNotification. Accessible names
 * come, in order, from an explicit name, a label's title, the title and the tooltip.
 */
#include "ui/lumo/control.h"

#include <QApplication>

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>
#include <QWheelEvent>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "ui/lumo/accessible.h"
#include "ui/lumo/gui_waker.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"

namespace lumo {

// The length is passed explicitly, so the conversion does not stop at a zero code unit.
QString ToQ(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Copies the QString's UTF-16 units as they are, with no conversion; the size is in code units,
// not characters.
std::u16string FromQ(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

// The painted widget behind most controls.
class ControlWidget : public QWidget {
  public:
    // Hover and mouse tracking let enter, leave and button-less moves reach the control; the focus
    // policy is read from TakesFocus only here, at construction.
    ControlWidget(MControl& control, QWidget* parent) : QWidget(parent), control_(control) {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        if (control_.TakesFocus()) setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    // The control paints first, so the focus ring lies over it, with the corner radius the control
    // asks for.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        control_.Paint(p, rect());
        if (focus_ring_ && hasFocus()) {
            theme::DrawFocusRing(p, rect(), control_.FocusRingRadius());
        }
    }
    // The ring shows a focus that came from the keyboard, or that the keyboard then used; a
    // click gives the focus without a ring. Switching windows keeps what was shown.
    void focusInEvent(QFocusEvent* e) override {
        // For example, Tab focus turns the ring on, a click turns it off, and a window switch or
        // popup leaves it as it was.
        if (e->reason() == Qt::MouseFocusReason) {
            focus_ring_ = false;
        } else if (e->reason() != Qt::ActiveWindowFocusReason &&
                   e->reason() != Qt::PopupFocusReason) {
            focus_ring_ = true;
        }
        update();
        QWidget::focusInEvent(e);
        // A control with items: the item the keyboard is on has the focus within it.
        if (QAccessible::isActive()) {
            // AccessibleCurrentItem is -1 for a control without a current item, so only controls
            // with items send this.
            if (const int current = control_.AccessibleCurrentItem(); current >= 0) {
                control_.TellAccessible(QAccessible::Focus, current);
            }
        }
    }
    void focusOutEvent(QFocusEvent* e) override {
        update();
        QWidget::focusOutEvent(e);
    }
    // A click drops the ring; a later key press brings it back in keyPressEvent.
    void mousePressEvent(QMouseEvent* e) override {
        focus_ring_ = false;
        control_.MousePress(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override { control_.MouseRelease(e); }
    void mouseMoveEvent(QMouseEvent* e) override { control_.MouseMove(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { control_.MouseDoubleClick(e); }
    void wheelEvent(QWheelEvent* e) override { control_.Wheel(e); }
    // The first key on a clicked control shows the ring; a key the control does not handle goes to
    // QWidget's own handling.
    void keyPressEvent(QKeyEvent* e) override {
        if (!focus_ring_ && control_.TakesFocus()) {
            focus_ring_ = true;
            update();
        }
        if (!control_.KeyPress(e)) QWidget::keyPressEvent(e);
    }
    void enterEvent(QEnterEvent*) override {
        control_.hovered_ = true;
        update();
    }
    // Leaving also clears pressed_, so the control no longer draws as pressed and a release
    // elsewhere does not count as a click.
    void leaveEvent(QEvent*) override {
        control_.hovered_ = false;
        control_.pressed_ = false;
        update();
    }

  public:
    // The control, or nullptr once it is going away.
    MControl* control() const { return attached_ ? &control_ : nullptr; }
    // After Detach, ControlOfWidget gives nullptr, so lookups during the widget's teardown never
    // reach a control being destroyed.
    void Detach() { attached_ = false; }

  private:
    MControl& control_;
    bool attached_ = true;
    bool focus_ring_ = false;
};

// A widget of another class, including one made by an overridden CreateWidget, gives nullptr.
MControl* ControlOfWidget(QObject* object) {
    auto* widget = dynamic_cast<ControlWidget*>(object);
    return widget != nullptr ? widget->control() : nullptr;
}

MControl::MControl(std::string className) : class_name_(std::move(className)) {}

MControl::~MControl() {
    // Whichever goes first, neither is left pointing at the other.
    if (label_ != nullptr) std::erase(label_->labelled_, this);
    for (MControl* named : labelled_) named->label_ = nullptr;
    // Detach comes before the delete, so anything that looks the control up while the widget dies
    // gets nullptr.
    if (auto* painted = dynamic_cast<ControlWidget*>(widget_.data())) painted->Detach();
    // widget_ is checked, so a widget already destroyed through its parent is not deleted a second
    // time.
    if (widget_) delete widget_.data();
}

// Accessibility is registered before the first widget exists; geometry, visibility and enabled
// state come from the stored fields.
void MControl::Attach(MWindow* owner, int id, QWidget* parent) {
    InstallAccessibility();
    owner_ = owner;
    id_ = id;
    widget_ = CreateWidget(parent);
    // For example, a CirclePalette with id 12 gets the object name "CirclePalette12".
    widget_->setObjectName(QString::fromStdString(class_name_) + QString::number(id));
    ApplyGeometry();
    widget_->setVisible(visible_);
    widget_->setEnabled(enabled_);
    SyncWidget();
}

// Controls that need a different widget override this; the default paints through the control.
QWidget* MControl::CreateWidget(QWidget* parent) {
    return new ControlWidget(*this, parent);
}

// Read once per process; any value starting with '1' counts, so "1" and "10" both turn strict
// checks on.
bool StrictThreadChecks() {
    static const bool strict = [] {
        const char* value = std::getenv("BREVANT_STRICT_THREADS");
        return value != nullptr && value[0] == '1';
    }();
    return strict;
}

// Without a widget, before Attach, every thread may change the stored fields.
bool MControl::OnOwnThread(const char* what) const {
    QWidget* w = widget_;
    if (w == nullptr || QThread::currentThread() == w->thread()) return true;
    // A control belongs to the window thread; another thread touching it is a fault of the
    // caller. Tests stop at once; the program says so once and leaves the widget alone.
    static std::atomic<bool> said{false};
    if (StrictThreadChecks()) {
        std::fprintf(stderr, "lumo: %s on a %s from another thread than the window's\n", what,
                     class_name_.c_str());
        std::abort();
    }
    if (!said.exchange(true)) {
        std::fprintf(stderr, "lumo: %s on a %s from another thread than the window's; ignored\n",
                     what, class_name_.c_str());
    }
    return false;
}

// On a wrong thread the field the caller already stored keeps the new value, but the widget is not
// updated by this call.
void MControl::OnGui(const std::function<void()>& fn) {
    if (widget_ != nullptr && OnOwnThread("a change")) fn();
}

void MControl::Repaint() {
    if (widget_ != nullptr && OnOwnThread("a repaint")) widget_->update();
}

// Width and height are clamped to zero, so an inverted rectangle gives an empty widget.
void MControl::ApplyGeometry() {
    QWidget* w = widget_;
    if (w == nullptr) return;
    Rect r;
    r = rect_;
    // Rectangles are given in the coordinates of the owner's client area, also for controls
    // that live inside a page.
    QPoint origin(0, 0);
    // For example, a page at (20, 30) in the owner and a rect at left 50, top 40 put the widget at
    // (30, 10) in the page.
    if (owner_ != nullptr && owner_->qwidget() != nullptr && w->parentWidget() != nullptr &&
        w->parentWidget() != owner_->qwidget()) {
        origin = w->parentWidget()->mapTo(owner_->qwidget(), QPoint(0, 0));
    }
    w->setGeometry(r.left - origin.x(), r.top - origin.y(), std::max(0, r.width()),
                   std::max(0, r.height()));
}

void MControl::SetRect(const Rect& rect) {
    rect_ = rect;
    OnGui([this] { ApplyGeometry(); });
}

Rect MControl::GetRect() const {
    return rect_;
}

void MControl::SetVisible(bool visible) {
    visible_ = visible;
    OnGui([this, visible] {
        if (widget_) widget_->setVisible(visible);
    });
}

bool MControl::IsVisible() const {
    return visible_;
}

void MControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    OnGui([this, enabled] {
        if (!widget_) return;
        // Disabling takes the keyboard focus away from the control (or a control inside it);
        // enabling it again gives the focus back, so a short disable (while a job runs) does
        // not leave a keyboard user somewhere else.
        QWidget* focus = QApplication::focusWidget();
        if (!enabled && focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus))) {
            focus_before_disable_ = focus;
        }
        widget_->setEnabled(enabled);
        // Focus returns only to a widget still visible and enabled; the memory is cleared either
        // way.
        if (enabled && focus_before_disable_) {
            if (focus_before_disable_->isVisible() && focus_before_disable_->isEnabled()) {
                focus_before_disable_->setFocus(Qt::OtherFocusReason);
            }
            focus_before_disable_ = nullptr;
        }
        widget_->update();
    });
}

bool MControl::IsEnabled() const {
    return enabled_;
}

void MControl::SetTooltip(const std::u16string& text) {
    tooltip_ = text;
    OnGui([this, text] {
        if (widget_) widget_->setToolTip(ToQ(text));
    });
}

std::u16string MControl::GetTooltip() const {
    return tooltip_;
}

void MControl::SetTitle(const std::u16string& text) {
    // Compared before the assignment, so name-change events go out only for a real change.
    const bool changed = text != title_;
    title_ = text;
    OnGui([this, changed] {
        SyncWidget();
        if (widget_) widget_->update();
        if (!changed || owner_ == nullptr) return;
        // A control with its own accessible name keeps it, so its announced name does not change.
        if (accessible_name_.empty()) TellAccessible(QAccessible::NameChanged);
        // The controls this one labels are renamed with it.
        for (MControl* named : labelled_) {
            if (!named->accessible_name_.empty()) continue;
            named->SyncWidget();
            named->TellAccessible(QAccessible::NameChanged);
        }
    });
}

std::u16string MControl::GetTitle() const {
    return title_;
}

void MControl::SetImage(const std::string& file, int frames) {
    // The skin image is loaded before any field changes; frames below 1 count as 1.
    QPixmap pixmap = Manager::LoadSkinImage(file);
    image_file_ = file;
    image_ = pixmap;
    image_frames_ = std::max(1, frames);
    Repaint();
}

std::string MControl::GetImage() const {
    return image_file_;
}

Argb MControl::TextColor() const {
    return has_text_colour_ ? text_colour_ : 0;
}

void MControl::SetTextColor(Argb colour) {
    text_colour_ = colour;
    has_text_colour_ = true;
    Repaint();
}

void MControl::SetFontSize(int pixels) {
    font_pixels_ = pixels;
    OnGui([this] {
        SyncWidget();
        if (widget_) widget_->update();
    });
}

void MControl::SetAlign(int align) {
    align_ = align;
    Repaint();
}

void MControl::UpdateControl() {
    OnGui([this] {
        SyncWidget();
        if (widget_) widget_->update();
    });
}

void MControl::Notify(int code, intptr_t param) {
    // Dropped before Attach (no owner) and from a wrong thread; the owner tells controls apart by
    // id_.
    if (owner_ == nullptr || !OnOwnThread("a report")) return;
    owner_->DispatchNotification(id_, code, param);
}

void MControl::OnNotify(Handler handler) {
    handlers_.push_back(std::move(handler));
}

void MControl::On(int code, std::function<void(intptr_t)> handler) {
    // Every handler hears every report; this wrapper passes on only the one code.
    OnNotify([code, handler = std::move(handler)](int reported, intptr_t param) {
        if (reported == code) handler(param);
    });
}

void MControl::OnClick(std::function<void()> handler) {
    On(kNotifyClick, [handler = std::move(handler)](intptr_t) { handler(); });
}

void MControl::OnSelect(std::function<void()> handler) {
    On(kNotifySelect, [handler = std::move(handler)](intptr_t) { handler(); });
}

void MControl::RunHandlers(int code, intptr_t param) {
    // A handler may connect more handlers; those hear the next report.
    const size_t count = handlers_.size();
    for (size_t i = 0; i < count && i < handlers_.size(); ++i) {
        // Calling a copy keeps the handler valid even if a handler it runs grows the vector and
        // moves its storage.
        Handler handler = handlers_[i];
        handler(code, param);
    }
}

int MControl::VisualState() const {
    // The widget's own enabled state is used, so a control inside a disabled parent also draws
    // disabled; disabled wins over pressed, pressed over hover.
    if (widget_ && !widget_->isEnabled()) return theme::kDisabled;
    if (pressed_) return theme::kPressed;
    if (hovered_) return theme::kHover;
    return theme::kNormal;
}

QString MControl::TitleQ() const {
    return ToQ(title_);
}

QColor MControl::TextColour(const QColor& fallback) const {
    return has_text_colour_ ? theme::FromArgb(text_colour_) : fallback;
}

QFont MControl::ControlFont(int defaultPixels, bool bold) const {
    // A font size of zero or below means the control's default.
    return theme::Font(font_pixels_ > 0 ? font_pixels_ : defaultPixels, bold);
}

int MControl::Align() const {
    return align_;
}

QPixmap MControl::Image() const {
    return image_;
}

int MControl::ImageFrames() const {
    return image_frames_;
}

void MControl::Paint(QPainter&, const QRect&) {}

void MControl::MousePress(QMouseEvent* event) {
    // An ignored event goes on to the parent widget.
    if (!AcceptsClicks()) {
        event->ignore();  // the window behind gets it (dragging a free spot moves the window)
        return;
    }
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        if (widget_) widget_->update();
    }
}

void MControl::MouseRelease(QMouseEvent* event) {
    if (!AcceptsClicks()) {
        event->ignore();
        return;
    }
    // A right release reports at once, with no earlier press needed.
    if (event->button() == Qt::RightButton) {
        Notify(kNotifyRightClick);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (widget_) widget_->update();
    // A click needs the press to have begun here and the release to land inside the widget;
    // dragging out and letting go does not click.
    if (wasPressed && widget_ && widget_->rect().contains(event->position().toPoint())) Clicked();
}

void MControl::Wheel(QWheelEvent* event) {
    event->ignore();
}

bool MControl::KeyPress(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
    // Only the keypad modifier is allowed; Ctrl+Space or Shift+Enter pass on.
    if ((event->modifiers() & ~Qt::KeypadModifier) != 0) return false;
    if (!TakesFocus() || !AcceptsClicks()) return false;
    if (!event->isAutoRepeat()) Clicked();  // a held key presses once
    return true;
}

void MControl::Clicked() {
    Notify(kNotifyClick);
}

QPoint MenuPoint(const MControl* control) {
    const QWidget* w = control != nullptr ? control->widget() : nullptr;
    if (w == nullptr) return QCursor::pos();
    const QPoint pointer = w->mapFromGlobal(QCursor::pos());
    // A menu opened with the mouse over the control opens at the pointer.
    if (!control->menu_from_keyboard() && w->rect().contains(pointer)) return QCursor::pos();
    QRect at = w->rect();
    if (const int current = control->AccessibleCurrentItem(); current >= 0) {
        if (const QRect item = control->AccessibleItemAt(current).rect; !item.isEmpty()) at = item;
    }
    // For example, a current item at left 10, width 100, bottom 40 places the menu at (34, 41) in
    // the widget, then in screen coordinates.
    return w->mapToGlobal(QPoint(at.left() + std::min(at.width() / 2, 24), at.bottom() + 1));
}

void MControl::SetAccessibleName(const std::u16string& name) {
    accessible_name_ = name;
    OnGui([this] {
        SyncWidget();
        TellAccessible(QAccessible::NameChanged);
    });
}

void MControl::SetLabel(MControl* label) {
    // Both directions stay in step: the old label forgets this control before the new one records
    // it.
    if (label == label_) return;
    if (label_ != nullptr) std::erase(label_->labelled_, this);
    label_ = label;
    if (label_ != nullptr) label_->labelled_.push_back(this);
    OnGui([this] { SyncWidget(); });
}

std::u16string MControl::ExplicitAccessibleName() const {
    // An explicit name wins; without one, the label's current title is used, so it follows
    // SetTitle on the label.
    if (!accessible_name_.empty() || label_ == nullptr) return accessible_name_;
    return label_->GetTitle();
}

QAccessible::Role MControl::AccessibleRole() const {
    if (TakesFocus() && AcceptsClicks()) return QAccessible::PushButton;
    return AcceptsClicks() ? QAccessible::Client : QAccessible::Pane;
}

QString MControl::AccessibleName() const {
    const std::u16string given = ExplicitAccessibleName();
    if (!given.empty()) return ToQ(given);
    if (!title_.empty()) return ToQ(title_);
    return ToQ(tooltip_);
}

QString MControl::AccessibleDescription() const {
    const QString tip = ToQ(tooltip_);
    // A tooltip equal to the name is dropped, so it is not read twice.
    return tip != AccessibleName() ? tip : QString();
}

QStringList MControl::AccessibleActions() const {
    if (TakesFocus() && AcceptsClicks()) return {QAccessibleActionInterface::pressAction()};
    return {};
}

bool MControl::DoAccessibleAction(const QString& action) {
    if (action != QAccessibleActionInterface::pressAction() &&
        action != QAccessibleActionInterface::toggleAction()) {
        return false;
    }
    // Only actions the control lists are done; CirclePalette lists none, so it takes no press this
    // way.
    if (!AccessibleActions().contains(action)) return false;
    Clicked();
    return true;
}

void MControl::NotifyMenuFromKeyboard(intptr_t param) {
    // The flag is set only while Notify runs, so a handler calling MenuPoint at once places the
    // menu at the item, not at the pointer.
    menu_from_keyboard_ = true;
    Notify(kNotifyRightClick, param);
    menu_from_keyboard_ = false;
}

int MControl::AccessibleCurrentItem() const {
    const int items = AccessibleItemCount();
    for (int i = 0; i < items; ++i) {
        // Scans every item in order; the first marked current wins, and -1 means none.
        if (AccessibleItemAt(i).current) return i;
    }
    return -1;
}

int MControl::AccessibleItemAtPoint(const QPoint& at) const {
    const int items = AccessibleItemCount();
    for (int i = 0; i < items; ++i) {
        if (AccessibleItemAt(i).rect.contains(at)) return i;
    }
    return -1;
}

// An item of -1 reports on the control itself; otherwise on that child index.
void MControl::TellAccessible(QAccessible::Event event, int item) const {
    if (widget_ == nullptr || !QAccessible::isActive() || !OnOwnThread("a report")) return;
    QAccessibleEvent report(widget_.data(), event);
    if (item >= 0) report.setChild(item);
    QAccessible::updateAccessibility(&report);
}

void MControl::TellAccessibleState(const QAccessible::State& changed, int item) const {
    if (widget_ == nullptr || !QAccessible::isActive() || !OnOwnThread("a report")) return;
    QAccessibleStateChangeEvent report(widget_.data(), changed);
    if (item >= 0) report.setChild(item);
    QAccessible::updateAccessibility(&report);
}

}  // namespace lumo
