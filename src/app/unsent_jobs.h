// The sends to the keyboard that were asked for and did not go through: kept in a file beside
// the keyboard's database ("<database>.unsent", one job number a line), so that a program that
// ended before a send was done (quit during a transfer, a keyboard that stopped answering)
// sends it again at its next start.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace brevant {

std::string UnsentJobsPath(const std::string& database_path);

// The job numbers the file lists, in order, each once; an absent file lists none. Lines that
// are not a job number from 1 to 99 are left out. A file that exists but cannot be read is an
// error.
Result<std::vector<int>> ReadUnsentJobs(const std::string& path);

// Makes the file list these jobs (removes it when there are none), written whole or not at all.
Status WriteUnsentJobs(const std::string& path, const std::vector<int>& jobs);

}  // namespace brevant
