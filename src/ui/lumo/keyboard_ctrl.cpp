// The keyboard picture: a drawn (or skinned) keyboard body with every key of the layout on it.
#include "ui/lumo/keyboard_ctrl.h"

#include <QCursor>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>

#include "files/keyboard_layout.h"
#include "platform/utf.h"
#include "ui/lumo/theme.h"

namespace lumo {
namespace {

// Room between the control's edge and the keys, for the drawn body's rim.
constexpr qreal kBodyMargin = 10;

// 0x00BBGGRR as a colour (the top byte is ignored).
QColor FromBgr(uint32_t bgr) {
    // The low byte becomes red, the next green and the third blue: 0x000000FF gives pure red and
    // 0x00FF0000 pure blue, while the top byte never reaches the colour.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Perceived lightness, 0 to 255.
int Luma(const QColor& c) {
    // Weighted sum of the channels scaled by 1000, so green counts most and blue least: white
    // gives 255, pure red (255,0,0) gives 76, and pure blue gives 114*255/1000 = 29. PaintKeys and
    // Paint compare the result with 8, 24 and 150.
    return (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000;
}

// Light around a centre: `alpha` of it out to `from` (a share of the radius), fading to nothing
// at the radius.
QRadialGradient FadingLight(const QPointF& centre, qreal radius, const QColor& light, int alpha,
                            qreal from) {
    // The gradient spreads outward from the centre. Positions before the first stop take that
    // stop's colour, so the light stays flat out to `from` of the radius and then fades linearly
    // to transparent at the radius.
    QRadialGradient glow(centre, radius);
    QColor inner = light;
    inner.setAlpha(alpha);
    QColor outer = light;
    outer.setAlpha(0);
    glow.setColorAt(from, inner);
    glow.setColorAt(1, outer);
    return glow;
}

// Linear blend in floating-point RGB: t = 0 gives a, t = 1 gives b, and 0.22 (the value PaintKeys
// uses for checked keys) moves 22% of the way toward b. The result is opaque, because neither
// input's alpha is carried over.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The largest font size (up to `maxPixels`, at least 7) with which `text` fits in `box` with
// `flags`, and whether it fits at all. Measuring takes up to eight layouts of the text, and the
// keyboard pictures draw a hundred labels on every repaint, so the answers are kept (painting
// happens on the GUI thread only; the fonts do not change while the program runs).
struct FittedSize {
    // Font size in pixels to draw with; it stays at the minimum when no size fits.
    int pixels = 0;
    // False when even the minimum overflows the box, which tells DrawFittedText to elide instead
    // of wrap.
    bool fits = false;
};

// Looks the answer up first. On a miss it tries sizes from the largest down, one pixel at a time,
// and stops at the first that fits. The painter's font is left at the last size tried, so callers
// must set the font again before drawing.
FittedSize FitText(QPainter& p, const QRectF& box, const QString& text, int flags, int maxPixels) {
    // A function-local static, shared by every call and every control for the life of the program.
    static QHash<QString, FittedSize> known;
    // The key joins the text, the box size in 1/64-pixel steps and the size limit, separated by a
    // control character. For example, a 40.3 × 20 box with limit 14 adds 2579x1280/14 after the
    // text.
    const QString key = text + QChar(0x1F) + QString::number(qRound(box.width() * 64)) + u'x' +
                        QString::number(qRound(box.height() * 64)) + u'/' +
                        QString::number(maxPixels);
    // A hit skips every layout.
    if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
    constexpr int kMinPixels = 7;
    // Starts as the smallest size, not fitting; this value is kept when no size in the loop fits.
    FittedSize fitted{kMinPixels, false};
    // A maxPixels below 7 still tries 7. With maxPixels 14 the loop measures 14, 13, …, 7, which
    // is at most eight layouts.
    for (int pixels = std::max(kMinPixels, maxPixels); pixels >= kMinPixels; --pixels) {
        // Sizes of 10 and up pass true as the second argument and smaller ones pass false.
        // DrawFittedText makes the same choice, so the measured font and the drawn font match.
        p.setFont(theme::Font(pixels, pixels >= 10));
        // boundingRect lays the text out in the box with the same flags, so with word wrap the
        // needed height grows as lines are added.
        const QRectF need = p.boundingRect(box, flags, text);
        if (need.width() <= box.width() && need.height() <= box.height()) {
            fitted = {pixels, true};
            break;
        }
    }
    // Once more than 4096 answers are kept, the whole cache is dropped rather than pruned; later
    // lookups refill it.
    if (known.size() > 4096) known.clear();
    known.insert(key, fitted);
    return fitted;
}

// The largest font (up to `maxPixels`) with which `text` fits in `box`, wrapped at spaces when
// it has any; the text is elided when even the smallest does not fit.
void DrawFittedText(QPainter& p, const QRectF& box, const QString& text, int maxPixels,
                    const QColor& ink, Qt::Alignment align = Qt::AlignCenter) {
    // Empty text, or a box under 4 pixels in either direction, draws nothing.
    if (text.isEmpty() || box.width() < 4 || box.height() < 4) return;
    // Word wrap is used only for text with a space, so a single word is shrunk to fit on one line
    // instead of being broken.
    const int flags = align | (text.contains(u' ') ? Qt::TextWordWrap : 0);
    const FittedSize fitted = FitText(p, box, text, flags, maxPixels);
    // The font is set again because a cached answer never touches the painter, and a fresh one
    // leaves it at the last size tried.
    p.setFont(theme::Font(fitted.pixels, fitted.pixels >= 10));
    p.setPen(ink);
    // When nothing fits, the text is drawn at the smallest size on one line, without the wrap
    // flag, and cut with an ellipsis to the box width.
    if (fitted.fits) {
        p.drawText(box, flags, text);
    } else {
        p.drawText(box, align,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(box.width())));
    }
}

}  // namespace

void KeyboardCtrl::SetKeyboardImage(const std::string& file) {
    // The base control's image is what PaintBody draws as the skin in place of the drawn body.
    SetImage(file);
}

void KeyboardCtrl::SetKeyboardType(int type) {
    type_ = type;
    Repaint();
}

int KeyboardCtrl::GetKeyboardType() const {
    return type_;
}

void KeyboardCtrl::SetWidthAndHeight(int width, int height) {
    // Negative sizes become 0. A zero width or height makes LayoutSize fall back to the keys' own
    // extent.
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    Repaint();
}

void KeyboardCtrl::AddKeyItem(const KeyItem& item) {
    Key key;
    key.item = item;
    // The icon is loaded once, when the key is added; KeyShapes and LooksKey then use the loaded
    // image and its cache key.
    key.icon_image = Manager::LoadSkinImage(item.icon);
    keys_.push_back(std::move(key));
    Repaint();
}

void KeyboardCtrl::ClearItem() {
    // The index fields are reset with the keys, since they would otherwise point past the end. The
    // tooltip is then recomputed on the GUI thread and comes out empty, because no key is hovered.
    keys_.clear();
    current_ = -1;
    hover_ = -1;
    pressed_key_ = -1;
    OnGui([this] { UpdateTooltip(); });
    Repaint();
}

int KeyboardCtrl::GetKeyCount() const {
    return static_cast<int>(keys_.size());
}

std::vector<KEY_INFO> KeyboardCtrl::GetKeyItems() const {
    // One entry per key, in the order added. A key's own colour wins, then the shared static
    // colour, and otherwise 0.
    std::vector<KEY_INFO> out;
    out.reserve(keys_.size());
    for (const Key& key : keys_) {
        const uint32_t colour = key.has_colour       ? key.colour
                                : has_static_colour_ ? static_colour_
                                                     : 0;
        out.push_back({key.item.code, colour});
    }
    return out;
}

bool KeyboardCtrl::GetKeyItem(int code, KeyItem* item) const {
    // Uses IndexOf, so with duplicate codes the first key added answers.
    const int index = IndexOf(code);
    if (index < 0) return false;
    // item may be null to test only whether the code exists.
    if (item != nullptr) *item = keys_[index].item;
    return true;
}

// Index of the first key with this code, or -1 when none has it. Every per-code setter and getter
// goes through this linear search.
int KeyboardCtrl::IndexOf(int code) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i].item.code == code) return static_cast<int>(i);
    }
    return -1;
}

void KeyboardCtrl::SetKeyCheck(int code, bool checked) {
    {
        const int index = IndexOf(code);
        // An unknown code changes nothing and does not repaint; the other per-code setters follow
        // the same rule.
        if (index < 0) return;
        keys_[index].checked = checked;
    }
    Repaint();
}

bool KeyboardCtrl::GetKeyCheck(int code) const {
    const int index = IndexOf(code);
    return index >= 0 && keys_[index].checked;
}

void KeyboardCtrl::ClearKeyChecks() {
    // Function texts are cleared together with the checks, so labels fall back to the key names.
    for (Key& key : keys_) {
        key.checked = false;
        key.function_text.clear();
    }
    Repaint();
}

void KeyboardCtrl::SetKeyFunction(int code, const std::u16string& text) {
    {
        const int index = IndexOf(code);
        if (index < 0) return;
        keys_[index].function_text = text;
    }
    Repaint();
}

std::u16string KeyboardCtrl::GetKeyFunction(int code) const {
    const int index = IndexOf(code);
    return index >= 0 ? keys_[index].function_text : std::u16string();
}

void KeyboardCtrl::SetTipKey(int code, const std::u16string& label, const std::u16string& desc) {
    {
        const int index = IndexOf(code);
        if (index < 0) return;
        keys_[index].tip_label = label;
        keys_[index].tip_text = desc;
    }
    // Tips are not drawn on the picture, so there is no repaint; only the tooltip of a hovered key
    // may change.
    OnGui([this] { UpdateTooltip(); });
}

std::u16string KeyboardCtrl::GetTipLabel(int code) const {
    const int index = IndexOf(code);
    return index >= 0 ? keys_[index].tip_label : std::u16string();
}

std::u16string KeyboardCtrl::GetTipText(int code) const {
    const int index = IndexOf(code);
    return index >= 0 ? keys_[index].tip_text : std::u16string();
}

void KeyboardCtrl::ClearTips() {
    for (Key& key : keys_) {
        key.tip_label.clear();
        key.tip_text.clear();
    }
    OnGui([this] { UpdateTooltip(); });
}

void KeyboardCtrl::SetKeyDesc(int code, const std::u16string& text) {
    {
        const int index = IndexOf(code);
        if (index < 0) return;
        keys_[index].desc_text = text;
    }
    Repaint();
}

std::u16string KeyboardCtrl::GetKeyDesc(int code) const {
    const int index = IndexOf(code);
    return index >= 0 ? keys_[index].desc_text : std::u16string();
}

void KeyboardCtrl::SetKeyDisabled(int code, bool disabled) {
    {
        const int index = IndexOf(code);
        if (index < 0) return;
        keys_[index].disabled = disabled;
    }
    Repaint();
}

bool KeyboardCtrl::GetKeyDisabled(int code) const {
    const int index = IndexOf(code);
    return index >= 0 && keys_[index].disabled;
}

void KeyboardCtrl::SetStaticModeColor(uint32_t bgr) {
    // The static colour lights every key that has no colour of its own.
    has_static_colour_ = true;
    // The top byte is masked off here and in the per-key setters, so stored colours keep it zero.
    static_colour_ = bgr & 0x00FFFFFF;
    Repaint();
}

void KeyboardCtrl::SetCustomModeColor(int code, uint32_t bgr) {
    {
        const int index = IndexOf(code);
        if (index < 0) return;
        keys_[index].has_colour = true;
        keys_[index].colour = bgr & 0x00FFFFFF;
    }
    Repaint();
}

void KeyboardCtrl::SetCustomModeColors(const std::vector<KEY_INFO>& colours) {
    {
        // Codes with no key are skipped. A later entry for the same code overwrites an earlier
        // one.
        for (const KEY_INFO& c : colours) {
            const int index = IndexOf(c.code);
            if (index < 0) continue;
            keys_[index].has_colour = true;
            keys_[index].colour = c.colour & 0x00FFFFFF;
        }
    }
    Repaint();
}

void KeyboardCtrl::SetLightLook(KeyLightLook look) {
    look_ = look;
    Repaint();
}

QRectF KeyboardCtrl::GetKeyDrawRect(int code) const {
    // The result is empty when there is no widget yet or the code is unknown. Otherwise it is the
    // key's rect in widget coordinates for the current size.
    QWidget* w = widget();
    if (w == nullptr) return {};
    const int index = IndexOf(code);
    return index < 0 ? QRectF() : KeyRect(keys_[index], w->rect());
}

void KeyboardCtrl::ClearColors() {
    // Removes the shared colour and every per-key colour, so no key counts as lit in either look.
    has_static_colour_ = false;
    static_colour_ = 0;
    for (Key& key : keys_) {
        key.has_colour = false;
        key.colour = 0;
    }
    Repaint();
}

int KeyboardCtrl::GetCurKey() const {
    // -1 when no key is current or the stored index is out of range.
    return current_ >= 0 && current_ < static_cast<int>(keys_.size()) ? keys_[current_].item.code
                                                                      : -1;
}

void KeyboardCtrl::SetCurKey(int code) {
    // An unknown code gives -1 from IndexOf, which leaves no key current.
    current_ = IndexOf(code);
    Repaint();
    // The focus event goes out on the GUI thread, and only if the widget has focus (see
    // TellCurrentKey).
    OnGui([this] { TellCurrentKey(); });
}

QSizeF KeyboardCtrl::LayoutSize() const {
    // An explicit size from SetWidthAndHeight is used only when both parts are positive.
    if (width_ > 0 && height_ > 0) return QSizeF(width_, height_);
    QSizeF extent(0, 0);  // no layout size given: the keys' own extent
    for (const Key& key : keys_) {
        // The extent starts at the origin and takes the largest right and bottom edges, so any
        // space left of or above the first key counts as part of the layout.
        extent.setWidth(std::max<qreal>(extent.width(), key.item.rect.right));
        extent.setHeight(std::max<qreal>(extent.height(), key.item.rect.bottom));
    }
    return extent;
}

QRectF KeyboardCtrl::LayoutRect(const QRect& area) const {
    const QSizeF layout = LayoutSize();
    // The layout is fitted inside the area minus kBodyMargin on each side, leaving room for the
    // body's rim.
    const QRectF inner =
        QRectF(area).adjusted(kBodyMargin, kBodyMargin, -kBodyMargin, -kBodyMargin);
    if (layout.width() <= 0 || layout.height() <= 0 || inner.width() <= 0 || inner.height() <= 0)
        return {};
    // One scale for both axes keeps the key proportions. Example: a 200 × 100 area gives an inner
    // box from (10,10) to (190,90); a 900 × 300 layout gives min(0.2, 0.267) = 0.2, so its size is
    // 180 × 60, centred at top-left (10,20).
    const qreal scale = std::min(inner.width() / layout.width(), inner.height() / layout.height());
    const QSizeF size = layout * scale;
    return QRectF(inner.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF KeyboardCtrl::KeyRect(const Key& key, const QRect& area) const {
    const QRectF layout = LayoutRect(area);
    if (layout.isEmpty()) return {};
    // The scale is recovered from the fitted width. It equals the one LayoutRect used, because
    // both axes share it.
    const qreal scale = layout.width() / LayoutSize().width();
    const Rect& r = key.item.rect;
    // Layout units map to pixels as the layout's corner plus the scaled offset: in the example
    // above, a key with left 450 lands at 10 + 450*0.2 = 100.
    return QRectF(layout.left() + r.left * scale, layout.top() + r.top * scale, r.width() * scale,
                  r.height() * scale);
}

// Returns the first key whose rect holds the point, so overlapping keys resolve to the one added
// first. Returns -1 off every key or when there is no widget.
int KeyboardCtrl::IndexAt(const QPoint& at) const {
    QWidget* w = widget();
    if (w == nullptr) return -1;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (KeyRect(keys_[i], w->rect()).contains(at)) return static_cast<int>(i);
    }
    return -1;
}

void KeyboardCtrl::UpdateTooltip() {
    QWidget* w = widget();
    if (w == nullptr) return;
    QString tip;
    {
        // The tip joins label and text with ": " when both are set and shows whichever one is set
        // otherwise. Without either it shows the key's name; with no hovered key the tip is empty.
        if (hover_ >= 0 && hover_ < static_cast<int>(keys_.size())) {
            const Key& key = keys_[hover_];
            const QString label = ToQ(key.tip_label);
            const QString text = ToQ(key.tip_text);
            if (!label.isEmpty() && !text.isEmpty()) {
                tip = label + QStringLiteral(": ") + text;
            } else if (!label.isEmpty() || !text.isEmpty()) {
                tip = label + text;
            } else {
                tip = ToQ(key.item.name);
            }
        }
    }
    // An unchanged tip leaves the tooltip alone, so a visible tip is not hidden for nothing.
    if (w->toolTip() == tip) return;
    // A tip still showing for the key left behind would name the wrong key.
    if (QToolTip::isVisible()) QToolTip::hideText();
    SetTooltip(FromQ(tip));
}

// KeyPress calls this with one of dx and dy set to ±1. When no valid key is current, it starts at
// index 0 instead of moving.
void KeyboardCtrl::MoveCurrent(int dx, int dy) {
    QWidget* w = widget();
    if (w == nullptr) return;
    {
        if (keys_.empty()) return;
        if (current_ < 0 || current_ >= static_cast<int>(keys_.size())) {
            current_ = 0;
        } else {
            const QRect area = w->rect();
            const QRectF from = KeyRect(keys_[current_], area);
            // The nearest key ahead in that direction. Left and Right stay in the row; Up and
            // Down prefer a key in the same column, and take one that only lies ahead
            // diagonally when there is none.
            int best = -1;
            bool bestShares = false;
            qreal bestCost = std::numeric_limits<qreal>::max();
            for (int i = 0; i < static_cast<int>(keys_.size()); ++i) {
                if (i == current_) continue;
                const QRectF to = KeyRect(keys_[i], area);
                const QPointF d = to.center() - from.center();
                // ahead is the distance along the direction of travel (positive means ahead);
                // aside is the distance across it.
                const qreal ahead = dx != 0 ? d.x() * dx : d.y() * dy;
                const qreal aside = std::abs(dx != 0 ? d.y() : d.x());
                // Keys no more than half a pixel ahead are skipped, so a key in the same column
                // never counts as ahead for Left or Right.
                if (ahead <= 0.5) continue;
                // shares means the two rects overlap across the direction: vertically for Left and
                // Right, horizontally for Up and Down.
                const bool shares = dx != 0 ? to.top() < from.bottom() && to.bottom() > from.top()
                                            : to.left() < from.right() && to.right() > from.left();
                if (dx != 0 && !shares) continue;
                // Sideways distance counts double. Moving Down, a key 40 below and 10 aside costs
                // 60, the same as a key 60 straight below; with a tie the first one found stays,
                // because the test is strict.
                const qreal cost = ahead + 2 * aside;
                // A sharing key beats a non-sharing one whatever their costs. Between two of the
                // same kind, the lower cost wins.
                if ((shares && !bestShares) || (shares == bestShares && cost < bestCost)) {
                    best = i;
                    bestShares = shares;
                    bestCost = cost;
                }
            }
            // With no key ahead, the current key stays and nothing is repainted or reported.
            if (best < 0) return;
            current_ = best;
        }
    }
    Repaint();
    TellCurrentKey();
}

void KeyboardCtrl::MousePress(QMouseEvent* e) {
    const int index = IndexAt(e->position().toPoint());
    // Only left and right presses record a key. Any other button clears the pressed key, so its
    // release cannot click.
    pressed_key_ = e->button() == Qt::LeftButton || e->button() == Qt::RightButton ? index : -1;
}

void KeyboardCtrl::MouseRelease(QMouseEvent* e) {
    const int index = IndexAt(e->position().toPoint());
    int code;
    {
        // A click needs press and release on the same key; dragging off a key, or onto one from
        // another, gives no click.
        const bool same = index >= 0 && index == pressed_key_;
        pressed_key_ = -1;
        if (!same || (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)) return;
        current_ = index;
        code = keys_[index].item.code;
    }
    Repaint();
    TellCurrentKey();
    // The notification carries the key's code, not its index.
    Notify(e->button() == Qt::LeftButton ? kNotifyClick : kNotifyRightClick, code);
}

void KeyboardCtrl::MouseMove(QMouseEvent* e) {
    const int index = IndexAt(e->position().toPoint());
    // Moves within one key, or across empty space, return here, so the tooltip and the repaint
    // follow only key changes.
    if (index == hover_) return;
    hover_ = index;
    UpdateTooltip();
    Repaint();
}

bool KeyboardCtrl::KeyPress(QKeyEvent* e) {
    // The keypad modifier is dropped so keypad arrows and Enter act like the main keys.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    int notify = 0;
    if (mods == Qt::NoModifier) {
        switch (key) {
            case Qt::Key_Left:
                MoveCurrent(-1, 0);
                return true;
            case Qt::Key_Right:
                MoveCurrent(1, 0);
                return true;
            case Qt::Key_Up:
                MoveCurrent(0, -1);
                return true;
            case Qt::Key_Down:
                MoveCurrent(0, 1);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                notify = kNotifyClick;
                break;
            case Qt::Key_Menu:
                notify = kNotifyRightClick;
                break;
            default:
                return false;
        }
    } else if (mods == Qt::ShiftModifier && key == Qt::Key_F10) {
        notify = kNotifyRightClick;
    } else {
        return false;
    }
    // Auto-repeat is consumed but sends nothing, so a held Enter clicks once. The arrows returned
    // earlier and do repeat.
    if (e->isAutoRepeat()) return true;  // a held key clicks once
    int code;
    // With no current key the keystroke is still consumed.
    if (current_ < 0 || current_ >= static_cast<int>(keys_.size())) return true;
    code = keys_[current_].item.code;
    if (notify == kNotifyRightClick) {
        // The menu key and Shift+F10 go through NotifyMenuFromKeyboard instead of a plain
        // right-click notification.
        NotifyMenuFromKeyboard(code);
    } else {
        Notify(notify, code);
    }
    return true;
}

std::vector<KeyboardCtrl::KeyShape> KeyboardCtrl::KeyShapes(const QRect& area) const {
    // One shape per key, in the order of keys_, so PaintKeys and DrawLayers index both with the
    // same i.
    std::vector<KeyShape> shapes;
    shapes.reserve(keys_.size());
    for (const Key& key : keys_) {
        KeyShape shape;
        shape.code = key.item.code;
        shape.cell = KeyRect(key, area);
        // The gap between cell and cap is 6% of the shorter side, held between 1 and 3 pixels: a
        // 40-pixel key gets 2.4.
        const qreal gap =
            std::clamp(std::min(shape.cell.width(), shape.cell.height()) * 0.06, 1.0, 3.0);
        const QRectF cap = shape.cell.adjusted(gap, gap, -gap, -gap);
        // A cap smaller than 2 pixels stays empty and is skipped when painting.
        if (cap.width() >= 2 && cap.height() >= 2) {
            shape.cap = cap;
            // Corner radius is 16% of the cap's shorter side, held between 2 and 7: a 35.2-pixel
            // cap gets 5.63.
            shape.radius = std::clamp(std::min(cap.width(), cap.height()) * 0.16, 2.0, 7.0);
        }
        // Label choice: a description replaces everything. A function shows with the key's name in
        // the corner. Otherwise the name shows, with the icon, which PaintLabel draws instead of
        // the text when it loaded.
        if (!key.desc_text.empty()) {
            shape.label = ToQ(key.desc_text);
        } else if (!key.function_text.empty()) {
            shape.label = ToQ(key.function_text);
            shape.corner = ToQ(key.item.name);
        } else {
            shape.label = ToQ(key.item.name);
            shape.icon = key.icon_image;
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

void KeyboardCtrl::PaintBody(QPainter& p, const QRect& r) const {
    const QRectF layout = LayoutRect(r);
    // A skin image, when set and the layout is non-empty, is stretched over the layout rect only
    // and replaces the drawn body.
    if (const QPixmap skin = Image(); !skin.isNull() && !layout.isEmpty()) {
        p.drawPixmap(layout, skin, QRectF(skin.rect()));
        return;
    }
    // A drawn body: a dark rounded slab with a faint top light, just around the keys.
    const QRectF body =
        (layout.isEmpty() ? QRectF(r) : layout)
            .adjusted(-kBodyMargin + 2, -kBodyMargin + 2, kBodyMargin - 2, kBodyMargin - 2)
            .intersected(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    // The body computed above extends 8 pixels past the keys and is clipped to half a pixel inside
    // the control, so its 1-pixel border stays whole. With no layout it fills the control.
    QLinearGradient slab(body.topLeft(), body.bottomLeft());
    slab.setColorAt(0, theme::kPanel.lighter(112));
    slab.setColorAt(1, theme::kPanel.darker(125));
    p.setPen(QPen(theme::kBorder, 1));
    p.setBrush(slab);
    p.drawRoundedRect(body, 10, 10);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    p.drawLine(body.topLeft() + QPointF(10, 1.5), body.topRight() + QPointF(-10, 1.5));
}

// A darker copy shifted down by the gap (at most 2 pixels) is drawn first and the face over it, so
// the cap shows a lower edge.
void KeyboardCtrl::PaintCap(QPainter& p, const KeyShape& key, const QColor& face) {
    const qreal gap = key.cap.left() - key.cell.left();
    p.setPen(Qt::NoPen);
    p.setBrush(face.darker(150));
    p.drawRoundedRect(key.cap.translated(0, std::min<qreal>(2, gap)), key.radius, key.radius);
    p.setBrush(face);
    p.drawRoundedRect(key.cap, key.radius, key.radius);
}

void KeyboardCtrl::PaintLabel(QPainter& p, const KeyShape& key, const QColor& ink) {
    const QRectF textBox = key.cap.adjusted(3, 2, -3, -2);
    // An icon replaces the text: a centred square with 80% of the text box's smaller side.
    if (!key.icon.isNull()) {
        const qreal s = std::min(textBox.width(), textBox.height()) * 0.8;
        QRectF icon(0, 0, s, s);
        icon.moveCenter(textBox.center());
        p.drawPixmap(icon, key.icon, QRectF(key.icon.rect()));
        return;
    }
    // Text size is 34% of the cap height, held between 7 and 14: a 30-pixel cap gives 10.
    const int maxPixels = static_cast<int>(std::clamp(key.cap.height() * 0.34, 7.0, 14.0));
    // The two-line form needs a text box at least 18 pixels high. Smaller keys show only the
    // function.
    if (!key.corner.isEmpty() && textBox.height() >= 18) {
        // The key's own name small at the top, its function below it.
        const qreal nameHeight = std::clamp(textBox.height() * 0.34, 7.0, 11.0);
        QColor dim = ink;
        // The name's ink keeps 60% of the ink's alpha.
        dim.setAlphaF(dim.alphaF() * 0.6);
        const QRectF name(textBox.left(), textBox.top(), textBox.width(), nameHeight);
        DrawFittedText(p, name, key.corner, static_cast<int>(nameHeight), dim,
                       Qt::AlignLeft | Qt::AlignVCenter);
        // The function gets the rest of the box below the name and is capped at 12 pixels.
        DrawFittedText(p, textBox.adjusted(0, nameHeight, 0, 0), key.label, std::min(maxPixels, 12),
                       ink);
        return;
    }
    DrawFittedText(p, textBox, key.label, maxPixels, ink);
}

void KeyboardCtrl::PaintCurrentMark(QPainter& p, const KeyShape& key) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme::kFocusRing, 2));
    // The ring sits 1.5 pixels outside the cap, with the radius grown by the same amount so the
    // corners stay concentric.
    p.drawRoundedRect(key.cap.adjusted(-1.5, -1.5, 1.5, 1.5), key.radius + 1.5, key.radius + 1.5);
}

int KeyboardCtrl::CurrentIndex() const {
    return current_ >= 0 && current_ < static_cast<int>(keys_.size()) ? current_ : -1;
}

void KeyboardCtrl::SetCurrentIndex(int index) {
    // An out-of-range index clears the current key.
    current_ = index >= 0 && index < static_cast<int>(keys_.size()) ? index : -1;
    Repaint();
    OnGui([this] { TellCurrentKey(); });
}

int KeyboardCtrl::HoverIndex() const {
    // No key counts as hovered while the pointer is outside the widget, even if hover_ still holds
    // one.
    return hovered() && hover_ < static_cast<int>(keys_.size()) ? hover_ : -1;
}

// Fills the cap's outline with a faint tint, then with a radial glow reaching 62% of the cap's
// longer side, and draws a bar near the bottom inset by the radius. DrawLayers paints it in white
// into an alpha-only image, so only the coverage is kept.
void KeyboardCtrl::PaintGlow(QPainter& p, const KeyShape& key, const QColor& light) {
    const QRectF& cap = key.cap;
    QPainterPath outline;
    outline.addRoundedRect(cap, key.radius, key.radius);
    QColor tint = light;  // the cap takes on a little of the light
    // Setting the alpha here replaces the light's own alpha.
    tint.setAlphaF(0.18);
    p.fillPath(outline, tint);
    p.fillPath(outline, FadingLight(cap.center(), std::max(cap.width(), cap.height()) * 0.62, light,
                                    130, 0));
    p.setPen(QPen(light, std::clamp(cap.height() * 0.06, 1.5, 2.5), Qt::SolidLine, Qt::RoundCap));
    // The bar sits 8% of the cap height above the bottom, and at least 2.5 pixels.
    const qreal y = cap.bottom() - std::max<qreal>(2.5, cap.height() * 0.08);
    p.drawLine(QPointF(cap.left() + key.radius, y), QPointF(cap.right() - key.radius, y));
    // The pen is cleared so later fills carry no outline.
    p.setPen(Qt::NoPen);
}

// parts chooses what to draw: kPaintCaps draws the caps; kPaintMarks draws hatching, outline,
// label and the current ring. DrawLayers calls this once per part, and the LED look calls it once
// with both.
void KeyboardCtrl::PaintKeys(QPainter& p, const std::vector<KeyShape>& shapes, int parts,
                             bool enabled) {
    const bool ledLook = look_ == KeyLightLook::kLed;
    for (int i = 0; i < static_cast<int>(keys_.size()); ++i) {
        const Key& key = keys_[i];
        const KeyShape& shape = shapes[i];
        // A key too small for a cap draws nothing, not even its label.
        if (shape.cap.isEmpty()) continue;
        const QRectF& cap = shape.cap;
        const qreal radius = shape.radius;
        const bool hover = i == hover_ && enabled;
        // Only the LED look draws the light in the caps; the glow look lays it over them.
        const bool lit = ledLook && !key.disabled && (key.has_colour || has_static_colour_);
        const QColor light = FromBgr(key.has_colour ? key.colour : static_colour_);

        // The cap: raised panel colour, lighter under the pointer, tinted when checked; in the
        // LED look a lit cap is its light.
        QColor face = hover ? theme::kPanelHover : theme::kPanelRaised;
        // A checked key blends 22% accent into its face. Disabled overrides that, and a lit cap
        // overrides both.
        if (key.checked) face = Mix(face, theme::kAccent, 0.22);
        if (key.disabled) face = theme::kPanel;
        if (lit) face = light;
        if (parts & kPaintCaps) PaintCap(p, shape, face);
        // With caps only, the loop stops here; the rest belongs to the marks layer.
        if (!(parts & kPaintMarks)) continue;

        if (key.disabled) {  // not assignable: hatched
            QPainterPath outline;
            outline.addRoundedRect(cap, radius, radius);
            p.save();
            p.setClipPath(outline);
            p.setPen(QPen(QColor(255, 255, 255, 22), 1));
            const qreal step = 6;
            // Diagonals 6 pixels apart. Starting one cap height left of the cap lets the first
            // lines reach the lower-left corner, and the clip trims them to the rounded outline.
            for (qreal x = cap.left() - cap.height(); x < cap.right(); x += step)
                p.drawLine(QPointF(x, cap.bottom()), QPointF(x + cap.height(), cap.top()));
            p.restore();
        }

        // Outline: accent for a checked key, a faint edge otherwise.
        p.setBrush(Qt::NoBrush);
        if (key.checked) {
            p.setPen(QPen(theme::kAccent, 1.6));
        } else if (lit && Luma(face) >= 24) {
            p.setPen(QPen(face.lighter(135), 1));
        } else {
            p.setPen(QPen(hover ? theme::kBorder.lighter(135) : theme::kBorder, 1));
        }
        p.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

        // The label (or the key's icon, faded on a key that takes no function).
        if (key.disabled && !shape.icon.isNull()) p.setOpacity(p.opacity() * 0.5);
        // A disabled control or a disabled key uses the disabled ink.
        QColor ink = !enabled || key.disabled ? theme::kTextDisabled : theme::kText;
        if (lit) {
            // Dark ink on a bright cap, light ink on a dim one, faint on a dark LED.
            const int luma = Luma(face);
            // A face with luma above 150 takes near-black ink, one below 24 the disabled ink, and
            // anything between almost-white ink.
            ink = luma > 150  ? QColor(0x14, 0x15, 0x18, 210)
                  : luma < 24 ? theme::kTextDisabled
                              : QColor(255, 255, 255, 230);
        }
        PaintLabel(p, shape, ink);
        // Restores the opacity after a faded icon. A disabled control goes back to 0.55, which
        // matches the fade the layers start with.
        p.setOpacity(enabled ? 1.0 : 0.55);

        if (i == current_) PaintCurrentMark(p, shape);  // clear on any colour
    }
}

// Hashes every input the cached layers depend on: size, pixel ratio, enabled state, look, hover,
// current key, layout size, skin, font, and per key its code, check, disabled state, rect, texts
// and icon. Colours are left out, so changing the lights reuses the layers.
size_t KeyboardCtrl::LooksKey(const QRect& r, qreal dpr, bool enabled, const QFont& font) const {
    // Everything the layers are drawn from but the lights.
    size_t h = std::hash<int>()(r.width()) ^ std::hash<int>()(r.height()) << 1;
    // Folds each value into h with shifts and an add, so the order matters and equal values in
    // different places do not cancel.
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>()(dpr));
    mix(static_cast<size_t>(enabled) | static_cast<size_t>(look_) << 1);
    // Both indices get +1 so that -1 becomes 0, and are shifted 20 bits apart.
    mix(static_cast<size_t>(hover_ + 1) | static_cast<size_t>(current_ + 1) << 20);
    mix(static_cast<size_t>(width_) | static_cast<size_t>(height_) << 20);
    mix(static_cast<size_t>(Image().cacheKey()));
    mix(qHash(font.key()));
    for (const Key& key : keys_) {
        mix(static_cast<size_t>(key.item.code) | static_cast<size_t>(key.checked) << 40 |
            static_cast<size_t>(key.disabled) << 41);
        mix(static_cast<size_t>(key.item.rect.left) | static_cast<size_t>(key.item.rect.top) << 16 |
            static_cast<size_t>(key.item.rect.right) << 32 |
            static_cast<size_t>(key.item.rect.bottom) << 48);
        mix(std::hash<std::u16string>()(key.desc_text));
        mix(std::hash<std::u16string>()(key.function_text));
        mix(std::hash<std::u16string>()(key.item.name));
        mix(static_cast<size_t>(key.icon_image.cacheKey()));
    }
    return h;
}

void KeyboardCtrl::DrawLayers(QPainter& p, const QRect& r, bool enabled) {
    // Uses the device's pixel ratio, or 1 when the painter has no device.
    const qreal dpr = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    const size_t key = LooksKey(r, dpr, enabled, widget()->font());
    // The layers are rebuilt only on the first paint or when LooksKey gives a new hash.
    if (!layers_ || layers_->key != key) {
        // The unlit picture under the lights, the keys' edges, labels and marks over them, and
        // per key the shape of its light: drawn once here, so that a change of the lights (four
        // times a second while an effect plays) only colours the shapes and lays the three down.
        auto layers = std::make_unique<Layers>();
        layers->key = key;
        // Each layer is a transparent pixmap of the control's size at device resolution. It is
        // painted in widget coordinates by translating back by r's top-left.
        const auto layer = [&](int parts, bool body) {
            QPixmap pixmap(r.size() * dpr);
            pixmap.setDevicePixelRatio(dpr);
            pixmap.fill(Qt::transparent);
            QPainter lp(&pixmap);
            lp.setRenderHints(p.renderHints());
            lp.setFont(p.font());
            lp.translate(-r.topLeft());
            if (!enabled) lp.setOpacity(0.55);
            if (body) PaintBody(lp, r);
            PaintKeys(lp, layers->shapes, parts, enabled);
            return pixmap;
        };
        // Shapes are computed before any layer, because the lambda reads them through layers.
        layers->shapes = KeyShapes(r);
        layers->under = layer(kPaintCaps, true);
        layers->over = layer(kPaintMarks, false);
        for (const KeyShape& shape : layers->shapes) {
            Layers::Glow glow;
            if (!shape.cap.isEmpty()) {
                // The glow area is the cap in device pixels, grown by 2 on each side and rounded
                // outward so antialiased edges fit.
                const QRect area = QRectF(shape.cap.topLeft() * dpr, shape.cap.size() * dpr)
                                       .adjusted(-2, -2, 2, 2)
                                       .toAlignedRect();
                glow.origin = area.topLeft();
                // Alpha8 keeps only coverage, so the white paint becomes a per-pixel coverage from
                // 0 to 255.
                glow.shape = QImage(area.size(), QImage::Format_Alpha8);
                glow.shape.fill(0);
                QPainter gp(&glow.shape);
                gp.setRenderHint(QPainter::Antialiasing);
                gp.translate(-area.topLeft());
                // Scaled back up so PaintGlow can work in widget units.
                gp.scale(dpr, dpr);
                PaintGlow(gp, shape, Qt::white);
            }
            // An entry is pushed even for an empty cap, so glows stays indexed like keys_.
            layers->glows.push_back(std::move(glow));
        }
        layers_ = std::move(layers);
    }

    // The unlit picture goes first, then each key's light, then the marks on top.
    p.drawPixmap(r.topLeft(), layers_->under);
    if (!enabled) p.setOpacity(0.55);
    for (size_t i = 0; i < keys_.size(); ++i) {
        const Key& key = keys_[i];
        const Layers::Glow& glow = layers_->glows[i];
        // Disabled keys, keys without a cap and unlit keys get no light.
        if (key.disabled || glow.shape.isNull() || !(key.has_colour || has_static_colour_))
            continue;
        // The key's light through its shape: premultiplied, so each pixel is the colour scaled
        // by the shape's coverage there.
        const uint32_t bgr = key.has_colour ? key.colour : static_colour_;
        // The same byte order as FromBgr.
        const uint32_t red = bgr & 0xFF, green = (bgr >> 8) & 0xFF, blue = (bgr >> 16) & 0xFF;
        QImage& lit = layers_->scratch;
        // One scratch image is reused across keys and repaints and reallocated only when the size
        // differs. Every pixel is overwritten below, so it needs no clearing.
        if (lit.size() != glow.shape.size()) {
            lit = QImage(glow.shape.size(), QImage::Format_ARGB32_Premultiplied);
        }
        for (int y = 0; y < lit.height(); ++y) {
            const uchar* coverage = glow.shape.constScanLine(y);
            auto* out = reinterpret_cast<QRgb*>(lit.scanLine(y));
            for (int x = 0; x < lit.width(); ++x) {
                const uint32_t a = coverage[x];
                // Each channel is scaled by coverage with rounding: colour 0x000000FF (red 255) at
                // coverage 128 gives alpha 128, red (255*128+127)/255 = 128, and green and blue 0.
                out[x] = a << 24 | (red * a + 127) / 255 << 16 | (green * a + 127) / 255 << 8 |
                         (blue * a + 127) / 255;
            }
        }
        lit.setDevicePixelRatio(dpr);
        // origin is in device pixels, so dividing by dpr gives the logical position. The ratio set
        // above makes the image draw at logical size.
        p.drawImage(QPointF(glow.origin) / dpr, lit);
    }
    // Opacity goes back to 1 because the over layer already carries the 0.55 fade when disabled.
    p.setOpacity(1.0);
    p.drawPixmap(r.topLeft(), layers_->over);
}

void KeyboardCtrl::Paint(QPainter& p, const QRect& r) {
    const bool enabled = VisualState() != theme::kDisabled;
    // A stale hover is dropped once the pointer has left, so no key stays highlighted.
    if (!hovered()) hover_ = -1;
    // Only the looks other than LED use the cached layers.
    if (look_ != KeyLightLook::kLed) {
        DrawLayers(p, r, enabled);
        return;
    }
    // The LED look lights the caps themselves: drawn whole on every repaint.
    if (!enabled) p.setOpacity(0.55);
    PaintBody(p, r);
    const std::vector<KeyShape> shapes = KeyShapes(r);
    // The light of every lit key spills onto the body around its cap.
    p.setPen(Qt::NoPen);
    for (size_t i = 0; i < keys_.size(); ++i) {
        const Key& key = keys_[i];
        const bool lit = key.has_colour || has_static_colour_;
        const QColor light = FromBgr(key.has_colour ? key.colour : static_colour_);
        // Lights darker than luma 8 spill nothing.
        if (!lit || key.disabled || Luma(light) < 8) continue;
        const QRectF cell = shapes[i].cell;
        // The halo reaches 45% of the cell's shorter side beyond it. Its light is flat out to 45%
        // of the radius and then fades.
        const qreal reach = std::min(cell.width(), cell.height()) * 0.45;
        const QRectF halo = cell.adjusted(-reach, -reach, reach, reach);
        p.setBrush(
            FadingLight(halo.center(), std::max(halo.width(), halo.height()) / 2, light, 70, 0.45));
        p.drawRoundedRect(halo, reach, reach);
    }
    PaintKeys(p, shapes, kPaintCaps | kPaintMarks, enabled);
}

void KeyboardCtrl::TellCurrentKey() const {
    const int index = CurrentIndex();
    // Reported only while the widget has focus, so changes on an unfocused picture send nothing.
    if (index < 0 || widget() == nullptr) return;
    if (widget()->hasFocus()) TellAccessible(QAccessible::Focus, index);
}

QAccessible::Role KeyboardCtrl::AccessibleRole() const {
    return QAccessible::List;
}

QString KeyboardCtrl::AccessibleName() const {
    // The tooltip names the key under the pointer: not a name for the whole picture.
    return !ExplicitAccessibleName().empty() ? ToQ(ExplicitAccessibleName()) : TitleQ();
}

QString KeyboardCtrl::AccessibleDescription() const {
    return {};
}

int KeyboardCtrl::AccessibleItemCount() const {
    return static_cast<int>(keys_.size());
}

AccessItem KeyboardCtrl::AccessibleItemAt(int index) const {
    // Expects an index from 0 to AccessibleItemCount() - 1; it is not checked here.
    const Key& key = keys_[index];
    AccessItem item;
    // The name is the first non-empty one of the description text, the key's name and the key's
    // description.
    for (const std::u16string* name : {&key.desc_text, &key.item.name, &key.item.desc}) {
        if (!name->empty()) {
            item.name = ToQ(*name);
            break;
        }
    }
    // What the key does now on the shown layer, or the colour it is lit in.
    const QString label = ToQ(key.tip_label), text = ToQ(key.tip_text);
    if (!label.isEmpty() && !text.isEmpty()) {
        item.description = label + QStringLiteral(": ") + text;
    } else if (!label.isEmpty() || !text.isEmpty()) {
        item.description = label + text;
    } else if (key.has_colour || has_static_colour_) {
        // The colour is described only when the key has no tip.
        item.description = AccessibleColourText(key.has_colour ? key.colour : static_colour_);
    }
    item.selectable = true;
    // The current key is reported as both selected and current.
    item.selected = item.current = index == current_;
    item.disabled = key.disabled;
    if (const QWidget* w = widget()) item.rect = KeyRect(key, w->rect()).toAlignedRect();
    return item;
}

QStringList KeyboardCtrl::AccessibleItemActions(int) const {
    return {QAccessibleActionInterface::pressAction(),
            QAccessibleActionInterface::showMenuAction()};
}

bool KeyboardCtrl::DoAccessibleItemAction(int index, const QString& action) {
    // As a left or right click on the key.
    int notify;
    if (action == QAccessibleActionInterface::pressAction()) {
        notify = kNotifyClick;
    } else if (action == QAccessibleActionInterface::showMenuAction()) {
        notify = kNotifyRightClick;
    } else {
        return false;
    }
    // Reads the key before SetCurrentIndex. The index must be in range, as in AccessibleItemAt.
    const int code = keys_[index].item.code;
    // Repaints and sends the focus event before the notification goes out.
    SetCurrentIndex(index);
    if (notify == kNotifyRightClick) {
        NotifyMenuFromKeyboard(code);
    } else {
        Notify(notify, code);
    }
    return true;
}

// Replaces every key with the layout's keys, in their order. The layout's width and height become
// the design size, and each icon name is converted from UTF-16 to UTF-8 for the skin loader.
void AddLayoutKeys(KeyboardCtrl& picture, const brevant::KeyboardLayout& layout) {
    // The old keys go with their per-key colours, checks and texts; the static colour and the look
    // stay.
    picture.ClearItem();
    picture.SetWidthAndHeight(layout.width, layout.height);
    for (const brevant::LayoutKey& key : layout.keys) {
        KeyItem item;
        item.code = key.code;
        item.name = key.name;
        item.desc = key.desc;
        item.rect = {key.rect.left, key.rect.top, key.rect.right, key.rect.bottom};
        item.icon = brevant::Utf16ToUtf8(key.icon);
        picture.AddKeyItem(item);
    }
}

}  // namespace lumo
