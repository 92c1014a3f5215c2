// Replacing a file's contents without ever leaving it half written.
#pragma once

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
std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace brevant
