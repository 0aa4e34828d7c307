// Golden pictures of the emulated screen, compared pixel for pixel: the screen example, the fonts at
// the terminal's sizes, and a message box. When a change of the drawing is meant, regenerate them with
// scripts/update-goldens and look at the new pictures before committing them.
#include "Goldens.h"
#include "TestFiles.h"
#include "platform/emulator.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

fs::path Golden(const std::string& name) {
    return fs::path(VOZUR_SOURCE_DIR) / "tests" / "golden" / name;
}

void ExpectLikeGolden(const fs::path& shot, const std::string& name) {
    ExpectLikeGoldenPicture(shot, Golden(name));
}

} // namespace

TEST(ScreenGolden, TheScreenExample) {
    TempDir dir;
    fs::path terminal = dir.path / "terminal";
    fs::create_directories(terminal / "1");
    fs::copy_file(fs::path(VOZUR_SOURCE_DIR) / "examples" / "screen-logo.bmp", terminal / "1" / "logo.bmp");
    std::string waiting = dir.File("waiting.png"), end = dir.File("end.png");
    CommandResult run =
        RunVozur({"run", "--terminal", terminal.string(), "-e", "screenshot " + waiting, "--script",
                  std::string(VOZUR_SOURCE_DIR) + "/examples/screen.script", "--screenshot", end,
                  "--screen-text", std::string(VOZUR_BIN_DIR) + "/../examples/screen.sb3"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectLikeGolden(waiting, "screen.png");
    // The viewer's text fits its area: DOWN does not scroll it, ENT ends it.
    EXPECT_NE(
        run.out.find(
            "--- screen ---\n 在庫確認 Stock check\n  品番 A-1024\n 数量 12\nご確認ください\nPress ENT\n"),
        std::string::npos)
        << run.out;
}

TEST(ScreenGolden, FontsAtTheTerminalSizes) {
    TempDir dir;
    zivov::TempTerminal terminal;
    std::string text = zivov::Utf8ToCp932("Aa1 漢字かなカナ").value();
    struct Line {
        int size, gapX, gapY, y, reverse, font, multiColumn;
    };
    const Line lines[] = {{16, 0, 0, 0, 1, 1, 1},   {24, 0, 0, 18, 1, 1, 1}, {32, 0, 0, 44, 2, 1, 1},
                          {1, 2, 0, 80, 1, 1, 1},   {2, 0, 0, 106, 1, 1, 1}, {3, 0, 0, 140, 1, 1, 1},
                          {16, 0, 0, 192, 1, 4, 1}, {16, 1, 0, 192, 1, 1, 2}};
    int x = 0;
    for (const Line& l : lines) {
        ASSERT_EQ(qxFont(l.size, l.gapX, l.gapY), 0);
        QxTextOut out{static_cast<int16_t>(l.y == 192 ? x : 0), static_cast<int16_t>(l.y),
                      static_cast<int16_t>(l.reverse), static_cast<int16_t>(l.font),
                      static_cast<int16_t>(l.multiColumn)};
        ASSERT_EQ(qxPrintAt(l.font == 4 ? "Big" : text.c_str(), &out), 0);
        if (l.y == 192) x = out.x + 8;
    }
    std::string shot = dir.File("fonts.png"), error;
    ASSERT_TRUE(zivov::SaveScreenshot(shot, &error)) << error;
    ExpectLikeGolden(shot, "fonts.png");
}

TEST(ScreenGolden, AMessageBoxWhileItWaits) {
    TempDir dir;
    zivov::TempTerminal terminal;
    QxTextOut out{1, 1, 1, 1, 1};
    ASSERT_EQ(qxPrint("Stock list", &out), 0);
    std::string shot = dir.File("box.png"), error, text;
    zivov::SetInputSource([&](const zivov::WaitRequest&, std::optional<int64_t>) {
        text = zivov::ScreenText();
        EXPECT_TRUE(zivov::SaveScreenshot(shot, &error)) << error;
        zivov::AnswerQuestion(QX_MB_ANSWER_YES);
        return zivov::SourceAnswer::Stepped;
    });
    zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
    std::string question = zivov::Utf8ToCp932("在庫データを削除しますか？\nDelete the stock data?").value();
    int answer = qxMessageBox(question.c_str(), QX_MB_YESNO | QX_MB_ANSWER_NO);
    zivov::SetInputSource({});
    zivov::SetMessageBoxSink({});
    EXPECT_EQ(answer, QX_MB_ANSWER_YES);
    EXPECT_NE(text.find("在庫データを削除しますか？"), std::string::npos) << text;
    EXPECT_NE(text.find("[ Yes ]  [ No ]"), std::string::npos) << text;
    ExpectLikeGolden(shot, "message-box.png");
    // Once answered, the box is gone and what it covered is back.
    EXPECT_EQ(zivov::ScreenText(), "Stock list\n");
}

TEST(VozurScreen, ScreenshotsThatCannotBeWrittenAreReported) {
    TempDir dir;
    std::string program =
        WriteProgram(dir, ".module Main\n    PUSHSTR \"Ready\"\n    CALLS1 Screen.OutputText\n"
                          "    PUSHNUM 1\n    PUSHNUM 4\n    PUSHNUM 3\n    PUSHSTR \"v\"\n"
                          "    CALLS4 Screen.Viewer\n    RET 0\n");
    std::string nowhere = dir.File("no-such-folder/shot.png");
    CommandResult run = RunVozur({"run", "--screenshot", nowhere, program});
    EXPECT_EQ(run.status, 64) << run.err;
    EXPECT_NE(run.err.find("--screenshot: no folder"), std::string::npos) << run.err;
    // A step that cannot save its picture fails the script at its line.
    run = RunVozur({"run", "-e", "screenshot " + nowhere, "-e", "key C", program});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("-e:1: " + nowhere + ": cannot write the screenshot"), std::string::npos)
        << run.err;
    // expect finds what is on the screen, and fails naming it when the text is not there.
    run =
        RunVozur({"run", "-e", "expect Ready", "-e", "key C", "-e", "expect-end", "--screen-text", program});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("--- screen ---\nReady\nv\n"), std::string::npos) << run.out;
    run = RunVozur({"run", "-e", "expect Later", "-e", "key C", program});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("shown: \"Ready\nv\n\""), std::string::npos) << run.err;
}
