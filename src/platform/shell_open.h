// Opening a document, an address or a program the way a desktop does.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace brevant {

// An executable file is started; anything else goes to xdg-open, an address without a scheme
// getting "http://" first. Fails, with a reason a user can read, when the program could not be
// started (among others when no xdg-open is installed). What the started program then does is
// not waited for.
Status TryShellOpen(const std::string& target);
// Starts the program argv[0] (a path, or a name looked up on PATH) with the arguments, in a
// session of its own, without waiting for it; why it could not start otherwise.
Status StartDetached(const std::vector<std::string>& argv);

// TryShellOpen for callers that need only whether it started.
bool ShellOpen(const std::string& target);

// What ShellOpen would run for the target: the argument vector.
std::vector<std::string> ShellOpenCommand(const std::string& target);

}  // namespace brevant
