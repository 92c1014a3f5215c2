/*
 * Implements the shared test helpers. TempDir makes a scratch folder with mkdtemp and removes it
 * recursively at the end, and ScopedEnv puts back an environment variable's earlier state. Whole
 * files are read and written in binary. Programs are launched through posix_spawn with an
 * environment built by EnvironmentWith: RunProgram captures stdout and stderr through pipes and
 * reaps the child, while SpawnProgram leaves the child running. CorruptTablePage reads a table's
 * root page number and the page size over a read-only SQLite connection, closes it, and then
 * rewrites that page in the file.
 */
#include "common/test_support.h"

#include <sqlite3.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The POSIX process environment, declared here by hand; EnvironmentWith copies every entry from
// it.
extern char** environ;

namespace brevant::test {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer is passed and
    // afterwards holds the created folder's name.
    std::string templ = (std::filesystem::temp_directory_path() / "brevant-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The trailing slash lets callers join names by plain concatenation, as operator/ does.
    path_ = templ + "/";
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing; a failure ends the walk or skips
    // the entry instead.
    std::error_code ec;
    // Restore permissions a test may have taken away so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Owner rwx is added before the iterator advances, so it can still descend into a folder a
        // test made unreadable, and remove_all can then delete its contents.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // old_ stays nullopt when the variable was unset, so the destructor unsets it instead of
    // setting it to an empty value.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // trunc drops any earlier contents; a failed open or a failed write both leave the stream bad,
    // which the check below turns into an exception.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileOrEmpty(const std::string& path) {
    // A missing file leaves the stream unopened, nothing is copied, and the result is an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& extra : extraEnv) {
        // The prefix keeps the '=': for "PATH=/x" it is "PATH=", so an entry such as "PATHS=..."
        // is not matched, while the current PATH entry is dropped before the new one is appended.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        // rfind with position 0 only matches at the start, which makes it a starts-with test.
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(extra);
    }
    return env;
}

// Without file actions the child inherits this process's stdout, stderr and other open
// descriptors.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    const std::vector<std::string> env = EnvironmentWith(extraEnv);
    std::vector<char*> argvPtrs, envPtrs;
    // argv[0] is both the path that is run (posix_spawn does no PATH search) and the program's
    // first argument.
    for (const auto& a : argv) argvPtrs.push_back(const_cast<char*>(a.c_str()));
    argvPtrs.push_back(nullptr);
    for (const auto& e : env) envPtrs.push_back(const_cast<char*>(e.c_str()));
    envPtrs.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, argvPtrs.data(), envPtrs.data()) !=
        0) {
        return -1;
    }
    return pid;
}

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv) {
    ProgramResult result;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write ends become the child's fds 1 and 2. The read ends are closed in the child, so
    // that only this process holds them.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);

    const std::vector<std::string> env = EnvironmentWith(extraEnv);
    std::vector<char*> argvPtrs, envPtrs;
    for (const auto& a : argv) argvPtrs.push_back(const_cast<char*>(a.c_str()));
    argvPtrs.push_back(nullptr);
    for (const auto& e : env) envPtrs.push_back(const_cast<char*>(e.c_str()));
    envPtrs.push_back(nullptr);

    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPtrs.data(), envPtrs.data());
    // The parent's copies of the write ends must be closed here; otherwise the reads below would
    // never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Reads until end of file, that is, until every holder of the write end has closed it. After a
    // failed spawn only the parent held them, so the reads end at once.
    auto drain = [](int fd, std::string& into) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) into.append(buffer, n);
        ::close(fd);
    };
    drain(outPipe[0], result.out);  // the programs under test write little to stderr
    drain(errPipe[0], result.err);
    // There is no child to wait for after a failed spawn; exit_code stays -1.
    if (rc != 0) return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal leaves exit_code at -1.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

bool CorruptTablePage(const std::string& database, const std::string& table) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    int root = 0, page_size = 0;
    sqlite3_stmt* st = nullptr;
    // The table name is put into the SQL text between quotes.
    const std::string sql =
        "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        root = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        page_size = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Root 0 means the lookup found no row. Page 1 holds the file header and the schema table, so
    // it is refused as well.
    if (root <= 1 || page_size <= 0) return false;
    std::string bytes = ReadFileOrEmpty(database);
    // Pages are numbered from 1: root 3 with 4096-byte pages starts at byte 8192.
    const size_t at = static_cast<size_t>(root - 1) * static_cast<size_t>(page_size);
    if (bytes.size() < at + static_cast<size_t>(page_size)) return false;
    // Every byte of the page gets the same fixed value, which leaves no valid b-tree page header
    // there.
    for (size_t i = 0; i < static_cast<size_t>(page_size); ++i) bytes[at + i] = '\x5A';
    WriteFile(database, bytes);
    return true;
}

std::string FixturePath(const std::string& relative) {
    // Joins the directory named by the BREVANT_FIXTURES_DIR macro with the relative path.
    return std::string(BREVANT_FIXTURES_DIR) + "/" + relative;
}

std::string SourceDataPath(const std::string& relative) {
    return std::string(BREVANT_SOURCE_DATA_DIR) + "/" + relative;
}

}  // namespace brevant::test
