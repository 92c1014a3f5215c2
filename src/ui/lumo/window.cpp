/*
 * Backs each MWindow with a frameless QWidget subclass that forwards painting, resizing, mouse,
 * key and close events to the window's virtual handlers, and adds border resizing and drag-to-move
 * for top-level windows. Create builds the widget, installs application-wide helpers, then calls
 * InitUI, Resized and OnInitDialog in that order. DestroyWindow and the destructor detach the
 * widget, so events that reach it late are dropped. ShowModal runs a nested QEventLoop that
 * EndModal exits. Controls are owned by id, with a side list for duplicate ids; calls from other
 * threads go through Post into a locked queue bound to the widget.
 */
#include "ui/lumo/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <optional>
#include <QWindow>

#include "ui/lumo/accessible.h"
#include "ui/lumo/gui_waker.h"
#include "ui/lumo/theme.h"

namespace lumo {
namespace {

// Wakes a window's widget to run one item of its queue. The event carries nothing of ours: what
// crosses threads goes through the window's own locked queue.
// The window edges under `at` for a resize from the border of a widget of `size`.
Qt::Edges EdgesAt(const QPoint& at, const QSize& size, int border) {
    // Each edge counts within border pixels of it, and near a corner two edges combine. Example:
    // with size 800x600 and border 6, the point (2, 598) gives Left and Bottom, since 598 >= 594.
    Qt::Edges edges;
    if (at.x() < border) edges |= Qt::LeftEdge;
    if (at.x() >= size.width() - border) edges |= Qt::RightEdge;
    if (at.y() < border) edges |= Qt::TopEdge;
    if (at.y() >= size.height() - border) edges |= Qt::BottomEdge;
    return edges;
}

// Diagonal pairs are checked first so corners get diagonal cursors; no edge gives the arrow, which
// mouseMoveEvent takes as a cue to unset the cursor.
Qt::CursorShape ResizeCursor(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    if (top || bottom) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

}  // namespace

// The widget behind every MWindow holds a raw pointer back to its window that Detach clears, and
// each handler checks that pointer before forwarding.
class WindowWidget : public QWidget {
  public:
    WindowWidget(MWindow& window, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), window_(&window) {}
    // The window object is going away while this widget waits for its deferred deletion: events
    // still queued for it are dropped.
    void Detach() { window_ = nullptr; }
    MWindow* window() const { return window_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (window_ == nullptr) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        window_->PaintBackground(p, rect());
    }
    void resizeEvent(QResizeEvent*) override {
        if (window_ != nullptr) window_->Resized();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (window_ == nullptr || e->button() != Qt::LeftButton) return;
        const QPoint at = e->position().toPoint();
        // A press inside the resize border of a resizable top-level window hands the resize to the
        // window system and never reaches OnLButtonDown.
        if (const Qt::Edges edges = ResizeEdges(at); edges && windowHandle() != nullptr) {
            windowHandle()->startSystemResize(edges);
            return;
        }
        window_->OnLButtonDown(at.x(), at.y());
        // The move starts once the pointer has moved a little with the button held: a window
        // manager asked to move on the press alone may take the release for the start of the
        // move, and the window then sticks to the pointer after a short click.
        if (window_ != nullptr && window_->drag_enabled_ && window_->top_level_) {
            // The origin is global because the window itself moves under the pointer once the move
            // starts; window_ is checked again because OnLButtonDown can lead to DestroyWindow,
            // which detaches this widget.
            drag_from_ = e->globalPosition().toPoint();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) drag_from_.reset();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (drag_from_ && (e->buttons() & Qt::LeftButton)) {
            const QPoint moved = e->globalPosition().toPoint() - *drag_from_;
            // Example: with a start distance of 10, a move of (6, 5) has a Manhattan length of 11
            // and starts the move. The origin is reset first, so one press starts at most one
            // move.
            if (moved.manhattanLength() >= QApplication::startDragDistance()) {
                drag_from_.reset();
                if (window_ != nullptr && windowHandle() != nullptr) {
                    // moves_started_ counts each move handed to the window system.
                    ++window_->moves_started_;
                    windowHandle()->startSystemMove();
                }
                return;
            }
        }
        // EnableWndResize turns on mouse tracking, so these moves arrive with no button held and
        // the cursor can follow the border.
        if (window_ == nullptr || !window_->resize_enabled_) return;
        const Qt::CursorShape shape = ResizeCursor(ResizeEdges(e->position().toPoint()));
        if (shape == Qt::ArrowCursor) {
            unsetCursor();
        } else {
            setCursor(shape);
        }
    }
    void closeEvent(QCloseEvent* e) override {
        // The close is always ignored: whether the window goes away is up to OnCloseRequest, so a
        // system close never deletes the widget on its own.
        e->ignore();
        if (window_ != nullptr) window_->OnCloseRequest();
    }
    // Keys no control used reach the window: Escape closes it.
    void keyPressEvent(QKeyEvent* e) override {
        // Only a plain Escape that OnEscape accepts is consumed; every other key goes to the base
        // class, which passes it on to the parent.
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && window_ != nullptr &&
            window_->OnEscape()) {
            e->accept();
            return;
        }
        QWidget::keyPressEvent(e);
    }

  private:
    Qt::Edges ResizeEdges(const QPoint& at) const {
        // Child windows, and windows with resizing off, have no resize edges, so presses and
        // cursors there behave normally.
        if (window_ == nullptr || !window_->resize_enabled_ || !window_->top_level_) return {};
        return EdgesAt(at, size(), MWindow::kResizeBorderPx);
    }

    MWindow* window_;
    std::optional<QPoint> drag_from_;  // where a press that may become a window move was
};

// Null for any object that isn't a WindowWidget, or whose window has detached.
MWindow* WindowOfWidget(QObject* object) {
    auto* widget = dynamic_cast<WindowWidget*>(object);
    return widget != nullptr ? widget->window() : nullptr;
}

MWindow::MWindow() = default;

MWindow::~MWindow() {
    // Queued calls are dropped before anything else is torn down, and a modal loop still running
    // is told to exit.
    DropQueued();
    if (modal_loop_ != nullptr) modal_loop_->exit(end_code_);
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
    {
        controls_.clear();
        extra_controls_.clear();
    }
    if (widget_) {
        // The widget can still receive queued events before deleteLater deletes it; detaching
        // makes its handlers ignore them.
        static_cast<WindowWidget*>(widget_.data())->Detach();
        widget_->deleteLater();
    }
}

bool MWindow::Create(MWindow* parent, const std::string& className, uint32_t style,
                     uint32_t exStyle, const Rect& rect) {
    // A second Create on the same window fails and leaves the first widget in place.
    if (widget_) return false;
    theme::InstallApplicationLook();
    InstallGuiWaker();
    InstallAccessibility();
    class_name_ = className;
    parent_ = parent;
    QWidget* parentWidget = parent != nullptr ? parent->qwidget() : nullptr;
    Qt::WindowFlags flags;
    // A child style without a parent widget still gives a top-level window; child windows get no
    // window flags and live inside the parent.
    top_level_ = (style & kStyleChild) == 0 || parentWidget == nullptr;
    if (top_level_) {
        flags = Qt::Window | Qt::FramelessWindowHint;
        // A tool window replaces the normal window type; a parent then adds the dialog flag to
        // either.
        if (exStyle & kExStyleToolWindow) flags = Qt::Tool | Qt::FramelessWindowHint;
        if (parentWidget != nullptr) flags |= Qt::Dialog;
    }
    auto* widget = new WindowWidget(*this, parentWidget, flags);
    widget_ = widget;
    {
        std::lock_guard lock(queue_mutex_);
        // Set under the queue lock because Post reads queue_target_ from other threads.
        queue_target_ = widget;
    }
    widget_->setObjectName(QString::fromStdString(className));
    widget_->setAttribute(Qt::WA_StyledBackground, false);
    // Width and height are at least 1 px, so an empty rect still gives a widget.
    widget_->setGeometry(rect.left, rect.top, std::max(1, rect.width()),
                         std::max(1, rect.height()));
    if (top_level_) FitToScreen();
    // InitUI runs before the first Resized, so UISize sees whatever InitUI set up; OnInitDialog
    // comes last, before the optional show.
    InitUI();
    Resized();
    OnInitDialog();
    if (style & kStyleVisible) widget_->show();
    return true;
}

void MWindow::FitToScreen() {
    // The design size is the least size, unless the screen's free area is smaller (a small
    // screen, or a large scale factor): then the window fits that area, and its layout copes.
    QSize least = widget_->size();
    // Example: a design size of 1280x800 on a screen whose free area is 1024x740 shrinks the
    // window and its minimum to 1024x740; with more room, the minimum is the design size.
    if (const QScreen* screen = widget_->screen()) {
        const QSize room = screen->availableGeometry().size();
        if (room.isValid()) {
            least = least.boundedTo(room);
            widget_->resize(widget_->size().boundedTo(room));
        }
    }
    widget_->setMinimumSize(least);
}

int MWindow::ShowModal(int showCommand) {
    if (!widget_) return 0;
    // An EndModal that came before ShowModal is honoured here: the code is returned at once
    // without showing the window, and the request is used up.
    if (end_requested_) {
        end_requested_ = false;
        return end_code_;
    }
    // Only top-level windows with a parent block input to the rest of the application.
    if (top_level_ && parent_ != nullptr) widget_->setWindowModality(Qt::ApplicationModal);
    // A hide command would leave the loop running with nothing on screen, so it is shown instead.
    Show(showCommand == kShowHide ? kShowShow : showCommand);
    // A modal window takes the keyboard: Tab and Escape reach it, not the window behind.
    if (top_level_) widget_->activateWindow();
    QEventLoop loop;
    modal_loop_ = &loop;
    // Blocks in a nested loop that still delivers events, until EndModal, DestroyWindow or the
    // destructor exits it.
    loop.exec();
    modal_loop_ = nullptr;
    end_requested_ = false;
    // widget_ is null here when DestroyWindow ran during the loop.
    if (widget_) {
        widget_->hide();
        widget_->setWindowModality(Qt::NonModal);
    }
    return end_code_;
}

void MWindow::EndModal(int code) {
    end_code_ = code;
    if (modal_loop_ != nullptr) {
        modal_loop_->exit(code);
    } else {
        end_requested_ = true;
    }
}

void MWindow::DestroyWindow() {
    if (!widget_) return;
    // OnDestroy runs while the timers, controls and widget still exist.
    OnDestroy();
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
    if (modal_loop_ != nullptr) modal_loop_->exit(end_code_);
    {
        controls_.clear();
        extra_controls_.clear();
    }
    DropQueued();
    static_cast<WindowWidget*>(widget_.data())->Detach();
    widget_->hide();
    widget_->deleteLater();
    // With widget_ cleared, later calls that need the widget return at once, and a second
    // DestroyWindow does nothing.
    widget_ = nullptr;
}

void MWindow::CenterWindow() {
    if (!widget_) return;
    QRect area;
    // Child windows centre in their parent's client area, others over a visible parent's frame,
    // and otherwise on the primary screen's free area.
    if (!top_level_ && widget_->parentWidget() != nullptr) {
        area = widget_->parentWidget()->rect();
    } else if (parent_ != nullptr && parent_->qwidget() != nullptr &&
               parent_->qwidget()->isVisible()) {
        area = parent_->qwidget()->frameGeometry();
    } else if (QScreen* screen = QApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    // With no area found, for instance without a screen, the window stays where it is.
    if (area.isEmpty()) return;
    QRect frame = widget_->frameGeometry();
    frame.moveCenter(area.center());
    widget_->move(frame.topLeft());
}

void MWindow::Show(int command) {
    if (!widget_) return;
    switch (command) {
        case kShowHide:
            widget_->hide();
            break;
        case kShowMinimized:
        case kShowMinimize:
            widget_->showMinimized();
            break;
        case kShowMaximized:
            widget_->showMaximized();
            break;
        case kShowNormal:
        case kShowRestore:
            widget_->showNormal();
            widget_->raise();
            widget_->activateWindow();
            break;
        // Any other command shows and raises the window without activating it.
        default:
            widget_->show();
            widget_->raise();
            break;
    }
}

bool MWindow::IsWindowVisible() const {
    return widget_ && widget_->isVisible();
}
bool MWindow::IsMinimized() const {
    return widget_ && widget_->isMinimized();
}
bool MWindow::IsMaximized() const {
    return widget_ && widget_->isMaximized();
}

void MWindow::SetTopmost(bool topmost) {
    if (!widget_) return;
    widget_->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
}

void MWindow::EnableWndResize(bool enable) {
    resize_enabled_ = enable;
    // Tracking lets mouseMoveEvent update the resize cursor while no button is held.
    if (widget_) widget_->setMouseTracking(enable);
}

void MWindow::SetWindowTitle(const std::u16string& title) {
    if (widget_ == nullptr) return;
    widget_->setWindowTitle(ToQ(title));
    if (QAccessible::isActive()) {
        QAccessibleEvent report(widget_.data(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&report);
    }
}

std::u16string MWindow::GetWindowTitle() const {
    return widget_ ? FromQ(widget_->windowTitle()) : std::u16string();
}

void MWindow::SetWindowIcon(const QPixmap& icon) {
    if (widget_) widget_->setWindowIcon(QIcon(icon));
}

void MWindow::LoadBKImage(const std::string& file) {
    background_ = Manager::LoadSkinImage(file);
    if (widget_) widget_->update();
}

void MWindow::SetBackMode(int mode, int value) {
    // Mode 1 sets the corner radius, with negative values taken as 0; any other mode turns
    // rounding off. Only rounded top-level windows are made translucent, so their corners show
    // through.
    corner_radius_ = mode == 1 ? std::max(0, value) : 0;
    if (widget_ && top_level_ && corner_radius_ > 0) {
        widget_->setAttribute(Qt::WA_TranslucentBackground);
    }
    if (widget_) widget_->update();
}

void MWindow::PaintBackground(QPainter& p, const QRect& rect) {
    QPainterPath shape;
    if (corner_radius_ > 0 && top_level_) {
        // A radius of 30 reads as too round for a small box; keep the look of a card.
        const qreal r = std::min<qreal>(corner_radius_ / 3.0, 12.0);
        // The half-pixel inset keeps the 1 px border line inside the widget.
        shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    } else {
        shape.addRect(rect);
    }
    // The image is clipped to the shape so rounded corners stay transparent; without an image, a
    // gradient from a lighter window colour fills the shape.
    if (!background_.isNull()) {
        p.setClipPath(shape);
        p.drawPixmap(rect, background_);
        p.setClipping(false);
    } else {
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, theme::kWindow.lighter(112));
        g.setColorAt(1, theme::kWindow);
        p.fillPath(shape, g);
    }
    if (top_level_) {
        p.setPen(QPen(theme::kBorder, 1));
        p.drawPath(shape);
    }
}

void MWindow::SetTimer(int id, int interval_ms) {
    if (!widget_) return;
    // operator[] inserts a null entry for a new id, so each id gets one timer, and a repeat
    // SetTimer restarts it with the new interval.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(widget_);
        // Parenting to the widget and using it as the connection context ties the timer and its
        // callback to the widget's lifetime.
        QObject::connect(timer, &QTimer::timeout, widget_, [this, id] { OnTimer(id); });
    }
    timer->start(std::max(0, interval_ms));
}

void MWindow::KillTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // The timer is stopped but kept, so a later SetTimer with the same id restarts it.
    it->second->stop();
}

bool MWindow::AdoptControl(std::unique_ptr<MControl> control, const Rect& rect,
                           const std::u16string& text) {
    if (!widget_) return false;
    control->title_ = text;
    control->rect_ = rect;
    // Adopted controls take ids from next_own_id_, never from the caller.
    const int id = next_own_id_++;
    control->Attach(this, id, widget_);
    controls_.emplace(id, std::move(control));
    return true;
}

bool MWindow::OnGuiThread() const {
    // Without a widget, any thread counts as the GUI thread.
    return widget_ == nullptr || QThread::currentThread() == widget_->thread();
}

void MWindow::Post(std::function<void()> fn) {
    // Under the queue's lock, so that nothing is handed over once the window is being destroyed
    // (its hand-overs are forgotten then).
    std::lock_guard lock(queue_mutex_);
    // Once DropQueued has cleared the target, posted calls are silently dropped.
    if (queue_target_ == nullptr) return;
    RunOnGuiThread(this, std::move(fn));
}

MControl* MWindow::CreateControl(const std::string& className, int id, const Rect& rect,
                                 const std::u16string& text) {
    if (!widget_) return nullptr;
    auto control = CreateControlByClassName(className);
    if (!control) return nullptr;
    control->title_ = text;
    control->rect_ = rect;
    control->Attach(this, id, widget_);
    MControl* raw = control.get();
    // A second control with an id already in use is shown too; GetControl keeps the first.
    if (!controls_.try_emplace(id, std::move(control)).second) {
        // try_emplace leaves control untouched when the id is taken, so it can still be moved into
        // extra_controls_.
        extra_controls_.push_back(std::move(control));
    }
    return raw;
}

MControl* MWindow::GetControl(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second.get();
}

std::vector<MControl*> MWindow::Controls() const {
    std::vector<MControl*> list;
    for (const auto& [id, c] : controls_) list.push_back(c.get());
    // The id-keyed controls come first, then the duplicate-id ones in creation order.
    for (const auto& c : extra_controls_) list.push_back(c.get());
    return list;
}

void MWindow::SetTabOrder(const std::vector<int>& ids) {
    QWidget* previous = nullptr;
    // Unknown ids and controls without a widget are skipped, and the chain continues from the last
    // control linked.
    for (int id : ids) {
        MControl* control = GetControl(id);
        if (control == nullptr || control->widget() == nullptr) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, control->widget());
        previous = control->widget();
    }
}

void MWindow::SetTabOrder(const std::vector<MControl*>& controls) {
    QWidget* previous = nullptr;
    for (MControl* control : controls) {
        if (control == nullptr || control->widget() == nullptr) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, control->widget());
        previous = control->widget();
    }
}

void MWindow::DropQueued() {
    std::lock_guard lock(queue_mutex_);
    // Cleared under the same lock Post takes, so no new call is queued once this returns, and
    // ForgetGuiCalls drops the calls already handed over.
    queue_target_ = nullptr;
    ForgetGuiCalls(this);
}

void MWindow::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The message runs later on the GUI thread, only while the window's queue is still live.
    Post([this, message, wParam, lParam] { HandleMessage(message, wParam, lParam); });
}

intptr_t MWindow::SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!OnGuiThread()) {
        // Another thread posts: a send would have it wait on the window thread.
        std::fprintf(stderr, "lumo: message %u sent to a window from another thread; ignored\n",
                     message);
        return 0;
    }
    // A window without a widget answers every message with 0.
    return widget_ ? HandleMessage(message, wParam, lParam) : 0;
}

intptr_t MWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The result stays 0 when OnWindowMessage doesn't set it.
    intptr_t result = 0;
    OnWindowMessage(message, wParam, lParam, &result);
    return result;
}

Rect MWindow::GetClientRect() const {
    if (!widget_) return {};
    return Rect{0, 0, widget_->width(), widget_->height()};
}

void MWindow::Resized() {
    if (!widget_) return;
    const Rect r = GetClientRect();
    // UISize receives the client rect's left, top, right and bottom, which start at 0, 0.
    UISize(r.left, r.top, r.right, r.bottom);
}

void MWindow::DispatchNotification(int id, int code, intptr_t param) {
    // The control's own handlers run before the window's OnMessage; an id with no control still
    // reaches OnMessage.
    if (MControl* control = GetControl(id)) control->RunHandlers(code, param);
    OnMessage(id, code, param);
}


}  // namespace lumo
