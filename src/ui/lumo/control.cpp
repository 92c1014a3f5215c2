#include "ui/lumo/control.h"

#include <QApplication>

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include "ui/lumo/gui_waker.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"

namespace lumo {

QString ToQ(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQ(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}


// The painted widget behind most controls.
class ControlWidget : public QWidget {
  public:
    ControlWidget(MControl& control, QWidget* parent) : QWidget(parent), control_(control) {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        if (control_.TakesFocus()) setFocusPolicy(Qt::StrongFocus);
    }

  protected:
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
        if (e->reason() == Qt::MouseFocusReason) {
            focus_ring_ = false;
        } else if (e->reason() != Qt::ActiveWindowFocusReason &&
                   e->reason() != Qt::PopupFocusReason) {
            focus_ring_ = true;
        }
        update();
        QWidget::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        update();
        QWidget::focusOutEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        focus_ring_ = false;
        control_.MousePress(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override { control_.MouseRelease(e); }
    void mouseMoveEvent(QMouseEvent* e) override { control_.MouseMove(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { control_.MouseDoubleClick(e); }
    void wheelEvent(QWheelEvent* e) override { control_.Wheel(e); }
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
    void leaveEvent(QEvent*) override {
        control_.hovered_ = false;
        control_.pressed_ = false;
        update();
    }

  private:
    MControl& control_;
    bool focus_ring_ = false;
};

MControl::MControl(std::string className) : class_name_(std::move(className)) {}

MControl::~MControl() {
    ForgetGuiCalls(this);
    if (widget_) delete widget_.data();
}

void MControl::Attach(MWindow* owner, int id, QWidget* parent) {
    owner_ = owner;
    id_ = id;
    widget_ = CreateWidget(parent);
    widget_->setObjectName(QString::fromStdString(class_name_) + QString::number(id));
    ApplyGeometry();
    widget_->setVisible(visible_);
    widget_->setEnabled(enabled_);
    SyncWidget();
}

QWidget* MControl::CreateWidget(QWidget* parent) {
    return new ControlWidget(*this, parent);
}

void MControl::OnGui(std::function<void()> fn) {
    QWidget* w = widget_;
    if (w == nullptr) return;
    if (QThread::currentThread() == w->thread()) {
        fn();
        return;
    }
    // The calls cross threads in our own locked queue; the GUI thread is woken once for
    // everything queued until it gets to it.
    bool wake;
    {
        std::lock_guard lock(gui_calls_mutex_);
        wake = gui_calls_.empty();
        gui_calls_.push_back(std::move(fn));
    }
    if (wake) RunOnGuiThread(this, [this] { RunGuiCalls(); });
}

void MControl::RunGuiCalls() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(gui_calls_mutex_);
        calls.swap(gui_calls_);
    }
    for (auto& call : calls) call();
}

void MControl::Repaint() {
    QWidget* w = widget_;
    if (w == nullptr) return;
    if (QThread::currentThread() == w->thread()) {
        w->update();
        return;
    }
    if (repaint_queued_.exchange(true)) return;
    OnGui([this] {
        // Cleared before the update: a request arriving after this point queues a new one.
        repaint_queued_ = false;
        if (widget_) widget_->update();
    });
}

void MControl::ApplyGeometry() {
    QWidget* w = widget_;
    if (w == nullptr) return;
    Rect r;
    {
        std::lock_guard lock(mutex_);
        r = rect_;
    }
    // Rectangles are given in the coordinates of the owner's client area, also for controls
    // that live inside a page.
    QPoint origin(0, 0);
    if (owner_ != nullptr && owner_->qwidget() != nullptr && w->parentWidget() != nullptr &&
        w->parentWidget() != owner_->qwidget()) {
        origin = w->parentWidget()->mapTo(owner_->qwidget(), QPoint(0, 0));
    }
    w->setGeometry(r.left - origin.x(), r.top - origin.y(), std::max(0, r.width()),
                   std::max(0, r.height()));
}

void MControl::SetRect(const Rect& rect) {
    {
        std::lock_guard lock(mutex_);
        rect_ = rect;
    }
    OnGui([this] { ApplyGeometry(); });
}

Rect MControl::GetRect() const {
    std::lock_guard lock(mutex_);
    return rect_;
}

void MControl::SetVisible(bool visible) {
    {
        std::lock_guard lock(mutex_);
        visible_ = visible;
    }
    OnGui([this, visible] {
        if (widget_) widget_->setVisible(visible);
    });
}

bool MControl::IsVisible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}

void MControl::SetEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
    }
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
    std::lock_guard lock(mutex_);
    return enabled_;
}

void MControl::SetTooltip(const std::u16string& text) {
    {
        std::lock_guard lock(mutex_);
        tooltip_ = text;
    }
    OnGui([this, text] {
        if (widget_) widget_->setToolTip(ToQ(text));
    });
}

std::u16string MControl::GetTooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
}

void MControl::SetTitle(const std::u16string& text) {
    {
        std::lock_guard lock(mutex_);
        title_ = text;
    }
    OnGui([this] {
        SyncWidget();
        if (widget_) widget_->update();
    });
}

std::u16string MControl::GetTitle() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void MControl::SetImage(const std::string& file, int frames) {
    QPixmap pixmap = Manager::LoadSkinImage(file);
    {
        std::lock_guard lock(mutex_);
        image_file_ = file;
        image_ = pixmap;
        image_frames_ = std::max(1, frames);
    }
    Repaint();
}

std::string MControl::GetImage() const {
    std::lock_guard lock(mutex_);
    return image_file_;
}

Argb MControl::TextColor() const {
    std::lock_guard lock(mutex_);
    return has_text_colour_ ? text_colour_ : 0;
}

void MControl::SetTextColor(Argb colour) {
    {
        std::lock_guard lock(mutex_);
        text_colour_ = colour;
        has_text_colour_ = true;
    }
    Repaint();
}

void MControl::SetFontSize(int pixels) {
    {
        std::lock_guard lock(mutex_);
        font_pixels_ = pixels;
    }
    OnGui([this] {
        SyncWidget();
        if (widget_) widget_->update();
    });
}

void MControl::SetAlign(int align) {
    {
        std::lock_guard lock(mutex_);
        align_ = align;
    }
    Repaint();
}

void MControl::UpdateControl() {
    OnGui([this] {
        SyncWidget();
        if (widget_) widget_->update();
    });
}

void MControl::Notify(int code, intptr_t param) {
    if (owner_ == nullptr) return;
    MWindow* owner = owner_;
    const int id = id_;
    if (widget_ && QThread::currentThread() == widget_->thread()) {
        owner->DispatchNotification(id, code, param);
    } else {
        owner->PostNotification(id, code, param);
    }
}

void MControl::OnNotify(Handler handler) { handlers_.push_back(std::move(handler)); }

void MControl::On(int code, std::function<void(intptr_t)> handler) {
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
        Handler handler = handlers_[i];
        handler(code, param);
    }
}

int MControl::VisualState() const {
    if (widget_ && !widget_->isEnabled()) return theme::kDisabled;
    if (pressed_) return theme::kPressed;
    if (hovered_) return theme::kHover;
    return theme::kNormal;
}

QString MControl::TitleQ() const {
    std::lock_guard lock(mutex_);
    return ToQ(title_);
}

QColor MControl::TextColour(const QColor& fallback) const {
    std::lock_guard lock(mutex_);
    return has_text_colour_ ? theme::FromArgb(text_colour_) : fallback;
}

QFont MControl::ControlFont(int defaultPixels, bool bold) const {
    std::lock_guard lock(mutex_);
    return theme::Font(font_pixels_ > 0 ? font_pixels_ : defaultPixels, bold);
}

int MControl::Align() const {
    std::lock_guard lock(mutex_);
    return align_;
}

QPixmap MControl::Image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

int MControl::ImageFrames() const {
    std::lock_guard lock(mutex_);
    return image_frames_;
}

void MControl::Paint(QPainter&, const QRect&) {}

void MControl::MousePress(QMouseEvent* event) {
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
    if (event->button() == Qt::RightButton) {
        Notify(kNotifyRightClick);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (widget_) widget_->update();
    if (wasPressed && widget_ && widget_->rect().contains(event->position().toPoint())) Clicked();
}

bool MControl::KeyPress(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
    if ((event->modifiers() & ~Qt::KeypadModifier) != 0) return false;
    if (!TakesFocus() || !AcceptsClicks()) return false;
    if (!event->isAutoRepeat()) Clicked();  // a held key presses once
    return true;
}

void MControl::Clicked() {
    Notify(kNotifyClick);
}

}  // namespace lumo
