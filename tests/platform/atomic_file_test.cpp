// Whole-file writes: what a killed writer left beside the file is cleared by the next write.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace brevant {
namespace {

// The pid of a process that has ended (a child, reaped).
pid_t EndedPid() {
    // The child exits at once and `waitpid` reaps it, so the returned pid belongs to no running
    // process unless the system reuses it.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Sets the time a file was last written, in seconds from now.
void WrittenAgo(const std::string& path, int seconds) {
    // Access and modification times are both set to the same moment; a negative `seconds` puts
    // them in the future.
    const struct timespec when[2] = {{std::time(nullptr) - seconds, 0},
                                     {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
}

std::string Temporary(const std::string& file, pid_t pid, int n = 0) {
    // For example, Temporary("profile.xml", 4242) gives ".profile.xml.brevant-4242-0.tmp".
    return "." + file + ".brevant-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

TEST(AtomicFile, AWriteRemovesTheTemporaryFilesOfEndedWritersOnly) {
    // Taken before any file is written, so every case built from it names a writer that has
    // already ended.
    const pid_t ended = EndedPid();
    struct Case {
        const char* name;
        std::string file;
        int written_ago_s;  // negative: written after this run began
        bool removed;
    };
    // A file counts as removed only when three things hold: it has the exact temporary pattern,
    // its pid has ended, and it was written before this run began. Each other row breaks exactly
    // one of these.
    const std::vector<Case> cases = {
        {"a killed export's temporary file", Temporary("profile.xml", ended), 3600, true},
        {"a killed write of another file in the folder", Temporary("other.xml", ended, 7), 60,
         true},
        {"a writer that still runs (this process)", Temporary("profile.xml", ::getpid(), 99), 3600,
         false},
        {"a writer that still runs (init)", Temporary("profile.xml", 1), 3600, false},
        {"written after this run began", Temporary("profile.xml", ended, 3), -3600, false},
        {"another program's temporary name", ".profile.xml." + std::to_string(ended) + "-0.tmp",
         3600, false},
        {"not a temporary name", "profile.xml.brevant-" + std::to_string(ended) + "-0.tmp", 3600,
         false},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        test::WriteFile(dir / c.file, "left");
        WrittenAgo(dir / c.file, c.written_ago_s);
    }
    ASSERT_FALSE(WriteFileAtomically(dir / "profile.xml", "<profile/>"));
    EXPECT_EQ(test::ReadFileOrEmpty(dir / "profile.xml"), "<profile/>");
    // All cases are checked after the single write, so the write must clear leftovers for any file
    // in the folder, not just its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::FileExists(dir / c.file), !c.removed);
    }
}

// The owner is the pid between ".brevant-" and the next dash, and only when the name ends in
// ".tmp". An empty, non-numeric or zero pid gives no owner, and so does a name without the marker.
// Dots inside the file name, as in ".a.b", do not confuse it.
TEST(AtomicFile, TemporaryNamesTellTheirWriter) {
    const struct {
        const char* name;
        std::optional<pid_t> owner;
    } cases[] = {
        {".settings.ini.brevant-4242-0.tmp", 4242},
        {".a.b.brevant-7-12.tmp", 7},
        {".settings.ini.brevant-4242-0.tm", std::nullopt},
        {".settings.ini.brevant--0.tmp", std::nullopt},
        {".settings.ini.brevant-42a-0.tmp", std::nullopt},
        {".settings.ini.brevant-0-0.tmp", std::nullopt},
        {".settings.ini.4242-0.tmp", std::nullopt},
        {"settings.ini", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TemporaryFileOwner(c.name), c.owner);
    }
}

}  // namespace
}  // namespace brevant
