// A tab whose controls come with a later version: its layer buttons work, and a notice says
// what the tab will offer, so the page is never silently dead.
#pragma once

#include "ui/keyboard/tab_page.h"

namespace brevant::ui {

class LaterTab : public TabPage {
  public:
    LaterTab(KeyboardContext& context, int tab_id) : TabPage(context), tab_id_(tab_id) {}
    int TabId() const override { return tab_id_; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;

  private:
    int FirstId() const;
    // The tab's layer buttons, {0, 0} for a tab without them.
    std::pair<int, int> LayerButtons() const;
    int tab_id_;
};

}  // namespace brevant::ui
