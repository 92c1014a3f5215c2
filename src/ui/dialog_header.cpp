/*
 * Builds the header that dialogs share and lays it out. AddDialogHeader creates the band and the
 * centred title on the dialog, adds a close button only when a tooltip is given, then calls
 * PlaceDialogHeader for the client width. PlaceDialogHeader only sets rects, so it can be called
 * again after a resize.
 */
#include "ui/dialog_header.h"

#include "ui/lumo/controls.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

namespace {

constexpr int kTitleSize = 16;
constexpr uint32_t kTitleColour = 0xFFE6E6E6;
constexpr int kCloseSize = 20;
constexpr int kCloseMargin = 20;

}  // namespace

DialogHeader AddDialogHeader(lumo::MWindow& dialog, const std::u16string& title,
                             const std::u16string& close_tip, std::function<void()> on_close) {
    DialogHeader header;
    header.band = dialog.Create<lumo::CArea>();
    header.title = dialog.Create<lumo::MText>({}, title);
    header.title->SetFontSize(kTitleSize);
    header.title->SetTextColor(kTitleColour);
    header.title->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    if (!close_tip.empty()) {
        header.close = dialog.Create<lumo::CImageButton>();
        header.close->SetImage("sysbtn_close.png", 4);
        header.close->SetTooltip(close_tip);
        if (on_close) header.close->OnClick(std::move(on_close));
    }
    PlaceDialogHeader(header, dialog.GetClientRect().width());
    return header;
}

void PlaceDialogHeader(const DialogHeader& header, int width) {
    // A zero or negative width is skipped, leaving every rect as it was.
    if (width <= 0) return;
    header.band->SetRect({1, 1, width - 1, kDialogHeaderHeight});
    // The title keeps clear of the close button on both sides, so that it stays centred.
    const int side = kCloseMargin + kCloseSize + 10;
    // With side = 20 + 20 + 10 = 50 and width 640, the title spans x 50 to 590, so it keeps the
    // same inset whether or not a close button exists.
    header.title->SetRect({side, 1, width - side, kDialogHeaderHeight});
    if (header.close != nullptr) {
        // (51 - 20) / 2 = 15 in integer division, so the 20-pixel button spans y 15 to 35; at
        // width 640 it spans x 600 to 620.
        const int top = (kDialogHeaderHeight - kCloseSize) / 2;
        header.close->SetRect(
            {width - kCloseMargin - kCloseSize, top, width - kCloseMargin, top + kCloseSize});
    }
}

}  // namespace brevant::ui
