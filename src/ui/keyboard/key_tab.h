// The key tab: user profiles and built-in layouts, the two Fn layers and the Fn switch, the
// keyboard picture with its key menu, and the quick function list.
#pragma once

#include <atomic>
#include <vector>

#include "platform/result.h"
#include "app/key_profile_use_cases.h"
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
    void RefreshTexts() override;
    void ShowLayer(int layer) override;
    void ShowFnSwitch(int value) override;
    void LayoutLoaded() override;
    void RefreshLists() override;
    void StoreChanged() override;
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
    // The key menu's and the profile menu's commands.
    enum KeyMenuCommand : int { kRestoreKey = 606, kDisableKey = 607, kCustomiseKey = 608 };
    enum ProfileMenuCommand : int {
        kDeleteProfile = 605,
        kRenameProfile = 606,
        kImportProfile = 607,
        kExportProfile = 608,
        kProfileApplication = 611,
        kFollowFocus = 612,
    };
    void OnKeyMenuCommand(int command);
    void OnProfileMenuCommand(int command);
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

    // The tab's controls.
    struct Controls {
        lumo::MText* profile_caption = nullptr;
        // New, delete, rename, import, export.
        lumo::CImageButton* new_profile = nullptr;
        lumo::CImageButton* delete_profile = nullptr;
        lumo::CImageButton* rename_profile = nullptr;
        lumo::CImageButton* import_profile = nullptr;
        lumo::CImageButton* export_profile = nullptr;
        lumo::HFDListBox* profiles = nullptr;
        lumo::MText* layout_caption = nullptr;
        lumo::HFDListBox* layouts = nullptr;
        lumo::MText* hint = nullptr;
        lumo::MButton* base_layer = nullptr;
        lumo::MButton* fn_layer = nullptr;
        // The Fn switch: standard F keys (0), media functions (1).
        lumo::CheckableControl* fn_switch[2] = {};
        lumo::KeyboardCtrl* keyboard = nullptr;
        lumo::MText* quick_caption = nullptr;
        lumo::MEdit* quick_search = nullptr;  // filters the quick list as one types
        lumo::KeyFuncControl* quick = nullptr;
    };
    const Controls& controls() const { return c_; }
    bool layout_view() const { return layout_view_.load(); }

  private:
    // A profile's keys on the shown layer, as read for the picture (any thread).
    struct ShownKeys {
        int layer = 0;
        Result<std::vector<KeyAssignment>> keys;
    };
    ShownKeys ReadShownKeys(int profile) const;
    // Shows keys read by ReadShownKeys (window thread).
    void ShowKeys(const ShownKeys& shown);
    void Connect();
    // The Fn-layer refusal: true (and text 155 shown) when the key cannot be given a function
    // on the shown layer.
    bool RefuseOnFnLayer(int key);
    // A key with a function of its own: checked, the function on its face, and its tip.
    void ShowAssigned(const KeyAssignment& assignment);
    void ShowTip(const KeyAssignment& assignment);
    // The quick list ticks the function the key has in the store: none when it has none from
    // the list, or when the store cannot be read (its status then).
    Status TickStoredFunction(int code);
    void FillQuickList();
    // Worker thread: both profile lists read and shown, the chosen profile selected.
    void ShowLists(bool keep_chosen);
    void RebuildKeys();
    void ShowProfileMenu();
    void OnRenameEnded();

    Controls c_;
    lumo::HFDListBox* profiles_ = nullptr;
    lumo::HFDListBox* layouts_ = nullptr;
    lumo::KeyboardCtrl* keyboard_ = nullptr;
    lumo::KeyFuncControl* quick_ = nullptr;
    std::atomic<int> selected_key_{0};
    std::atomic<bool> layout_view_{false};
};

}  // namespace brevant::ui
