// Editing the steps of one macro as the macro tab shows them: every step ever loaded, inserted
// or recorded is kept in a pool, and the list shows some of them in playback order. Deleting and
// moving change only the list; saving stores the listed steps in list order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/config_records.h"

namespace brevant {

// Step kinds.
inline constexpr int kStepDelay = 1;
inline constexpr int kStepKeyDown = 2;
inline constexpr int kStepKeyUp = 3;
inline constexpr int kStepMouseDown = 4;
inline constexpr int kStepMouseUp = 5;
// The pause put between a key's press and release when a key is inserted by hand.
inline constexpr int kInsertedKeyPauseMs = 10;

// The step list's icons: 0 down, 1 up, 2 pause; -1 for a kind without one.
int StepIcon(int type);

// Where a click of the insert button puts its steps: nothing selected (-1) or the last pool
// entry selected puts them at the end, and so does a mouse button into an empty pool; otherwise
// before the selected step, or after it.
struct InsertPlace {
    int selected = -1;
    bool after = false;
};

class MacroStepList {
  public:
    // The list shows the steps in the order given; the pool holds just them.
    void Load(std::vector<MacroStep> steps);
    void Clear();

    int size() const { return static_cast<int>(order_.size()); }
    // The step at a list position.
    const MacroStep& at(int position) const { return pool_[order_[position]]; }
    // The pool index behind a list position (the list item's data).
    int pool_index(int position) const { return order_[position]; }
    int pool_size() const { return static_cast<int>(pool_.size()); }

    // Inserting, with the list position of the first new step. A key is pressed, paused 10 ms
    // and released; a mouse button is pressed and released; a pause takes the text's number
    // (0 when it is not one) and nothing is inserted for an empty text.
    int InsertKey(const InsertPlace& place, int key, const std::u16string& name);
    int InsertMouse(const InsertPlace& place, int button, const std::u16string& name);
    std::optional<int> InsertPause(const InsertPlace& place, std::u16string_view text);
    // Appends at the end (recording).
    void Append(const MacroStep& step);

    // Deletes the step at a position and, for a press or release, the first matching release
    // after it or the first matching press before it (from the top). Returns the position to
    // select (one before, -1 at the top); nullopt when nothing was deleted.
    std::optional<int> Delete(int position);
    // Moves a step one place up or down; false (nothing moved) at the ends, and where a release
    // would pass above a step of the same value or a press below one.
    bool MoveUp(int position);
    bool MoveDown(int position);
    // The step's value becomes the text read as a number (0 when it is not one), its desc the
    // text.
    void EditValue(int position, const std::u16string& text);

    // The listed steps for storing: macro_id set, record_index the list position.
    std::vector<MacroStep> ToSave(int macro_id) const;

  private:
    int Place(const InsertPlace& place, bool mouse) const;
    int InsertGroup(const InsertPlace& place, bool mouse, std::vector<MacroStep> steps);

    std::vector<MacroStep> pool_;
    std::vector<int> order_;
};

// A decimal number at the start of a text (blanks and a sign allowed), 0 when there is none.
int ReadStepNumber(std::u16string_view text);

// The name a macro is listed with: in English a name that begins with "新建宏" shows
// default_name, a blank and the rest after its fourth character; in Chinese one that begins with
// "New Macro" shows default_name, a blank and the rest after its tenth. The stored name stays.
std::u16string MacroDisplayName(const std::u16string& stored, int language,
                                const std::u16string& default_name);

}  // namespace brevant
