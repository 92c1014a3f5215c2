// Opening a document, an address or a program the way a desktop does.
#pragma once

#include <string>
#include <vector>

namespace brevant {

// An executable file is started; anything else goes to xdg-open, an address without a scheme
// getting "http://" first. Returns true when the program could be started.
bool ShellOpen(const std::string& target);

// What ShellOpen would run for the target: the argument vector.
std::vector<std::string> ShellOpenCommand(const std::string& target);

}  // namespace brevant
