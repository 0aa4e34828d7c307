// The reader-dump example end to end: `vozur run` plays its session, in which the program dumps the
// reader's settings as the terminal starts, changes a few and dumps them again. The four files must be
// the ones kept with the example (scripts/update-goldens writes them again after a meant change).
#include "Goldens.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(ReaderDumpSession, TheDumpsBeforeAndAfterTheChangesAreTheExpectedFiles) {
    const fs::path example = fs::path(VOZUR_SOURCE_DIR) / "examples" / "readerdump";
    TempDir dir;
    fs::path terminal = dir.path / "terminal";
    CommandResult run = RunVozur({"run", "--terminal", terminal.string(), "--script",
                                  (example / "readerdump.script").string(),
                                  (fs::path(VOZUR_BIN_DIR) / ".." / "examples" / "readerdump.sb3").string()});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("--- message box ---\nReader settings written\n"), std::string::npos) << run.out;
    const struct {
        int drive;
        const char* name;
    } dumps[] = {{1, "START.TXT"}, {1, "START.BIN"}, {2, "__bcr_setting.txt"}, {2, "__bcrparam_setting.txt"}};
    for (const auto& d : dumps) {
        fs::path written = terminal / std::to_string(d.drive) / d.name;
        ASSERT_TRUE(fs::exists(written)) << written;
        ExpectLikeExpectedText(ReadText(written.string()), example / "expected" / d.name);
    }
}
