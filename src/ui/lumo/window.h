// Windows and dialogs: created with a class name, style and rectangle, built through hooks
// (InitUI, UISize, OnInitDialog, OnMessage, OnWindowMessage, OnTimer, OnDestroy), run modally
// with an end code. A window and its controls belong to the GUI thread; other threads hand work
// over with Post (or PostMessage).
#pragma once

#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/lumo/control.h"
#include "ui/lumo/lumo.h"

class QEventLoop;
class QTimer;
class QPainter;

namespace lumo {

class WindowWidget;

class MWindow {
  public:
    MWindow();
    virtual ~MWindow();
    MWindow(const MWindow&) = delete;
    MWindow& operator=(const MWindow&) = delete;

    // Creates the window: kStyleChild makes it a child of the parent's window, otherwise it is a
    // frameless top-level window (a tool window with kExStyleToolWindow) owned by the parent.
    // Runs InitUI, UISize and OnInitDialog; shows the window when kStyleVisible is set.
    bool Create(MWindow* parent, const std::string& className, uint32_t style, uint32_t exStyle,
                const Rect& rect);
    bool IsCreated() const { return widget_ != nullptr; }
    // Shows the window and runs a nested event loop until EndModal; returns the end code.
    int ShowModal(int showCommand = kShowShow);
    void EndModal(int code);
    void DoOK() { EndModal(1); }
    void DoCancel() { EndModal(2); }
    bool IsInModalLoop() const { return modal_loop_ != nullptr; }
    // Destroys the window and its controls (OnDestroy runs first). Ends a running modal loop.
    virtual void DestroyWindow();

    void CenterWindow();
    void Show(int command);
    bool IsWindowVisible() const;
    bool IsMinimized() const;
    bool IsMaximized() const;
    void SetTopmost(bool topmost);
    // Dragging a free spot of the window moves it (top-level windows; on by default).
    void EnableWndDrag(bool enable) { drag_enabled_ = enable; }
    // Window moves started by dragging an empty area with the left button.
    int moves_started() const { return moves_started_; }
    // Dragging the window's edges or corners resizes it (top-level windows, which have no frame
    // of their own; off by default). Controls must leave kResizeBorderPx free along the edges.
    static constexpr int kResizeBorderPx = 6;
    void EnableWndResize(bool enable);
    void SetWindowTitle(const std::u16string& title);
    std::u16string GetWindowTitle() const;
    void SetWindowIcon(const QPixmap& icon);
    void LoadBKImage(const std::string& file);
    // Mode 1 rounds the window's corners with the given radius in pixels.
    void SetBackMode(int mode, int value);

    void SetTimer(int id, int interval_ms);
    void KillTimer(int id);

    MControl* CreateControl(const std::string& className, int id, const Rect& rect,
                            const std::u16string& text);
    // Creates a control of class T with an id of the window's own choosing; the caller keeps
    // the typed pointer and connects its reports.
    template <class T>
    T* Create(const Rect& rect = {}, const std::u16string& text = u"") {
        auto control = std::make_unique<T>();
        T* raw = control.get();
        return AdoptControl(std::move(control), rect, text) ? raw : nullptr;
    }
    // Runs fn on the GUI thread, from any thread, in the order posted; dropped when the window
    // is destroyed first.
    void Post(std::function<void()> fn);
    // Whether the calling thread is the window's (the GUI thread).
    bool OnGuiThread() const;
    MControl* GetControl(int id) const;
    template <class T>
    T* GetControlAs(int id) const {
        return dynamic_cast<T*>(GetControl(id));
    }
    std::vector<MControl*> Controls() const;
    // Tab visits these controls in this order (ids without a control are left out); the others
    // keep their place, after the control created before them.
    void SetTabOrder(const std::vector<int>& ids);
    void SetTabOrder(const std::vector<MControl*>& controls);

    // Window messages, handled on the GUI thread. PostMessage queues from any thread (in order,
    // with Post) and returns at once; SendMessage runs the handler at once and returns its
    // result, on the GUI thread only (another thread's send is refused and said on stderr).
    void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    Rect GetClientRect() const;
    MWindow* GetParent() const { return parent_; }
    const std::string& GetClassName() const { return class_name_; }
    QWidget* qwidget() const { return widget_; }

    // What assistive technology is told the window is: a dialog for a top-level window, a panel
    // for a window inside another. Its name is the window title.
    virtual QAccessible::Role AccessibleRole() const {
        return top_level_ ? QAccessible::Dialog : QAccessible::Pane;
    }

    // Called by controls (GUI thread): the control's handlers, then OnMessage.
    void DispatchNotification(int id, int code, intptr_t param);

  protected:
    friend class WindowWidget;

    virtual void InitUI() {}
    virtual void UISize(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
    virtual void OnMessage(int /*id*/, int /*code*/, intptr_t /*param*/) {}
    // Sees every window message first; return true when handled (result in *result).
    virtual bool OnWindowMessage(uint32_t /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                                 intptr_t* /*result*/) {
        return false;
    }
    virtual void OnInitDialog() {}
    virtual void OnTimer(int /*id*/) {}
    virtual void OnDestroy() {}
    virtual void OnLButtonDown(int /*x*/, int /*y*/) {}
    // The window manager asked to close the window (title bar button, Alt+F4).
    virtual void OnCloseRequest() { DoCancel(); }
    // Escape pressed in the window and not used by a control; true when handled. The default
    // closes the window as its close button would.
    virtual bool OnEscape() {
        OnCloseRequest();
        return true;
    }
    // Draws the background: the background image when loaded, else the theme's window colour.
    virtual void PaintBackground(QPainter& painter, const QRect& rect);

  private:
    bool AdoptControl(std::unique_ptr<MControl> control, const Rect& rect,
                      const std::u16string& text);
    // Takes no more hand-overs from other threads and forgets those not run yet.
    void DropQueued();
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void Resized();
    // A top-level window: its least size, and its size when larger than the screen's free area.
    void FitToScreen();

    std::string class_name_;
    MWindow* parent_ = nullptr;
    QPointer<QWidget> widget_;  // a WindowWidget
    std::map<int, std::unique_ptr<MControl>> controls_;
    std::vector<std::unique_ptr<MControl>> extra_controls_;  // replaced ids (still shown)
    int next_own_id_ = 1 << 20;  // ids chosen by Create<T>, above any caller's
    std::map<int, QTimer*> timers_;
    QEventLoop* modal_loop_ = nullptr;
    int end_code_ = 0;
    bool end_requested_ = false;
    bool drag_enabled_ = true;
    int moves_started_ = 0;
    bool resize_enabled_ = false;
    bool top_level_ = false;
    QPixmap background_;
    int corner_radius_ = 0;
    // The widget that takes hand-overs from other threads (null once the window is destroyed),
    // guarded so that no thread hands work to a window being destroyed.
    std::mutex queue_mutex_;
    WindowWidget* queue_target_ = nullptr;
};

class MDialog : public MWindow {};

// Makes a control from its class name; nullptr for an unknown class.
std::unique_ptr<MControl> CreateControlByClassName(const std::string& className);

}  // namespace lumo
