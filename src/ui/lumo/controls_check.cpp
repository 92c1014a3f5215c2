// Check boxes, switches, layer buttons, radio buttons and colour swatches.
#include <QPainter>
#include <QPainterPath>

#include "ui/lumo/controls.h"
#include "ui/lumo/theme.h"
#include "ui/lumo/window.h"

namespace lumo {

void CheckableControl::SetCheck(bool checked) {
    // Computed before the assignment so accessibility hears only of real changes; setting the same
    // value just repaints.
    const bool changed = checked != checked_;
    checked_ = checked;
    // Checking a grouped control unchecks its siblings, even when this control was already
    // checked.
    if (checked) UncheckGroupSiblings();
    Repaint();
    if (changed) OnGui([this] { TellChecked(); });
}

bool CheckableControl::GetCheck() const {
    return checked_;
}

void CheckableControl::TellChecked() const {
    // Only the checked bit is set, to mark which state changed rather than its new value.
    QAccessible::State changed;
    changed.checked = true;
    TellAccessibleState(changed);
}

void CheckableControl::SetGroupName(const std::string& group) {
    // Changing the group neither unchecks anything nor repaints, but it changes the role, the
    // click behaviour and the listed action.
    group_ = group;
}

std::string CheckableControl::GetGroupName() const {
    return group_;
}

void CheckableControl::UncheckGroupSiblings() {
    const std::string group = GetGroupName();
    // An ungrouped control, or one with no owner, has no siblings to clear.
    if (group.empty() || GetOwner() == nullptr) return;
    for (MControl* other : GetOwner()->Controls()) {
        auto* sibling = dynamic_cast<CheckableControl*>(other);
        // Siblings are the owner's checkable controls with the same group name; controls of other
        // types are skipped.
        if (sibling == nullptr || sibling == this || sibling->GetGroupName() != group) continue;
        bool changed = false;
        changed = sibling->checked_;
        // Writes checked_ directly instead of calling SetCheck, so no second sibling walk starts.
        // Only siblings that were checked repaint and send a notice.
        sibling->checked_ = false;
        if (changed) {
            sibling->Repaint();
            sibling->OnGui([sibling] { sibling->TellChecked(); });
        }
    }
}

// An ungrouped control toggles. A grouped one only checks, so clicking the chosen radio button
// leaves it chosen.
void CheckableControl::SetCheckFromClick() {
    if (GetGroupName().empty()) {
        SetCheck(!GetCheck());
    } else {
        SetCheck(true);
    }
}

void CheckableControl::Clicked() {
    SetCheckFromClick();
    // Notification comes after the state changes, so a handler reading GetCheck sees the new
    // value.
    Notify(kNotifyClick);
}

void CCheckButton::Paint(QPainter& p, const QRect& r) {
    const int state = VisualState();
    const bool checked = GetCheck();
    const QPixmap skin = Image();
    // The box is 18 px, or smaller when the row is too short for it.
    const int box = std::min(18, r.height() - 2);
    const QRectF boxRect(r.left() + 1, r.center().y() - box / 2.0 + 0.5, box, box);
    if (!skin.isNull()) {
        // With a skin, frame 0 is unchecked and frame 1 is checked; hover and disabled are not
        // shown.
        theme::DrawStrip(p, boxRect.toRect(), skin, ImageFrames(), checked ? 1 : 0);
    } else {
        p.setPen(QPen(checked                  ? theme::kAccent
                      : state == theme::kHover ? theme::kTextDim
                                               : theme::kBorder.lighter(115),
                      1.3));
        p.setBrush(checked ? (state == theme::kDisabled ? theme::kPanelRaised : theme::kAccent)
                           : theme::kPanel);
        p.drawRoundedRect(boxRect, 4, 4);
        if (checked) {
            QPen tick(state == theme::kDisabled ? theme::kTextDisabled : Qt::white, 2,
                      Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(tick);
            QPainterPath path;
            // The tick is drawn at fractions of the box size, so it scales with a smaller box.
            path.moveTo(boxRect.left() + box * 0.24, boxRect.top() + box * 0.52);
            path.lineTo(boxRect.left() + box * 0.43, boxRect.top() + box * 0.70);
            path.lineTo(boxRect.left() + box * 0.76, boxRect.top() + box * 0.32);
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }
    p.setPen(state == theme::kDisabled ? theme::kTextDisabled : TextColour(theme::kText));
    p.setFont(ControlFont(14));
    // The label starts 9 px past the box.
    const QRect textRect = r.adjusted(box + 9, 0, 0, 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(TitleQ(), Qt::ElideRight, textRect.width()));
}

void CSwitchButton::Paint(QPainter& p, const QRect& r) {
    const int state = VisualState();
    const bool on = GetCheck();
    const qreal h = std::min<qreal>(22, r.height() - 2);
    // The track is 1.9 times its height wide, capped by the rectangle.
    const qreal w = std::min<qreal>(h * 1.9, r.width() - 2);
    const QRectF track(r.left() + 1, r.center().y() - h / 2 + 0.5, w, h);
    p.setPen(Qt::NoPen);
    QColor fill = on ? theme::kAccent : theme::kPanelRaised;
    if (state == theme::kHover) fill = fill.lighter(112);
    // Disabled overrides both the on colour and the hover lightening.
    if (state == theme::kDisabled) fill = theme::kPanel;
    p.setBrush(fill);
    p.drawRoundedRect(track, h / 2, h / 2);
    const qreal knob = h - 6;
    // The knob sits 3 px in from the right end when on and from the left end when off.
    const qreal x = on ? track.right() - knob - 3 : track.left() + 3;
    p.setBrush(state == theme::kDisabled ? theme::kTextDisabled : QColor(0xF4, 0xF4, 0xF4));
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    const QString title = TitleQ();
    if (!title.isEmpty()) {
        p.setPen(state == theme::kDisabled ? theme::kTextDisabled : TextColour(theme::kText));
        p.setFont(ControlFont(14));
        p.drawText(r.adjusted(static_cast<int>(w) + 10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
    }
}

void KeyLayerButton::Paint(QPainter& p, const QRect& r) {
    const int state = VisualState();
    const bool on = GetCheck();
    const QPixmap skin = Image();
    if (!skin.isNull()) {
        // A chosen layer uses the pressed frame, whatever the hover state.
        theme::DrawStrip(p, r, skin, ImageFrames(), on ? theme::kPressed : state);
    } else {
        QColor fill = on ? theme::kAccent : theme::kPanel;
        if (state == theme::kHover) fill = on ? theme::kAccentHover : theme::kPanelHover;
        if (state == theme::kDisabled) fill = theme::kPanel;
        p.setPen(on ? Qt::NoPen : QPen(theme::kBorder));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    p.setPen(state == theme::kDisabled ? theme::kTextDisabled
             : on                      ? Qt::white
                                       : TextColour(theme::kTextDim));
    p.setFont(ControlFont(13, on));
    p.drawText(r, Qt::AlignCenter, TitleQ());
}

void CRadioButton::Paint(QPainter& p, const QRect& r) {
    const int state = VisualState();
    const bool on = GetCheck();
    const QPixmap skin = Image();
    if (!skin.isNull()) {
        // Picture radio buttons (directions): the picture, framed when chosen.
        theme::DrawStrip(p, r, skin, ImageFrames(), std::min(ImageFrames() - 1, on ? 1 : 0));
        if (on) {
            p.setPen(QPen(theme::kAccent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 6, 6);
        }
        return;
    }
    const qreal d = std::min<qreal>(18, r.height() - 2);
    const QRectF ring(r.left() + 1, r.center().y() - d / 2 + 0.5, d, d);
    p.setPen(QPen(on                       ? theme::kAccent
                  : state == theme::kHover ? theme::kTextDim
                                           : theme::kBorder.lighter(115),
                  1.4));
    p.setBrush(theme::kPanel);
    p.drawEllipse(ring);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(state == theme::kDisabled ? theme::kTextDisabled : theme::kAccent);
        p.drawEllipse(ring.center(), d * 0.27, d * 0.27);
    }
    const QString title = TitleQ();
    if (!title.isEmpty()) {
        p.setPen(state == theme::kDisabled ? theme::kTextDisabled : TextColour(theme::kText));
        p.setFont(ControlFont(14));
        p.drawText(r.adjusted(static_cast<int>(d) + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
    }
}

void CColorButton::SetColor(uint32_t bgr) {
    // The top byte is dropped, so 0xFF123456 is stored as 0x123456.
    colour_ = bgr & 0xFFFFFF;
    Repaint();
}

uint32_t CColorButton::GetColor() const {
    return colour_;
}

void CColorButton::Paint(QPainter& p, const QRect& r) {
    const uint32_t bgr = GetColor();
    // Unpacked as red in the low byte, green next and blue in bits 16–23, the same order used for
    // the colour text.
    const QColor colour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    const int state = VisualState();
    const bool chosen = GetCheck();
    const QRectF outer = QRectF(r).adjusted(1, 1, -1, -1);
    // The outline shows when chosen, or when hovered, in a dimmer colour.
    if (chosen || state == theme::kHover) {
        p.setPen(QPen(chosen ? theme::kText : theme::kTextDim, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outer, 6, 6);
    }
    // A very dark swatch (lightness under 40) gets a border outline; other swatches have none.
    p.setPen(colour.lightness() < 40 ? QPen(theme::kBorder) : Qt::NoPen);
    // A disabled swatch is drawn darker by a factor of 250.
    p.setBrush(state == theme::kDisabled ? colour.darker(250) : colour);
    p.drawRoundedRect(outer.adjusted(3, 3, -3, -3), 4, 4);
}

}  // namespace lumo
