// The program a desktop entry file (an application's ".desktop" file) starts: its Exec line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace brevant {

// Whether the path names a desktop entry file (it ends in ".desktop").
bool IsDesktopEntryPath(std::string_view path);

// The arguments of an Exec value: split at blanks, double-quoted arguments kept whole (a
// backslash in them escapes '"', '`', '$' and '\'), the file and address field codes (%f %F %u
// %U) and %i %c %k and the deprecated ones dropped, "%%" a percent sign. An error for an empty
// command or an unterminated quote.
Result<std::vector<std::string>> ParseDesktopExec(std::string_view exec);

// The command of the file's [Desktop Entry] group: an error when the file cannot be read, is
// no application entry, or has no usable Exec value.
Result<std::vector<std::string>> DesktopEntryCommand(const std::string& path);

}  // namespace brevant
