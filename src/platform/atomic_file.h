// Replacing a file's contents without ever leaving it half written.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brevant {

// True when the file may be written: a regular file with at least one write bit in its mode
// that the system also lets this process write. A file without any write bit is meant to be
// read-only and counts as such even for root, who could write it anyway.
bool FileAllowsWriting(const std::string& path);

// Writes bytes to path through a temporary file beside it, flushed to disk and renamed over the
// old file, so the old contents survive any failure. An existing file keeps its mode (and, where
// the system allows it, its owner); a new file gets 0666 less the umask. A link keeps pointing
// where it did: the file it names is replaced. An existing file that does not allow writing
// (FileAllowsWriting) is refused with EACCES. Returns the error of the step that failed (the
// temporary file is removed then), or no error.
//
// Temporary files that a killed process left (named ".<file>.brevant-<pid>-<n>.tmp") are removed
// from the folder first: see RemoveStaleTemporaryFiles.
std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes);

// A run of decimal digits that names a process (1 to 999,999,999); nullopt for anything else.
std::optional<pid_t> PidFromDigits(std::string_view digits);

// The process that made a temporary file of WriteFileAtomically, told by its name; nullopt for
// any other name.
std::optional<pid_t> TemporaryFileOwner(std::string_view name);

// Whether a file that process pid wrote was left behind: that process no longer runs and the
// file was last written before this run of the program began.
bool LeftByEndedProcess(const std::string& path, pid_t pid);

// Removes the files of folder whose name owner() gives a process for and that that process
// left behind (LeftByEndedProcess). Returns how many were removed.
int RemoveFilesLeftBehind(const std::string& folder,
                          std::optional<pid_t> (*owner)(std::string_view name));

// RemoveFilesLeftBehind for the temporary files of WriteFileAtomically.
int RemoveStaleTemporaryFiles(const std::string& folder);

}  // namespace brevant
