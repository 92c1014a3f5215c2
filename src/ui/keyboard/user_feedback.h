// Asking before something of the user's goes for good, and saying that it was kept.
#pragma once

#include <string>

#include "ui/keyboard/keyboard_context.h"

namespace brevant::ui {

// "Delete “name”? This cannot be undone." with Yes and No; true for Yes.
bool ConfirmDeletion(KeyboardContext& context, const std::u16string& name);

// "Saved “name”." on the status line, for a few seconds.
void TellSaved(KeyboardContext& context, const std::u16string& name);

// "Lights controlled by <client>" for the lighting program named `client` (UTF-8, as it named
// itself; a long name is cut); empty for none.
std::u16string LightsControlledBy(const KeyboardContext& context, const std::string& client);

}  // namespace brevant::ui
