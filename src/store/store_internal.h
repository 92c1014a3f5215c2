// Result helpers shared by the store's source files.
#pragma once

#include "store/sqlite_db.h"

namespace brevant::internal {

// A statement ran: SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
inline bool StepOk(int result) {
    return result == kSqliteOk || result == kSqliteRow || result == kSqliteDone;
}

// The new row id after an insert step, 0 when the step failed.
inline int InsertId(const SQLiteDB& db, int step_result) {
    if (!StepOk(step_result)) return 0;
    const int id = db.LastInsertRowId();
    return id > 0 ? id : 0;
}

// Ends a write that protected itself with a transaction: commits when ok, rolls back otherwise.
// A transaction that could not begin because one was already open stays with its owner.
inline bool FinishWrite(SQLiteAutoTransaction& transaction, bool ok) {
    if (!ok) {
        transaction.Rollback();
        return false;
    }
    return transaction.active() ? transaction.Commit() : true;
}

// Ends a batch: what was stored is kept.
inline bool CommitBatch(SQLiteAutoTransaction& transaction) {
    return transaction.active() ? transaction.Commit() : true;
}

}  // namespace brevant::internal
