// The files example, end to end: `vozur run` on a kept terminal, with and without a memory card, and
// on a drive too small for the day's scans.
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Path of the compiled example program that every test in this file runs, reached one folder up
// from the build's binary folder.
const std::string kExample = std::string(VOZUR_BIN_DIR) + "/../examples/files.sb3";
// Five scan lines of eight bytes each with CRLF ends, 40 bytes in all; the scans file, the backup
// and the archived copy are each compared to this byte for byte.
const std::string kScans = "ITEM-1\r\nITEM-2\r\nITEM-3\r\nITEM-4\r\nITEM-5\r\n";

TEST(FilesExample, CollectsCountsBacksUpAndPacks) {
    struct Case {
        std::vector<std::string> options;
        int archiveDrive;
    };
    // The card decides where scans.zip lands: with the card present it goes to drive folder 3,
    // with --no-card to drive folder 2, while the scans, backup and report files keep their
    // places.
    const Case cases[] = {{{}, 3}, {{"--no-card"}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archiveDrive);
        TempDir terminal;
        std::vector<std::string> args = {"run", "--terminal", terminal.path.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(kExample);
        CommandResult run = RunVozur(args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadText(terminal.File("2/scans.txt")), kScans);
        EXPECT_EQ(ReadText(terminal.File("1/backup.txt")), kScans);
        EXPECT_EQ(ReadText(terminal.File("2/report.txt")), "lines: 5\n");
        fs::path archiveFolder = terminal.path / std::to_string(c.archiveDrive);
        // unzip -p writes the member to standard output, so its text can be compared without
        // extracting; it runs inside the drive folder so the bare archive name resolves.
        CommandResult unzip = RunTool({"unzip", "-p", "scans.zip", "scans.txt"}, archiveFolder);
        EXPECT_EQ(unzip.status, 0);
        EXPECT_EQ(unzip.out, kScans);
    }
}

TEST(FilesExample, FullDriveIsShownAsAnError) {
    TempDir terminal;
    CommandResult run =
        RunVozur({"run", "--drive-size", "2=20", "--terminal", terminal.path.string(), kExample});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("FileSystem:DriveInfo,0"), std::string::npos) << run.out;
    // Whatever part of the scans was written stays within the 20-byte limit.
    EXPECT_LE(fs::file_size(terminal.path / "2" / "scans.txt"), 20u);
}

TEST(FilesExample, DriveOptionsAreChecked) {
    // Each value is malformed in its own way: a zero size, no '=' at all, a drive that is no
    // number, and a size with a G suffix; every one must end with status 64 and a message naming
    // the option.
    for (const char* bad : {"2=0", "2", "x=1M", "2=5G"}) {
        CommandResult run = RunVozur({"run", "--drive-size", bad, kExample});
        EXPECT_EQ(run.status, 64) << bad;
        EXPECT_NE(run.err.find("--drive-size"), std::string::npos) << run.err;
    }
}

} // namespace

namespace {

// The card step: the program looks at drive 3 when a user event comes, and writes what it saw.
const char* kCardProbe = R"(.module Main
start:
    PUSHFUNC onUser, 1
    SETS Event.onUserEvent
    CALLS0 Event.Wait
    RET 0
onUser:
    ENTER 0
    PUSHSTR "2:mount.txt"
    SETS File.name
    PUSHSTR "create"
    PUSHNUM 3
    CALLS1 FileSystem.IsMount
    PUSHRES
    CALLS2 File.Puts
    CALLS0 Event.Exit
    LEAVE
    RET 1
)";

TEST(FilesExample, CardStepMovesTheCard) {
    struct Case {
        std::vector<std::string> options;
        const char* seen;
    };
    // Options take effect in the order given, so the card change comes before the event that makes
    // the probe look; with --no-card the card starts out and 'card in' puts it back.
    const Case cases[] = {
        {{"-e", "event 999 999 1"}, "ON"},
        {{"-e", "card out", "-e", "event 999 999 1"}, "OFF"},
        {{"--no-card", "-e", "card in", "-e", "event 999 999 1"}, "ON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        TempDir terminal;
        std::string program = WriteProgram(terminal, kCardProbe);
        // The terminal lives in subfolder t of the temporary folder, so the probe's 2:mount.txt is
        // found at t/2/mount.txt.
        std::vector<std::string> args = {"run", "--terminal", terminal.File("t")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(program);
        CommandResult run = RunVozur(args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(ReadText(terminal.File("t/2/mount.txt")), c.seen);
    }
    // A card action other than in or out is refused with a non-zero status and a message naming
    // the two accepted words.
    CommandResult bad = RunVozur({"run", "-e", "card half", kExample});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("card takes in or out"), std::string::npos) << bad.err;
}

} // namespace
