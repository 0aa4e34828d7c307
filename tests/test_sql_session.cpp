// The SQL example end to end: `vozur run` with its scripted session inserts the scanned codes with
// bound parameters and shows the pieces per code, named from its list table; afterwards the database on drive 2 is an ordinary
// SQLite file that the sqlite3 tool reads.
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(VozurSqlSession, TheSqlExampleStoresScansThatSqliteReads) {
    TempDir terminal;
    std::string source = VOZUR_SOURCE_DIR;
    CommandResult result =
        RunVozur({"run", "--terminal", terminal.path.string(), "--script", source + "/examples/sql/sql.script",
                  std::string(VOZUR_BIN_DIR) + "/../examples/sql.sb3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "--- message box ---\nPieces per code\n4901234567894 Green tea: 2\n4912345678904 Rice crackers: 1\n");
    CommandResult rows = RunTool({"sqlite3", (terminal.path / "2" / "STOCK.DB").string(),
                                  "PRAGMA integrity_check; SELECT code, qty, typeof(qty), at FROM scans ORDER BY rowid"},
                                 terminal.path);
    ASSERT_EQ(rows.status, 0);
    EXPECT_EQ(rows.out, "ok\n"
                        "4901234567894|1|integer|2026-01-01 09:00:00\n"
                        "4912345678904|1|integer|2026-01-01 09:00:00\n"
                        "4901234567894|1|integer|2026-01-01 09:00:00\n");

    // A second session on the same terminal adds to the same file.
    result = RunVozur({"run", "--terminal", terminal.path.string(), "--script",
                       source + "/examples/sql/sql.script", std::string(VOZUR_BIN_DIR) + "/../examples/sql.sb3"});
    EXPECT_EQ(result.status, 4) << "the expected counts are now doubled: " << result.err;
    rows = RunTool({"sqlite3", (terminal.path / "2" / "STOCK.DB").string(), "SELECT count(*) FROM scans"},
                   terminal.path);
    EXPECT_EQ(rows.out, "6\n");
}
