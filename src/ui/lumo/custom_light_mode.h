// The custom light picture: the keyboard picture over a per-key custom light state. Every key is
// filled with the colour it shows at the current animation step (scaled by the brightness), its
// label in light or dark ink to stay readable, and selected keys carry an accent outline.
//
// The state's rules (what an edit does to which keys, how effects animate) live in
// brevant::CustomLightState; the picture shows it, steps it and lets the user select keys:
// - a left click on a key toggles its selection;
// - a left drag from anywhere draws a rectangle, and on release every key it touches is selected
//   (with Ctrl held at the release: deselected);
// - Space or Enter toggle the current key (the arrow keys move it), Ctrl+A selects every key.
// Each selection change by the user reports kNotifySelect with the number of selected keys; a
// right click on a key reports kNotifyRightClick with its code, as on the plain picture.
//
// Every public call may come from any thread: the state is kept under the control's lock, and
// painting works on a copy.
#pragma once

#include <QPointF>
#include <functional>
#include <vector>

#include "lighting/custom_light.h"
#include "protocol/colour_frame.h"
#include "ui/lumo/keyboard_ctrl.h"

namespace lumo {

inline constexpr int kMaxBrightness = 15;

class CustomLightMode : public KeyboardCtrl {
  public:
    CustomLightMode() : KeyboardCtrl("CustomLightMode") {}

    // Keys are told selected as the picture selects them, described by the colour they show;
    // pressing one toggles its selection as a click does.
    AccessItem AccessibleItemAt(int index) const override;
    void AddAccessibleState(QAccessible::State* state) const override {
        state->multiSelectable = true;
    }
    bool DoAccessibleItemAction(int index, const QString& action) override;

    // One key per layout key (the picture's keys and the state's, in layout order), every key
    // off and unselected.
    void LoadLayout(const brevant::KeyboardLayout& layout);

    // A copy of the state.
    brevant::CustomLightState Snapshot() const;
    // Runs `edit` on the state under the lock, then recomputes what the keys show and repaints.
    // `edit` must not wait for the GUI thread.
    void Edit(const std::function<void(brevant::CustomLightState&)>& edit);
    // What each key shows now, in key order (the state's frame_keys()).
    std::vector<brevant::FrameKey> FrameKeys() const;

    // One animation step, then a (merged) repaint; for the keyboard's worker thread.
    void UpdateLightEffect();

    // 0 to 15 (clamped): the picture shows every colour scaled by b / 15. The state and the
    // frame keys are not changed.
    void SetBrightNess(int brightness);
    int GetBrightNess() const;

    bool GetKeySelected(int code) const;
    int SelectedCount() const;

  protected:
    void Paint(QPainter& p, const QRect& r) override;
    void MousePress(QMouseEvent* e) override;
    void MouseMove(QMouseEvent* e) override;
    void MouseRelease(QMouseEvent* e) override;
    bool KeyPress(QKeyEvent* e) override;

  private:
    // Applies a selection change made by the user and reports the count when anything changed.
    void ChangeSelection(const std::function<void(brevant::CustomLightState&)>& change);
    // The rectangle being dragged out, normalised; empty when none.
    QRectF DragRect() const;

    brevant::CustomLightState state_;
    int brightness_ = kMaxBrightness;
    // A left press and the drag that may follow it (GUI thread).
    bool left_down_ = false;
    bool dragging_ = false;
    int press_index_ = -1;
    QPointF press_at_;
    QPointF drag_at_;
    bool drag_deselects_ = false;
};

}  // namespace lumo
