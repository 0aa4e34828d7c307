// SQLite and SQLiteCommand through programs, on the terminal's SQL engine: the handle tables and the
// numbers that raise -1, statements and their rows, what each platform failure gives, SQL that would
// reach outside the drives, a full drive, failing file I/O, and power cuts at every write of a commit.
#include "FileProgram.h"
#include "TestFiles.h"
#include "files/SqlHandles.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The exit status of the death-test child when the injected power cut fires. It differs from the 0
// of a run that never reached the cut.
constexpr int kPoweredOff = 42;

// Gives each test empty SQL handle tables, a way to read drive files with the sqlite3 tool, and a
// way to restart the terminal with a chosen drive size and clock.
class SqliteTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        // Starts each test with empty handle tables, so database and command numbers begin at 1.
        ResetSqlObjects();
    }
    void TearDown() override {
        ResetSqlObjects(); // before the terminal goes
        FileTest::TearDown();
    }
    // On failure the message prints the raised code as a number.
    void ExpectNoError() { EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Number(Global(kErrGlobal)); }
    static bool IsFalse(int g) { return Global(g)->type == VT_FALSE; }
    static bool IsTrue(int g) { return Global(g)->type == VT_TRUE; }
    // What the sqlite3 tool prints for the database file on a drive.
    std::string Query(int drive, const std::string& file, const std::string& sql) {
        // Runs the sqlite3 tool on the host path of the drive file, with the terminal root as
        // working directory. It expects status 0 and returns what the tool printed.
        CommandResult r = RunTool({"sqlite3", Host(drive, file).string(), sql}, terminal.root());
        EXPECT_EQ(r.status, 0) << sql;
        return r.out;
    }
    // Switches the terminal on again (drive 2 of the given size).
    void PowerOn(uint64_t driveTwo = zivov::kDefaultDriveSize, zivov::ClockKind clock = zivov::ClockKind::Real) {
        // Keeps the same terminal folder, so the drive files survive the restart. The fixed start
        // date makes a Virtual clock read 2025-06-30 12:34:56, as StatementsParametersAndRows
        // checks.
        zivov::Config config = TerminalConfig();
        config.terminalDir = terminal.dir();
        config.driveSizes[2] = driveTwo;
        config.clock = clock;
        config.startDate = zivov::DateTime{2025, 6, 30, 12, 34, 56};
        zivov::Configure(config);
    }
    // A program that opens 2:STOCK.DB as database 1 with a small table.
    static FileProgram Stock() {
        // The Open result goes to g15. The table is created only if missing, so Stock also runs
        // against an existing STOCK.DB.
        FileProgram p;
        p.Call("SQLite.Open", {Str("2:STOCK.DB")}, 15)
            .Call("SQLite.Execute", {Num(1), Str("CREATE TABLE IF NOT EXISTS items(code TEXT PRIMARY KEY, "
                                                 "qty INTEGER, note TEXT)")});
        return p;
    }
};

TEST_F(SqliteTest, SevenDatabasesAndTheFreedNumberIsReused) {
    FileProgram p;
    // Opens fill numbers 1..7 in order. Closing 3 frees it, so AGAIN.DB gets 3. The next open
    // finds no free number and raises -1, so seven plus one open reach the platform (8). AGAIN.DB
    // lands on drive 2 with no drive named.
    for (int i = 0; i < 7; ++i)
        p.Call("SQLite.Open", {Str("DB" + std::to_string(i) + ".DB")}, i);
    p.Call("SQLite.Close", {Num(3)}, 7).Call("SQLite.Open", {Str("AGAIN.DB")}, 8).Call("SQLite.Open", {Str("X.DB")}, 9);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Number(Global(i)), i + 1);
    EXPECT_TRUE(IsTrue(7));
    EXPECT_EQ(Number(Global(8)), 3);
    EXPECT_TRUE(IsFalse(9)) << "the eighth raises before anything is stored";
    EXPECT_EQ(Number(Global(kErrGlobal)), -1);
    EXPECT_TRUE(fs::exists(Host(2, "AGAIN.DB")));
    EXPECT_EQ(zivov::CallsOf("qxSqlOpen").size(), 8u) << "the eighth open never reached the platform";
}

TEST_F(SqliteTest, ClosingADatabaseFreesItsCommands) {
    FileProgram p = Stock();
    // Command 1 is on database 1, command 2 on database 2, and command 3 on database 1 again; only
    // command 1 gets a statement. Closing database 1 frees commands 1 and 3, so the next Create
    // gets 1 and deleting 3 raises -1.
    p.Call("SQLite.Open", {Str("OTHER.DB")}, 14)
        .Call("SQLiteCommand.Create", {Num(1)}, 0)
        .Call("SQLiteCommand.Create", {Num(2)}, 1)
        .Call("SQLiteCommand.Create", {Num(1)}, 2)
        .Call("SQLiteCommand.SetCommandText", {Num(1), Str("SELECT code FROM items")}, 3)
        .Call("SQLite.Close", {Num(1)}, 4)
        .Call("SQLiteCommand.Create", {Num(2)}, 5) // number 1 is free again
        .Call("SQLiteCommand.Delete", {Num(3)});   // was on database 1: raises
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Number(Global(0)), 1);
    EXPECT_EQ(Number(Global(1)), 2);
    EXPECT_EQ(Number(Global(2)), 3);
    EXPECT_TRUE(IsTrue(3));
    EXPECT_TRUE(IsTrue(4));
    EXPECT_EQ(Number(Global(5)), 1);
    EXPECT_EQ(Number(Global(kErrGlobal)), -1);
    ASSERT_EQ(zivov::CallsOf("qxSqlFinalize").size(), 1u) << "only the prepared statement is finalised";
    EXPECT_EQ(zivov::CallsOf("qxSqlFinalize")[0].result, 0);
}

// Parameters bound as text from index 0, a reader loop, the numbers Read gives, NULL as empty text.
TEST_F(SqliteTest, StatementsParametersAndRows) {
    // The Virtual clock makes datetime('now') return the configured start date.
    PowerOn(zivov::kDefaultDriveSize, zivov::ClockKind::Virtual);
    FileProgram p = Stock();
    // Index 0 binds the first '?'. 12.5 is bound as the text "12.5", which the INTEGER column
    // stores as real 12.5 and "3" as integer 3. The first row's note was never bound and the
    // second row's was unbound, so both are NULL. Digits sort before letters, so the first Read
    // gives the 4901234567894 row.
    p.Call("SQLiteCommand.Create", {Num(1)}, 14)
        .Call("SQLiteCommand.SetCommandText", {Num(1), Str("INSERT INTO items VALUES(?, ?, ?)")}, 0)
        .Call("SQLiteCommand.SetParam", {Num(1), Num(0), Str("4901234567894")}, 1)
        .Call("SQLiteCommand.SetParam", {Num(1), Num(1), Num(12.5)}, 2)
        .Call("SQLiteCommand.ExecuteNonQuery", {Num(1)}, 3)
        .Call("SQLiteCommand.ResetParam", {Num(1)}, 4) // unbinds: the note of the next row is NULL
        .Call("SQLiteCommand.SetParam", {Num(1), Num(0), Str("B")})
        .Call("SQLiteCommand.SetParam", {Num(1), Num(1), Num(3)})
        .Call("SQLiteCommand.ExecuteNonQuery", {Num(1)}, 5)
        .Call("SQLiteCommand.SetCommandText", {Num(1), Str("SELECT code, qty, note, datetime('now') FROM items "
                                                           "ORDER BY code")})
        .Call("SQLiteCommand.ExecuteReader", {Num(1)}, 6)
        .Call("SQLiteCommand.ValueCount", {Num(1)}, 7)
        .Call("SQLiteCommand.Read", {Num(1)}, 8)
        .Call("SQLiteCommand.Value", {Num(1), Num(0)}, 9)
        .Call("SQLiteCommand.Value", {Num(1), Num(1)}, 10)
        .Call("SQLiteCommand.Value", {Num(1), Num(2)}, 11)
        .Call("SQLiteCommand.Read", {Num(1)}, 12)
        .Call("SQLiteCommand.Value", {Num(1), Num(3)}, 13)
        .Call("SQLiteCommand.Read", {Num(1)}, 14)
        .Call("SQLiteCommand.Value", {Num(1), Num(9)}, 15); // no such column: empty
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    for (int g : {0, 1, 2, 3, 4, 5, 6})
        EXPECT_TRUE(IsTrue(g)) << "global " << g;
    EXPECT_EQ(Number(Global(7)), 4);
    EXPECT_EQ(Number(Global(8)), 1);
    EXPECT_EQ(Text(Global(9)), "4901234567894");
    EXPECT_EQ(Text(Global(10)), "12.5") << "bound as the number's text";
    EXPECT_EQ(Text(Global(11)), "");
    EXPECT_EQ(Number(Global(12)), 1);
    EXPECT_EQ(Text(Global(13)), "2025-06-30 12:34:56") << "the engine's clock is the terminal's";
    ASSERT_EQ(Global(14)->type, VT_NUMBER) << "no more rows is the number 0, not False";
    EXPECT_EQ(Number(Global(14)), 0);
    EXPECT_EQ(Text(Global(15)), "");
    EXPECT_EQ(zivov::CallsOf("qxSqlStep").size(), 5u) << "two inserts and three reads: ExecuteReader steps nothing";
    EXPECT_EQ(Query(2, "STOCK.DB", "SELECT code, qty, typeof(qty), quote(note) FROM items ORDER BY code"),
              "4901234567894|12.5|real|NULL\nB|3|integer|NULL\n");
}

// Numbers that name nothing, a command without a statement where one is needed, and negative indexes
// raise -1 and call nothing on the platform.
TEST_F(SqliteTest, InvalidNumbersRaiseMinusOneAndCallNothing) {
    using Step = std::function<void(FileProgram&)>;
    auto prepared = [](const char* sql) {
        // Gives command 1 a statement, prepared from the given SQL, before the call under test.
        return [sql](FileProgram& p) { p.Call("SQLiteCommand.SetCommandText", {Num(1), Str(sql)}); };
    };
    // Set-up for the cases that need no statement on command 1.
    const Step none = [](FileProgram&) {};
    struct Case {
        const char* name;
        Step setUp;
        Step fail;
    };
    // Each case names the numbers or state that make its call raise. A database number above the
    // seven slots, a number with nothing open, and a command whose statement never exists ("SELEC"
    // fails to prepare) all count.
    const Case cases[] = {
        {"database 0", none, [](FileProgram& p) { p.Call("SQLite.Execute", {Num(0), Str("SELECT 1")}, 0); }},
        {"database 8", none, [](FileProgram& p) { p.Call("SQLite.GetErrorCode", {Num(8)}, 0); }},
        {"database 2, free", none, [](FileProgram& p) { p.Call("SQLite.Close", {Num(2)}, 0); }},
        {"Create on a free database", none, [](FileProgram& p) { p.Call("SQLiteCommand.Create", {Num(2)}, 0); }},
        {"command 29", none, [](FileProgram& p) { p.Call("SQLiteCommand.Delete", {Num(29)}, 0); }},
        {"command 2, free", none,
         [](FileProgram& p) { p.Call("SQLiteCommand.SetCommandText", {Num(2), Str("SELECT 1")}, 0); }},
        {"ExecuteReader without a statement", none,
         [](FileProgram& p) { p.Call("SQLiteCommand.ExecuteReader", {Num(1)}, 0); }},
        {"ExecuteNonQuery without a statement", none,
         [](FileProgram& p) { p.Call("SQLiteCommand.ExecuteNonQuery", {Num(1)}, 0); }},
        {"Read without a statement", none, [](FileProgram& p) { p.Call("SQLiteCommand.Read", {Num(1)}, 0); }},
        {"ValueCount without a statement", none,
         [](FileProgram& p) { p.Call("SQLiteCommand.ValueCount", {Num(1)}, 0); }},
        {"ResetParam without a statement", none,
         [](FileProgram& p) { p.Call("SQLiteCommand.ResetParam", {Num(1)}, 0); }},
        {"SetParam without a statement", none,
         [](FileProgram& p) { p.Call("SQLiteCommand.SetParam", {Num(1), Num(0), Str("x")}, 0); }},
        {"negative parameter", prepared("SELECT ?"),
         [](FileProgram& p) { p.Call("SQLiteCommand.SetParam", {Num(1), Num(-1), Str("x")}, 0); }},
        {"negative column", prepared("SELECT 1"),
         [](FileProgram& p) { p.Call("SQLiteCommand.Value", {Num(1), Num(-1)}, 0); }},
        {"a failed prepare leaves no statement", prepared("SELEC 1"),
         [](FileProgram& p) { p.Call("SQLiteCommand.Read", {Num(1)}, 0); }},
    };
    // Counts the logged calls whose function name starts with qxSql.
    auto platformCalls = [] {
        size_t n = 0;
        for (const zivov::Call& c : zivov::CallLog())
            n += c.function.rfind("qxSql", 0) == 0;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The program runs twice. The first run is the set-up alone, whose qxSql calls are
        // counted; the second adds the failing call. Equal counts show the failing call reached no
        // platform function.
        FileProgram p;
        p.Call("SQLite.Open", {Str("T.DB")}, 15).Call("SQLiteCommand.Create", {Num(1)}, 14);
        c.setUp(p);
        // Resetting the handles and the log before each run makes the second run replay the set-up
        // from the same start.
        ResetSqlObjects();
        zivov::ClearCallLog();
        ASSERT_EQ(RunFiles(p), kResultEnded);
        ASSERT_EQ(Global(kErrGlobal)->type, VT_FALSE);
        size_t before = platformCalls();
        c.fail(p);
        ResetSqlObjects();
        zivov::ClearCallLog();
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Number(Global(kErrGlobal)), -1);
        EXPECT_TRUE(IsFalse(0));
        EXPECT_EQ(platformCalls(), before);
    }
}

// Platform failures are False (never raised); GetErrorCode gives the engine's code, and GetErrorStr
// its text only while the last call succeeded.
TEST_F(SqliteTest, PlatformFailuresAreFalse) {
    // Written as a plain text file on drive 2. Opening it as a database must fail, and the file
    // must stay byte for byte as written.
    WriteText(Host(2, "NOTADB.DB").string(), "this is a text file, not a database\n");
    FileProgram p = Stock();
    // A missing table gives False and error code 1, and GetErrorStr gives False while that error
    // stands. After a successful insert, the code is 0 and the text is "not an error". NOTADB.DB,
    // a missing drive 9, a missing folder and empty SQL all give False without raising.
    p.Call("SQLite.Execute", {Num(1), Str("INSERT INTO nowhere VALUES(1)")}, 0)
        .Call("SQLite.GetErrorCode", {Num(1)}, 1)
        .Call("SQLite.GetErrorStr", {Num(1)}, 2)
        .Call("SQLite.Execute", {Num(1), Str("INSERT INTO items VALUES('A', 1, NULL)")}, 3)
        .Call("SQLite.GetErrorCode", {Num(1)}, 4)
        .Call("SQLite.GetErrorStr", {Num(1)}, 5)
        .Call("SQLiteCommand.Create", {Num(1)}, 14)
        .Call("SQLiteCommand.SetCommandText", {Num(1), Str("INSERT INTO items VALUES('A', 2, NULL)")}, 6)
        .Call("SQLiteCommand.ExecuteNonQuery", {Num(1)}, 7) // the key is taken
        .Call("SQLiteCommand.SetParam", {Num(1), Num(5), Str("x")}, 8) // no such parameter
        .Call("SQLite.Open", {Str("NOTADB.DB")}, 9)
        .Call("SQLite.Open", {Str("9:NODRIVE.DB")}, 10)
        .Call("SQLite.Open", {Str("2:NOFOLDER/X.DB")}, 11)
        .Call("SQLiteCommand.SetCommandText", {Num(1), Str("")}, 12)
        .Call("SQLiteCommand.Delete", {Num(1)}, 13);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    EXPECT_TRUE(IsFalse(0));
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_TRUE(IsFalse(2)) << "an error is recorded, so the call does not answer 0";
    EXPECT_TRUE(IsTrue(3));
    EXPECT_EQ(Number(Global(4)), 0);
    EXPECT_EQ(Text(Global(5)), "not an error");
    EXPECT_TRUE(IsTrue(6));
    EXPECT_TRUE(IsFalse(7));
    EXPECT_TRUE(IsFalse(8));
    for (int g : {9, 10, 11, 12})
        EXPECT_TRUE(IsFalse(g)) << "global " << g;
    // Delete succeeds once the empty command text has left the command with no statement.
    EXPECT_TRUE(IsTrue(13)) << "nothing left to finalise";
    EXPECT_EQ(ReadText(Host(2, "NOTADB.DB").string()), "this is a text file, not a database\n");
    EXPECT_EQ(Query(2, "STOCK.DB", "SELECT code, qty FROM items"), "A|1\n");
}

// Faults injected into the calls themselves: each method answers False and raises nothing.
TEST_F(SqliteTest, InjectedCallFaultsGiveFalse) {
    using Step = std::function<void(FileProgram&)>;
    struct Case {
        const char* function;
        int skip; // the set-up's own calls of the function
        Step call;
    };
    const Case cases[] = {
        {"qxSqlOpen", 1, [](FileProgram& p) { p.Call("SQLite.Open", {Str("G.DB")}, 0); }},
        {"qxSqlExec", 0, [](FileProgram& p) { p.Call("SQLite.Execute", {Num(1), Str("SELECT 1")}, 0); }},
        {"qxSqlGetError", 0, [](FileProgram& p) { p.Call("SQLite.GetErrorCode", {Num(1)}, 0); }},
        {"qxSqlGetError", 0, [](FileProgram& p) { p.Call("SQLite.GetErrorStr", {Num(1)}, 0); }},
        {"qxSqlClose", 0, [](FileProgram& p) { p.Call("SQLite.Close", {Num(1)}, 0); }},
        {"qxSqlPrepare", 1,
         [](FileProgram& p) { p.Call("SQLiteCommand.SetCommandText", {Num(1), Str("SELECT 2")}, 0); }},
        {"qxSqlStep", 0, [](FileProgram& p) { p.Call("SQLiteCommand.Read", {Num(1)}, 0); }},
        {"qxSqlStep", 0, [](FileProgram& p) { p.Call("SQLiteCommand.ExecuteNonQuery", {Num(1)}, 0); }},
        {"qxSqlColumnCount", 0, [](FileProgram& p) { p.Call("SQLiteCommand.ValueCount", {Num(1)}, 0); }},
        {"qxSqlReset", 0, [](FileProgram& p) { p.Call("SQLiteCommand.ResetParam", {Num(1)}, 0); }},
        {"qxSqlBindText", 0,
         [](FileProgram& p) { p.Call("SQLiteCommand.SetParam", {Num(1), Num(0), Str("x")}, 0); }},
        {"qxSqlFinalize", 0, [](FileProgram& p) { p.Call("SQLiteCommand.Delete", {Num(1)}, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ResetSqlObjects();
        FileProgram p;
        // The set-up opens F.DB once and prepares once, which is why qxSqlOpen and qxSqlPrepare
        // skip one call before the fault applies.
        p.Call("SQLite.Open", {Str("F.DB")}, 15)
            .Call("SQLiteCommand.Create", {Num(1)}, 14)
            .Call("SQLiteCommand.SetCommandText", {Num(1), Str("SELECT ?")});
        // The call under test is only added to the program here. Nothing runs until RunFiles, so
        // the fault armed next is in place for the whole run.
        c.call(p);
        zivov::InjectFault(c.function, -5, 1, c.skip);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        ExpectNoError();
        // A 1 in g15 shows the set-up's own open was not hit by the fault.
        EXPECT_EQ(Number(Global(15)), 1);
        EXPECT_TRUE(IsFalse(0));
        zivov::ClearFaults();
    }
}

// While a database is open the file calls treat it as held (-12): no script can write into, delete or
// replace it under the engine. A file the file calls hold is refused to the engine in turn.
TEST_F(SqliteTest, AnOpenDatabaseIsHeld) {
    // Direct platform calls with no program. While the engine holds HELD.DB, the file calls refuse
    // to delete or open it, even under the lower-case name "2:held.db".
    int db = qxSqlOpen("2:HELD.DB");
    ASSERT_GT(db, 0);
    ASSERT_EQ(qxSqlExec(db, "CREATE TABLE t(x)", nullptr, nullptr), 0);
    EXPECT_EQ(qxFileDelete("2:held.db"), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxFileOpen("2:HELD.DB", "r+"), QX_ERR_FILE_ALREADY_OPEN);
    int second = qxSqlOpen("2:HELD.DB"); // the engine itself may open it again
    EXPECT_GT(second, 0);
    EXPECT_EQ(qxSqlClose(second), 0);
    EXPECT_EQ(qxSqlClose(db), 0);
    // Once both engine handles are closed, a file call may open it. While that file is open, the
    // engine is refused, and after it closes the file can be deleted.
    int file = qxFileOpen("2:HELD.DB", "r");
    ASSERT_GT(file, 0);
    EXPECT_EQ(qxSqlOpen("2:HELD.DB"), QX_ERR_FILE_ALREADY_OPEN);
    qxFileClose(file);
    EXPECT_EQ(qxFileDelete("2:HELD.DB"), 0);
}

// The script's SQL reaches no file outside the drives and loads no code: ATTACH and VACUUM INTO of
// host paths, URI names and extension loading are refused; terminal names work as anywhere else.
TEST_F(SqliteTest, SqlStaysInsideTheDrives) {
    const fs::path outside = terminal.root() / "outside.db";
    const std::string hostPath = outside.string();
    // Eight statements, each expected to give False in g0..g7: host paths, a URI name, a relative
    // escape, a missing drive, VACUUM INTO a host path, extension loading, and a temp directory on
    // the host. The two statements after them use terminal names on drive 1 and must succeed.
    const std::vector<std::string> refused = {
        "ATTACH '/etc/passwd' AS p",
        "ATTACH '" + hostPath + "' AS p",
        "ATTACH 'file:" + hostPath + "?vfs=unix' AS p",
        "ATTACH '../../outside.db' AS p",
        "ATTACH '9:X.DB' AS p",
        "VACUUM INTO '" + hostPath + "'",
        "SELECT load_extension('libm.so.6')",
        "PRAGMA temp_store_directory = '" + terminal.root().string() + "'",
    };
    FileProgram p = Stock();
    int g = 0;
    for (const std::string& sql : refused)
        p.Call("SQLite.Execute", {Num(1), Str(sql)}, g++);
    p.Call("SQLite.Execute", {Num(1), Str("ATTACH '1:OTHER.DB' AS o; CREATE TABLE o.t(x); INSERT INTO o.t "
                                          "VALUES(7); DETACH o")},
           10)
        .Call("SQLite.Execute", {Num(1), Str("VACUUM INTO '1:COPY.DB'")}, 11);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    for (int i = 0; i < static_cast<int>(refused.size()); ++i)
        EXPECT_TRUE(IsFalse(i)) << refused[static_cast<size_t>(i)];
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(IsTrue(10));
    EXPECT_TRUE(IsTrue(11));
    EXPECT_EQ(Query(1, "OTHER.DB", "SELECT x FROM t"), "7\n");
    EXPECT_EQ(Query(1, "COPY.DB", "SELECT count(*) FROM items"), "0\n");

    // A link planted where the engine puts its journal does not lead the journal out of the drive.
    ResetSqlObjects();
    WriteText(hostPath, "untouched");
    fs::create_symlink(outside, Host(2, "STOCK.DB-journal"));
    FileProgram write;
    write.Call("SQLite.Open", {Str("2:STOCK.DB")}, 15)
        .Call("SQLite.Execute", {Num(1), Str("INSERT INTO items VALUES('L', 1, NULL)")}, 0);
    ASSERT_EQ(RunFiles(write), kResultEnded);
    // The insert fails rather than follow the link, and the outside file keeps its text.
    EXPECT_TRUE(IsFalse(0));
    EXPECT_EQ(ReadText(hostPath), "untouched");
}

// A drive without room and a failing disk give an SQL error; the transaction is rolled back and the
// file stays a sound database with its old rows.
TEST_F(SqliteTest, FullDriveAndFailingWritesLoseNothing) {
    // Drive 2 holds 96 KiB, so the row with a 200,000-byte zeroblob cannot fit and fails with code
    // 13. Row A, inserted before it, stays.
    PowerOn(96 * 1024);
    FileProgram first = Stock();
    first.Call("SQLite.Execute", {Num(1), Str("INSERT INTO items VALUES('A', 1, 'kept')")}, 0)
        .Call("SQLite.Execute", {Num(1), Str("INSERT INTO items VALUES('B', 2, zeroblob(200000))")}, 1)
        .Call("SQLite.GetErrorCode", {Num(1)}, 2);
    ASSERT_EQ(RunFiles(first), kResultEnded);
    ExpectNoError();
    EXPECT_TRUE(IsTrue(0));
    EXPECT_TRUE(IsFalse(1));
    EXPECT_EQ(Number(Global(2)), 13) << "the engine's full-disk code";
    ResetSqlObjects();

    // File writes fail from here on, so inserting C gives False with code 10. D's later insert
    // still succeeds, and the check below finds A and D, no C, no journal, and an intact file.
    zivov::InjectFault("qxSqlFileWrite", -10);
    FileProgram second;
    second.Call("SQLite.Open", {Str("2:STOCK.DB")}, 15)
        .Call("SQLite.Execute", {Num(1), Str("INSERT INTO items VALUES('C', 3, 'lost')")}, 3)
        .Call("SQLite.GetErrorCode", {Num(1)}, 4)
        .Call("SQLite.Execute", {Num(1), Str("INSERT INTO items VALUES('D', 4, 'fine')")}, 5);
    ASSERT_EQ(RunFiles(second), kResultEnded);
    ExpectNoError();
    EXPECT_TRUE(IsFalse(3));
    EXPECT_EQ(Number(Global(4)), 10) << "the engine's I/O error code";
    EXPECT_TRUE(IsTrue(5));
    ResetSqlObjects();
    EXPECT_EQ(Query(2, "STOCK.DB", "PRAGMA integrity_check; SELECT code, note FROM items ORDER BY code"),
              "ok\nA|kept\nD|fine\n");
    EXPECT_FALSE(fs::exists(Host(2, "STOCK.DB-journal")));
}

// The terminal switched off at every write, sync and removal of a commit in turn: after switching on,
// the database opens and holds the old rows or the new ones, never a mix.
TEST_F(SqliteTest, PowerCutsDuringACommitLeaveOldOrNewRows) {
    // Rows as code and quantity joined with commas. The change adds 1 to each quantity, deletes A
    // and inserts D with 4, turning A1,B2,C3 into B3,C4,D4.
    const std::string oldRows = "A1,B2,C3";
    const std::string newRows = "B3,C4,D4";
    FileProgram change;
    change.Call("SQLite.Open", {Str("2:STOCK.DB")}, 15)
        .Call("SQLite.Execute", {Num(1), Str("BEGIN; UPDATE items SET qty = qty + 1; DELETE FROM items WHERE "
                                             "code = 'A'; INSERT INTO items VALUES('D', 4, NULL); COMMIT")},
              0);
    // Reopens STOCK.DB, expects integrity_check to give "ok", and reads the rows in code order
    // into one text. A throwaway insert and delete show the database takes writes again.
    auto rowsNow = [] {
        int db = qxSqlOpen("2:STOCK.DB");
        EXPECT_GT(db, 0);
        int check = qxSqlPrepare(db, "PRAGMA integrity_check");
        EXPECT_EQ(qxSqlStep(check), 1);
        char text[256] = {};
        qxSqlColumnText(check, 0, text, sizeof text);
        EXPECT_STREQ(text, "ok");
        int rows = qxSqlPrepare(db, "SELECT group_concat(code || qty, ',') FROM (SELECT * FROM items ORDER BY code)");
        EXPECT_EQ(qxSqlStep(rows), 1);
        qxSqlColumnText(rows, 0, text, sizeof text);
        qxSqlFinalize(rows);
        // A journal the cut left unfinished is not in the way of the next change.
        EXPECT_EQ(qxSqlExec(db, "INSERT INTO items VALUES('Z', 0, NULL); DELETE FROM items WHERE code = 'Z'",
                            nullptr, nullptr),
                  0);
        qxSqlClose(db);
        return std::string(text);
    };
    bool sawOld = false;
    bool sawNew = false;
    int point = 0;
    // Tries cut points 0, 1, 2, … until a cut leaves the new rows, or 100 points are reached. When
    // the loop ends, point is one past the last point tried.
    for (; point < 100 && !sawNew; ++point) {
        SCOPED_TRACE("cut at point " + std::to_string(point));
        // Drive 2 is wiped and STOCK.DB rebuilt with the old rows each time, so every cut starts
        // from the same file.
        fs::remove_all(terminal.drive(2));
        PowerOn();
        int db = qxSqlOpen("2:STOCK.DB");
        ASSERT_GT(db, 0);
        ASSERT_EQ(qxSqlExec(db, "CREATE TABLE items(code TEXT PRIMARY KEY, qty INTEGER, note TEXT); "
                                "INSERT INTO items VALUES('A', 1, NULL), ('B', 2, NULL), ('C', 3, NULL)",
                            nullptr, nullptr),
                  0);
        ASSERT_EQ(qxSqlClose(db), 0);
        ResetSqlObjects();
        // The block runs in a child process. The handler ends the child with kPoweredOff when the
        // armed cut fires. Reaching _exit(0) means the cut never came, which fails the
        // expectation.
        EXPECT_EXIT(
            {
                zivov::SetPowerOffHandler([](int) { _exit(kPoweredOff); });
                zivov::InjectPowerOff("qxSqlExec", 0, point);
                RunFiles(change);
                _exit(0); // the cut never came
            },
            ::testing::ExitedWithCode(kPoweredOff), "");
        // Back in the parent, the terminal is switched on again over the drive the child left
        // behind.
        PowerOn();
        std::string found = rowsNow();
        ASSERT_TRUE(found == oldRows || found == newRows) << found;
        sawOld = sawOld || found == oldRows;
        // Assigned rather than or-ed, so the loop stops at the first cut that leaves the new rows.
        sawNew = found == newRows;
    }
    EXPECT_TRUE(sawOld) << "a cut inside the commit leaves the old rows";
    EXPECT_TRUE(sawNew) << "a cut after the commit leaves the new rows";
    // Every cut before the first new result left the old rows, so point above 5 means at least
    // five cuts fell inside the commit.
    EXPECT_GT(point, 5) << "a commit passes several write points";
}

// These classes report nothing: an argument that does not convert raises its own code.
TEST_F(SqliteTest, AFailedConversionRaisesItsCode) {
    // Each case passes True or False where a text is expected. kErrGlobal gets 3 and the name
    // global stays empty, unlike the socket calls, where Error() names the call.
    const FileProgram cases[] = {
        FileProgram().Call("SQLite.Open", {True()}, 0),
        FileProgram().Call("SQLiteCommand.Create", {True()}, 0),
        Stock().Call("SQLite.Execute", {Num(1), False()}, 0),
    };
    for (const FileProgram& p : cases) {
        ResetSqlObjects();
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Number(Global(kErrGlobal)), 3);
        EXPECT_EQ(Text(Global(kInf2Global)), "");
    }
}

} // namespace
