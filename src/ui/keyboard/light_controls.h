// Pieces the three lighting tabs share: the colour chooser (wheel, red/green/blue boxes and the
// sixteen preset colours), the list of named lights with its buttons and menu, and the key
// selection boxes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/lighting_use_cases.h"
#include "exchange/exchange_files.h"
#include "keys/profile_names.h"
#include "platform/result.h"
#include "ui/lumo/controls.h"
#include "ui/lumo/lumo.h"
#include "ui/lumo/window.h"

namespace lumo {
class CirclePalette;
class CustomLightMode;
}  // namespace lumo

namespace brevant {
class CustomLightState;
}

namespace brevant::ui {

struct KeyboardContext;

// Creates a control of class T of the window on a page.
template <class T>
T* MakeOnPage(lumo::MWindow& window, lumo::MTabLayout* page) {
    T* control = window.Create<T>();
    page->AddControl(control);
    return control;
}

// The sixteen preset colours (0x00BBGGRR), in button order.
extern const std::array<uint32_t, 16> kPresetColours;

class ColourChooser {
  public:
    struct Controls {
        lumo::CirclePalette* wheel = nullptr;
        lumo::MText* labels[3] = {};  // "R:", "G:", "B:"
        lumo::MEdit* boxes[3] = {};   // red, green, blue
        lumo::MText* caption = nullptr;
        lumo::CColorButton* buttons[16] = {};
    };
    // A colour the user chose: from the wheel (the boxes follow), from a box (its value clamped
    // to 0 to 255 and shown clamped), or from a colour button (the boxes follow).
    struct Choice {
        uint32_t colour = 0;
        int button = -1;  // the colour button's place, -1 for the wheel and the boxes
    };
    using Chosen = std::function<void(const Choice&)>;

    // The chooser fills and uses `controls` (a part of its tab's controls).
    ColourChooser(KeyboardContext& context, Controls& controls) : ctx_(context), c_(controls) {}

    // Creates the controls on the page; `chosen` hears each colour the user chooses.
    void Create(lumo::MTabLayout* page, const std::array<uint32_t, 16>& colours, Chosen chosen);
    // Wheel at (x, y); the boxes beside it; the colour buttons below. Returns the bottom.
    int Place(int x, int y, int width);
    void RefreshTexts();
    // Enables or disables the wheel, boxes, labels and colour buttons.
    void SetEnabled(bool enabled);
    // Shows or hides every control of the chooser.
    void SetVisible(bool visible);
    // The boxes (and the wheel's marker) show the colour.
    void Show(uint32_t colour);
    // The colour the boxes show.
    uint32_t FromBoxes() const;

  private:
    void Connect();

    KeyboardContext& ctx_;
    Controls& c_;
    Chosen chosen_;
};

// A list of named lights with new, delete, rename, import and export buttons and a right-click
// menu; rename edits the name in place.
class LightList {
  public:
    struct Controls {
        lumo::CImageButton* new_button = nullptr;
        lumo::CImageButton* delete_button = nullptr;
        lumo::CImageButton* rename_button = nullptr;
        lumo::CImageButton* import_button = nullptr;
        lumo::CImageButton* export_button = nullptr;
        lumo::HFDListBox* list = nullptr;
        lumo::MText* empty_hint = nullptr;  // shown in the list while it is empty
    };
    struct Numbers {
        int first_command;  // menu commands: new, delete, import, export
        int first_tooltip;  // new, delete, (rename: 52), import, export texts
    };
    struct Handlers {
        std::function<void()> create;
        std::function<void()> remove;
        std::function<void()> selected;
        // Stores a new name; the list then shows the stored name again when it fails.
        std::function<Status(int id, const std::u16string& name)> rename;
        // The lights as stored.
        std::function<Result<std::vector<CustomLightInfo>>()> read;
    };
    // The list fills and uses `controls` (a part of its tab's controls).
    LightList(KeyboardContext& context, Controls& controls, Numbers numbers, NamedList kind,
              Handlers handlers)
        : ctx_(context),
          c_(controls),
          numbers_(numbers),
          kind_(kind),
          handlers_(std::move(handlers)) {}

    void Create(lumo::MTabLayout* page);
    // The buttons in a row at (x, y), the list below them down to `bottom`.
    void Place(int x, int y, int width, int bottom);
    void RefreshTexts();
    // Enables or disables the list's editing: delete and rename (new and import stay).
    void SetEditable(bool editable);
    // The lights with the names they are listed with; none selected.
    void Fill(const std::vector<CustomLightInfo>& lights);
    // A new light at the end, selected.
    void Add(const std::u16string& name, int id);
    // Removes the selected row and selects the one before it; false when nothing is left.
    bool RemoveSelected();
    // After a language change: the default names in the new language (the stored ones stay).
    void TranslateNames();
    // The selected light's id, 0 when none is selected.
    int SelectedId() const;
    // The selected light's name as listed, empty when none is selected.
    std::u16string SelectedName() const;

    // Import and export of the list's lights as exchange files.
    void Import();
    void Export();

  private:
    void Connect();
    ExchangeKind ExchangeKindOfList() const;
    // Shows the hint while the list is empty.
    void ShowEmptyHint();
    void ShowMenu();
    // Asks, then deletes the selected light (the remove handler).
    void AskAndRemove();
    void RenameEnded();
    KeyboardContext& ctx_;
    Controls& c_;
    Numbers numbers_;
    NamedList kind_;
    Handlers handlers_;
};

// The three key selection boxes: all keys, the number row, W A S D.
using SelectionBoxes = std::array<lumo::CheckableControl*, 3>;
// After a click on the box at `which` (0 to 2): checking all checks the other two; the
// picture's selection follows.
void ApplySelectionBox(const SelectionBoxes& boxes, int which, lumo::CustomLightMode& picture);
// Unchecks the three selection boxes.
void ClearSelectionBoxes(const SelectionBoxes& boxes);
// No light: every key off and nothing selected.
void ClearLight(CustomLightState& state);
// No light shown: every key off and nothing selected.
void ShowNoLight(lumo::CustomLightMode& picture);

}  // namespace brevant::ui
