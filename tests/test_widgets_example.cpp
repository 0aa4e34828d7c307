// The widgets example end to end, as CI keeps it: `vozur run` plays its scripted session (scans into
// the code field, a count typed, a place chosen, Cancel, OK); every expectation of the script must
// hold, and the screens it takes must be the golden ones, pixel for pixel. After a change of the
// drawing that is meant, scripts/update-goldens writes them again.
#include "Goldens.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

fs::path Source(const std::string& name) {
    return fs::path(VOZUR_SOURCE_DIR) / "examples" / "widgets" / name;
}
fs::path Golden(const std::string& name) {
    return fs::path(VOZUR_SOURCE_DIR) / "tests" / "golden" / name;
}

} // namespace

TEST(WidgetsExample, TheSessionFillsTheGridAndShowsTheGoldenScreens) {
    TempDir dir;
    // The script's steps, with its screenshots written into the test's folder.
    std::vector<std::string> args = {"run", "--terminal", (dir.path / "terminal").string()};
    std::vector<std::string> shots;
    std::ifstream script(Source("widgets.script"));
    for (std::string line; std::getline(script, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("screenshot ", 0) == 0) {
            shots.push_back(line.substr(11));
            line = "screenshot " + dir.File(shots.back());
        }
        args.insert(args.end(), {"-e", line});
    }
    ASSERT_FALSE(shots.empty());
    std::string end = dir.File("end.png");
    args.insert(args.end(), {"--screen-text", "--screenshot", end, "--clock", "virtual",
                             (fs::path(VOZUR_BIN_DIR) / ".." / "examples" / "widgets.sb3").string()});
    CommandResult run = RunVozur(args);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("Taken in: 1 items"), std::string::npos) << run.out;
    for (const std::string& shot : shots)
        ExpectLikeGoldenPicture(dir.File(shot), Golden(shot));
    // The last screen: the one item taken in after Cancel, and OK pressed; its text is the widgets'.
    EXPECT_NE(run.out.find("--- screen ---"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4912345000507"), std::string::npos) << run.out;
    ExpectLikeGoldenPicture(end, Golden("widgets-end.png"));
}

// Steps that name a widget, or need one with the focus, fail the session with a clear message when
// the program has no such widget; the session's exit status says the script failed.
TEST(WidgetsExample, StepsThatCannotBeTakenSayWhy) {
    struct Case {
        std::vector<std::string> steps;
        const char* message;
    };
    const Case cases[] = {
        {{"tap nowhere"}, "no widget is named 'nowhere'"},
        {{"expect-widget code colour red"}, "no widget property 'colour'"},
        {{"expect-widget code text 4901"}, "expected code.text to be \"4901\", but it is \"\""},
        {{"focus title"}, "focus title: the widget cannot take the focus"},
        {{"select 0"}, "select N needs a list or combo box with the focus"},
        {{"focus where", "select 7"}, "the list has 3 rows (0 to 2)"},
        {{"focus ok", "type abc"}, "no text field takes 'abc'"},
        {{"select 1 2 3"}, "select takes a row N, or a cell ROW COLUMN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.back());
        TempDir dir;
        std::vector<std::string> args = {"run", "--terminal", (dir.path / "terminal").string(), "--clock", "virtual"};
        for (const std::string& step : c.steps)
            args.insert(args.end(), {"-e", step});
        args.push_back((fs::path(VOZUR_BIN_DIR) / ".." / "examples" / "widgets.sb3").string());
        CommandResult run = RunVozur(args);
        EXPECT_EQ(run.status, 4) << "the script failed";
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}
