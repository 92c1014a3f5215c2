#include "ui/keyboard/tab_page.h"

#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

lumo::MControl* TabPage::Make(lumo::MTabLayout* page, const char* class_name, int id) {
    lumo::MControl* control = ctx_.window->CreateControl(class_name, id, {}, u"");
    page->AddControl(control);
    return control;
}

void TabPage::Place(int id, const lumo::Rect& rect) {
    if (auto* c = ctx_.window->GetControl(id)) c->SetRect(rect);
}

void TabPage::SetTitle(int id, const std::u16string& text) {
    if (auto* c = ctx_.window->GetControl(id)) c->SetTitle(text);
}

void TabPage::SetTooltip(int id, const std::u16string& text) {
    if (auto* c = ctx_.window->GetControl(id)) c->SetTooltip(text);
}

void TabPage::ShowLayerButtons(lumo::MButton* base, lumo::MButton* fn, int layer) {
    lumo::MButton* buttons[] = {base, fn};
    for (int i = 0; i < 2; ++i) {
        if (buttons[i] == nullptr) continue;
        buttons[i]->SetImage(i == layer ? "img_btn_layer_p.png" : "img_btn_layer_n.png");
        buttons[i]->SetPrimary(i == layer);
    }
}

void TabPage::ShowLayerButtons(int base, int fn, int layer) {
    const int ids[] = {base, fn};
    for (int i = 0; i < 2; ++i) {
        if (auto* b = ctx_.window->GetControlAs<lumo::MButton>(ids[i])) {
            b->SetImage(i == layer ? "img_btn_layer_p.png" : "img_btn_layer_n.png");
            b->SetPrimary(i == layer);
        }
    }
}

}  // namespace brevant::ui
