// FileSystem through programs: listings, drives, whole-file operations, the memory card, archives and
// the password setting.
#include "FileProgram.h"
#include "TestFiles.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Adds nothing to FileTest; it only gathers these cases under one fixture name.
class FileSystemTest : public FileTest {};

// The pattern 2:*.txt matches a.txt, b.TXT and the folder d.txt, but not c.dat. So the extension
// is compared without regard to case, and folders are listed along with files.
TEST_F(FileSystemTest, FindFirstAndNextWithAPattern) {
    WriteText(Host(2, "a.txt").string(), "12345");
    WriteText(Host(2, "b.TXT").string(), "");
    WriteText(Host(2, "c.dat").string(), "");
    fs::create_directories(Host(2, "d.txt"));
    FileProgram p;
    // The last number of each Call or Get is the global slot that receives the result. Setting
    // File.name and reading with File.Gets between FindFirst and FindNext checks that the listing
    // still goes on to b.TXT afterwards.
    p.Call("FileSystem.FindFirst", {Str("2:*.txt")}, 0)
        .Get("FileSystem.findFileName", 1)
        .Get("FileSystem.findFileSize", 2)
        .Get("FileSystem.findDate", 3)
        .Get("FileSystem.findTime", 4)
        .Get("FileSystem.isDirectory", 5)
        .Set("File.name", Str("a.txt")) // reading a found file does not end the listing
        .Call("File.Gets", {Num(10)}, 12)
        .Call("FileSystem.FindNext", {}, 6)
        .Get("FileSystem.findFileName", 7)
        .Call("FileSystem.FindNext", {}, 8)
        .Get("FileSystem.isDirectory", 9)
        .Call("FileSystem.FindNext", {}, 10)
        .Get("FileSystem.error", 11);
    // The program has to run to its end before any slot is read.
    ASSERT_EQ(RunFiles(p), kResultEnded);
    // A false error global means nothing was raised; the inf2 text is printed only so that a
    // failure shows its context.
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(1)), "a.txt");
    EXPECT_EQ(Number(Global(2)), 5);
    // Only the shape of the date is pinned: ten characters with a slash at index 4.
    EXPECT_EQ(Text(Global(3)).size(), 10u) << Text(Global(3));
    EXPECT_EQ(Text(Global(3))[4], '/');
    // Only the time text from its sixth character onward is checked, and it must read ":00".
    EXPECT_EQ(Text(Global(4)).substr(5), ":00") << Text(Global(4));
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(12)), "12345");
    EXPECT_EQ(Text(Global(7)), "b.TXT");
    EXPECT_EQ(Global(9)->type, VT_TRUE) << "d.txt is a folder";
    // The fourth FindNext finds nothing: it returns false and sets error to ERR_FILE_NOT_EXIST.
    EXPECT_EQ(Global(10)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(11)), "ERR_FILE_NOT_EXIST");
}

// Drive numbers: which the object refuses itself (raising) and which it hands to the platform.
TEST_F(FileSystemTest, DriveNumbers) {
    // A raised value of 0 means the call must succeed. Otherwise it is the number expected in the
    // error global, and context is the inf2 text expected with it.
    struct Case {
        std::string call;
        double raised;
        const char* context;
    };
    // DriveInfo 4 and Format 1 or 4 are refused by the object itself, so the context names the
    // FileSystem method. DriveInfo 3 gets past the object and fails in the platform call, so it
    // raises the same 5253 but with qxDriveInfo as context.
    const Case cases[] = {
        {"DriveInfo 4", 5253, "FileSystem:DriveInfo"},
        {"DriveInfo 5", 0, ""},
        {"DriveInfo 3", 5253, "qxDriveInfo"}, // accepted by the object, unknown to this terminal
        {"Format 1", 5258, "FileSystem:Format"},
        {"Format 4", 5258, "FileSystem:Format"},
        {"Format 5", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Splits a case such as "Format 4" at its space into the method name "Format" and the
        // drive number 4.
        std::string method = c.call.substr(0, c.call.find(' '));
        double drive = std::stod(c.call.substr(c.call.find(' ') + 1));
        FileProgram p;
        p.Call("FileSystem." + method, {Num(drive)}, 0);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        if (c.raised == 0) {
            EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
            EXPECT_EQ(Global(0)->type, VT_TRUE);
        } else {
            EXPECT_EQ(Number(Global(kErrGlobal)), c.raised);
            EXPECT_EQ(Text(Global(kInf2Global)), c.context);
        }
    }
}

// The free size is the configured total minus every byte under the drive folder, subfolders
// included: 10000 - 1000 - 500 = 8500.
TEST_F(FileSystemTest, DriveInformationIsTheDriveFolder) {
    zivov::Config config = TerminalConfig();
    // Points the configured terminal at this test's own folder, so that drive 5 reads from its
    // host directory.
    config.terminalDir = terminal.dir();
    // This size is what driveTotalSize reports and what the free size is counted down from.
    config.driveSizes[5] = 10000;
    zivov::Configure(config);
    WriteText(Host(5, "a").string(), std::string(1000, 'a'));
    fs::create_directories(Host(5, "sub"));
    WriteText(Host(5, "sub/b").string(), std::string(500, 'b'));
    FileProgram p;
    p.Call("FileSystem.DriveInfo", {Num(5)}, 0)
        .Get("FileSystem.driveTotalSize", 1)
        .Get("FileSystem.driveFreeSize", 2)
        .Get("FileSystem.driveInvalidSize", 3)
        .Get("FileSystem.driveFileCount", 4)
        .Call("FileSystem.Format", {Num(5)}, 5)
        .Call("FileSystem.DriveInfo", {Num(5)}, 6)
        .Get("FileSystem.driveFreeSize", 7)
        .Call("FileSystem.Initialize", {})
        .Get("FileSystem.driveTotalSize", 8);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Number(Global(1)), 10000);
    EXPECT_EQ(Number(Global(2)), 8500);
    EXPECT_EQ(Number(Global(3)), 0);
    EXPECT_EQ(Number(Global(4)), 2);
    EXPECT_EQ(Global(5)->type, VT_TRUE);
    // After Format the drive folder is empty, so the free size is back to the whole 10000.
    EXPECT_EQ(Number(Global(7)), 10000) << "Format emptied the card";
    EXPECT_TRUE(fs::is_empty(terminal.drive(5)));
    // After Initialize, driveTotalSize reads 0 again, even though DriveInfo had filled it in
    // earlier in the same program.
    EXPECT_EQ(Number(Global(8)), 0);
}

// IsMount answers with text, "ON", "OFF" or "NOT EXIST", not a boolean. Only the card drive 5 can
// be unmounted and mounted again.
TEST_F(FileSystemTest, MountAndTheCard) {
    FileProgram p;
    p.Call("FileSystem.IsMount", {Num(2)}, 0)
        .Call("FileSystem.IsMount", {Num(5)}, 1)
        .Call("FileSystem.IsMount", {Num(3)}, 2) // this terminal has no drive 3
        .Call("FileSystem.UnMount", {Num(5)}, 3)
        .Call("FileSystem.IsMount", {Num(5)}, 4)
        .Call("FileSystem.Mount", {Num(5)}, 5)
        .Call("FileSystem.IsMount", {Num(5)}, 6)
        .Call("FileSystem.UnMount", {Num(2)}, 7);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Text(Global(0)), "ON");
    EXPECT_EQ(Text(Global(1)), "ON");
    EXPECT_EQ(Text(Global(2)), "NOT EXIST");
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(4)), "OFF");
    EXPECT_EQ(Global(5)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(6)), "ON");
    // UnMount on the built-in drive 2 returns false rather than raising.
    EXPECT_EQ(Global(7)->type, VT_FALSE) << "a built-in drive stays";

    // With the card out, drive 5 reads OFF, Mount fails with ERR_FILE_NOT_EXIST, and File cannot
    // create a file there either.
    zivov::SetCardInserted(false);
    FileProgram q;
    q.Call("FileSystem.IsMount", {Num(5)}, 0)
        .Call("FileSystem.Mount", {Num(5)}, 1)
        .Get("FileSystem.error", 2)
        .Set("File.name", Str("5:x.txt"))
        .Call("File.Puts", {Str("x"), Str("create")}, 3);
    ASSERT_EQ(RunFiles(q), kResultEnded);
    EXPECT_EQ(Text(Global(0)), "OFF");
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "ERR_FILE_NOT_EXIST");
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "no card, no drive 5";
    zivov::SetCardInserted(true);
}

// Names without a drive number land on drive 2, which is where a.txt and b.txt were written. Name
// clashes are judged without case, so renaming to B.TXT and creating BOX next to box are both
// refused as already existing.
TEST_F(FileSystemTest, DeleteRenameCopyAndTheirRefusals) {
    WriteText(Host(2, "a.txt").string(), "A");
    WriteText(Host(2, "b.txt").string(), "B");
    FileProgram p;
    // With False as the third argument, Copy refuses a destination that already exists and returns
    // false rather than raising.
    p.Call("FileSystem.Copy", {Str("a.txt"), Str("b.txt"), False()}, 0)
        .Get("FileSystem.error", 1)
        .Call("FileSystem.Copy", {Str("a.txt"), Str("1:c.txt"), True()}, 2)
        .Call("FileSystem.Rename", {Str("1:c.txt"), Str("1:d.txt")}, 3)
        .Call("FileSystem.Rename", {Str("a.txt"), Str("B.TXT")}, 4)
        .Get("FileSystem.error", 5)
        .Call("FileSystem.Delete", {Str("1:nothing")}, 6)
        .Get("FileSystem.error", 7)
        .Call("FileSystem.Delete", {Str("1:../a.txt")}, 8)
        .Get("FileSystem.error", 9)
        .Call("FileSystem.CreateDirectory", {Str("1:box")}, 10)
        .Call("FileSystem.CreateDirectory", {Str("1:BOX")}, 11)
        .Get("FileSystem.error", 12)
        .Call("FileSystem.CountLine", {Str("b.txt")}, 13);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "ERR_FILE_ALREADY_EXIST");
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(5)), "ERR_FILE_ALREADY_EXIST");
    EXPECT_EQ(Text(Global(7)), "ERR_FILE_NOT_EXIST");
    EXPECT_EQ(Text(Global(9)), "ERR_FILE_FILENAME");
    EXPECT_EQ(Global(10)->type, VT_TRUE);
    EXPECT_EQ(Global(11)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(12)), "ERR_FILE_ALREADY_EXIST");
    // b.txt holds "B" with no line break, and CountLine still counts it as one line.
    EXPECT_EQ(Number(Global(13)), 1);
    EXPECT_EQ(ReadText(Host(2, "b.txt").string()), "B");
    // d.txt holds a.txt's content, so Copy to drive 1 and the later Rename both took effect.
    EXPECT_EQ(ReadText(Host(1, "d.txt").string()), "A");
    EXPECT_TRUE(fs::is_directory(Host(1, "box")));
}

// A file that File keeps open is let go, and the operation made again.
TEST_F(FileSystemTest, HeldFilesAreReleasedForWholeFileOperations) {
    WriteText(Host(2, "held.txt").string(), "line\n");
    FileProgram p;
    // Gets leaves held.txt open inside File. The Delete then names the same file with a drive
    // number and in upper case.
    p.Set("File.name", Str("held.txt"))
        .Call("File.Gets", {Num(10)})
        .Call("FileSystem.Delete", {Str("2:HELD.TXT")}, 0);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_FALSE(fs::exists(Host(2, "held.txt")));
    // The platform log shows exactly two removes: the first fails with QX_ERR_FILE_ALREADY_OPEN,
    // and the retry after release succeeds.
    auto removes = zivov::CallsOf("qxRemove");
    ASSERT_EQ(removes.size(), 2u);
    EXPECT_EQ(removes[0].result, QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(removes[1].result, 0);
}

TEST_F(FileSystemTest, CatJoinsTwoFiles) {
    WriteText(Host(2, "a.txt").string(), "first\n");
    // The destination must receive the first file followed by all 1300 bytes of the second.
    WriteText(Host(2, "b.txt").string(), std::string(1300, 'b')); // several blocks
    WriteText(Host(1, "out.txt").string(), "old");
    struct Case {
        std::string first, second, destination;
        bool joined;
        const char* context; // errorInf2 noted when refused
    };
    // A destination that is one of the sources is refused, whether spelled 2:A.TXT or B.txt. Drive
    // 3 is refused too. Both of these refusals name FileSystem:Cat, while a missing source fails
    // in qxFileInfo.
    const Case cases[] = {
        {"a.txt", "b.txt", "1:out.txt", true, ""},
        {"a.txt", "b.txt", "2:A.TXT", false, "FileSystem:Cat"}, // its own source, written differently
        {"a.txt", "b.txt", "B.txt", false, "FileSystem:Cat"},
        {"a.txt", "b.txt", "3:out.txt", false, "FileSystem:Cat"}, // only drives 1, 2 and 5
        {"a.txt", "missing.txt", "1:out.txt", false, "qxFileInfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination + " from " + c.first + " and " + c.second);
        // Each case restores out.txt and plants an application file named ~CATWORK.TMP, so every
        // case starts from the same drive 1.
        WriteText(Host(1, "out.txt").string(), "old");
        WriteText(Host(1, "~CATWORK.TMP").string(), "mine");
        FileProgram p;
        p.Call("FileSystem.Cat", {Str(c.first), Str(c.second), Str(c.destination)}, 0);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        // Refusals do not raise; they only return false and note ErrorInf2.
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
        EXPECT_EQ(Global(0)->type, c.joined ? VT_TRUE : VT_FALSE);
        if (!c.joined) {
            EXPECT_EQ(Text(ErrorInf2()), c.context);
        }
        EXPECT_EQ(ReadText(Host(1, "out.txt").string()),
                  c.joined ? "first\n" + std::string(1300, 'b') : "old");
        EXPECT_EQ(ReadText(Host(2, "a.txt").string()), "first\n");
        EXPECT_EQ(ReadText(Host(1, "~CATWORK.TMP").string()), "mine") << "a file of the application";
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(terminal.drive(1)))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        // Drive 1 holds only the two planted files afterwards. So whatever work file Cat used is
        // removed, and the application's ~CATWORK.TMP keeps its content.
        EXPECT_EQ(left, (std::vector<std::string>{"out.txt", "~CATWORK.TMP"})) << "the work file is gone";
    }
}

// Only the exact text "ZIP" is accepted as the format. "zip" and "Zip" raise 5263 or 5264 with
// inf1 -1 before any qxCompress call, so no archive is made. The Uncompress context is spelled
// "FileSystem:UnCompress".
TEST_F(FileSystemTest, ArchiveFormatIsUpperCaseZip) {
    WriteText(Host(2, "a.txt").string(), "A");
    struct Case {
        FileProgram program;
        double raised;
        const char* context;
    };
    const Case cases[] = {
        {FileProgram().Call("FileSystem.Compress", {Str("a.txt"), Str("a.zip"), Str("zip"), Num(1)}, 0), 5263,
         "FileSystem:Compress"},
        {FileProgram().Call("FileSystem.Uncompress", {Str("a.zip"), Str("Zip"), Num(1)}, 0), 5264,
         "FileSystem:UnCompress"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunFiles(c.program), kResultEnded);
        EXPECT_EQ(Number(Global(kErrGlobal)), c.raised);
        EXPECT_EQ(Number(Global(kInf1Global)), -1);
        EXPECT_EQ(Text(Global(kInf2Global)), c.context);
    }
    EXPECT_TRUE(zivov::CallsOf("qxCompress").empty());
    EXPECT_FALSE(fs::exists(Host(2, "a.zip")));
}

TEST_F(FileSystemTest, CompressAndExpandAgain) {
    fs::create_directories(Host(2, "in"));
    WriteText(Host(2, "in/one.txt").string(), "1");
    WriteText(Host(2, "in/two.txt").string(), "22");
    FileProgram p;
    // Compress packs the folder 2:in into an archive on drive 1. Uncompress returns the drive it
    // expanded into, "1:", and the files appear there under in/.
    p.Set("FileSystem.zipPassword", Str("s3cret"))
        .Call("FileSystem.Compress", {Str("2:in"), Str("1:pack.zip"), Str("ZIP"), Num(0)}, 0)
        .Call("FileSystem.Uncompress", {Str("1:pack.zip"), Str("ZIP"), Num(0)}, 1)
        .Get("FileSystem.zipPassword", 2)
        .Call("FileSystem.Uncompress", {Str("1:pack.zip"), Str("ZIP"), Num(0)}, 3) // would replace files
        .Get("FileSystem.error", 4)
        .Set("FileSystem.zipPassword", False())
        .Call("FileSystem.Uncompress", {Str("1:pack.zip"), Str("ZIP"), True()}, 5) // no password
        .Get("FileSystem.error", 6);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(1)), "1:") << "where it expanded";
    EXPECT_EQ(Text(Global(2)), "s3cret");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(4)), "ERR_FILE_ALREADY_EXIST");
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(6)), "ERR_FILE_FORMAT");
    EXPECT_EQ(ReadText(Host(1, "in/two.txt").string()), "22");
    // The password never shows in the call log.
    for (const zivov::Call& call : zivov::CallLog())
        EXPECT_EQ(call.Text().find("s3cret"), std::string::npos) << call.Text();
    // The password reaches the platform through qxHandySetParameter with parameter 20, and the log
    // shows only "***" in its place.
    auto sets = zivov::CallsOf("qxHandySetParameter");
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets[0].arguments, "20, \"***\"");
}

TEST_F(FileSystemTest, SettingsAndTheRecordFileHook) {
    FileProgram p;
    // fileInfoMode reads back what was set, and SearchCreate returns false without raising.
    p.Set("FileSystem.fileInfoMode", Num(1))
        .Get("FileSystem.fileInfoMode", 0)
        .Call("FileSystem.SearchCreate", {Str("a"), Str("b"), Str("c")}, 1)
        .Set("FileSystem.zipPassword", Str(std::string(65, 'p')));
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Number(Global(0)), 1);
    EXPECT_EQ(Global(1)->type, VT_FALSE) << "search files come with the record files";
    // A 65-character zipPassword raises 5211, and the context here is spelled with an upper-case
    // "FILESYSTEM:" prefix.
    EXPECT_EQ(Number(Global(kErrGlobal)), 5211) << "a password longer than the terminal keeps";
    EXPECT_EQ(Text(Global(kInf2Global)), "FILESYSTEM:zipPassword");
}

} // namespace
