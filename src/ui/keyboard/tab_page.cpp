/*
 * Marks which button of a base/Fn pair shows the chosen layer, by giving it the pressed image and
 * the primary look; the other gets the normal image. Layer 0 is base and 1 is Fn; any other layer
 * leaves both unpressed, and a null button is skipped.
 */
#include "ui/keyboard/tab_page.h"

#include "ui/keyboard/keyboard_context.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/window.h"

namespace brevant::ui {

void TabPage::ShowLayerButtons(lumo::MButton* base, lumo::MButton* fn, int layer) {
    lumo::MButton* buttons[] = {base, fn};
    for (int i = 0; i < 2; ++i) {
        if (buttons[i] == nullptr) continue;
        buttons[i]->SetImage(i == layer ? "img_btn_layer_p.png" : "img_btn_layer_n.png");
        buttons[i]->SetPrimary(i == layer);
    }
}

}  // namespace brevant::ui
