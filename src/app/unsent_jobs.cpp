/*
 * Keeps the list of unsent job numbers in a small text file. Reading accepts a missing file and
 * skips bad lines; writing replaces the whole file, or removes it when the list is empty.
 */
#include "app/unsent_jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"

namespace brevant {

namespace {
constexpr int kLastJob = 99;
// 99 jobs of at most three bytes each ("99\n") take under 300 bytes, so the cap leaves plenty of
// room.
constexpr std::streamsize kMostBytes = 4096;  // far more than every job listed once
}  // namespace

std::string UnsentJobsPath(const std::string& database_path) {
    return database_path + ".unsent";
}

Result<std::vector<int>> ReadUnsentJobs(const std::string& path) {
    using R = Result<std::vector<int>>;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file means no jobs rather than an error, so a first start has nothing to send
        // again.
        if (errno == ENOENT) return std::vector<int>{};
        return R::Fail("cannot read " + path + " (" + std::strerror(errno) + ")");
    }
    if (!S_ISREG(st.st_mode)) return R::Fail(path + " is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return R::Fail("cannot read " + path);
    std::string text(static_cast<size_t>(std::min<std::streamsize>(st.st_size, kMostBytes)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The text is cut to what was actually read, which covers a file that shrank between the stat
    // and the read.
    text.resize(static_cast<size_t>(in.gcount()));
    std::vector<int> jobs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Only one or two decimal digits pass, so std::stoi can neither throw nor overflow. "7",
        // "07" and "42" pass; "", "100", " 5" and "5\r" do not.
        if (line.empty() || line.size() > 2 ||
            !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const int job = std::stoi(line);
        if (job < 1 || job > kLastJob) continue;
        // A repeated job keeps its first place: "3\n5\n3\n" gives {3, 5}.
        if (std::find(jobs.begin(), jobs.end(), job) == jobs.end()) jobs.push_back(job);
    }
    return jobs;
}

Status WriteUnsentJobs(const std::string& path, const std::vector<int>& jobs) {
    if (jobs.empty()) {
        // Removing a file that is already absent counts as success.
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            return Status::Fail("cannot remove " + path + " (" + std::strerror(errno) + ")");
        }
        return Status::Ok();
    }
    std::string text;
    for (int job : jobs) text += std::to_string(job) + "\n";
    if (const std::error_code error = WriteFileAtomically(path, text)) {
        return Status::Fail("cannot write " + path + " (" + error.message() + ")");
    }
    return Status::Ok();
}

}  // namespace brevant
