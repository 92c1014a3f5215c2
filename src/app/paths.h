// The program's base folders and its name. Folder texts always end with '/'.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace brevant {

inline constexpr std::string_view kApplicationName = "Brevant Driver";
inline constexpr std::u16string_view kApplicationNameU = u"Brevant Driver";

// Folder of the running executable; BREVANT_PROGRAM_FOLDER overrides it (tests point it at a
// fixture installation).
std::string ProgramFolder();
// The XDG documents folder followed by "Brevant Driver Files/".
std::string DocumentsDataFolder();
// A file of this run in the user's private runtime folder ($XDG_RUNTIME_DIR, else
// /tmp/brevant-driver-<uid>/, see PrivateRuntimeDir); fails with the reason when that folder
// cannot be had or is not private.
Result<std::string> RuntimeFilePath(std::string_view name);

}  // namespace brevant
