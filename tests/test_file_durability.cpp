// Power cuts: the terminal is switched off in the middle of a copy, a concatenation or a run of writes
// (the session ends there, as `vozur run` ends it). Afterwards a replaced file holds its old or its new
// content, never a mix, and every write that returned is on the drive.
#include "FileProgram.h"
#include "TestFiles.h"
#include "zivov.h"

#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr int kPoweredOff = 42;

class PowerCutTest : public FileTest {
  protected:
    // Runs the program with a power cut at the given call; the session must end there.
    void RunUntilCut(const FileProgram& program, const char* function, int skip, int point = 0) {
        EXPECT_EXIT(
            {
                zivov::SetPowerOffHandler([](int) { _exit(kPoweredOff); });
                zivov::InjectPowerOff(function, skip, point);
                RunFiles(program);
                _exit(0); // the cut never came
            },
            ::testing::ExitedWithCode(kPoweredOff), "");
    }
    // Switching the terminal on again.
    void PowerOn(zivov::ClockKind clock = zivov::ClockKind::Real) {
        zivov::Config config = TerminalConfig();
        config.clock = clock;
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
        {"Screen.Read, writing the image", FileProgram().Call("Screen.Read", {Str("1:dest.txt")}), "qxFileWrite",
         0},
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
        std::vector<std::string> drive1;
        for (const auto& entry : fs::directory_iterator(terminal.drive(1)))
            drive1.push_back(entry.path().filename().string());
        EXPECT_EQ(drive1, std::vector<std::string>{"dest.txt"}) << "no work file is left to the application";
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

// An archive being unpacked: a cut before its plan is committed leaves nothing of it; a cut after, at
// any point of the moves, is finished at the next start. Either way no member is left half placed or
// missing while others are there.
TEST_F(PowerCutTest, AnUnpackingIsWholeOrAbsent) {
    const std::map<std::string, std::string> members = {{"a.txt", "A"}, {"b.txt", "BB"}, {"c.txt", "CCC"}};
    for (int point = 0; point <= 4; ++point) {
        SCOPED_TRACE("cut at point " + std::to_string(point));
        fs::remove_all(terminal.drive(2));
        PowerOn();
        fs::create_directories(Host(2, "src"));
        for (const auto& [name, text] : members)
            WriteText(Host(2, "src/" + name).string(), text);
        ASSERT_EQ(qxCompress(1, "2:src", "2:a.zip", 1), 0);
        fs::remove_all(Host(2, "src"));
        EXPECT_EXIT(
            {
                zivov::SetPowerOffHandler([](int) { _exit(kPoweredOff); });
                zivov::InjectPowerOff("qxUncompress", 0, point);
                char folder[QX_ARCHIVE_RESULT_SIZE];
                qxUncompress(1, "2:a.zip", folder, 1);
                _exit(0);
            },
            ::testing::ExitedWithCode(kPoweredOff), "");
        PowerOn();
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(terminal.drive(2))) {
            std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".~zivov-"), std::string::npos) << entry.path();
            if (entry.is_regular_file() && name != "a.zip") found[name] = ReadText(entry.path().string());
        }
        if (point == 0)
            EXPECT_TRUE(found.empty() || found == members) << "at the plan: before or after";
        else
            EXPECT_EQ(found, members);
    }
}

// Log records: an append, a modification and a deletion are each cut at every step of their write in
// turn. After switching on, the log holds the old records or the new ones, never a mix, and the
// terminal counts and reads exactly the records the file holds.
TEST_F(PowerCutTest, LogChangesAreWholeOrAbsent) {
    const std::string before = "20260101,0900,00,00001,a\r\n20260101,0900,00,00001,b\r\n"
                               "20260101,0900,00,00001,c\r\n";
    struct Case {
        const char* name;
        FileProgram program;
        const char* function;
        std::string after;
    };
    auto withLog = [] {
        FileProgram p;
        p.Set("LogRecord.name", Str("LOG.TXT"));
        return p;
    };
    const Case cases[] = {
        {"append",
         withLog().Call("LogRecord.SetData", {Num(1), Str("d")}).Set("LogRecord.fieldNum", Num(1)).Call(
             "LogRecord.Append", {}),
         "qxLogAppend", before + "20260101,0900,00,00001,d\r\n"},
        {"modify",
         withLog().Call("LogRecord.Read", {Num(2)}).Call("LogRecord.SetData", {Num(1), Str("B")}).Call(
             "LogRecord.Modify", {Num(2)}),
         "qxLogUpdate",
         "20260101,0900,00,00001,a\r\n20260101,0900,00,00001,B\r\n20260101,0900,00,00001,c\r\n"},
        {"delete", withLog().Call("LogRecord.Delete", {Num(2)}), "qxLogUpdate",
         "20260101,0900,00,00001,a\r\n20260101,0900,00,00001,c\r\n"},
    };
    for (const Case& c : cases) {
        bool sawOld = false;
        bool sawNew = false;
        for (int point = 0; point < 10 && !sawNew; ++point) {
            SCOPED_TRACE(std::string(c.name) + " cut at point " + std::to_string(point));
            PowerOn(zivov::ClockKind::Virtual); // 2026-01-01 09:00:00, terminal id 1
            WriteText(Host(2, "LOG.TXT").string(), before);
            ResetFileObjects();
            RunUntilCut(c.program, c.function, 0, point);
            PowerOn(zivov::ClockKind::Virtual);
            std::string found = ReadText(Host(2, "LOG.TXT").string());
            ASSERT_TRUE(found == before || found == c.after) << found;
            sawOld = sawOld || found == before;
            sawNew = found == c.after;
            for (const std::string& entry : HostEntries())
                EXPECT_EQ(entry.find(".~zivov-"), std::string::npos) << entry;
            // What the terminal reads back is what the file holds, record by record.
            std::vector<std::string> lines;
            for (size_t start = 0; start < found.size();) {
                size_t end = found.find("\r\n", start);
                lines.push_back(found.substr(start, end - start));
                start = end + 2;
            }
            ASSERT_EQ(qxLogCount(0, "LOG.TXT"), static_cast<int>(lines.size()));
            for (size_t i = 0; i < lines.size(); ++i) {
                static char record[QX_LOG_RECORD_SIZE];
                int length = 0;
                ASSERT_EQ(qxLogRead(0, "LOG.TXT", 1, static_cast<int>(i + 1), &length, record), 0);
                EXPECT_EQ(std::string(record, static_cast<size_t>(length)), lines[i]);
            }
        }
        EXPECT_TRUE(sawOld) << c.name << ": a cut inside the write leaves the old log";
        EXPECT_TRUE(sawNew) << c.name << ": a cut once the write is in place leaves the new log";
    }
}

} // namespace
