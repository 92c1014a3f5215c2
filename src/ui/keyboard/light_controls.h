// Pieces the three lighting tabs share: the colour chooser (wheel, red/green/blue boxes and the
// sixteen preset colours) and the list of named lights with its buttons and menu.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "exchange/exchange_files.h"
#include "keys/profile_names.h"
#include "platform/result.h"
#include "store/config_records.h"
#include "ui/lumo/lumo.h"

namespace lumo {
class CustomLightMode;
class HFDListBox;
class MControl;
class MTabLayout;
}  // namespace lumo

namespace brevant::ui {

struct KeyboardContext;

// Creates a control of the window on a page.
using MakeControl = std::function<lumo::MControl*(const char* class_name, int id)>;

// The sixteen preset colours (0x00BBGGRR), in button order.
extern const std::array<uint32_t, 16> kPresetColours;

class ColourChooser {
  public:
    // The ids: the wheel, then "R:", "G:", "B:" labels and their three boxes (label ids first,
    // box ids second, each three in a row), the caption of the preset colours and the first of
    // the sixteen colour buttons.
    struct Ids {
        int wheel;
        int first_label;
        int first_box;
        int caption;
        int first_button;
    };
    ColourChooser(KeyboardContext& context, Ids ids) : ctx_(context), ids_(ids) {}

    void Create(const MakeControl& make, const std::array<uint32_t, 16>& colours);
    // Wheel at (x, y); the boxes beside it; the colour buttons below. Returns the bottom.
    int Place(int x, int y, int width);
    void RefreshTexts();
    // Enables or disables the wheel, boxes, labels and colour buttons.
    void SetEnabled(bool enabled);
    // The boxes (and the wheel's marker) show the colour.
    void Show(uint32_t colour);

    // A notification of one of the chooser's controls gives the colour the user chose: from the
    // wheel (the boxes follow), from a box (its value clamped to 0 to 255 and shown clamped),
    // or from a colour button (the boxes follow). nullopt for other ids and codes.
    struct Choice {
        uint32_t colour = 0;
        bool from_button = false;
    };
    std::optional<Choice> OnMessage(int id, int code);
    bool Owns(int id) const;
    // The colour the boxes show.
    uint32_t FromBoxes() const;

  private:
    KeyboardContext& ctx_;
    Ids ids_;
};

// A list of named lights with new, delete, rename, import and export buttons and a right-click
// menu; rename edits the name in place.
class LightList {
  public:
    struct Ids {
        int first_button;  // new, delete, rename, import, export: five ids in a row
        int list;
        uint32_t menu_message;
        int first_command;  // new, delete, import, export
        int first_tooltip;  // new, delete, (rename: 52), import, export texts
        int empty_hint;     // a text shown in the list while it is empty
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
    LightList(KeyboardContext& context, Ids ids, NamedList kind, Handlers handlers)
        : ctx_(context), ids_(ids), kind_(kind), handlers_(std::move(handlers)) {}

    void Create(const MakeControl& make);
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
    bool OnMessage(int id, int code);
    bool OnWindowMessage(uint32_t message, uintptr_t command);
    lumo::HFDListBox* list() const { return list_; }
    // The selected light's id, 0 when none is selected.
    int SelectedId() const;

    // Import and export of the list's lights as exchange files.
    void Import();
    void Export();

  private:
    ExchangeKind ExchangeKindOfList() const;
    // Shows the hint while the list is empty.
    void ShowEmptyHint();
    void ShowMenu();
    void RenameEnded();
    KeyboardContext& ctx_;
    Ids ids_;
    NamedList kind_;
    Handlers handlers_;
    lumo::HFDListBox* list_ = nullptr;
};

// The three key selection boxes (all keys, the number row, W A S D; consecutive ids from `all`)
// after a click on one of them: checking all checks the other two; the picture's selection
// follows.
void ApplySelectionBox(KeyboardContext& context, lumo::CustomLightMode& picture, int all, int id);
// Unchecks the three selection boxes.
void ClearSelectionBoxes(KeyboardContext& context, int all);
// No light shown: every key off and nothing selected.
void ShowNoLight(lumo::CustomLightMode& picture);

}  // namespace brevant::ui
