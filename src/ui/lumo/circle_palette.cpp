// The colour wheel: a per-pixel picture of hue and saturation, made once per size, with a marker.
#include "ui/lumo/circle_palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/lumo/theme.h"

namespace lumo {
namespace {

// Room between the control's edge and the rim: half the marker, and the focus ring.
constexpr double kRimMargin = 10;
// A press this far outside the rim still picks (at the rim).
constexpr double kRimTolerance = 6;
// The full colour fills the outermost pixels, so that a click on the visible rim gives it.
constexpr double kFullBand = 2;
constexpr double kMarkerRadius = 7;
// Key steps: coarse, and with Shift held.
constexpr double kHueStep = 5, kFineHueStep = 1;
constexpr double kSaturationStep = 0.05, kFineSaturationStep = 0.01;

double NormalHue(double hue) {
    hue = std::fmod(hue, 360.0);
    return hue < 0 ? hue + 360.0 : hue;
}

// Picks land on whole degrees and whole percent, so that the colour at a place does not depend
// on the pixel the pointer happens to be on within it.
double RoundHue(double hue) {
    return NormalHue(std::round(hue));
}

double RoundSaturation(double saturation) {
    return std::clamp(std::round(saturation * 100.0) / 100.0, 0.0, 1.0);
}

QColor FromBgr(uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

uint32_t CirclePalette::WheelColour(double hue, double saturation) {
    const double h = NormalHue(hue) / 60.0;
    const double s = std::clamp(saturation, 0.0, 1.0);
    // The full colour of the hue (one channel full, one empty, one rising or falling), then
    // lifted towards white as the saturation falls.
    const double x = 1.0 - std::abs(std::fmod(h, 2.0) - 1.0);
    double rgb[3];
    switch (static_cast<int>(h) % 6) {
        case 0:
            rgb[0] = 1, rgb[1] = x, rgb[2] = 0;
            break;
        case 1:
            rgb[0] = x, rgb[1] = 1, rgb[2] = 0;
            break;
        case 2:
            rgb[0] = 0, rgb[1] = 1, rgb[2] = x;
            break;
        case 3:
            rgb[0] = 0, rgb[1] = x, rgb[2] = 1;
            break;
        case 4:
            rgb[0] = x, rgb[1] = 0, rgb[2] = 1;
            break;
        default:
            rgb[0] = 1, rgb[1] = 0, rgb[2] = x;
            break;
    }
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const double v = 1.0 - s + s * rgb[c];
        out |= static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)) << (8 * c);
    }
    return out;
}

void CirclePalette::SetColor(uint32_t bgr) {
    bgr &= 0xFFFFFF;
    const int r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    {
        colour_ = bgr;
        saturation_ = hi == 0 ? 0.0 : (hi - lo) / static_cast<double>(hi);
        if (hi != lo) {  // a grey keeps the hue the marker had
            const double span = hi - lo;
            double hue;
            if (hi == r) {
                hue = (g - b) / span;
            } else if (hi == g) {
                hue = 2.0 + (b - r) / span;
            } else {
                hue = 4.0 + (r - g) / span;
            }
            hue_ = NormalHue(hue * 60.0);
        }
    }
    Repaint();
    OnGui([this] { TellColour(); });
}

void CirclePalette::TellColour() const {
    if (widget() == nullptr || !QAccessible::isActive()) return;
    QAccessibleValueChangeEvent report(widget(), AccessibleValue());
    QAccessible::updateAccessibility(&report);
}

QAccessible::Role CirclePalette::AccessibleRole() const {
    return QAccessible::ColorChooser;
}

QString CirclePalette::AccessibleValue() const {
    return AccessibleColourText(colour_);
}

uint32_t CirclePalette::GetColor() const {
    return colour_;
}

QPointF CirclePalette::Centre() const {
    const QWidget* w = widget();
    return w != nullptr ? QPointF(w->width() / 2.0, w->height() / 2.0) : QPointF();
}

double CirclePalette::SaturationAt(double distance, double radius) {
    return std::clamp(distance / std::max(1.0, radius - kFullBand), 0.0, 1.0);
}

double CirclePalette::Radius() const {
    const QWidget* w = widget();
    if (w == nullptr) return 0;
    return std::max(1.0, std::min(w->width(), w->height()) / 2.0 - kRimMargin);
}

int CirclePalette::FocusRingRadius() const {
    const QWidget* w = widget();
    return w != nullptr ? std::min(w->width(), w->height()) / 2 : 6;
}

void CirclePalette::MoveMarker(double hue, double saturation) {
    const uint32_t colour = WheelColour(hue, saturation);
    bool changed;
    hue_ = hue;
    saturation_ = saturation;
    changed = colour != colour_;
    colour_ = colour;
    Repaint();
    if (changed) TellColour();
    if (changed) Notify(kNotifyColourChosen, static_cast<intptr_t>(colour));
}

void CirclePalette::PickAt(const QPointF& at, bool always) {
    const QPointF d = at - Centre();
    const double distance = std::hypot(d.x(), d.y());
    const double saturation = RoundSaturation(SaturationAt(distance, Radius()));
    const double pointed = RoundHue(std::atan2(-d.y(), d.x()) * 180.0 / std::numbers::pi);
    uint32_t colour;
    bool changed;
    // At the centre every hue is white: the marker keeps its hue for the way out.
    if (saturation > 0) hue_ = pointed;
    saturation_ = saturation;
    colour = WheelColour(hue_, saturation);
    changed = colour != colour_;
    colour_ = colour;
    Repaint();
    if (changed) TellColour();
    if (changed || always) Notify(kNotifyColourChosen, static_cast<intptr_t>(colour));
}

void CirclePalette::MousePress(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !IsEnabled()) return;
    const QPointF d = e->position() - Centre();
    if (std::hypot(d.x(), d.y()) > Radius() + kRimTolerance) return;  // a corner, off the wheel
    dragging_ = true;
    PickAt(e->position(), true);
}

void CirclePalette::MouseMove(QMouseEvent* e) {
    if (dragging_ && IsEnabled()) PickAt(e->position(), false);
}

void CirclePalette::MouseRelease(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (dragging_) Repaint();
    dragging_ = false;
}

bool CirclePalette::KeyPress(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) return false;
    if (!IsEnabled()) return false;
    const bool fine = mods == Qt::ShiftModifier;
    double hue, saturation;
    uint32_t colour;
    hue = hue_;
    saturation = saturation_;
    colour = colour_;
    const double hueStep = fine ? kFineHueStep : kHueStep;
    const double saturationStep = fine ? kFineSaturationStep : kSaturationStep;
    switch (e->key()) {
        case Qt::Key_Left:
            MoveMarker(RoundHue(hue - hueStep), RoundSaturation(saturation));
            return true;
        case Qt::Key_Right:
            MoveMarker(RoundHue(hue + hueStep), RoundSaturation(saturation));
            return true;
        case Qt::Key_Up:
            MoveMarker(RoundHue(hue), RoundSaturation(saturation + saturationStep));
            return true;
        case Qt::Key_Down:
            MoveMarker(RoundHue(hue), RoundSaturation(saturation - saturationStep));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (mods == Qt::NoModifier && !e->isAutoRepeat()) {
                Notify(kNotifyColourChosen, static_cast<intptr_t>(colour));
            }
            return true;
        default:
            return false;
    }
}

const QImage& CirclePalette::WheelImage(int diameter, qreal pixelRatio) {
    if (wheel_.width() == diameter && wheel_.devicePixelRatio() == pixelRatio) return wheel_;
    wheel_ = QImage(diameter, diameter, QImage::Format_ARGB32_Premultiplied);
    const double radius = diameter / 2.0;
    const double full = kFullBand * pixelRatio;
    for (int y = 0; y < diameter; ++y) {
        auto* line = reinterpret_cast<QRgb*>(wheel_.scanLine(y));
        const double dy = radius - (y + 0.5);
        for (int x = 0; x < diameter; ++x) {
            const double dx = (x + 0.5) - radius;
            const double distance = std::hypot(dx, dy);
            // Coverage of the pixel by the disc: a smooth rim without a painter's path.
            const double alpha = std::clamp(radius - distance + 0.5, 0.0, 1.0);
            if (alpha <= 0) {
                line[x] = 0;
                continue;
            }
            const uint32_t bgr =
                WheelColour(std::atan2(dy, dx) * 180.0 / std::numbers::pi,
                            std::clamp(distance / std::max(1.0, radius - full), 0.0, 1.0));
            const int a = static_cast<int>(std::lround(alpha * 255));
            line[x] = qPremultiply(qRgba(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF, a));
        }
    }
    wheel_.setDevicePixelRatio(pixelRatio);
    return wheel_;
}

void CirclePalette::Paint(QPainter& p, const QRect&) {
    uint32_t colour;
    double hue, saturation;
    colour = colour_;
    hue = hue_;
    saturation = saturation_;
    const bool enabled = VisualState() != theme::kDisabled;
    const QPointF c = Centre();
    const double radius = Radius();
    const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;

    // A soft shadow lifts the wheel off the panel; a faint rim closes its edge.
    p.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 26));
        p.drawEllipse(c + QPointF(0, 1.5), radius + i, radius + i);
    }
    const int diameter = static_cast<int>(std::lround(2 * radius * ratio));
    p.drawImage(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius),
                WheelImage(diameter, ratio));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawEllipse(c, radius - 0.5, radius - 0.5);
    if (!enabled) {  // dimmed under a veil of the window's colour, whatever lies behind
        QColor veil = theme::kWindow;
        veil.setAlpha(170);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawEllipse(c, radius + 0.5, radius + 0.5);
        p.setOpacity(0.45);
    }

    // The marker: the colour itself in a white ring with a dark edge, clear on any hue.
    const double angle = hue * std::numbers::pi / 180.0;
    const QPointF at = c + QPointF(std::cos(angle), -std::sin(angle)) *
                               (std::clamp(saturation, 0.0, 1.0) * radius);
    const double size = enabled && (dragging_ || hovered()) ? kMarkerRadius + 1 : kMarkerRadius;
    p.setPen(QPen(QColor(0, 0, 0, 110), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at, size, size);
    p.setPen(QPen(QColor(0xFA, 0xFA, 0xFA), 2));
    p.setBrush(FromBgr(colour));
    p.drawEllipse(at, size, size);
    if (!enabled) p.setOpacity(1.0);
}

}  // namespace lumo
