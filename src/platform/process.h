// Process services over /proc and posix_spawn.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// Walks /proc in pid order and kills (SIGKILL) the first process whose lower-cased executable
// file name equals lowerName. Returns true when the process list could be read, whether or not
// a process matched.
bool TerminateProcessByName(std::string_view lowerName);

// The executable file name of a process: basename of /proc/<pid>/exe, else of argv[0].
std::string ProcessExecutableName(pid_t pid);

}  // namespace brevant
