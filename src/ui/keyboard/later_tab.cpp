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
    {kTabMacros, 230, 29},      {kTabLight, 75, 30},  {kTabCustomLightMode, 186, 33},
    {kTabCustomLight, 129, 31}, {kTabMusic, 286, 665},
};

}  // namespace

int LaterTab::FirstId() const {
    for (const auto& r : kRanges) {
        if (r.tab == tab_id_) return r.first_id;
    }
    return 0;
}

std::pair<int, int> LaterTab::LayerButtons() const {
    switch (tab_id_) {
        case kTabLight: return {118, 119};
        case kTabCustomLight: return {184, 185};
        case kTabCustomLightMode: return {228, 229};
        case kTabMusic: return {309, 310};
        default: return {0, 0};
    }
}

void LaterTab::InitUI(lumo::MTabLayout* page) {
    lumo::MWindow& w = *ctx_.window;
    auto make = [&](const char* cls, int id) {
        lumo::MControl* c = w.CreateControl(cls, id, {}, u"");
        page->AddControl(c);
        return c;
    };
    make("MText", FirstId())->SetFontSize(18);
    auto* notice = static_cast<lumo::MText*>(make("MText", FirstId() + 1));
    notice->SetTextColor(0xFF9AA0AB);
    notice->SetWrap(true);
    notice->SetAlign(lumo::kAlignCentre | lumo::kAlignVCentre);
    if (auto [base, fn] = LayerButtons(); base != 0) {
        make("MButton", base);
        make("MButton", fn);
    }
}

void LaterTab::Layout(const lumo::Rect& a) {
    lumo::MWindow& w = *ctx_.window;
    if (auto* c = w.GetControl(FirstId())) c->SetRect({a.left + 24, a.top + 8, a.right - 24, a.top + 40});
    if (auto* c = w.GetControl(FirstId() + 1)) {
        c->SetRect({a.left + 60, a.top + 180, a.right - 60, a.top + 320});
    }
    if (auto [base, fn] = LayerButtons(); base != 0) {
        w.GetControl(base)->SetRect({a.right - 332, a.top + 8, a.right - 182, a.top + 40});
        w.GetControl(fn)->SetRect({a.right - 174, a.top + 8, a.right - 24, a.top + 40});
    }
}

void LaterTab::RefreshTexts() {
    lumo::MWindow& w = *ctx_.window;
    for (const auto& r : kRanges) {
        if (r.tab != tab_id_) continue;
        if (auto* c = w.GetControl(r.first_id)) c->SetTitle(ctx_.text(r.title));
    }
    if (auto* c = w.GetControl(FirstId() + 1)) c->SetTitle(ctx_.text(kTextNotYet));
    if (auto [base, fn] = LayerButtons(); base != 0) {
        w.GetControl(base)->SetTitle(ctx_.text(kTextBaseLayer));
        w.GetControl(fn)->SetTitle(ctx_.text(kTextFnLayer));
    }
}

void LaterTab::ShowLayer(int layer) {
    lumo::MWindow& w = *ctx_.window;
    if (auto [base, fn] = LayerButtons(); base != 0) {
        const int ids[] = {base, fn};
        for (int i = 0; i < 2; ++i) {
            if (auto* b = w.GetControlAs<lumo::MButton>(ids[i])) {
                b->SetImage(i == layer ? "img_btn_layer_p.png" : "img_btn_layer_n.png");
                b->SetPrimary(i == layer);
            }
        }
    }
}

}  // namespace brevant::ui
