/*
 * Builds a placeholder page for the tabs listed in kRanges: a large title, a centred and wrapped
 * notice, and, for a tab that has them, a pair of layer buttons. FirstId gives the tab's first
 * control id and the notice takes the next one. InitUI creates the controls, Layout places them
 * and RefreshTexts words them, all keyed off FirstId and LayerButtons so that the three agree on
 * the same ids.
 */
#include "ui/keyboard/later_tab.h"

#include <utility>

#include "ui/keyboard/control_ids.h"
#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

using namespace kb;

namespace {

// The title and the notice take the first two ids of the tab's range.
struct TabRange {
    int tab;
    int first_id;
    int title;
};
constexpr TabRange kRanges[] = {
    {kTabMusic, 286, 665},
};

}  // namespace

int LaterTab::FirstId() const {
    for (const auto& r : kRanges) {
        if (r.tab == tab_id_) return r.first_id;
    }
    // A tab missing from kRanges gets 0 here, so its title and notice use ids 0 and 1.
    return 0;
}

std::pair<int, int> LaterTab::LayerButtons() const {
    switch (tab_id_) {
        case kTabMusic:
            return {309, 310};
        default:
            return {0, 0};
    }
}

void LaterTab::InitUI(lumo::MTabLayout* page) {
    const auto make = [this, page](const char* cls, int id) { return Make(page, cls, id); };
    make("MText", FirstId())->SetFontSize(18);
    auto* notice = static_cast<lumo::MText*>(make("MText", FirstId() + 1));
    notice->SetTextColor(0xFF9AA0AB);
    notice->SetWrap(true);
    notice->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    // A base id of 0 means the tab has no layer buttons, so none are made.
    if (auto [base, fn] = LayerButtons(); base != 0) {
        make("MButton", base);
        make("MButton", fn);
    }
}

void LaterTab::Layout(const lumo::Rect& a) {
    // For an area from 0 to 1000 wide, the title spans x 24..976 and 32 pixels in height, and the
    // notice spans x 60..940 and y 180..320 below the top.
    Place(FirstId(), {a.left + 24, a.top + 8, a.right - 24, a.top + 40});
    Place(FirstId() + 1, {a.left + 60, a.top + 180, a.right - 60, a.top + 320});
    if (auto [base, fn] = LayerButtons(); base != 0) {
        // Two 150-pixel buttons with an 8-pixel gap, right-aligned 24 pixels from the edge: with
        // right at 1000, base covers 668..818 and fn covers 826..976.
        Place(base, {a.right - 332, a.top + 8, a.right - 182, a.top + 40});
        Place(fn, {a.right - 174, a.top + 8, a.right - 24, a.top + 40});
    }
}

void LaterTab::RefreshTexts() {
    for (const auto& r : kRanges) {
        // Only the matching kRanges entry supplies the title's text number.
        if (r.tab == tab_id_) SetTitle(r.first_id, ctx_.text(r.title));
    }
    SetTitle(FirstId() + 1, ctx_.text(kTextNotYet));
    if (auto [base, fn] = LayerButtons(); base != 0) {
        SetTitle(base, ctx_.text(kTextBaseLayer));
        SetTitle(fn, ctx_.text(kTextFnLayer));
    }
}

void LaterTab::ShowLayer(int layer) {
    if (auto [base, fn] = LayerButtons(); base != 0) ShowLayerButtons(base, fn, layer);
}

}  // namespace brevant::ui
