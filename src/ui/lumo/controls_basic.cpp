// Display controls and buttons.
#include <QPainter>
#include <QTextLayout>
#include <QPainterPath>

#include "ui/lumo/controls.h"
#include "ui/lumo/theme.h"

namespace lumo {
namespace {

// Centre wins over right when both bits are set, and left is the default. Text is always centred
// vertically.
Qt::Alignment ToQtAlign(int align) {
    Qt::Alignment a = (align & kAlignCentre)  ? Qt::AlignHCenter
                      : (align & kAlignRight) ? Qt::AlignRight
                                              : Qt::AlignLeft;
    return a | Qt::AlignVCenter;
}

// Primary buttons use the accent colours and others use the panel colours. A disabled button of
// either kind falls back to the plain panel colour.
QColor ButtonFill(int state, bool primary) {
    if (primary) {
        switch (state) {
            case theme::kHover:
                return theme::kAccentHover;
            case theme::kPressed:
                return theme::kAccentPressed;
            case theme::kDisabled:
                return theme::kPanel;
            default:
                return theme::kAccent;
        }
    }
    switch (state) {
        case theme::kHover:
            return theme::kPanelHover;
        case theme::kPressed:
            return theme::kPanel;
        case theme::kDisabled:
            return theme::kPanel;
        default:
            return theme::kPanelRaised;
    }
}

// Glyphs for icon buttons without skin images, keyed by words of the image file name.
void DrawGlyph(QPainter& p, const QRectF& box, const std::string& image, const QColor& colour) {
    // The glyph spans about 42% of the shorter side of the box, and h is half of that. The pen
    // grows with the size but is never thinner than 1.6.
    const qreal s = std::min(box.width(), box.height()) * 0.42;
    const QPointF c = box.center();
    QPen pen(colour, std::max<qreal>(1.6, s * 0.16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Words are matched as substrings and checked in the order below, so the first matching word
    // decides the glyph; a name containing both "menu" and "close" draws the bars.
    auto has = [&](const char* word) { return image.find(word) != std::string::npos; };
    const qreal h = s / 2;
    if (has("menu")) {  // three bars
        for (qreal dy : {-h * 0.7, 0.0, h * 0.7}) {
            p.drawLine(QPointF(c.x() - h, c.y() + dy), QPointF(c.x() + h, c.y() + dy));
        }
    } else if (has("close") || has("del")) {
        // "del" shares a branch with "close" but draws a bin instead of a cross.
        if (has("del")) {  // a bin
            p.drawLine(QPointF(c.x() - h, c.y() - h * 0.7), QPointF(c.x() + h, c.y() - h * 0.7));
            p.drawRoundedRect(QRectF(c.x() - h * 0.7, c.y() - h * 0.5, h * 1.4, h * 1.5), 2, 2);
            p.drawLine(QPointF(c.x() - h * 0.3, c.y() - h), QPointF(c.x() + h * 0.3, c.y() - h));
        } else {
            p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
            p.drawLine(QPointF(c.x() + h, c.y() - h), QPointF(c.x() - h, c.y() + h));
        }
    } else if (has("min")) {
        p.drawLine(QPointF(c.x() - h, c.y() + h * 0.4), QPointF(c.x() + h, c.y() + h * 0.4));
    } else if (has("maximize") || has("restore")) {
        p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
        // "restore" adds a second square shifted 0.5h right and 0.4h up behind the first.
        if (has("restore")) p.drawRect(QRectF(c.x() - h * 0.5, c.y() - h * 1.4, 2 * h, 2 * h));
    } else if (has("set")) {  // a gear
        p.drawEllipse(c, h * 0.45, h * 0.45);
        for (int i = 0; i < 8; ++i) {
            // Eight spokes at 45-degree steps run from 0.75h to 1.05h, between the inner and outer
            // rings.
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(c.x() + std::cos(a) * h * 0.75, c.y() + std::sin(a) * h * 0.75),
                       QPointF(c.x() + std::cos(a) * h * 1.05, c.y() + std::sin(a) * h * 1.05));
        }
        p.drawEllipse(c, h * 0.8, h * 0.8);
    } else if (has("store")) {  // a bag
        p.drawRoundedRect(QRectF(c.x() - h, c.y() - h * 0.35, 2 * h, h * 1.35), 2, 2);
        // Arc angles are in sixteenths of a degree, so 0 to 180*16 is the upper half, drawn as the
        // handle.
        p.drawArc(QRectF(c.x() - h * 0.5, c.y() - h * 1.1, h, h * 1.3), 0, 180 * 16);
    } else if (has("website")) {  // a globe
        p.drawEllipse(c, h, h);
        p.drawEllipse(c, h * 0.42, h);
        p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
    } else if (has("home")) {
        QPainterPath roof;
        roof.moveTo(c.x() - h * 1.1, c.y() - h * 0.05);
        roof.lineTo(c.x(), c.y() - h * 1.0);
        roof.lineTo(c.x() + h * 1.1, c.y() - h * 0.05);
        p.drawPath(roof);
        p.drawRect(QRectF(c.x() - h * 0.7, c.y() - h * 0.2, h * 1.4, h * 1.1));
    } else if (has("add")) {
        p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
    } else if (has("edit")) {  // a pencil
        p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h * 0.7, c.y() - h * 0.7));
        p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() - h * 0.6, c.y() + h * 0.2));
    } else if (has("import") || has("export")) {  // a tray with an arrow in or out
        p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() + h));
        const bool out = has("export");
        // For "export" the arrow runs from 0.5h below centre up to h above it; for "import" it
        // runs from h above down to 0.5h below, above the tray line. The barbs are offset by d
        // away from the tip.
        const qreal tip = out ? c.y() - h : c.y() + h * 0.5;
        const qreal tail = out ? c.y() + h * 0.5 : c.y() - h;
        p.drawLine(QPointF(c.x(), tail), QPointF(c.x(), tip));
        const qreal d = out ? h * 0.5 : -h * 0.5;
        p.drawLine(QPointF(c.x(), tip), QPointF(c.x() - h * 0.5, tip + d));
        p.drawLine(QPointF(c.x(), tip), QPointF(c.x() + h * 0.5, tip + d));
    } else if (has("openfile")) {  // a folder
        QPainterPath folder;
        folder.moveTo(c.x() - h * 1.1, c.y() + h * 0.8);
        folder.lineTo(c.x() - h * 1.1, c.y() - h * 0.8);
        folder.lineTo(c.x() - h * 0.3, c.y() - h * 0.8);
        folder.lineTo(c.x(), c.y() - h * 0.45);
        folder.lineTo(c.x() + h * 1.1, c.y() - h * 0.45);
        folder.lineTo(c.x() + h * 1.1, c.y() + h * 0.8);
        folder.closeSubpath();
        p.drawPath(folder);
    } else if (has("_up") || has("_down")) {  // an arrow up or down
        // With d = -1 for "_up", the line runs from c.y()+h up to the tip at c.y()-h, and the
        // barbs sit 0.6h back from the tip.
        const qreal d = has("_up") ? -1 : 1;
        p.drawLine(QPointF(c.x(), c.y() - d * h), QPointF(c.x(), c.y() + d * h));
        p.drawLine(QPointF(c.x(), c.y() + d * h), QPointF(c.x() - h * 0.6, c.y() + d * h * 0.4));
        p.drawLine(QPointF(c.x(), c.y() + d * h), QPointF(c.x() + h * 0.6, c.y() + d * h * 0.4));
    } else {
        // A name that matches no word gets a small dot, so the button is never empty.
        p.drawEllipse(c, h * 0.3, h * 0.3);
    }
}

}  // namespace

void CArea::SetTransparent(bool transparent, Argb colour) {
    transparent_ = transparent;
    // The colour is kept even when the area isn't transparent, and is used as its solid fill.
    colour_ = colour;
    Repaint();
}

void CArea::Paint(QPainter& p, const QRect& r) {
    // A "transparent" area is a band in the given colour laid over the background.
    QColor c = theme::FromArgb(colour_ | 0xFF000000);
    if (transparent_) c.setAlpha(235);
    p.fillRect(r, c);
}

QString MText::FitWrapped(const QString& text, const QFont& font, int width, int height) {
    const QFontMetrics metrics(font);
    // The number of lines the height holds, never below 1. For example, height 50 with line
    // spacing 20 gives 2.
    const int fit = std::max(1, height / std::max(1, metrics.lineSpacing()));
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    // Lines are laid out one at a time. Once fit-1 lines are taken, the start of the next line is
    // recorded and everything from there on becomes one last line. With fit 1, the whole text goes
    // into that single line.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == fit - 1) {
            lastStart = line.textStart();
            lines.append(QString());  // the rest, elided below
            break;
        }
        // Trimming drops the spaces left at wrap points.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // The last line exists only when the text ran past fit-1 lines; shorter text is returned as
    // laid out. elidedText adds "…" only when the rest is wider than the line.
    if (lines.size() == fit) {
        const QString rest = text.mid(lastStart).trimmed();
        lines.back() = metrics.elidedText(rest, Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}

void MText::SetWrap(bool wrap) {
    wrap_ = wrap;
    Repaint();
}

void MText::Paint(QPainter& p, const QRect& r) {
    const bool enabled = VisualState() != theme::kDisabled;
    p.setPen(enabled ? TextColour(theme::kText) : theme::kTextDisabled);
    p.setFont(ControlFont(14));
    int flags = ToQtAlign(Align());
    bool wrap;
    wrap = wrap_;
    if (wrap) flags |= Qt::TextWordWrap;
    const QString text = TitleQ();
    if (wrap) {
        // As many whole lines as the height holds, the last one ending in "…" when text is left.
        p.drawText(r, flags & ~Qt::TextWordWrap, FitWrapped(text, p.font(), r.width(), r.height()));
    } else {
        p.drawText(r, flags, p.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
    }
}

void MPicture::SetProgramImage(const std::string& relative) {
    // The pixmap is stored even when loading failed; a null image makes Paint fall through to the
    // fallback painter.
    QPixmap pixmap = Manager::LoadProgramImage(relative);
    program_image_ = pixmap;
    Repaint();
}

void MPicture::SetFallback(std::function<void(QPainter&, const QRect&)> painter) {
    fallback_ = std::move(painter);
    Repaint();
}

void MPicture::Paint(QPainter& p, const QRect& r) {
    // Sources are tried in this order: the skin image, then the program image, then the fallback
    // painter. With none of them, nothing is drawn.
    QPixmap pixmap = Image();
    std::function<void(QPainter&, const QRect&)> fallback;
    if (pixmap.isNull()) pixmap = program_image_;
    fallback = fallback_;
    if (!pixmap.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scaled to fit with its aspect ratio kept and centred; a 200x100 pixmap in 50x50 becomes
        // 50x25.
        const QSize fitted = pixmap.size().scaled(r.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), fitted);
        target.moveCenter(r.center());
        p.drawPixmap(target, pixmap);
    } else if (fallback) {
        fallback(p, r);
    }
}

void MButton::SetPrimary(bool primary) {
    primary_ = primary;
    Repaint();
}

void MButton::Paint(QPainter& p, const QRect& r) {
    const int state = VisualState();
    const QPixmap skin = Image();
    bool primary;
    primary = primary_;
    if (!skin.isNull()) {
        // The skin strip picks its frame by the visual state.
        theme::DrawStrip(p, r, skin, ImageFrames(), state);
    } else {
        // A half-pixel inset keeps the 1-px outline on pixel centres inside r.
        const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        // A primary button has no border, and a disabled one uses the raised panel colour for its
        // border.
        p.setPen(state == theme::kDisabled ? theme::kPanelRaised
                 : primary                 ? Qt::NoPen
                                           : QPen(theme::kBorder));
        p.setBrush(ButtonFill(state, primary));
        p.drawRoundedRect(box, 6, 6);
    }
    p.setPen(state == theme::kDisabled ? theme::kTextDisabled : TextColour(theme::kText));
    p.setFont(ControlFont(14, primary));
    p.drawText(r, Qt::AlignCenter,
               p.fontMetrics().elidedText(TitleQ(), Qt::ElideRight, r.width() - 8));
}

void CImageButton::Paint(QPainter& p, const QRect& r) {
    const int state = VisualState();
    const QPixmap skin = Image();
    if (!skin.isNull()) {
        theme::DrawStrip(p, r, skin, ImageFrames(), state);
        return;
    }
    const std::string image = GetImage();
    // Names containing "close" get a red hover fill and a white glyph on hover.
    const bool danger = image.find("close") != std::string::npos;
    if (state == theme::kHover || state == theme::kPressed) {
        QColor fill = danger ? QColor(0xE0, 0x3B, 0x3B) : theme::kPanelHover;
        // Pressing darkens the hover fill by a factor of 120.
        if (state == theme::kPressed) fill = fill.darker(120);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 6, 6);
    }
    const QColor glyph = state == theme::kDisabled          ? theme::kTextDisabled
                         : state == theme::kHover && danger ? Qt::white
                         : state == theme::kHover           ? theme::kText
                                                            : theme::kTextDim;
    DrawGlyph(p, QRectF(r), image, glyph);
}

void UpgradeButton::SetUpgradeStatus(int status) {
    status_ = status;
    Repaint();
}

int UpgradeButton::GetUpgradeStatus() const {
    return status_;
}

void UpgradeButton::Paint(QPainter& p, const QRect& r) {
    CImageButton::Paint(p, r);
    // Status 1 adds an accent dot in the top-right corner, 22% of the width across and never under
    // 6 px; width 40 gives 8.8.
    if (GetUpgradeStatus() == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::kAccent);
        const qreal d = std::max(6.0, r.width() * 0.22);
        p.drawEllipse(QRectF(r.right() - d - 1, r.top() + 1, d, d));
    }
}

void DownloadButton::SetProgress(int percent) {
    // Only the top is clamped: 150 becomes 100, but -1 stays -1 and means no bar and no accessible
    // value.
    progress_ = std::min(percent, 100);
    Repaint();
}

int DownloadButton::GetProgress() const {
    return progress_;
}

void DownloadButton::Paint(QPainter& p, const QRect& r) {
    const int progress = GetProgress();
    MButton::Paint(p, r);
    if (progress >= 0) {
        // A strip 3 px high along the bottom edge, inset 1 px at each side, whose width is scaled
        // by the percentage.
        QRectF fill = QRectF(r).adjusted(1, r.height() - 4, -1, -1);
        fill.setWidth(fill.width() * progress / 100.0);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::kAccent);
        p.drawRoundedRect(fill, 2, 2);
    }
}

void MProgress::SetProgress(int percent) {
    // Clamped at both ends, so the range reported to accessibility always holds.
    progress_ = std::clamp(percent, 0, 100);
    Repaint();
}

int MProgress::GetProgress() const {
    return progress_;
}

void MProgress::Paint(QPainter& p, const QRect& r) {
    const int progress = GetProgress();
    const qreal radius = r.height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kPanel);
    p.drawRoundedRect(QRectF(r), radius, radius);
    if (progress > 0) {
        QRectF done(r);
        // The filled part is never narrower than the bar is high, so its rounded ends stay a
        // circle. At width 200, height 10 and 2%, 4 px widens to 10.
        done.setWidth(std::max<qreal>(r.height(), r.width() * progress / 100.0));
        QLinearGradient g(done.topLeft(), done.topRight());
        g.setColorAt(0, theme::kAccentPressed);
        g.setColorAt(1, theme::kAccentHover);
        p.setBrush(g);
        p.drawRoundedRect(done, radius, radius);
    }
}

void CDeviceCtrl::SetDeviceImage(const std::string& relative) {
    QPixmap pixmap = Manager::LoadProgramImage(relative);
    // The path is kept for GetDeviceImage even if loading fails; a null picture makes Paint draw
    // the keyboard silhouette.
    device_image_ = relative;
    picture_ = pixmap;
    Repaint();
}

std::string CDeviceCtrl::GetDeviceImage() const {
    return device_image_;
}

void CDeviceCtrl::SetStatus(int status) {
    status_ = status;
    Repaint();
}

int CDeviceCtrl::GetStatus() const {
    return status_;
}

void CDeviceCtrl::SetStatusText(const std::u16string& connected,
                                const std::u16string& disconnected) {
    connected_text_ = connected;
    disconnected_text_ = disconnected;
    Repaint();
}

namespace {

// A full-size keyboard drawn from key widths, for tiles without a picture. Rows list key widths
// in units (negative: a gap); "lit" draws the keys in a soft rainbow.
void DrawKeyboardSilhouette(QPainter& p, const QRectF& area, bool lit) {
    // Each row lists key widths in key units, and a negative entry is a gap of that many units.
    // The layout is 22.5 units wide.
    static const std::vector<std::vector<double>> kRows = {
        {1, -1, 1, 1, 1, 1, -0.5, 1, 1, 1, 1, -0.5, 1, 1, 1, 1, -0.25, 1, 1, 1, -0.25, -4},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, -0.25, 1, 1, 1, -0.25, 1, 1, 1, 1},
        {1.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.5, -0.25, 1, 1, 1, -0.25, 1, 1, 1, 1},
        {1.75, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2.25, -3.5, 1, 1, 1, 1},
        {2.25, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2.75, -1.25, 1, -1.25, 1, 1, 1, 1},
        {1.25, 1.25, 1.25, 6.25, 1.25, 1.25, 1.25, 1.25, -0.25, 1, 1, 1, -0.25, 2, 1, 1},
    };
    constexpr double kUnits = 22.5, kRowsHigh = 6.5;
    // The unit is picked so the keys fill at most 86% of the width and 90% of the height,
    // whichever is tighter.
    const qreal unit = std::min(area.width() * 0.86 / kUnits, area.height() * 0.9 / kRowsHigh);
    // The body adds 0.8 units of width and 0.3 of height around the keys, then is centred in the
    // area.
    QRectF body(0, 0, unit * (kUnits + 0.8), unit * (kRowsHigh + 0.3));
    body.moveCenter(area.center());
    p.setPen(QPen(lit ? QColor(0x4A, 0x50, 0x5C) : theme::kBorder, 1.2));
    p.setBrush(lit ? QColor(0x1A, 0x1C, 0x21) : QColor(0x19, 0x1A, 0x1F));
    p.drawRoundedRect(body, unit * 0.35, unit * 0.35);
    p.setPen(Qt::NoPen);
    const qreal left = body.left() + unit * 0.4;
    for (size_t row = 0; row < kRows.size(); ++row) {
        qreal x = left;
        // A quarter-unit gap separates the first row from the rest: row 0 sits at offset 0, and
        // row r sits at r+0.25 units.
        const qreal y = body.top() + unit * 0.4 + (row == 0 ? 0 : unit * (row + 0.25));
        for (double width : kRows[row]) {
            if (width < 0) {
                x += -width * unit;
                continue;
            }
            // Each key is inset 0.06 units on every side, leaving a 0.12-unit seam between
            // neighbours.
            const QRectF key(x + unit * 0.06, y + unit * 0.06, width * unit - unit * 0.12,
                             unit * 0.88);
            QColor colour(0x2E, 0x32, 0x3A);
            if (lit) {
                // Hue = 0.97 + 0.85 × (key centre's share of the body width) + 0.012 × row,
                // wrapped into [0,1). A key halfway across row 0 gets 1.395, which wraps to 0.395.
                const double hue = std::fmod(
                    0.97 + (key.center().x() - body.left()) / body.width() * 0.85 + row * 0.012,
                    1.0);
                colour = QColor::fromHsvF(hue, 0.72, 0.92);
            }
            p.setBrush(colour);
            p.drawRoundedRect(key, unit * 0.14, unit * 0.14);
            x += width * unit;
        }
    }
}

}  // namespace

void CDeviceCtrl::Paint(QPainter& p, const QRect& r) {
    QPixmap picture;
    int status;
    QString on, off;
    picture = picture_;
    status = status_;
    on = ToQ(connected_text_);
    off = ToQ(disconnected_text_);
    const int state = VisualState();
    // Only status 1 counts as connected; this controls the picture opacity, the colours and which
    // status text is shown.
    const bool connected = status == 1;
    const QRectF card = QRectF(r).adjusted(1, 1, -1, -1);
    p.setPen(QPen(connected && state == theme::kHover ? theme::kAccent : theme::kBorder, 1.2));
    p.setBrush(state == theme::kHover && connected ? theme::kPanelRaised : theme::kPanel);
    p.drawRoundedRect(card, 12, 12);

    // The picture area leaves 64 px at the bottom for the name and status rows.
    const QRect pictureArea = r.adjusted(24, 20, -24, -64);
    if (!picture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QRect target(QPoint(0, 0), picture.size().scaled(pictureArea.size(), Qt::KeepAspectRatio));
        target.moveCenter(pictureArea.center());
        // A disconnected device's picture is drawn at 45% opacity. Opacity is reset afterwards so
        // the text below is not faded.
        p.setOpacity(connected ? 1.0 : 0.45);
        p.drawPixmap(target, picture);
        p.setOpacity(1.0);
    } else {
        DrawKeyboardSilhouette(p, QRectF(pictureArea), connected);
    }

    const QRect nameRow(r.left() + 20, r.bottom() - 58, r.width() - 40, 26);
    p.setPen(theme::kText);
    p.setFont(theme::Font(17, true));
    p.drawText(nameRow, Qt::AlignCenter,
               p.fontMetrics().elidedText(TitleQ(), Qt::ElideRight, nameRow.width()));
    const QRect statusRow(r.left() + 20, r.bottom() - 32, r.width() - 40, 20);
    p.setFont(theme::Font(13));
    const QString statusText = connected ? on : off;
    const int textWidth = p.fontMetrics().horizontalAdvance(statusText);
    // The dot sits 10 px left of where the centred text begins; with the row centre at 100 and
    // text 60 wide, the text starts at 70 and the dot at 60.
    const QPointF dot(statusRow.center().x() - textWidth / 2.0 - 10, statusRow.center().y() + 1);
    p.setPen(Qt::NoPen);
    p.setBrush(connected ? QColor(0x3C, 0xD0, 0x70) : theme::kTextDisabled);
    p.drawEllipse(dot, 4, 4);
    p.setPen(connected ? theme::kText : theme::kTextDim);
    p.drawText(statusRow, Qt::AlignCenter, statusText);
}

}  // namespace lumo
