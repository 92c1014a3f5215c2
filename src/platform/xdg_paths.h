// Per-user folders after the XDG base-directory rules, and the folder-creation rule.
// Folder texts always end with '/'.
#pragma once

#include <string>

namespace brevant {

// $XDG_CONFIG_HOME, else ~/.config.
std::string XdgConfigHome();
// XDG_DOCUMENTS_DIR, else the entry of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
std::string XdgDocumentsDir();

// $XDG_RUNTIME_DIR, else /tmp.
std::string XdgRuntimeDir();

// Creates the folder and every missing folder above it; true when it exists afterwards.
bool CreateFolder(const std::string& path);

}  // namespace brevant
