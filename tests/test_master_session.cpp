// The master-file example end to end: `vozur run` with its scripted session on a terminal whose drive
// 2 holds the example's item file. One scanned code is found and changed, one is unknown and added,
// one item is marked deleted, and the merge leaves exactly the records as they now read.
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(VozurMasterSession, TheMasterExampleChangesAddsDeletesAndMerges) {
    TempDir terminal;
    std::filesystem::create_directories(terminal.path / "2");
    std::string source = VOZUR_SOURCE_DIR;
    WriteText((terminal.path / "2" / "ITEMS.DAT").string(), ReadText(source + "/examples/master-items.dat"));
    CommandResult result =
        RunVozur({"run", "--terminal", terminal.path.string(), "--script", source + "/examples/master.script",
                  "--log", "-", std::string(VOZUR_BIN_DIR) + "/../examples/master.sb3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "") << "an unexpected result would have shown the fatal error";
    EXPECT_NE(result.err.find("reader: read QR \"4999999999990\""), std::string::npos) << result.err;
    EXPECT_EQ(ReadText((terminal.path / "2" / "ITEMS.DAT").string()),
              "4901234567894,Green tea,0\r\n4912345678904,Rice crackers,250\r\n4999999999990,NEW,0\r\n");
    EXPECT_FALSE(std::filesystem::exists(terminal.path / "2" / "ITEMS.MTP"));
    EXPECT_FALSE(std::filesystem::exists(terminal.path / "2" / "ITEMS.ADD"));
}
