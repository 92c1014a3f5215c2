// Per-user folders after the XDG base-directory rules, and the folder-creation rule.
// Folder texts always end with '/'.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace brevant {

// $XDG_CONFIG_HOME, else ~/.config.
std::string XdgConfigHome();
// XDG_DOCUMENTS_DIR, else the entry of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
std::string XdgDocumentsDir();

// A folder for this user's runtime files (locks, sockets) that no other user can write into.
// $XDG_RUNTIME_DIR when it is set, absolute, and names a folder owned by this user that neither
// its group nor others may write. Otherwise <fallbackParent>/<fallbackName>-<uid>/: created with
// mode 0700 when missing; when it exists it must be a real folder (a link is never followed)
// owned by this user with mode 0700, or the call fails with the reason.
Result<std::string> PrivateRuntimeDir(std::string_view fallbackName,
                                      const std::string& fallbackParent = "/tmp");

// Creates the folder and every missing folder above it; true when it exists afterwards.
// When false, errno says why (for the first folder that could not be made).
bool CreateFolder(const std::string& path);

}  // namespace brevant
