/*
 * Locates skin and program images under a configurable program folder and supplies the dark
 * theme's colour, font, palette and painting helpers. The folder is process-wide state behind a
 * mutex; SkinFolder builds on ProgramFolder and the fixed theme name, and both loaders normalise
 * the relative name before joining it. The painting helpers draw with the caller's QPainter: skin
 * strips, the drawn icon and logo, scroll indicators and focus rings. InstallApplicationLook
 * applies the palette and tooltip look to the QApplication once.
 */
#include "ui/lumo/theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QToolTip>
#include <mutex>

namespace lumo {
namespace {

// Guards g_programFolder, which SetProgramFolder may change while other threads read it.
std::mutex g_mutex;
// Until SetProgramFolder is called, paths are relative to the current directory.
std::string g_programFolder = "./";

// Turns backslashes into slashes, then erases one slash per pass until no "//" remains:
// "icon\\tab.png" becomes "icon/tab.png", and "a///b" takes two passes to become "a/b".
std::string NormalisePath(std::string name) {
    for (auto& c : name) {
        if (c == '\\') c = '/';
    }
    for (size_t at; (at = name.find("//")) != std::string::npos;) name.erase(at, 1);
    return name;
}

}  // namespace

void Manager::SetProgramFolder(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    // Appends the trailing slash the joins in SkinFolder and the loaders rely on: "/opt/app"
    // becomes "/opt/app/". An empty folder stays empty, so paths become relative to the current
    // directory.
    g_programFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string Manager::ProgramFolder() {
    std::lock_guard lock(g_mutex);
    return g_programFolder;
}

std::string Manager::GetTheme() {
    return "default";
}

std::string Manager::SkinFolder() {
    return ProgramFolder() + "skins/" + GetTheme() + "/";
}

QPixmap Manager::LoadSkinImage(const std::string& name) {
    // An empty name gives a null pixmap without touching the file system.
    if (name.empty()) return {};
    const QString path = QString::fromStdString(SkinFolder() + NormalisePath(name));
    // A missing file gives a null pixmap; callers test isNull to fall back to drawn graphics.
    if (!QFile::exists(path)) return {};
    return QPixmap(path);
}

QPixmap Manager::LoadProgramImage(const std::string& relative) {
    if (relative.empty()) return {};
    const QString path = QString::fromStdString(ProgramFolder() + NormalisePath(relative));
    if (!QFile::exists(path)) return {};
    return QPixmap(path);
}

namespace theme {

// Alpha 0 is read as opaque, so values written without an alpha byte come out solid: 0x00FF0000
// gives opaque red and 0x80FF0000 gives half-transparent red. A fully transparent colour can't be
// expressed this way.
QColor FromArgb(Argb value) {
    const int alpha = static_cast<int>(value >> 24);
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF,
                  alpha == 0 ? 255 : alpha);
}

// Writes the real alpha, so a colour with alpha 0 comes back opaque after a round trip through
// FromArgb.
Argb ToArgb(const QColor& c) {
    return (static_cast<Argb>(c.alpha()) << 24) | (static_cast<Argb>(c.red()) << 16) |
           (static_cast<Argb>(c.green()) << 8) | static_cast<Argb>(c.blue());
}

QFont Font(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Noto Sans"));
    // The families are tried in order when a family or glyph is missing; the first one repeats the
    // constructor's family.
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Sans Serif")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void DrawStrip(QPainter& p, const QRect& rect, const QPixmap& strip, int frames, int state) {
    if (strip.isNull()) return;
    // frames below 1 become 1, and state is clamped into range, so an out-of-range state draws the
    // nearest frame rather than a region outside the strip.
    frames = std::max(1, frames);
    state = std::clamp(state, 0, frames - 1);
    // Integer division drops leftover columns. Example: a 122 px strip of 4 frames gives w = 30,
    // and state 2 draws source columns 60 to 89.
    const int w = strip.width() / frames;
    p.drawPixmap(rect, strip, QRect(w * state, 0, w, strip.height()));
}

void PaintDrawnLogo(QPainter& p, const QRect& r) {
    // The icon is a square of at most 34 px, centred vertically at the left of r. It is rendered
    // at twice that size and scaled into the square, and the text starts 9 px after it.
    const int s = std::min(r.height(), 34);
    const QRect icon(r.left(), r.center().y() - s / 2, s, s);
    p.drawPixmap(icon, DrawnAppIcon(s * 2));
    p.setPen(kText);
    p.setFont(Font(16, true));
    p.drawText(r.adjusted(s + 9, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("BREVANT"));
}

QPixmap DrawnAppIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every shape is a fraction of size, so the icon keeps its proportions at any requested size.
    const qreal s = size;
    QPainterPath cap;
    cap.addRoundedRect(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84), s * 0.18, s * 0.18);
    QLinearGradient g(0, 0, s, s);
    g.setColorAt(0, kAccentHover);
    g.setColorAt(1, kAccentPressed);
    p.fillPath(cap, g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    // A stylised "B" made of two rounded bars and a stem.
    p.drawRoundedRect(QRectF(s * 0.30, s * 0.24, s * 0.12, s * 0.52), s * 0.04, s * 0.04);
    p.drawRoundedRect(QRectF(s * 0.30, s * 0.24, s * 0.36, s * 0.22), s * 0.10, s * 0.10);
    p.drawRoundedRect(QRectF(s * 0.30, s * 0.52, s * 0.40, s * 0.24), s * 0.11, s * 0.11);
    return pixmap;
}

void DrawScrollIndicator(QPainter& p, const QRect& r, int count, int shown, int top) {
    // Nothing is drawn when all rows fit or shown isn't positive, which also keeps count - shown
    // nonzero. Example: height 200, count 40, shown 10 and top 15 give h = 50 and y = 150 * 15 /
    // 30 = 75.
    if (count <= shown || shown <= 0) return;
    const qreal h = r.height() * shown / static_cast<qreal>(count);
    const qreal y = (r.height() - h) * top / static_cast<qreal>(count - shown);
    p.setPen(Qt::NoPen);
    p.setBrush(kBorder.lighter(120));
    // The thumb is 3 px wide, 4 px in from the right edge, and inset 2 px at each end.
    p.drawRoundedRect(QRectF(r.right() - 4, y + 2, 3, h - 4), 1.5, 1.5);
}

void DrawFocusRing(QPainter& p, const QRect& rect, int radius) {
    // save and restore give the caller back its pen, brush and render hints.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // A light ring between two dark lines: it shows on the dark panels and on the accent
    // buttons alike.
    const qreal r = std::max(2, radius);
    // The half-pixel inset centres the 1 px dark lines on pixel rows: the outer one lies on the
    // rect's edge and the inner one 3 px in, with the 2 px light ring between them. Each radius
    // shrinks with its inset but never drops below 1.
    const QRectF outer = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(kFocusRingEdge, 1));
    p.drawRoundedRect(outer, r, r);
    p.drawRoundedRect(outer.adjusted(3, 3, -3, -3), std::max<qreal>(1, r - 3),
                      std::max<qreal>(1, r - 3));
    p.setPen(QPen(kFocusRing, 2));
    p.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), std::max<qreal>(1, r - 1.5),
                      std::max<qreal>(1, r - 1.5));
    p.restore();
}

QPalette DarkPalette() {
    QPalette palette;
    // Active and Inactive get the same colours, so a window doesn't change its look when it loses
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, kWindow);
        palette.setColor(group, QPalette::WindowText, kText);
        palette.setColor(group, QPalette::Base, kPanel);
        palette.setColor(group, QPalette::AlternateBase, kPanelRaised);
        palette.setColor(group, QPalette::Text, kText);
        palette.setColor(group, QPalette::PlaceholderText, kTextDim);
        palette.setColor(group, QPalette::Button, kPanelRaised);
        palette.setColor(group, QPalette::ButtonText, kText);
        palette.setColor(group, QPalette::Highlight, kAccent);
        palette.setColor(group, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
        palette.setColor(group, QPalette::ToolTipBase, kPanelRaised);
        palette.setColor(group, QPalette::ToolTipText, kText);
        palette.setColor(group, QPalette::Link, kAccentHover);
        palette.setColor(group, QPalette::Light, kPanelHover);
        palette.setColor(group, QPalette::Midlight, kBorder);
        palette.setColor(group, QPalette::Mid, kBorder);
        palette.setColor(group, QPalette::Dark, kHeader);
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    // The disabled group gets dimmed text, and then its own window, base, button and highlight
    // colours.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text,
                                           QPalette::ButtonText, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Disabled, role, kTextDisabled);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, kWindow);
    palette.setColor(QPalette::Disabled, QPalette::Base, kWindow);
    palette.setColor(QPalette::Disabled, QPalette::Button, kPanel);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, kBorder);
    return palette;
}

void InstallApplicationLook() {
    // Repeat calls do nothing. Without a QApplication instance nothing is set and the flag stays
    // false, so a later call tries again.
    static bool installed = false;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (installed || app == nullptr) return;
    installed = true;
    // Qt's own windows (the file dialogs, a combo box's list) take the window's colours.
    QApplication::setPalette(DarkPalette());
    // Tooltips are top-level windows of Qt's own: they follow the application palette and
    // style sheet, not our controls' painting.
    QPalette tip = QToolTip::palette();
    tip.setColor(QPalette::ToolTipBase, kPanelRaised);
    tip.setColor(QPalette::ToolTipText, kText);
    tip.setColor(QPalette::Window, kPanelRaised);
    tip.setColor(QPalette::WindowText, kText);
    QToolTip::setPalette(tip);
    QToolTip::setFont(Font(13));
    // Appends, so any style sheet the application already has is kept.
    app->setStyleSheet(app->styleSheet() +
                       QStringLiteral("QToolTip { color: #E6E6E6; background-color: #2C3039;"
                                      " border: 1px solid #3A3F4A; border-radius: 4px;"
                                      " padding: 4px 6px; }"));
}

}  // namespace theme
}  // namespace lumo
