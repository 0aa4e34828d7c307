// What `vozur` and the emulated terminal write lands where the user pointed them: a link, a FIFO or a
// link to a folder planted at the place of a file they create or replace is replaced or refused, never
// written through. Each case keeps a victim outside that must stay as it was.
#include "ProgramFile.h"
#include "TestFiles.h"
#include "platform/emulator.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* kEndsNormally = ".module Main\n    RET 0\n";
const char* kPrecious = "precious, outside";

// The ways to plant something at a name: a link to an existing file outside, a link to a name outside
// that does not exist yet (a write through it would create that file), a FIFO (a write would block).
enum class Plant { LinkToVictim, DanglingLink, Fifo };

struct Planted {
    TempDir outside;
    fs::path victim = outside.path / "victim";
    fs::path absent = outside.path / "absent";

    void At(const fs::path& name, Plant plant) {
        WriteText(victim.string(), kPrecious);
        fs::create_directories(name.parent_path());
        switch (plant) {
        case Plant::LinkToVictim: fs::create_symlink(victim, name); break;
        case Plant::DanglingLink: fs::create_symlink(absent, name); break;
        case Plant::Fifo: ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); break;
        }
    }
    void ExpectOutsideUnchanged() const {
        EXPECT_EQ(ReadText(victim.string()), kPrecious);
        EXPECT_FALSE(fs::exists(fs::symlink_status(absent)));
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.path), fs::directory_iterator()), 1);
    }
};

const Plant kPlants[] = {Plant::LinkToVictim, Plant::DanglingLink, Plant::Fifo};

} // namespace

TEST(PlantedLinks, RunReplacesWhatSitsAtTheInstalledProgram) {
    TempDir sources;
    std::string program = WriteProgram(sources, kEndsNormally);
    for (int drive : {1, 2}) {
        for (Plant plant : kPlants) {
            SCOPED_TRACE("drive " + std::to_string(drive) + ", plant " +
                         std::to_string(static_cast<int>(plant)));
            TempDir terminal;
            Planted planted;
            fs::path installed = terminal.path / std::to_string(drive) / "W_Apl.sb3";
            planted.At(installed, plant);
            CommandResult run = RunVozur({"run", "--terminal", terminal.path.string(), "--drive",
                                          std::to_string(drive), "--timeout", "20", program});
            EXPECT_EQ(run.status, 0) << run.err;
            planted.ExpectOutsideUnchanged();
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installed)));
            EXPECT_EQ(vozur::ReadWholeFile(installed.string()), vozur::ReadWholeFile(program));
        }
    }
}

TEST(PlantedLinks, RunRefusesADriveFolderThatIsALink) {
    TempDir sources, terminal, outside;
    std::string program = WriteProgram(sources, kEndsNormally);
    fs::create_symlink(outside.path, terminal.path / "1");
    CommandResult run = RunVozur({"run", "--terminal", terminal.path.string(), program});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot set up the terminal"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(outside.path));
}

TEST(PlantedLinks, AsmReplacesTheOutputAndIgnoresPlantedTemporaries) {
    for (Plant plant : kPlants) {
        SCOPED_TRACE(static_cast<int>(plant));
        TempDir dir;
        std::string source = dir.File("a.s"), output = dir.File("a.sb3");
        WriteText(source, kEndsNormally);
        Planted atOutput, atTemporary;
        atOutput.At(output, plant);
        // The name the previous writer used for its temporary file.
        atTemporary.At(output + ".partial", plant);
        CommandResult run = RunVozur({"asm", source, "-o", output});
        EXPECT_EQ(run.status, 0) << run.err;
        atOutput.ExpectOutsideUnchanged();
        atTemporary.ExpectOutsideUnchanged();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output)));
        EXPECT_EQ(vozur::ReadWholeFile(output), AssembleText(kEndsNormally, source));
    }
    // A folder at the output name cannot be replaced: refused, and no temporary file is left behind.
    TempDir dir;
    std::string source = dir.File("a.s"), output = dir.File("out");
    WriteText(source, kEndsNormally);
    fs::create_directory(output);
    CommandResult run = RunVozur({"asm", source, "-o", output});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write " + output), std::string::npos) << run.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

// The runtime's own file calls: a FIFO or a device in a drive is not a terminal file (opening it would
// block or act on the device), and a link inside the drive still leads to its file there.
TEST(PlantedLinks, TerminalFilesAreRegularFilesOnly) {
    zivov::TempTerminal terminal;
    ASSERT_EQ(mkfifo((terminal.drive(1) / "fifo").c_str(), 0600), 0);
    fs::create_directory(terminal.drive(1) / "sub");
    WriteText((terminal.drive(1) / "sub" / "data.txt").string(), "inside");
    fs::create_symlink("sub/data.txt", terminal.drive(1) / "alias.txt");
    for (const char* mode : {"r", "r+", "w", "w+", "a", "a+"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(qxFileOpen("1:fifo", mode), QX_ERR_FILE_FILENAME);
        int handle = qxFileOpen("1:alias.txt", mode);
        EXPECT_GT(handle, 0);
        qxFileClose(handle);
    }
    EXPECT_TRUE(fs::is_symlink(terminal.drive(1) / "alias.txt"));
    EXPECT_TRUE(fs::is_fifo(terminal.drive(1) / "fifo"));
}

// The files the terminal keeps in its directory are written under a fresh name and renamed into place:
// a link planted at the name an earlier writer used for its new content is neither followed nor kept.
TEST(PlantedLinks, TerminalDirectoryFilesAreWrittenFresh) {
    for (Plant plant : {Plant::LinkToVictim, Plant::DanglingLink}) {
        SCOPED_TRACE(static_cast<int>(plant));
        zivov::TempTerminal terminal;
        Planted settings, dictionary;
        settings.At(terminal.dir() / "terminal.settings.new", plant);
        dictionary.At(terminal.dir() / (std::string(zivov::kImeDictionaryFile) + ".new"), plant);
        ASSERT_EQ(qxSetTermid(321), 0);
        ASSERT_EQ(qxImeAdd("k", "v"), 0);
        settings.ExpectOutsideUnchanged();
        dictionary.ExpectOutsideUnchanged();
        for (const char* name : {"terminal.settings", zivov::kImeDictionaryFile})
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(terminal.dir() / name))) << name;
        zivov::Configure(zivov::CurrentConfig());
        EXPECT_EQ(qxGetTermid(), 321);
        EXPECT_EQ(qxImeCount(), 1);
        zivov::Reset();
    }
}

// Whole-file reads and writes of the terminal's services go through the same open as qxFileOpen: a
// FIFO is refused at once instead of holding the terminal up for ever.
TEST(PlantedLinks, WholeFileServicesRefuseAFifo) {
    zivov::TempTerminal terminal;
    ASSERT_EQ(mkfifo((terminal.drive(1) / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(qxLoadConfig("1:fifo"), QX_ERR_FILE_FILENAME);
    EXPECT_EQ(qxOcrLoadConfig("1:fifo"), QX_ERR_FILE_FILENAME);
    EXPECT_EQ(qxSaveConfig("1:fifo", 0), QX_ERR_FILE_FILENAME);
    EXPECT_EQ(qxPhotoSave("1:fifo", 1, 1, 1), QX_ERR_FILE_FILENAME);
    EXPECT_EQ(qxCountLine("1:fifo"), QX_ERR_FILE_FILENAME);
    EXPECT_EQ(qxCopy("1:fifo", "1:copy", 1), QX_ERR_FILE_FILENAME);
    EXPECT_TRUE(fs::is_fifo(terminal.drive(1) / "fifo"));
    zivov::Reset();
}
