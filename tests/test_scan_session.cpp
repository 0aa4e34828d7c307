// The scanning example end to end: `vozur run` with its scripted session reads two codes, ignores one
// of a symbology the program switched off, and reads the EAN-13 picture the build drew; the session
// log must match the one kept beside the example.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace testing_support;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(VozurScanSession, TheScanExampleReadsWhatItsSessionOffersAndLogsTheSameEveryTime) {
    std::string examples = std::string(VOZUR_BIN_DIR) + "/../examples";
    std::string script = examples + "/scan.script";
    CommandResult result = RunVozur({"run", "--script", script, "--log", "-", examples + "/scan.sb3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "") << "a wrong code would have shown the fatal error";
    std::string expected = ReadAll(std::string(VOZUR_SOURCE_DIR) + "/examples/scan.log");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Replace(result.err, script, "scan.script"), expected);
}

namespace {

// Switches CODE39 off (the trigger's full push sends it), then reads with BCR.Input until a code
// comes; the code must be "ABC", or the program stops with a fatal error.
const char* kReadsOneCode =
    ".module Main\n"
    "    PUSHFALSE\n    SETS CODE39.enable\n"
    "    PUSHTRUE\n    SETS BCR.trigger\n    PUSHFALSE\n    SETS BCR.trigger\n"
    "again:\n    CALLS0 BCR.Input\n    PUSHRES\n    PUSHNUM 0\n    OP2 8\n    JMPF again\n"
    "    GETS BCR.data\n    PUSHSTR \"ABC\"\n    OP2 24\n    JMPF wrong\n    RET 0\n"
    "wrong:\n    POPN 100\n";

} // namespace

TEST(VozurScanSession, ScanStepsFollowTheReadersSettings) {
    struct Case {
        std::string steps;
        int status;
        std::string message; // in standard error
    };
    const Case cases[] = {
        {"scan QR ABC\nexpect-end\n", 0, "reader: read QR \"ABC\""},
        {"scan CODE39 ABC\n", 4,
         "s.script:1: the reader did not read CODE39 \"ABC\": CODE39 is not enabled (CODE39.enable is off)"},
        {"scan? CODE39 ABC\nscan QR ABC\nexpect-end\n", 0,
         "the reader ignored CODE39 \"ABC\": CODE39 is not enabled (CODE39.enable is off)"},
        // A picture without a code is a decode error: BCR.Input answers it and reads again.
        {"scan-image missing.png\nscan-timeout\nscan CODE128 ABC\nexpect-end\n", 0,
         "missing.png: cannot read the picture"},
        {"scan JAN 4901234567890\n", 4, "the check digit of this JAN code is wrong (it should be 4)"},
        {"scan FOO 1\n", 4, "s.script:1: the reader has no code type 'FOO'"},
        {"scan JAN\n", 4, "s.script:1: scan takes a code type and the data"},
        {"event 999 999 1\n", 4, "does not fit here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        TempDir dir;
        std::string program = WriteProgram(dir, kReadsOneCode);
        std::string script = dir.File("s.script");
        WriteText(script, c.steps);
        CommandResult result = RunVozur({"run", "--script", script, "--log", "-", program});
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}
