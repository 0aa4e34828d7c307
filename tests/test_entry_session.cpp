// The data-entry example end to end: `vozur run` plays its scripted session, in which each input
// object is filled once (letters typed into the text field, a decimal weight, a date typed over the
// one shown, a row of the list). The screen while each field is being filled must be the one kept.
#include "Goldens.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(EntrySession, EachInputObjectTakesItsEntryAndShowsItWhileItIsFilled) {
    TempDir dir;
    // The session as the example keeps it, its screenshots written into the temporary folder.
    std::ifstream in(fs::path(VOZUR_SOURCE_DIR) / "examples" / "entry" / "entry.script");
    std::ostringstream script;
    std::vector<std::string> shots;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("screenshot ", 0) == 0) {
            shots.push_back(line.substr(11));
            line = "screenshot " + dir.File(shots.back());
        }
        script << line << "\n";
    }
    ASSERT_EQ(shots.size(), 4u);
    std::string scriptFile = dir.File("entry.script");
    std::ofstream(scriptFile) << script.str();
    CommandResult run = RunVozur({"run", "--terminal", dir.File("terminal"), "--script", scriptFile,
                                  (fs::path(VOZUR_BIN_DIR) / ".." / "examples" / "entry.sb3").string()});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("--- message box ---\nLot LOT-42B\n12.5 kg, best before 2027/02/07\nBL\n"),
              std::string::npos)
        << run.out;
    for (const std::string& shot : shots)
        ExpectLikeGoldenPicture(dir.File(shot), fs::path(VOZUR_SOURCE_DIR) / "tests" / "golden" / shot);
}
