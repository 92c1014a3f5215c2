#include "store/store_internal.h"

namespace brevant::internal {

Status StoreError(const SQLiteDB& db, int result, std::string_view action,
                  const std::string& path) {
    if (!db.IsOpen()) {
        return Status::Fail("cannot " + std::string(action) + ": the database " + path +
                            " is not open");
    }
    const int code = (result == kSqliteOk || result == kSqliteRow || result == kSqliteDone)
                         ? db.LastErrorCode()
                         : (result & 0xFF);
    std::string text = db.LastErrorMessage();
    if (text.empty() || text == "not an error") text = "error " + std::to_string(code);
    if (code == kSqliteBusy || code == kSqliteLocked) {
        return Status::Fail(ErrorCode::kBusy, "cannot " + std::string(action) + ": the database " +
                                                  path +
                                                  " is busy (another program holds it locked)");
    }
    return Status::Fail("cannot " + std::string(action) + ": " + text + " (" + path + ")");
}

Status CheckBegun(const SQLiteAutoTransaction& transaction, const SQLiteDB& db,
                  std::string_view action, const std::string& path) {
    if (transaction.active() || !db.InAutocommit()) return Status::Ok();
    return StoreError(db, kSqliteOk, action, path);
}

Status FinishWriteStatus(SQLiteAutoTransaction& transaction, const SQLiteDB& db, Status status,
                         std::string_view action, const std::string& path) {
    if (!status.ok()) {
        transaction.Rollback();
        return status;
    }
    if (transaction.active() && !transaction.Commit())
        return StoreError(db, kSqliteOk, action, path);
    return status;
}

}  // namespace brevant::internal
