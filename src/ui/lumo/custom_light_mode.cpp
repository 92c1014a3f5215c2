// The custom light picture: keys filled with their shown colours, selection by click, rectangle
// and keys.
#include "ui/lumo/custom_light_mode.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/lumo/theme.h"

namespace lumo {
namespace {

// Ink for labels on light fills.
const QColor kDarkInk{0x17, 0x19, 0x1E};

// The colour a key shows, dimmed to the picture's brightness (0x00BBGGRR in, a colour out).
QColor Dimmed(uint32_t bgr, int brightness) {
    auto channel = [&](int shift) {
        return static_cast<int>((bgr >> shift) & 0xFF) * brightness / kMaxBrightness;
    };
    return QColor(channel(0), channel(8), channel(16));
}

// Relative luminance, 0 to 1.
double Luminance(const QColor& c) {
    return (0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue()) / 255.0;
}

std::vector<bool> SelectionOf(const brevant::CustomLightState& state) {
    std::vector<bool> selected;
    selected.reserve(state.keys().size());
    for (const brevant::KeyLight& key : state.keys()) selected.push_back(key.selected);
    return selected;
}

int CountSelected(const brevant::CustomLightState& state) {
    return static_cast<int>(std::count_if(state.keys().begin(), state.keys().end(),
                                          [](const brevant::KeyLight& k) { return k.selected; }));
}

bool IsSelected(const brevant::CustomLightState& state, int code) {
    return std::any_of(state.keys().begin(), state.keys().end(),
                       [code](const brevant::KeyLight& k) { return k.code == code && k.selected; });
}

// The mark of a selected key: an accent ring on the cap's edge with a dark line inside it, so
// that it stands out from any fill, and an accent corner dot with a tick.
void PaintSelectedMark(QPainter& p, const QRectF& cap, qreal radius) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 150), 1));
    p.drawRoundedRect(cap.adjusted(2.5, 2.5, -2.5, -2.5), std::max<qreal>(1, radius - 2),
                      std::max<qreal>(1, radius - 2));
    p.setPen(QPen(theme::kAccent, 2.2));
    p.drawRoundedRect(cap.adjusted(1, 1, -1, -1), radius, radius);

    const qreal dot = std::clamp(std::min(cap.width(), cap.height()) * 0.13, 3.0, 6.0);
    const QPointF centre = cap.topRight() + QPointF(-dot - 2, dot + 2);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(theme::kAccent);
    p.drawEllipse(centre, dot, dot);
    if (dot >= 4) {
        p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const qreal s = dot * 0.5;
        p.drawPolyline(QPolygonF({centre + QPointF(-s, 0), centre + QPointF(-s * 0.25, s * 0.7),
                                  centre + QPointF(s, -s * 0.6)}));
    }
}

}  // namespace

void CustomLightMode::LoadLayout(const brevant::KeyboardLayout& layout) {
    brevant::CustomLightState state(layout);
    AddLayoutKeys(*this, layout);
    state.SetSpeed(state_.speed());  // the speed belongs to the light, not to the layout
    state_ = std::move(state);
    Repaint();
}

brevant::CustomLightState CustomLightMode::Snapshot() const {
    return state_;
}

void CustomLightMode::Edit(const std::function<void(brevant::CustomLightState&)>& edit) {
    edit(state_);
    state_.Refresh();
    Repaint();
}

std::vector<brevant::FrameKey> CustomLightMode::FrameKeys() const {
    const auto frame = state_.frame_keys();
    return {frame.begin(), frame.end()};
}

void CustomLightMode::UpdateLightEffect() {
    state_.Step();
    Repaint();
}

void CustomLightMode::SetBrightNess(int brightness) {
    brightness_ = std::clamp(brightness, 0, kMaxBrightness);
    Repaint();
}

int CustomLightMode::GetBrightNess() const {
    return brightness_;
}

bool CustomLightMode::GetKeySelected(int code) const {
    return IsSelected(state_, code);
}

int CustomLightMode::SelectedCount() const {
    return CountSelected(state_);
}

void CustomLightMode::ChangeSelection(
    const std::function<void(brevant::CustomLightState&)>& change) {
    int count = 0;
    {
        const std::vector<bool> before = SelectionOf(state_);
        change(state_);
        if (SelectionOf(state_) == before) return;
        count = CountSelected(state_);
    }
    Repaint();
    TellAccessible(QAccessible::SelectionWithin);
    Notify(kNotifySelect, count);
}

AccessItem CustomLightMode::AccessibleItemAt(int index) const {
    AccessItem item = KeyboardCtrl::AccessibleItemAt(index);
    const auto& keys = state_.keys();
    const auto frame = state_.frame_keys();
    if (index < static_cast<int>(keys.size())) item.selected = keys[index].selected;
    if (index < static_cast<int>(frame.size())) {
        item.description = AccessibleColourText(frame[index].colour);
    }
    return item;
}

bool CustomLightMode::DoAccessibleItemAction(int index, const QString& action) {
    if (action != QAccessibleActionInterface::pressAction()) {
        return KeyboardCtrl::DoAccessibleItemAction(index, action);
    }
    // As a click on the key: it becomes current and its selection toggles.
    SetCurrentIndex(index);
    const int code = GetCurKey();
    ChangeSelection([code](brevant::CustomLightState& state) {
        state.SetKeySelected(code, !IsSelected(state, code));
    });
    return true;
}

QRectF CustomLightMode::DragRect() const {
    if (!dragging_) return {};
    // At least a pixel across, so that a drag straight down or across still touches keys.
    QRectF band = QRectF(press_at_, drag_at_).normalized();
    band.setWidth(std::max<qreal>(1, band.width()));
    band.setHeight(std::max<qreal>(1, band.height()));
    return band;
}

void CustomLightMode::MousePress(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        KeyboardCtrl::MousePress(e);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    left_down_ = true;
    dragging_ = false;
    press_at_ = drag_at_ = e->position();
    press_index_ = IndexAt(e->position().toPoint());
    drag_deselects_ = e->modifiers() & Qt::ControlModifier;
}

void CustomLightMode::MouseMove(QMouseEvent* e) {
    KeyboardCtrl::MouseMove(e);  // hover and tooltip
    if (!left_down_) return;
    drag_at_ = e->position();
    drag_deselects_ = e->modifiers() & Qt::ControlModifier;
    if (!dragging_ &&
        (drag_at_ - press_at_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
    }
    if (dragging_) Repaint();
}

void CustomLightMode::MouseRelease(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        KeyboardCtrl::MouseRelease(e);
        return;
    }
    if (e->button() != Qt::LeftButton || !left_down_) return;
    left_down_ = false;
    const QPointF at = e->position();
    if (!dragging_) {
        const int index = IndexAt(at.toPoint());
        if (index < 0 || index != press_index_) return;
        SetCurrentIndex(index);
        const int code = GetCurKey();
        if (code < 0) return;
        ChangeSelection([code](brevant::CustomLightState& state) {
            state.SetKeySelected(code, !IsSelected(state, code));
        });
        return;
    }
    drag_at_ = at;
    const QRectF band = DragRect();
    const bool select = !(e->modifiers() & Qt::ControlModifier);
    dragging_ = false;
    std::vector<int> touched;
    for (const KeyShape& shape : KeyShapes(widget()->rect())) {
        if (!shape.cap.isEmpty() && shape.cap.intersects(band)) touched.push_back(shape.code);
    }
    Repaint();  // the band goes
    ChangeSelection([&](brevant::CustomLightState& state) {
        for (int code : touched) state.SetKeySelected(code, select);
    });
}

bool CustomLightMode::KeyPress(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    if (mods == Qt::ControlModifier && key == Qt::Key_A) {
        ChangeSelection([](brevant::CustomLightState& state) { state.SelectAll(true); });
        return true;
    }
    if (mods == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (e->isAutoRepeat()) return true;  // a held key toggles once
        const int code = GetCurKey();
        if (code < 0) return true;
        ChangeSelection([code](brevant::CustomLightState& state) {
            state.SetKeySelected(code, !IsSelected(state, code));
        });
        return true;
    }
    return KeyboardCtrl::KeyPress(e);  // arrows move the current key; the menu key right-clicks
}

void CustomLightMode::Paint(QPainter& p, const QRect& r) {
    // Everything the picture needs, copied under the lock; the painting itself holds none.
    const std::vector<KeyShape> shapes = KeyShapes(r);
    std::vector<brevant::FrameKey> frame;
    std::vector<bool> selected;
    int brightness;
    {
        const auto keys = state_.frame_keys();
        frame.assign(keys.begin(), keys.end());
        selected = SelectionOf(state_);
        brightness = brightness_;
    }
    const bool enabled = VisualState() != theme::kDisabled;
    const int hover = enabled ? HoverIndex() : -1;
    const int current = widget() != nullptr && widget()->hasFocus() ? CurrentIndex() : -1;
    if (!enabled) p.setOpacity(0.55);

    PaintBody(p, r);
    for (int i = 0; i < static_cast<int>(shapes.size()); ++i) {
        const KeyShape& shape = shapes[i];
        if (shape.cap.isEmpty()) continue;
        // The state lists the keys in the picture's order; look the code up only when keys were
        // added by other means.
        int j = i;
        if (j >= static_cast<int>(frame.size()) || frame[j].code != shape.code) {
            const auto found = std::find_if(frame.begin(), frame.end(),
                                            [&](const auto& k) { return k.code == shape.code; });
            j = found == frame.end() ? -1 : static_cast<int>(found - frame.begin());
        }
        const uint32_t shown = j >= 0 ? brevant::ShownColour(frame[j]) : 0;
        const QColor light = Dimmed(shown, brightness);
        const bool lit = light != QColor(Qt::black);
        const bool hovered = i == hover;

        // Lit keys are filled with their light, a little lighter under the pointer; dark keys
        // keep the face of an unlit key.
        QColor face = lit ? light : (hovered ? theme::kPanelHover : theme::kPanelRaised);
        if (lit && hovered) face = face.lighter(115);
        PaintCap(p, shape, face);
        QPainterPath outline;
        outline.addRoundedRect(shape.cap, shape.radius, shape.radius);
        if (lit) {  // a soft sheen on the top half, as on a backlit cap
            QLinearGradient sheen(shape.cap.topLeft(), shape.cap.bottomLeft());
            sheen.setColorAt(0, QColor(255, 255, 255, 46));
            sheen.setColorAt(0.55, QColor(255, 255, 255, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(sheen);
            p.drawPath(outline);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(
            lit ? QColor(0, 0, 0, 60) : (hovered ? theme::kBorder.lighter(135) : theme::kBorder),
            1));
        p.drawRoundedRect(shape.cap.adjusted(0.5, 0.5, -0.5, -0.5), shape.radius, shape.radius);

        const QColor ink = !enabled                 ? theme::kTextDisabled
                           : Luminance(face) > 0.55 ? kDarkInk
                                                    : theme::kText;
        PaintLabel(p, shape, ink);
        if (j >= 0 && selected[j]) PaintSelectedMark(p, shape.cap, shape.radius);
        if (i == current) PaintCurrentMark(p, shape);
    }

    if (const QRectF band = DragRect(); !band.isEmpty()) {
        // The rectangle being dragged: accent to select, grey to deselect (Ctrl).
        const QColor edge = drag_deselects_ ? theme::kTextDim : theme::kAccent;
        QColor fill = edge;
        fill.setAlpha(40);
        p.setOpacity(1.0);
        p.setPen(QPen(edge, 1, Qt::DashLine));
        p.setBrush(fill);
        p.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

}  // namespace lumo
