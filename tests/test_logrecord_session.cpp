// The log-record example end to end: `vozur run` with its scripted session logs three codes, changes
// one record and deletes another, and finds the changed record with a search. The session log must
// match the one kept beside the example, and the log file must hold exactly the two records left.
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(VozurLogRecordSession, TheExampleLogsChangesAndFindsItsRecords) {
    std::string examples = std::string(VOZUR_SOURCE_DIR) + "/examples";
    std::string script = examples + "/logrecord.script";
    TempDir terminal;
    CommandResult result = RunVozur({"run", "--script", script, "--log", "-", "--terminal", terminal.path.string(),
                                     std::string(VOZUR_BIN_DIR) + "/../examples/logrecord.sb3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "") << "a wrong result would have shown the fatal error";
    std::string expected = ReadText(examples + "/logrecord.log");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Replace(result.err, script, "logrecord.script"), expected);
    EXPECT_EQ(ReadText(terminal.File("2/scans.log")),
              "20260101,0900,00,00001,VOZUR-42,5\r\n20260101,0900,00,00001,ABC-123,1\r\n");
}
