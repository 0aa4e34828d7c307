// The drawing example end to end, as CI keeps it: `vozur run` plays its scripted session (the map
// drawn on its canvas, a shelf marked by its key, C clearing the marks, ENT ending); every expectation
// of the script must hold, and the screens it takes must be the golden ones, pixel for pixel. After a
// change of the drawing that is meant, scripts/update-goldens writes them again.
#include "Goldens.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(DrawingExample, TheMapIsDrawnMarkedAndClearedAsTheGoldenScreensShow) {
    TempDir dir;
    std::vector<std::string> args = {"run", "--terminal", (dir.path / "terminal").string()};
    std::vector<std::string> shots;
    std::ifstream script(fs::path(VOZUR_SOURCE_DIR) / "examples" / "drawing" / "drawing.script");
    for (std::string line; std::getline(script, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("screenshot ", 0) == 0) {
            shots.push_back(line.substr(11));
            line = "screenshot " + dir.File(shots.back());
        }
        args.insert(args.end(), {"-e", line});
    }
    ASSERT_EQ(shots, (std::vector<std::string>{"drawing-map.png", "drawing-picked.png", "drawing-cleared.png"}));
    args.insert(args.end(), {"--clock", "virtual",
                             (fs::path(VOZUR_BIN_DIR) / ".." / "examples" / "drawing.sb3").string()});
    CommandResult run = RunVozur(args);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("--- message box ---\nShelves marked: 1\n"), std::string::npos) << run.out;
    fs::path golden = fs::path(VOZUR_SOURCE_DIR) / "tests" / "golden";
    ExpectLikeGoldenPicture(dir.File("drawing-map.png"), golden / "drawing-map.png");
    ExpectLikeGoldenPicture(dir.File("drawing-picked.png"), golden / "drawing-picked.png");
    // Clear and the map drawn again give the first screen back: no mark is left behind. (Not while the
    // goldens are written, so that this screen cannot stand in for the first.)
    if (!UpdatingGoldens()) ExpectLikeGoldenPicture(dir.File("drawing-cleared.png"), golden / "drawing-map.png");
}
