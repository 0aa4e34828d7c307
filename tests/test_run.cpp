// End-to-end runs of `vozur run` on assembled programs.
#include "ProgramFile.h"
#include "TestFiles.h"
#include "host/Messages.h"
#include "platform/emulator.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* kEndsNormally = ".module Main\n    RET 0\n";

// An element index outside the array: soft error 8 with no handler but the end of the program.
// The handler drops the cell the failing instruction left and ends the program with the error pending.
const char* kEndsWithPendingError =
    ".module Main\n.global list\n    ONERROR fail\n    DIM global, list, 2\n"
    "    PUSHNUM 5\n    LDELEM global, list\n    RET 0\nfail:\n    POPN 1\n    RET 0\n";

// Popping below the globals is fatal.
const char* kFatal = ".module Main\n    POPN 5\n    RET 0\n";

// Converts a message stored in the CP932 encoding to UTF-8 so it can be compared with what vozur
// prints; the conversion result is dereferenced as it comes back.
std::string Utf8(const char* cp932) {
    return *zivov::Cp932ToUtf8(cp932);
}

// A terminal folder with one subfolder per drive number, each holding at most one program named
// W_Apl.sb3; installing twice on the same drive overwrites the earlier file.
struct Terminal {
    TempDir dir;
    std::string Install(const std::string& source, int drive) {
        fs::create_directories(dir.path / std::to_string(drive));
        // The file name is the same on every drive, so the drive folder alone decides which
        // program is where.
        std::string path = (dir.path / std::to_string(drive) / "W_Apl.sb3").string();
        vozur::WriteWholeFile(path, AssembleText(source));
        return path;
    }
};

} // namespace

TEST(VozurRun, EndsNormallyWithStatusZero) {
    TempDir dir;
    std::string program = WriteProgram(dir, kEndsNormally);
    CommandResult run = RunVozur({"run", program});
    // A program that ends normally prints nothing on standard output; the summary goes to standard
    // error.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("after 1 run:"), std::string::npos) << run.err;
}

TEST(VozurRun, PendingErrorShowsTheExceptionMessage) {
    TempDir dir;
    std::string program = WriteProgram(dir, kEndsWithPendingError);
    CommandResult run = RunVozur({"run", program});
    EXPECT_EQ(run.status, 1) << run.err;
    // code 8 at the LDELEM (offset 32), sp and fp at the moment; then errorInf2 "0" and errorInf1 0.
    std::string heading = Utf8(kMsgExceptionHeading);
    // Keeps the heading up to its first colon plus the one character after it, e.g. "Heading:
    // text" becomes "Heading: ", because the box prints its numbers right after that point.
    heading = heading.substr(0, heading.find(':') + 2);
    EXPECT_EQ(run.out, "--- message box ---\n" + heading + "8,32,3,0\n0,0\n") << run.out;
}

TEST(VozurRun, FatalErrorShowsTheSystemHeading) {
    TempDir dir;
    std::string program = WriteProgram(dir, kFatal);
    CommandResult run = RunVozur({"run", program});
    EXPECT_EQ(run.status, 1);
    // Code 62 at pc 0, because POPN 5 is the first instruction of Main.
    EXPECT_NE(run.out.find("RR_SYSTEMEX:\n62,0,"), std::string::npos) << run.out;
}

TEST(VozurRun, RestartsRunTheProgramAgain) {
    TempDir dir;
    std::string program = WriteProgram(dir, kEndsNormally);
    // One restart means the program runs twice, so the summary counts 2 runs.
    CommandResult run = RunVozur({"run", "--restarts", "1", program});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("after 2 runs:"), std::string::npos) << run.err;
}

TEST(VozurRun, DrivesAreTriedInOrder) {
    {
        Terminal t;
        t.Install(kEndsWithPendingError, 2);
        CommandResult run = RunVozur({"run", "--terminal", t.dir.path.string(), "--drive", "2",
                                      (t.dir.path / "2" / "W_Apl.sb3").string()});
        // The pending-error program gives status 1, so this status shows that drive 2's program
        // ran.
        EXPECT_EQ(run.status, 1) << "only drive 2 holds a program: it runs";
    }
    {
        Terminal t;
        t.Install(kEndsWithPendingError, 2);
        // Both drives now hold programs, and no --drive is given: drive 1's normally ending
        // program must win for the status to be 0.
        std::string first = t.Install(kEndsNormally, 1);
        CommandResult run = RunVozur({"run", "--terminal", t.dir.path.string(), first});
        EXPECT_EQ(run.status, 0) << "drive 1 wins over drive 2";
        EXPECT_EQ(run.out, "");
    }
}

TEST(VozurRun, CorruptFileAsksBeforeDeleting) {
    for (const char* answer : {"no", "yes"}) {
        Terminal t;
        std::string first = t.Install(kEndsNormally, 1);
        std::string second = t.Install(kEndsNormally, 2);
        for (const std::string& path : {first, second}) {
            std::vector<uint8_t> bytes = vozur::ReadWholeFile(path);
            // Flipping bits at offset 80 breaks the file's checksum; both drives are damaged, so
            // neither can be run instead.
            bytes[80] ^= 0x11;
            vozur::WriteWholeFile(path, bytes);
        }
        CommandResult run = RunVozur({"run", "--terminal", t.dir.path.string(), "--answer", answer, first});
        EXPECT_EQ(run.status, 2);
        // Two boxes in order: first the corrupt-file message, then the delete prompt.
        EXPECT_EQ(run.out, "--- message box ---\n" + Utf8(kMsgCorrupt) + "\n--- message box ---\n" +
                               Utf8(kMsgDeletePrompt) + "\n")
            << run.out;
        // Answering "no" keeps both damaged files; "yes" deletes both.
        bool kept = std::string(answer) == "no";
        EXPECT_EQ(fs::exists(first), kept) << answer;
        EXPECT_EQ(fs::exists(second), kept) << answer;
    }
}

TEST(VozurRun, MissingProgramFilesAndUsageErrors) {
    TempDir dir;
    // A program file that does not exist gives status 2, the same as a damaged one.
    EXPECT_EQ(RunVozur({"run", dir.File("none.sb3")}).status, 2);
    // Each of these is rejected with status 64 before any program runs: no program path, drive 3,
    // an answer other than yes or no, and a negative restart count.
    EXPECT_EQ(RunVozur({"run"}).status, 64);
    EXPECT_EQ(RunVozur({"run", "--drive", "3", "x.sb3"}).status, 64);
    EXPECT_EQ(RunVozur({"run", "--answer", "maybe", "x.sb3"}).status, 64);
    EXPECT_EQ(RunVozur({"run", "--restarts", "-1", "x.sb3"}).status, 64);
    CommandResult help = RunVozur({"run", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--restarts N"), std::string::npos);
}

// Arguments are numbered in reverse push order: arg1 is the 8000-byte text pushed last and arg4 is
// "short" pushed first.
TEST(VozurRun, LoadPassesItsArgumentsToTheNextModule) {
    // Main hands four arguments to Second, the first an 8000-byte text that must outlive the heap
    // reset between the modules; Second checks each and fails fatally on a wrong one.
    const char* source = ".module Main\n"
                         "    PUSHSTR \"short\"\n    PUSHTRUE\n    PUSHNUM 42\n"
                         "    PUSHSTR \"x\"\n    PUSHNUM 8000\n    OP2 16\n" // repeat: 8000 bytes
                         "    PUSHSTR \"Second\"\n    CALLS5 System.Load\n    RET 0\n"
                         ".module Second\n"
                         "    GETS System.arg1\n    OP1 14\n    PUSHNUM 8000\n    OP2 8\n    JMPF bad\n"
                         "    GETS System.arg2\n    PUSHNUM 42\n    OP2 8\n    JMPF bad\n"
                         "    GETS System.arg3\n    JMPF bad\n"
                         "    GETS System.arg4\n    PUSHSTR \"short\"\n    OP2 24\n    JMPF bad\n"
                         "    RET 0\nbad:\n    POPN 100\n";
    TempDir dir;
    std::string program = WriteProgram(dir, source);
    CommandResult run = RunVozur({"run", program});
    // Any wrong argument jumps to POPN 100, a fatal error, so status 0 with empty output means all
    // four checks passed.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(VozurRun, TimeLimitSwitchesANeverEndingProgramOff) {
    TempDir dir;
    // A single jump to itself never ends, so only the time limit can stop it.
    std::string program = WriteProgram(dir, ".module Main\nspin:\n    JMP spin\n");
    CommandResult run = RunVozur({"run", "--timeout", "1", program});
    // A run that the time limit stopped has status 3, which sets it apart from a program's own
    // error status.
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("time limit of 1 s reached"), std::string::npos) << run.err;
    // A program that ends in time keeps its own status.
    vozur::WriteWholeFile(program, AssembleText(kFatal));
    EXPECT_EQ(RunVozur({"run", "--timeout", "30", program}).status, 1);
    EXPECT_EQ(RunVozur({"run", "--timeout", "0", program}).status, 64);
}
