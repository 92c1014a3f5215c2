// The one dark theme, and skin images from the skin folder when they are installed.
#pragma once

#include <QColor>
#include <QPalette>
#include <QFont>
#include <QPixmap>
#include <string>

#include "ui/lumo/lumo.h"

class QPainter;
class QRect;

namespace lumo {

class Manager {
  public:
    // The program folder; skins live in <program folder>skins/<theme>/.
    static void SetProgramFolder(const std::string& folder);
    static std::string ProgramFolder();
    static std::string GetTheme();
    static std::string SkinFolder();
    // A skin image by its file name ("btn_apply.png", "logo//logo.png", "icon\\tab.png");
    // null when the file is not there.
    static QPixmap LoadSkinImage(const std::string& name);
    // An image by a path relative to the program folder ("device/q93.png").
    static QPixmap LoadProgramImage(const std::string& relative);
};

namespace theme {

inline const QColor kWindow{0x17, 0x19, 0x1E};
inline const QColor kHeader{0x14, 0x14, 0x14};
inline const QColor kPanel{0x22, 0x25, 0x2C};
inline const QColor kPanelRaised{0x2C, 0x30, 0x39};
inline const QColor kPanelHover{0x36, 0x3B, 0x46};
inline const QColor kBorder{0x3A, 0x3F, 0x4A};
inline const QColor kText{0xE6, 0xE6, 0xE6};
inline const QColor kTextDim{0x9A, 0xA0, 0xAB};
inline const QColor kTextDisabled{0x5E, 0x63, 0x6D};
inline const QColor kAccent{0xFF, 0x5A, 0x36};
inline const QColor kAccentHover{0xFF, 0x7A, 0x5C};
inline const QColor kAccentPressed{0xD9, 0x45, 0x25};
inline const QColor kSelection{0x4A, 0x2A, 0x24};
// The keyboard focus ring: a light tint of the accent, visible on dark panels and on the
// accent-filled buttons alike.
inline const QColor kFocusRing{0xFF, 0xF1, 0xEC};
inline const QColor kFocusRingEdge{0x10, 0x10, 0x12};

QColor FromArgb(Argb value);
Argb ToArgb(const QColor& colour);
QFont Font(int pixelSize, bool bold = false);
// Button states as they appear in four-frame skin strips.
enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };
// Draws frame `state` of a strip of `frames` images laid side by side, scaled into rect.
void DrawStrip(QPainter& p, const QRect& rect, const QPixmap& strip, int frames, int state);
// The program icon, drawn (used when the skin has none).
QPixmap DrawnAppIcon(int size);
// The brand logo drawn without a skin picture: the program icon and the name, in `r`.
void PaintDrawnLogo(QPainter& p, const QRect& r);
// A thin scroll indicator at the right edge of a list of `count` rows of which `shown` fit,
// scrolled to row `top`; nothing when all fit.
void DrawScrollIndicator(QPainter& p, const QRect& rect, int count, int shown, int top);
// Draws the focus ring just inside rect.
void DrawFocusRing(QPainter& p, const QRect& rect, int radius);
// What the theme sets for the whole application (the dark tooltips); done once, on the GUI
// thread, when the first window is created.
void InstallApplicationLook();
// The palette of Qt's own windows shown by the program (the file dialogs), in the window's colours.
QPalette DarkPalette();

}  // namespace theme
}  // namespace lumo
