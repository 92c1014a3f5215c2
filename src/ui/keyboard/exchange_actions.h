// Export and import buttons of the lists (profiles, custom lights, light modes, macros): the
// dialogs and messages around the core's exchange-file operations.
#pragma once

#include <optional>
#include <string>

#include "files/exchange_files.h"

namespace lumo {
class HFDListBox;
}

namespace brevant::ui {

struct KeyboardContext;

// Writes the list's selected item into a folder the user chooses. Without a selection the
// kind's message says to select one first. True when a folder was chosen (whether or not the
// write worked: a failure is shown).
bool ExportSelected(KeyboardContext& context, ExchangeKind kind, lumo::HFDListBox& list);

// Reads a file the user chooses into a new item. nullopt when cancelled or when the file could
// not be imported (a message says why, and nothing was added).
std::optional<ImportedItem> ImportChosen(KeyboardContext& context, ExchangeKind kind);

}  // namespace brevant::ui
