// Process services over /proc and posix_spawn.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace brevant {

// Walks /proc in pid order and kills (SIGKILL) the first process whose lower-cased executable
// file name equals lowerName. Returns true when the process list could be read, whether or not
// a process matched.
bool TerminateProcessByName(std::string_view lowerName);

// The executable file name of a process: basename of /proc/<pid>/exe, else of argv[0].
std::string ProcessExecutableName(pid_t pid);

// Starts a program with the arguments given (argv[0] is the program: a path, or a name looked up
// on PATH), without waiting for it. Returns its process id, or why it could not start.
Result<pid_t> SpawnProcess(const std::vector<std::string>& argv);

// Whether the process is still running. A child of ours that has ended is reaped here.
bool ProcessRunning(pid_t pid);

}  // namespace brevant
