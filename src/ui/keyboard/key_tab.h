// The key tab: user profiles and built-in layouts, the two Fn layers and the Fn switch, the
// keyboard picture with its key menu, and the quick function list.
#pragma once

#include <atomic>

#include "store/config_records.h"
#include "ui/keyboard/tab_page.h"

namespace lumo {
class HFDListBox;
class KeyboardCtrl;
class KeyFuncControl;
class MTabLayout;
}  // namespace lumo

namespace brevant::ui {

class KeyTab : public TabPage {
  public:
    explicit KeyTab(KeyboardContext& context) : TabPage(context) {}
    int TabId() const override { return kTabKeys; }
    void InitUI(lumo::MTabLayout* page) override;
    void Layout(const lumo::Rect& area) override;
    bool OnMessage(int id, int code, intptr_t param) override;
    bool OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void ShowFnSwitch(int value) override;
    void LayoutLoaded() override;
    void RefreshLists() override;
    void LoadProfile() override;

    // The picture shows a user profile's keys (with tips), or a layout's key texts.
    void ShowProfileKeys(int profile);
    void ShowLayoutKeys(int profile);
    void SelectUserProfile();
    void SelectLayout();
    void NewProfile();
    void DeleteProfile();
    void RenameProfile();
    // A profile from an exchange file, added to the list.
    void ImportProfile();
    // "Use for application…" on the selected profile: the chooser, then the profile's app stored
    // (the keyboard follows when switching is on). Returns whether something was stored.
    bool ChooseProfileApplication();
    // The menu's switch for per-application profiles: on when off, off when on; on a desktop
    // that cannot tell the focus, the reason is shown and nothing changes.
    void ToggleFollowFocus();
    void SelectFnLayer(int layer);
    void SetFnSwitch(int value);
    void OnKeyClicked(int code);
    void OnKeyRightClicked(int code);
    void OnKeyMenuCommand(int command);
    void OnQuickFunctionChosen();
    // The key assignment dialog for the selected key; afterwards the picture shows the stored
    // keys and the key tables are queued for the keyboard. Returns the dialog's end (1 applied,
    // 2 closed; 0 with no key selected).
    int CustomiseKey();
    // A key's action switched the key profile: the list selects it and the picture shows it
    // (nothing is sent). False when the list has no such profile.
    bool SwitchToProfile(int profile);
    // Stores the selected key's new function (macrovalue 0: its own function again), shows it
    // and queues the key tables' upload.
    void ApplyAssignment(KeyAssignment assignment);
    int selected_key() const { return selected_key_.load(); }
    bool layout_view() const { return layout_view_.load(); }

  private:
    // The Fn-layer refusal: true (and text 155 shown) when the key cannot be given a function
    // on the shown layer.
    bool RefuseOnFnLayer(int key);
    void ShowTip(const KeyAssignment& assignment);
    void FillQuickList();
    void RebuildKeys();
    void ShowProfileMenu();
    void OnRenameEnded();

    lumo::HFDListBox* profiles_ = nullptr;
    lumo::HFDListBox* layouts_ = nullptr;
    lumo::KeyboardCtrl* keyboard_ = nullptr;
    lumo::KeyFuncControl* quick_ = nullptr;
    std::atomic<int> selected_key_{0};
    std::atomic<bool> layout_view_{false};
};

}  // namespace brevant::ui
