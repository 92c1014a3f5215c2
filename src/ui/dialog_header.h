// The one header every dialog of the program has: a dark band across the top, the title
// centred in it, and a close button at its right end.
#pragma once

#include <functional>
#include <string>

namespace lumo {
class CArea;
class CImageButton;
class MText;
class MWindow;
}  // namespace lumo

namespace brevant::ui {

// The band's height; a dialog's content starts below it.
inline constexpr int kDialogHeaderHeight = 51;

struct DialogHeader {
    lumo::CArea* band = nullptr;
    lumo::MText* title = nullptr;
    lumo::CImageButton* close = nullptr;  // none when the dialog has no close button
};

// Creates the header before the dialog's other controls (so that it lies under them), placed
// for the dialog's client width. A close button is made when `close_tip` is not empty; a click
// on it runs on_close.
DialogHeader AddDialogHeader(lumo::MWindow& dialog, const std::u16string& title,
                             const std::u16string& close_tip = {},
                             std::function<void()> on_close = nullptr);
// Places the header for a client area `width` pixels wide (after a resize).
void PlaceDialogHeader(const DialogHeader& header, int width);

}  // namespace brevant::ui
