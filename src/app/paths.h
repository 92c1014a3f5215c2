// The program's base folders and the folder-creation rule.
// Folder texts always end with '/'.
#pragma once

#include <string>
#include <string_view>

namespace brevant {

inline constexpr std::string_view kApplicationName = "Brevant Driver";
inline constexpr std::u16string_view kApplicationNameU = u"Brevant Driver";

// Folder of the running executable; BREVANT_PROGRAM_FOLDER overrides it (tests point it at a
// fixture installation).
std::string ProgramFolder();
// The XDG documents folder followed by "Brevant Driver Files/".
std::string DocumentsDataFolder();
// XDG_DOCUMENTS_DIR, else the entry of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
std::string XdgDocumentsDir();
// $XDG_CONFIG_HOME, else ~/.config.
std::string XdgConfigHome();
// $XDG_RUNTIME_DIR, else /tmp.
std::string XdgRuntimeDir();

// Creates the folder and every missing folder above it; true when it exists afterwards.
bool CreateFolder(const std::string& path);

}  // namespace brevant
