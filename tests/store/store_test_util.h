// Helpers for the store tests: a store on a scratch folder, and a separate connection that
// looks at the file without going through the store.
#pragma once

#include <sqlite3.h>

#include <string>

#include "common/test_support.h"
#include "store/config_store.h"

namespace brevant::test {

inline constexpr const char* kTestDbName = "kb";

// A second, independent connection to a database file.
class RawDb {
  public:
    explicit RawDb(const std::string& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // The first column of the first row as a number, -1 on error.
    int Int(const std::string& sql) const;
    // The first column of the first row as text, "<error>" on error, "<null>" for NULL.
    std::string Text(const std::string& sql) const;
    // Runs statements; false on error.
    bool Exec(const std::string& sql) const;

  private:
    sqlite3* db_ = nullptr;
};

// A store opened on <temp>/db/kb_data.db.
struct StoreOnDisk {
    TempDir dir;
    ConfigStore store;
    StoreOnDisk();
    std::string path() const { return DatabasePath(dir.path(), kTestDbName); }
};

}  // namespace brevant::test
