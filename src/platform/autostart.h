// Starting the program with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/brevant-driver.desktop) that runs the program's own executable.
// The entry exists exactly while autostart is on; nothing else records the choice.
#pragma once

#include <string>

#include "platform/result.h"

namespace brevant {

inline constexpr const char* kAutostartFileName = "brevant-driver.desktop";

// "<config home>/autostart/brevant-driver.desktop" (XdgConfigHome() when config_home is empty).
std::string AutostartEntryPath(const std::string& config_home = {});

// This program's own executable (/proc/self/exe); empty when it cannot be read.
std::string OwnExecutablePath();

// True when the entry is there (a regular file, or a link to one).
bool IsAutostartOn(const std::string& entry_path);

// The entry's text for an executable: its path quoted as the desktop entry format asks.
std::string AutostartEntryText(const std::string& executable);

// On: writes the entry (through a temporary file, creating the folder when missing). Off:
// removes it; an entry that is not there is no failure. A failure says why and changes nothing.
Status SetAutostart(bool on, const std::string& entry_path, const std::string& executable);

}  // namespace brevant
