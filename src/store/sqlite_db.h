// A thin layer over the SQLite C interface: one connection, one prepared statement, and a
// transaction that ends itself. Results are SQLite's own codes; without a connection or a
// statement the operations give SQLITE_MISUSE (21) instead of touching a null handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace brevant {

inline constexpr int kSqliteOk = 0;
inline constexpr int kSqliteBusy = 5;
inline constexpr int kSqliteLocked = 6;
inline constexpr int kSqliteMisuse = 21;
inline constexpr int kSqliteNotADb = 26;
inline constexpr int kSqliteRow = 100;
inline constexpr int kSqliteDone = 101;

// How long a connection waits for another connection's lock before a statement gives up
// with SQLITE_BUSY.
inline constexpr int kSqliteBusyTimeoutMs = 5000;

class SQLiteStatement;

class SQLiteDB {
  public:
    SQLiteDB() = default;
    virtual ~SQLiteDB();
    SQLiteDB(const SQLiteDB&) = delete;
    SQLiteDB& operator=(const SQLiteDB&) = delete;

    // Interrupts and closes the current connection first. A null filename gives false. On a
    // failed open the half-open handle is closed again. Every connection gets a busy timeout.
    bool Open(const char* filename, int flags, int busy_timeout_ms = kSqliteBusyTimeoutMs);
    // True when closed afterwards (also when nothing was open). A failed close keeps the
    // handle so that the next Open or Close tries again.
    bool Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // SQLite's text for why the last Open failed; empty after one that worked.
    const std::string& open_error() const { return open_error_; }
    // Why no connection is open, for the messages of operations that need one (the reason an
    // open failed, with the file); empty when nobody said. Cleared by an Open that works.
    const std::string& closed_reason() const { return closed_reason_; }
    void set_closed_reason(std::string reason) { closed_reason_ = std::move(reason); }

    // Finalizes whatever the statement held, then prepares sql. A negative length means "up to
    // the terminator". 21 without a connection or without sql.
    int Prepare(SQLiteStatement& statement, const char* sql, int length = -1);
    // Runs one or more statements without reading rows; 21 without a connection or text.
    int Execute(const char* sql);
    // The last inserted row id, -1 when closed.
    int32_t LastInsertRowId() const;
    // The connection's last error text, empty when closed.
    std::string LastErrorMessage() const;
    // The primary result code of the connection's last failed call, 0 when closed.
    int LastErrorCode() const;
    // Rows changed by the last INSERT, UPDATE or DELETE; 0 when closed.
    int Changes() const;
    // True while no transaction is open on the connection (and when closed).
    bool InAutocommit() const;

    sqlite3* handle() const { return handle_; }

  private:
    sqlite3* handle_ = nullptr;
    std::string open_error_;
    std::string closed_reason_;
};

class SQLiteStatement {
  public:
    SQLiteStatement() = default;
    virtual ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Parameter indexes are 1-based, column indexes 0-based.
    int BindInt(int index, int value);
    // The text is copied by SQLite, so a temporary may be passed.
    int BindText(int index, std::string_view utf8);
    // Binds the UTF-8 form of a UTF-16 text.
    int BindText16(int index, std::u16string_view text);
    int Step();
    // Rewinds the statement for another run with new bindings (bindings are cleared).
    int Reset();
    int ColumnInt(int index) const;
    int64_t ColumnInt64(int index) const;
    // UTF-8 text of the column; null without a statement or for a NULL column.
    const char* ColumnText(int index) const;
    // UTF-16 text of the column; empty for NULL and without a statement.
    std::u16string ColumnText16(int index) const;
    int Finalize();

    // 1 after construction, after a successful finalize and after a step that gave 101; 0 after
    // a successful prepare and after any other step result.
    int done() const { return done_; }
    bool HasStatement() const { return handle_ != nullptr; }

  private:
    friend class SQLiteDB;
    int done_ = 1;
    sqlite3_stmt* handle_ = nullptr;
};

// Construction begins a write transaction on the owner's connection; Commit ends it; the
// destructor ends it when it is still active. The owner may be null. Inside a transaction that
// is already open on the connection the object stays inactive and leaves that transaction to
// its owner, so operations that protect themselves with one can be nested.
class SQLiteAutoTransaction {
  public:
    explicit SQLiteAutoTransaction(SQLiteDB* owner);
    virtual ~SQLiteAutoTransaction();
    SQLiteAutoTransaction(const SQLiteAutoTransaction&) = delete;
    SQLiteAutoTransaction& operator=(const SQLiteAutoTransaction&) = delete;

    // False without an owner or while active; with an owner but no connection it marks the
    // transaction active and gives false; otherwise begins and reports whether that worked.
    bool Begin();
    // Ends the transaction. When the end fails the transaction is rolled back so that the
    // connection is not left inside it, and the result is false. False without an owner, and
    // false (no longer active) without a connection.
    bool Commit();
    // Undoes what the transaction did and ends it; false when it was not active.
    bool Rollback();
    bool active() const { return active_; }
    // Why the last BEGIN or END of this transaction failed, taken when it failed (a rollback
    // after it would clear the connection's own error): SQLite's primary result code and
    // text; 0 and empty when none failed.
    int error_code() const { return error_code_; }
    const std::string& error_message() const { return error_message_; }

  private:
    bool Run(const char* sql);

    SQLiteDB* owner_;
    bool active_ = false;
    int error_code_ = 0;
    std::string error_message_;
};

}  // namespace brevant
