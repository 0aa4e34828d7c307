// Power cuts: the terminal is switched off in the middle of a copy, a concatenation or a run of writes
// (the session ends there, as `vozur run` ends it). Afterwards a replaced file holds its old or its new
// content, never a mix, and every write that returned is on the drive.
#include "FileProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr int kPoweredOff = 42;

class PowerCutTest : public FileTest {
  protected:
    // Runs the program with a power cut at the given call; the session must end there.
    void RunUntilCut(const FileProgram& program, const char* function, int skip) {
        EXPECT_EXIT(
            {
                zivov::SetPowerOffHandler([](int) { _exit(kPoweredOff); });
                zivov::InjectPowerOff(function, skip);
                RunFiles(program);
                _exit(0); // the cut never came
            },
            ::testing::ExitedWithCode(kPoweredOff), "");
    }
    // Switching the terminal on again.
    void PowerOn() {
        zivov::Config config = TerminalConfig();
        config.terminalDir = terminal.dir();
        zivov::Configure(config);
    }
    // Every entry under the terminal, hidden ones included.
    std::vector<std::string> HostEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(terminal.dir()))
            names.push_back(entry.path().lexically_relative(terminal.dir()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PowerCutTest, ReplacedFilesHoldOldOrNewContent) {
    const std::string source(200 * 1024, 's'); // several blocks of the platform's copy
    const std::string second(1500, 't');
    struct Case {
        const char* name;
        FileProgram program;
        const char* function;
        int skip;
    };
    const Case cases[] = {
        {"Copy", FileProgram().Call("FileSystem.Copy", {Str("src.txt"), Str("1:dest.txt"), True()}), "qxCopy",
         0},
        {"Cat, building its work file",
         FileProgram().Call("FileSystem.Cat", {Str("src.txt"), Str("two.txt"), Str("1:dest.txt")}), "qxCopy",
         0},
        {"Cat, appending the second file",
         FileProgram().Call("FileSystem.Cat", {Str("src.txt"), Str("two.txt"), Str("1:dest.txt")}),
         "qxFileWrite", 1},
        {"Cat, putting the result in place",
         FileProgram().Call("FileSystem.Cat", {Str("src.txt"), Str("two.txt"), Str("1:dest.txt")}), "qxCopy",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(terminal.drive(1));
        fs::remove_all(terminal.drive(2));
        PowerOn();
        WriteText(Host(2, "src.txt").string(), source);
        WriteText(Host(2, "two.txt").string(), second);
        WriteText(Host(1, "dest.txt").string(), "old");
        RunUntilCut(c.program, c.function, c.skip);
        EXPECT_EQ(ReadText(Host(1, "dest.txt").string()), "old");
        EXPECT_EQ(ReadText(Host(2, "src.txt").string()), source);
        PowerOn(); // whatever the cut left half done is cleared away
        for (const std::string& entry : HostEntries())
            EXPECT_EQ(entry.find(".~zivov-"), std::string::npos) << entry;
        EXPECT_EQ(ReadText(Host(1, "dest.txt").string()), "old");
    }
}

TEST_F(PowerCutTest, WritesThatReturnedAreThere) {
    struct Case {
        const char* name;
        const char* function;
        std::function<void(FileProgram&, int)> write; // writes line i
    };
    auto line = [](int i) { return "line " + std::to_string(i) + "\\n"; };
    const Case cases[] = {
        {"FileStream.Puts", "qxFilePuts",
         [&](FileProgram& p, int i) { p.CallOn("log.txt", "FileStream.Puts", {Str(line(i))}); }},
        {"File.Puts", "qxFilePuts",
         [&](FileProgram& p, int i) {
             p.Call("File.Puts", {Str(line(i)), Str("append")});
         }},
        {"File.Write", "qxFileWrite",
         [&](FileProgram& p, int i) {
             std::string hex;
             for (char ch : "line " + std::to_string(i) + "\n") {
                 char two[3];
                 std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(ch));
                 hex += two;
             }
             p.Call("File.Write", {Str(hex), Str("append")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Host(2, "log.txt"));
        FileProgram p;
        if (std::string(c.name) == "FileStream.Puts")
            p.CallOn("log.txt", "FileStream.Open", {Str("a+")});
        else
            p.Set("File.name", Str("log.txt"));
        for (int i = 1; i <= 20; ++i)
            c.write(p, i);
        RunUntilCut(p, c.function, 12); // the thirteenth write is cut half way
        std::string expected;
        for (int i = 1; i <= 12; ++i)
            expected += "line " + std::to_string(i) + "\n";
        std::string found = ReadText(Host(2, "log.txt").string());
        ASSERT_GE(found.size(), expected.size()) << found;
        EXPECT_EQ(found.substr(0, expected.size()), expected);
        std::string cut = found.substr(expected.size());
        EXPECT_EQ(cut, std::string("line 13\n").substr(0, cut.size())) << "at most part of the cut write";
    }
}

} // namespace
