/*
 * Turns SQLite failures into Status messages of the form "cannot <action>: <reason> (<path>)" and
 * closes write transactions. StoreError reads the code and text from the connection.
 * TransactionError prefers what the transaction captured at its failed BEGIN or END, and
 * CheckBegun decides whether a failed BEGIN matters. FinishWriteStatus commits or rolls back
 * depending on the status of the work done in between. Busy and locked codes become
 * ErrorCode::kBusy.
 */
#include "store/store_internal.h"

namespace brevant::internal {

namespace {

// The reason for a failure with SQLite's code and text as they were when it happened.
Status FailureWith(int code, std::string text, std::string_view action, const std::string& path) {
    // Busy and locked are checked before the text, so their message never depends on SQLite's
    // wording.
    if (code == kSqliteBusy || code == kSqliteLocked) {
        return Status::Fail(ErrorCode::kBusy, "cannot " + std::string(action) + ": the database " +
                                                  path +
                                                  " is busy (another program holds it locked)");
    }
    // SQLite's text for code 0 ("not an error") is no reason; neither is a bare number.
    if (text.empty() || text == "not an error") {
        // Code 0 with SQLite's "not an error" gives "the database gave no reason"; code 1 with
        // empty text gives "SQLite result code 1".
        text = code != kSqliteOk ? "SQLite result code " + std::to_string(code)
                                 : "the database gave no reason";
    }
    return Status::Fail("cannot " + std::string(action) + ": " + text + " (" + path + ")");
}

}  // namespace

Status StoreError(const SQLiteDB& db, int result, std::string_view action,
                  const std::string& path) {
    // A closed connection has no error of its own, so the reason comes from closed_reason, and an
    // empty path names the keyboard's database.
    if (!db.IsOpen()) {
        const std::string which = path.empty() ? "the keyboard's database" : "the database " + path;
        const std::string why = db.closed_reason().empty() ? "" : " (" + db.closed_reason() + ")";
        return Status::Fail("cannot " + std::string(action) + ": " + which + " is not open" + why);
    }
    // A successful result (0, 100, 101) carries no error, so the connection's last error code is
    // used. Any other result is masked to its primary code, so 261 becomes 5 and takes the busy
    // branch.
    const int code = (result == kSqliteOk || result == kSqliteRow || result == kSqliteDone)
                         ? db.LastErrorCode()
                         : (result & 0xFF);
    return FailureWith(code, db.LastErrorMessage(), action, path);
}

Status TransactionError(const SQLiteAutoTransaction& transaction, const SQLiteDB& db,
                        std::string_view action, const std::string& path) {
    // With nothing captured by the transaction, the connection's own error is the only reason
    // left.
    if (!db.IsOpen() || transaction.error_code() == kSqliteOk) {
        return StoreError(db, kSqliteOk, action, path);
    }
    return FailureWith(transaction.error_code(), transaction.error_message(), action, path);
}

Status CheckBegun(const SQLiteAutoTransaction& transaction, const SQLiteDB& db,
                  std::string_view action, const std::string& path) {
    // Inactive while a transaction is open on the connection means an outer one exists, so nesting
    // is accepted. Only inactive in autocommit means BEGIN failed.
    if (transaction.active() || !db.InAutocommit()) return Status::Ok();
    return TransactionError(transaction, db, action, path);
}

Status FinishWriteStatus(SQLiteAutoTransaction& transaction, const SQLiteDB& db, Status status,
                         std::string_view action, const std::string& path) {
    if (!status.ok()) {
        // The rollback's own result is ignored; the original status stays the reported reason, and
        // an inactive transaction leaves an outer one alone.
        transaction.Rollback();
        return status;
    }
    // The commit runs only for a transaction this object began; a failed Commit has already rolled
    // back.
    if (transaction.active() && !transaction.Commit())
        return TransactionError(transaction, db, action, path);
    return status;
}

}  // namespace brevant::internal
