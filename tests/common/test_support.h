// Helpers shared by the tests: scratch folders, environment overrides, file access.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace brevant::test {

// A fresh folder under the system temp dir, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Ends with '/'.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

  private:
    std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable for the scope.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFileOrEmpty(const std::string& path);
bool FileExists(const std::string& path);

struct ProgramResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};
// Runs a program to its end with extra environment entries ("NAME=value") added to ours.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {});

// Our environment with the extra entries ("NAME=value") replacing or adding variables.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extraEnv);
// Starts a program in the background with EnvironmentWith(extraEnv); -1 when it cannot start.
pid_t SpawnProgram(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extraEnv = {});

// Overwrites the first page of a table's b-tree in an SQLite file (no connection may be open on
// it), so that reading the table fails as a damaged disk would make it. False when the table
// cannot be found.
bool CorruptTablePage(const std::string& database, const std::string& table);

std::string FixturePath(const std::string& relative);
std::string SourceDataPath(const std::string& relative);

}  // namespace brevant::test
