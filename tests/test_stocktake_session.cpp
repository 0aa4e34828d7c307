// The stock-taking example end to end, as CI keeps it: `vozur run` plays its scripted session (a
// dozen codes: known items, an unknown code, a shelf label of a symbology the program switched off,
// a label picture) on a terminal holding only the item file. The session log, the log records and
// the summary the program wrote, and the last screen must be the ones kept with the example.
// After a change that is meant, scripts/update-goldens writes them again.
#include "Goldens.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

fs::path Source(const std::string& name) {
    return fs::path(VOZUR_SOURCE_DIR) / "examples" / "stocktake" / name;
}
fs::path Built(const std::string& name) {
    return fs::path(VOZUR_BIN_DIR) / ".." / "examples" / name;
}

// Steps are logged with the script's path as given: the expected log names it as the README does.
std::string WithScriptNamedAsInTheReadme(std::string log) {
    const std::string from = Built("stocktake.script").string(), to = "build/examples/stocktake.script";
    for (size_t at = log.find(from); at != std::string::npos; at = log.find(from, at + to.size()))
        log.replace(at, from.size(), to);
    return log;
}

// A terminal with the item file on drive 1, as the README's commands set it up.
fs::path TerminalWithItemFile(const TempDir& dir) {
    fs::path terminal = dir.path / "terminal";
    fs::create_directories(terminal / "1");
    fs::copy_file(Built("ITEMS.DAT"), terminal / "1" / "ITEMS.DAT");
    return terminal;
}

} // namespace

TEST(StocktakeSession, TheSessionCountsTheItemsAndLeavesTheExpectedFiles) {
    TempDir dir;
    fs::path terminal = TerminalWithItemFile(dir);
    std::string log = dir.File("session.log"), end = dir.File("end.png");
    CommandResult run =
        RunVozur({"run", "--terminal", terminal.string(), "--script", Built("stocktake.script"), "--log", log,
                  "--screenshot", end, Built("stocktake.sb3")});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // The unknown code was named to the operator, and the program met no error on the way.
    EXPECT_NE(run.out.find("--- message box ---\nUnknown item\n4900000000016\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;

    ExpectLikeExpectedText(WithScriptNamedAsInTheReadme(ReadText(log)), Source("expected/session.log"));
    ASSERT_TRUE(fs::exists(terminal / "2" / "STOCK.LOG")) << "the log records are on drive 2";
    ExpectLikeExpectedText(ReadText((terminal / "2" / "STOCK.LOG").string()), Source("expected/STOCK.LOG"));
    ExpectLikeExpectedText(ReadText((terminal / "2" / "SUMMARY.TXT").string()),
                           Source("expected/SUMMARY.TXT"));
    ExpectLikeGoldenPicture(end, fs::path(VOZUR_SOURCE_DIR) / "tests" / "golden" / "stocktake.png");
}

namespace {

// One known item counted (3 of them), then finish.
std::vector<std::string> CountOneItem(const fs::path& terminal,
                                      const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"run", "--terminal", terminal.string()};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* step :
         {"choose 1", "scan JAN 4912345000200", "type 3", "key ENT", "key C", "choose 3", "answer yes"})
        args.insert(args.end(), {"-e", step});
    args.push_back(Built("stocktake.sb3"));
    return args;
}

} // namespace

// The counts of an earlier session stay in the log: a second session appends after them, and the
// item file is left as it was.
TEST(StocktakeSession, ASecondSessionAppendsToTheLogAndKeepsTheItemFile) {
    TempDir dir;
    fs::path terminal = TerminalWithItemFile(dir);
    for (int session = 1; session <= 2; ++session) {
        CommandResult run = RunVozur(CountOneItem(terminal));
        ASSERT_EQ(run.status, 0) << "session " << session << ": " << run.err;
    }
    std::string records = ReadText((terminal / "2" / "STOCK.LOG").string());
    size_t first = records.find("4912345000200,3,Barley tea 2l");
    ASSERT_NE(first, std::string::npos) << records;
    EXPECT_NE(records.find("4912345000200,3,Barley tea 2l", first + 1), std::string::npos) << records;
    EXPECT_EQ(ReadText((terminal / "1" / "ITEMS.DAT").string()), ReadText(Source("ITEMS.DAT").string()));
    // The summary is of the last session only.
    EXPECT_NE(ReadText((terminal / "2" / "SUMMARY.TXT").string()).find("LINES,1\r\nPIECES,3\r\n"),
              std::string::npos);
}

// A count the log did not take is not counted: the operator is told to scan the item again.
TEST(StocktakeSession, ACountTheLogRefusedIsNotCounted) {
    TempDir dir;
    fs::path terminal = TerminalWithItemFile(dir);
    CommandResult run = RunVozur(CountOneItem(terminal, {"--fault", "qxLogAppend=-10"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("--- message box ---\nNot saved: scan 4912345000200 again\n"), std::string::npos)
        << run.out;
    EXPECT_NE(ReadText((terminal / "2" / "SUMMARY.TXT").string()).find("LINES,0\r\nPIECES,0\r\n"),
              std::string::npos);
}

// Without its item file the program says what is missing and ends, instead of counting codes it
// cannot name.
TEST(StocktakeSession, WithoutTheItemFileTheProgramSaysSoAndEnds) {
    TempDir dir;
    CommandResult run =
        RunVozur({"run", "--terminal", dir.path.string(), "-e", "expect-end", Built("stocktake.sb3")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("--- message box ---\nCannot open the item file 1:ITEMS.DAT\n"), std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(dir.path / "2" / "STOCK.LOG"));
}

// A terminal call that fails anywhere (at the top, inside nested calls, inside an event handler the
// reader's event called) reaches the program's handler, which names the error and the failing call
// and ends the program normally: the unwinding leaves no value on the stack that a RET would trip on.
TEST(StocktakeSession, AFailingCallEndsAtTheHandlerCleanly) {
    struct Case {
        const char* fault;
        std::vector<const char*> steps; // up to the failing call
        const char* shown;              // the handler's message box
    };
    const Case cases[] = {
        {"qxPrint=-1", {"choose 1"}, "Error 4452 in qxPrint"},
        // Master.GetFirst hands the platform's result on as the error, with no detail.
        {"qxMasterFind=-1", {"choose 1", "scan JAN 4912345000200"}, "Error -1"},
        {"qxInputInteger=-1", {"choose 1", "scan JAN 4912345000200"}, "Error 4151 in qxInputInteger"},
        {"qxGetDate=-1", {"choose 3", "answer yes"}, "Error 6202 in qxGetDate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        fs::path terminal = TerminalWithItemFile(dir);
        std::vector<std::string> args = {"run", "--terminal", terminal.string(), "--fault", c.fault};
        for (const char* step : c.steps)
            args.insert(args.end(), {"-e", step});
        args.insert(args.end(), {"-e", "expect-end", Built("stocktake.sb3")});
        CommandResult run = RunVozur(args);
        EXPECT_EQ(run.status, 0) << run.err << run.out;
        EXPECT_NE(run.out.find(std::string("--- message box ---\n") + c.shown + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("fatal error"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("session ended after 1 run: the program ended normally"), std::string::npos)
            << run.err;
    }
}
