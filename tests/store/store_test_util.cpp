/*
 * Implements the store test helpers: RawDb, a plain sqlite3 connection opened read-write on an
 * existing file, which queries or changes a database without going through ConfigStore; and the
 * StoreOnDisk constructor, which opens a ConfigStore in its scratch folder or throws.
 */
#include "store/store_test_util.h"

#include <stdexcept>

namespace brevant::test {

RawDb::RawDb(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file makes this fail instead of creating an empty
    // database. A handle can come back even on failure, so it is closed before the throw.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + path);
    }
    // Waits up to 5000 ms for locks held by other connections, such as the store under test,
    // instead of failing at once as busy.
    sqlite3_busy_timeout(db_, 5000);
}

RawDb::~RawDb() {
    sqlite3_close_v2(db_);
}

int RawDb::Int(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    // -1 is the error result. A failed prepare leaves st null, which sqlite3_finalize accepts as a
    // no-op.
    int value = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        value = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    return value;
}

std::string RawDb::Text(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    std::string value = "<error>";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        // The column text is valid only until finalize, so it is copied into value before that.
        value = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
    }
    sqlite3_finalize(st);
    return value;
}

bool RawDb::Exec(const std::string& sql) const {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

StoreOnDisk::StoreOnDisk() {
    if (!store.Open(dir.path(), "", kTestDbName)) throw std::runtime_error("store did not open");
}

}  // namespace brevant::test
