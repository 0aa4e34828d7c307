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
