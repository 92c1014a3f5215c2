/*
 * Wraps a SQLite connection, its prepared statements and a scoped write transaction. SQLiteDB owns
 * the sqlite3 handle and prepares straight into a SQLiteStatement's handle, so statements must be
 * finalized or destroyed before Close can succeed. SQLiteAutoTransaction runs BEGIN IMMEDIATE, END
 * and ROLLBACK through the owner's Execute, and keeps the code and text of a failed BEGIN or END
 * before later calls replace the connection's error. Without a handle the operations give
 * SQLITE_MISUSE or a neutral value instead of calling into SQLite.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

#include <cstring>

#include "platform/utf.h"

namespace brevant {

namespace {

// Takes the write lock at once (waiting on the busy timeout), so a batch never fails halfway
// because another connection started writing first.
constexpr const char* kBeginSql = "BEGIN IMMEDIATE";
constexpr const char* kEndSql = "END";
constexpr const char* kRollbackSql = "ROLLBACK";

}  // namespace

// The interrupt makes a statement still running on the connection stop before the close is
// attempted.
SQLiteDB::~SQLiteDB() {
    if (handle_ != nullptr) {
        sqlite3_interrupt(handle_);
        // Never leaks the connection: with statements still alive it is closed when the last
        // of them is finalized.
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
}

bool SQLiteDB::Open(const char* filename, int flags, int busy_timeout_ms) {
    if (handle_ != nullptr) {
        sqlite3_interrupt(handle_);
        // Only a close that worked clears the handle. sqlite3_close refuses with SQLITE_BUSY while
        // statements of this connection are unfinalized, and the check below then reports that
        // instead of dropping the old connection.
        if (sqlite3_close(handle_) == SQLITE_OK) handle_ = nullptr;
    }
    // The null check comes after the close, so even a call with no file name closes the previous
    // connection.
    if (filename == nullptr) {
        open_error_ = "no file name";
        return false;
    }
    if (handle_ != nullptr) {
        open_error_ = "the connection that was open would not close";
        return false;
    }
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(filename, &db, flags, nullptr);
    if (result != SQLITE_OK) {
        // The text goes with the half-open handle.
        const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        open_error_ = text != nullptr ? text : sqlite3_errstr(result);
        // The OS error is added only when SQLite recorded one, so an open in a missing folder ends
        // in " (No such file or directory)".
        if (const int os_error = db != nullptr ? sqlite3_system_errno(db) : 0; os_error != 0) {
            open_error_ += std::string(" (") + std::strerror(os_error) + ")";
        }
        // sqlite3_open_v2 can return a handle even when it fails; it is closed here, and a null db
        // is a no-op for sqlite3_close.
        sqlite3_close(db);
        return false;
    }
    // The timeout is set before the handle is stored, so every statement run through this object
    // waits up to busy_timeout_ms (5000 by default) for other connections' locks.
    sqlite3_busy_timeout(db, busy_timeout_ms);
    handle_ = db;
    open_error_.clear();
    closed_reason_.clear();
    return true;
}

bool SQLiteDB::Close() {
    if (handle_ == nullptr) return true;
    if (sqlite3_close(handle_) != SQLITE_OK) return false;
    handle_ = nullptr;
    return true;
}

int SQLiteDB::Prepare(SQLiteStatement& statement, const char* sql, int length) {
    if (statement.handle_ != nullptr) statement.Finalize();
    if (handle_ == nullptr || sql == nullptr) return SQLITE_MISUSE;
    // Passing strlen + 1 includes the terminator, so "SELECT 1" is prepared with length 9.
    if (length < 0) length = static_cast<int>(std::strlen(sql)) + 1;
    const int result = sqlite3_prepare_v2(handle_, sql, length, &statement.handle_, nullptr);
    // SQL that is only whitespace or a comment prepares with SQLITE_OK but a null handle, and
    // done_ is then left unchanged.
    if (result == SQLITE_OK && statement.handle_ != nullptr) statement.done_ = 0;
    return result;
}

int SQLiteDB::Execute(const char* sql) {
    if (handle_ == nullptr || sql == nullptr) return SQLITE_MISUSE;
    // With no callback any rows are discarded, and with no error pointer the text is read later
    // through LastErrorMessage.
    return sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
}

int32_t SQLiteDB::LastInsertRowId() const {
    if (handle_ == nullptr) return -1;
    return static_cast<int32_t>(sqlite3_last_insert_rowid(handle_));
}

std::string SQLiteDB::LastErrorMessage() const {
    if (handle_ == nullptr) return {};
    const char* message = sqlite3_errmsg(handle_);
    return message != nullptr ? std::string(message) : std::string();
}

int SQLiteDB::LastErrorCode() const {
    // The mask keeps only the primary code: an extended 517 becomes 5 (SQLITE_BUSY).
    return handle_ != nullptr ? (sqlite3_errcode(handle_) & 0xFF) : 0;
}

int SQLiteDB::Changes() const {
    return handle_ != nullptr ? sqlite3_changes(handle_) : 0;
}

bool SQLiteDB::InAutocommit() const {
    // A closed connection counts as outside any transaction, so callers that roll back only inside
    // one do nothing.
    return handle_ == nullptr || sqlite3_get_autocommit(handle_) != 0;
}

SQLiteStatement::~SQLiteStatement() {
    if (handle_ != nullptr) sqlite3_finalize(handle_);
}

int SQLiteStatement::BindInt(int index, int value) {
    if (handle_ == nullptr) return SQLITE_MISUSE;
    return sqlite3_bind_int(handle_, index, value);
}

int SQLiteStatement::BindText(int index, std::string_view utf8) {
    if (handle_ == nullptr) return SQLITE_MISUSE;
    // sqlite3_bind_text takes a null pointer as NULL; an empty text stays an empty text.
    return sqlite3_bind_text(handle_, index, utf8.data() != nullptr ? utf8.data() : "",
                             static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

int SQLiteStatement::BindText16(int index, std::u16string_view text) {
    // Utf16ToUtf8 returns a temporary; BindText binds with SQLITE_TRANSIENT, so SQLite copies it
    // before it is destroyed.
    return BindText(index, Utf16ToUtf8(text));
}

int SQLiteStatement::Step() {
    if (handle_ == nullptr) return SQLITE_MISUSE;
    const int result = sqlite3_step(handle_);
    // SQLITE_ROW and every error also set done_ to 0; only SQLITE_DONE sets it to 1.
    done_ = result == SQLITE_DONE ? 1 : 0;
    return result;
}

int SQLiteStatement::Reset() {
    if (handle_ == nullptr) return SQLITE_MISUSE;
    const int result = sqlite3_reset(handle_);
    // Bindings are cleared whatever reset reports. Its result, which repeats the error of the last
    // step, is the one returned.
    sqlite3_clear_bindings(handle_);
    return result;
}

int SQLiteStatement::ColumnInt(int index) const {
    if (handle_ == nullptr) return 0;
    return sqlite3_column_int(handle_, index);
}

int64_t SQLiteStatement::ColumnInt64(int index) const {
    if (handle_ == nullptr) return 0;
    return sqlite3_column_int64(handle_, index);
}

const char* SQLiteStatement::ColumnText(int index) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
}

std::u16string SQLiteStatement::ColumnText16(int index) const {
    const char* text = ColumnText(index);
    if (text == nullptr) return {};
    // The byte count is read after sqlite3_column_text, so it measures the UTF-8 form, and text
    // with embedded NULs is kept whole.
    return Utf8ToUtf16(std::string_view(text, sqlite3_column_bytes(handle_, index)));
}

int SQLiteStatement::Finalize() {
    const int result = sqlite3_finalize(handle_);  // a null handle is a harmless no-op
    if (result == SQLITE_OK) {
        handle_ = nullptr;
        // When the finalize fails, done_ keeps the value the last step gave it.
        done_ = 1;
    } else {
        // sqlite3_finalize releases the statement whatever it reports (the code is that of
        // the last step); the handle must not be used again.
        handle_ = nullptr;
    }
    return result;
}

SQLiteAutoTransaction::SQLiteAutoTransaction(SQLiteDB* owner) : owner_(owner) {
    if (owner_ == nullptr) return;
    if (!owner_->IsOpen()) {
        active_ = true;
        return;
    }
    // Only a transaction this object began is ended by it: a failed BEGIN (one already open on
    // the connection) must not end someone else's transaction.
    active_ = Run(kBeginSql);
}

bool SQLiteAutoTransaction::Run(const char* sql) {
    const int result = owner_->Execute(sql);
    if (result == SQLITE_OK) return true;
    // The primary code (for example 517 becomes 5) and the text are captured now, because the
    // ROLLBACK that Commit may run next replaces the connection's error.
    error_code_ = result & 0xFF;
    error_message_ = owner_->LastErrorMessage();
    return false;
}

SQLiteAutoTransaction::~SQLiteAutoTransaction() {
    // An object still active when destroyed commits with END; it does not roll back.
    if (active_) Commit();
}

bool SQLiteAutoTransaction::Begin() {
    if (owner_ == nullptr || active_) return false;
    active_ = true;
    if (!owner_->IsOpen()) return false;
    if (!Run(kBeginSql)) {
        active_ = false;
        return false;
    }
    return true;
}

bool SQLiteAutoTransaction::Commit() {
    if (owner_ == nullptr) return false;
    // active_ is cleared first, so the destructor does not try again after a failed commit.
    active_ = false;
    if (!owner_->IsOpen()) return false;
    if (Run(kEndSql)) return true;
    // After a failed END the transaction may still be open, for example on a busy database. The
    // rollback runs only then, so the connection is never left inside it.
    if (!owner_->InAutocommit()) owner_->Execute(kRollbackSql);
    return false;
}

bool SQLiteAutoTransaction::Rollback() {
    if (owner_ == nullptr || !active_) return false;
    active_ = false;
    // There is no IsOpen check here: on a closed connection Execute gives SQLITE_MISUSE and the
    // result is false.
    return owner_->Execute(kRollbackSql) == SQLITE_OK;
}

}  // namespace brevant
