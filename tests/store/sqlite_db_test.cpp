/*
 * Exercises the SQLiteDB connection wrapper, the SQLiteStatement it prepares into, and
 * SQLiteAutoTransaction against real database files. The tests pin down the misuse results given
 * when there is no connection or statement, how a statement's done flag follows prepare, step and
 * finalize, and that UTF-16 text survives a bind-and-read round trip. They also cover how a
 * transaction object begins, commits, rolls back, or leaves an outer transaction to its owner.
 * Each test makes its own file in a test::TempDir, so the tests share no database state.
 */
#include "store/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/test_support.h"
#include "platform/utf.h"
#include "store/store_test_util.h"

namespace brevant {
namespace {

// Open flags for tests that expect a new file to be made; the missing-file test leaves out
// SQLITE_OPEN_CREATE so that its open fails.
constexpr int kCreateFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;

TEST(SQLiteDBTest, WithoutConnectionOrStatementNothingIsTouched) {
    SQLiteDB db;
    SQLiteStatement st;
    EXPECT_FALSE(db.IsOpen());
    // With no connection, Prepare and Execute are expected to return kSqliteMisuse, and
    // LastInsertRowId returns -1.
    EXPECT_EQ(db.Prepare(st, "SELECT 1"), kSqliteMisuse);
    EXPECT_EQ(db.Execute("SELECT 1"), kSqliteMisuse);
    EXPECT_EQ(db.LastInsertRowId(), -1);
    // Closing a connection that was never opened counts as success; opening with a null path fails
    // and leaves it closed.
    EXPECT_TRUE(db.Close());
    EXPECT_FALSE(db.Open(nullptr, kCreateFlags));

    EXPECT_FALSE(st.HasStatement());
    // An empty statement answers every call with kSqliteMisuse, and its column reads give zero, a
    // null pointer or an empty UTF-16 string.
    EXPECT_EQ(st.BindInt(1, 5), kSqliteMisuse);
    EXPECT_EQ(st.BindText(1, "x"), kSqliteMisuse);
    EXPECT_EQ(st.Step(), kSqliteMisuse);
    EXPECT_EQ(st.Reset(), kSqliteMisuse);
    EXPECT_EQ(st.ColumnInt(0), 0);
    EXPECT_EQ(st.ColumnText(0), nullptr);
    EXPECT_EQ(st.ColumnText16(0), u"");

    test::TempDir dir;
    ASSERT_TRUE(db.Open((dir / "x.db").c_str(), kCreateFlags));
    // Even on an open connection, null SQL is refused as misuse.
    EXPECT_EQ(db.Prepare(st, nullptr), kSqliteMisuse);
    EXPECT_EQ(db.Execute(nullptr), kSqliteMisuse);
}

TEST(SQLiteDBTest, OpenWithoutCreateFailsOnAMissingFileAndStaysClosed) {
    test::TempDir dir;
    SQLiteDB db;
    // Without SQLITE_OPEN_CREATE the open must fail, and the failure must not leave a file behind.
    EXPECT_FALSE(
        db.Open((dir / "missing.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(test::FileExists(dir / "missing.db"));
}

TEST(SQLiteDBTest, DoneFlagFollowsThePreparedStatement) {
    test::TempDir dir;
    SQLiteDB db;
    ASSERT_TRUE(db.Open((dir / "x.db").c_str(), kCreateFlags));
    ASSERT_EQ(db.Execute("CREATE TABLE t(a INTEGER, b TEXT); INSERT INTO t VALUES (7, NULL)"),
              kSqliteOk);

    SQLiteStatement st;
    // done() is 1 before anything is prepared, and 0 from a successful prepare until a step
    // returns kSqliteDone or the statement is finalized.
    EXPECT_EQ(st.done(), 1);
    ASSERT_EQ(db.Prepare(st, "SELECT a, b FROM t"), kSqliteOk);
    EXPECT_EQ(st.done(), 0);
    ASSERT_EQ(st.Step(), kSqliteRow);
    EXPECT_EQ(st.done(), 0);
    EXPECT_EQ(st.ColumnInt(0), 7);
    EXPECT_EQ(st.ColumnText(1), nullptr);  // NULL column
    // ColumnText16 turns the same NULL into an empty string instead of a null pointer.
    EXPECT_EQ(st.ColumnText16(1), u"");
    EXPECT_EQ(st.Step(), kSqliteDone);
    EXPECT_EQ(st.done(), 1);

    // Re-preparing finalizes the old statement first.
    ASSERT_EQ(db.Prepare(st, "SELECT count(*) FROM t"), kSqliteOk);
    EXPECT_EQ(st.done(), 0);
    EXPECT_EQ(st.Finalize(), kSqliteOk);
    EXPECT_EQ(st.done(), 1);
    EXPECT_FALSE(st.HasStatement());
    // A statement that does not compile leaves no handle behind.
    EXPECT_NE(db.Prepare(st, "SELECT FROM nowhere"), kSqliteOk);
    EXPECT_FALSE(st.HasStatement());
    // After the failed prepare the statement is empty again, so stepping it is misuse.
    EXPECT_EQ(st.Step(), kSqliteMisuse);
}

TEST(SQLiteDBTest, TextIsCopiedAtBindAndRoundTripsAsUtf16) {
    test::TempDir dir;
    SQLiteDB db;
    ASSERT_TRUE(db.Open((dir / "x.db").c_str(), kCreateFlags));
    ASSERT_EQ(db.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT)"),
              kSqliteOk);
    // Mixes CJK characters, a character above U+FFFF (a surrogate pair in UTF-16) and both kinds
    // of quote, so a faulty conversion or faulty quoting would fail the comparison.
    const std::u16string text = u"默认配置 \U0001F3B9 'quoted' \"x\"";
    SQLiteStatement st;
    ASSERT_EQ(db.Prepare(st, "INSERT INTO t(s) VALUES (?)"), kSqliteOk);
    // The UTF-8 buffer is a temporary that is gone before the step.
    ASSERT_EQ(st.BindText16(1, text), kSqliteOk);
    ASSERT_EQ(st.Step(), kSqliteDone);
    // The AUTOINCREMENT key of the first row in a new table is 1.
    EXPECT_EQ(db.LastInsertRowId(), 1);

    ASSERT_EQ(db.Prepare(st, "SELECT s, length(CAST(s AS BLOB)) FROM t"), kSqliteOk);
    ASSERT_EQ(st.Step(), kSqliteRow);
    EXPECT_EQ(st.ColumnText16(0), text);
    // length() of the BLOB cast counts stored bytes, so the stored value must be exactly the UTF-8
    // encoding of the text.
    EXPECT_EQ(st.ColumnInt(1), static_cast<int>(Utf16ToUtf8(text).size()));
}

TEST(SQLiteAutoTransactionTest, BeginCommitAndDestructorFollowTheActiveFlag) {
    test::TempDir dir;
    SQLiteDB db;
    ASSERT_TRUE(db.Open((dir / "x.db").c_str(), kCreateFlags));
    ASSERT_EQ(db.Execute("CREATE TABLE t(a INTEGER)"), kSqliteOk);
    {
        // The connection is in autocommit mode, so the constructor opens a transaction and marks
        // the object active.
        SQLiteAutoTransaction transaction(&db);  // begins
        EXPECT_TRUE(transaction.active());
        EXPECT_FALSE(db.InAutocommit());
        // Begin returns false while the object is active.
        EXPECT_FALSE(transaction.Begin());  // already active: nothing happens
        ASSERT_EQ(db.Execute("INSERT INTO t VALUES (1)"), kSqliteOk);
        EXPECT_TRUE(transaction.Commit());
        EXPECT_FALSE(transaction.active());
        EXPECT_TRUE(db.InAutocommit());
        // After the commit, Begin opens a new transaction and returns true.
        EXPECT_TRUE(transaction.Begin());  // begins again
        ASSERT_EQ(db.Execute("INSERT INTO t VALUES (2)"), kSqliteOk);
        // The destructor ends the still active transaction.
    }
    EXPECT_TRUE(db.InAutocommit());
    // The second connection counts both rows only if the destructor committed the second
    // transaction instead of rolling it back.
    test::RawDb other(dir / "x.db");
    EXPECT_EQ(other.Int("SELECT count(*) FROM t"), 2);

    SQLiteAutoTransaction undone(&db);
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES (3)"), kSqliteOk);
    EXPECT_TRUE(undone.Rollback());
    EXPECT_FALSE(undone.active());
    // The rolled-back third row never reaches the other connection.
    EXPECT_EQ(other.Int("SELECT count(*) FROM t"), 2);
}

TEST(SQLiteAutoTransactionTest, WithoutOwnerOrConnection) {
    // With a null owner nothing can begin, so the object starts inactive and both Begin and Commit
    // return false.
    SQLiteAutoTransaction no_owner(nullptr);
    EXPECT_FALSE(no_owner.active());
    EXPECT_FALSE(no_owner.Begin());
    EXPECT_FALSE(no_owner.Commit());

    SQLiteDB closed;
    SQLiteAutoTransaction no_connection(&closed);
    // A closed connection still marks the object active when it is built; Commit then fails but
    // clears the flag.
    EXPECT_TRUE(no_connection.active());
    EXPECT_FALSE(no_connection.Commit());
    EXPECT_FALSE(no_connection.active());
    EXPECT_FALSE(no_connection.Begin());  // marks it active, but nothing could begin
    EXPECT_TRUE(no_connection.active());
}

TEST(SQLiteAutoTransactionTest, NestedInsideAnOpenTransactionLeavesItToItsOwner) {
    test::TempDir dir;
    SQLiteDB db;
    ASSERT_TRUE(db.Open((dir / "x.db").c_str(), kCreateFlags));
    ASSERT_EQ(db.Execute("CREATE TABLE t(a INTEGER)"), kSqliteOk);
    SQLiteAutoTransaction outer(&db);
    {
        SQLiteAutoTransaction inner(&db);
        // The outer object already opened a transaction, so the inner one stays inactive and its
        // destructor leaves that transaction alone.
        EXPECT_FALSE(inner.active());
        ASSERT_EQ(db.Execute("INSERT INTO t VALUES (1)"), kSqliteOk);
    }
    // The inner object did not end the outer transaction: it can still be undone.
    EXPECT_FALSE(db.InAutocommit());
    EXPECT_TRUE(outer.Rollback());
    SQLiteStatement st;
    ASSERT_EQ(db.Prepare(st, "SELECT count(*) FROM t"), kSqliteOk);
    ASSERT_EQ(st.Step(), kSqliteRow);
    // The outer rollback also undid the insert made while the inner object existed.
    EXPECT_EQ(st.ColumnInt(0), 0);
}

}  // namespace
}  // namespace brevant
