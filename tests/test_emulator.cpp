// The emulated terminal: drive folders and names, the file calls, message boxes, parameters, the call
// log and fault injection.
#include "platform/emulator.h"
#include "zivov.h"

#include <chrono>
#include <cstring>
#include <sys/resource.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string ReadHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteHost(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry under a folder with what identifies its state: a link's target, a file's content.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string key = entry.path().lexically_relative(root).string();
        if (entry.is_symlink())
            entries[key] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[key] = "dir";
        else
            entries[key] = ReadHost(entry.path());
    }
    return entries;
}

std::string FileName(const QxFileInfo& info) {
    return std::string(info.name, strnlen(info.name, sizeof info.name));
}

class EmulatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zivov::SetMessageBoxSink([this](const zivov::MessageBox& box) { shown.push_back(box.textUtf8); });
    }
    void TearDown() override { zivov::SetMessageBoxSink({}); }

    fs::path Drive1(const std::string& name) const { return terminal.drive(1) / name; }

    zivov::TempTerminal terminal;
    std::vector<std::string> shown;
};

// Names that must be refused without touching anything. The terminal's drive 1 holds a folder "sub", a
// link "out" to a file outside the terminal and a link "outdir" to the folder around it.
struct RefusedName {
    std::string name;
    int code;
};

class TraversalTest : public EmulatorTest {
  protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        WriteHost(terminal.root() / "x", "outside");
        fs::create_directories(Drive1("sub"));
        fs::create_symlink(terminal.root() / "x", Drive1("out"));
        fs::create_symlink(terminal.root(), Drive1("outdir"));
    }

    std::vector<RefusedName> Corpus() const {
        return {
            {"1:../x", QX_ERR_FILE_FILENAME},
            {"1:..\\x", QX_ERR_FILE_FILENAME},
            {"1:..", QX_ERR_FILE_FILENAME},
            {"1:./x", QX_ERR_FILE_FILENAME},
            {"1:a/../../x", QX_ERR_FILE_FILENAME},
            {"1:sub/../../x", QX_ERR_FILE_FILENAME},
            {"1:sub\\..\\..\\x", QX_ERR_FILE_FILENAME},
            {"../x", QX_ERR_FILE_FILENAME},
            {"1:" + (terminal.root() / "x").string(), QX_ERR_FILE_FILENAME},
            {"1:\\x", QX_ERR_FILE_FILENAME},
            {"1:\\\\x", QX_ERR_FILE_FILENAME},
            {"1:sub//x", QX_ERR_FILE_FILENAME},
            {"1:sub/", QX_ERR_FILE_FILENAME},
            {"1:out", QX_ERR_FILE_FILENAME},
            {"1:OUT", QX_ERR_FILE_FILENAME},
            {"1:outdir/x", QX_ERR_FILE_FILENAME},
            {"1:outdir/new.txt", QX_ERR_FILE_FILENAME},
            {"1:OutDir\\x", QX_ERR_FILE_FILENAME},
            {"1:x:y", QX_ERR_FILE_FILENAME},
            {"1:x\x01y", QX_ERR_FILE_FILENAME},
            {"1:x|y", QX_ERR_FILE_FILENAME},
            {"1:\x95", QX_ERR_FILE_FILENAME}, // a lead byte without its second byte
            {"1:" + std::string(300, 'a'), QX_ERR_FILE_FILENAME},
            {"1:" + std::string(256, 'a'), QX_ERR_FILE_FILENAME},
            {"9:x", QX_ERR_FILE_DRIVENAME},
            {"3:x", QX_ERR_FILE_DRIVENAME},
            {"A:x", QX_ERR_FILE_DRIVENAME},
            {"1:", QX_ERR_FILE_NONAME},
            {"", QX_ERR_FILE_NONAME},
        };
    }
};

TEST_F(TraversalTest, RefusedNamesTouchNothing) {
    const auto before = Snapshot(terminal.root());
    for (const RefusedName& c : Corpus()) {
        SCOPED_TRACE(c.name);
        for (const char* mode : {"w", "w+", "a", "a+", "r+"})
            EXPECT_EQ(qxFileOpen(c.name.c_str(), mode), c.code);
        EXPECT_EQ(qxFileDelete(c.name.c_str()), c.code);
        QxFileInfo info{};
        EXPECT_EQ(qxFileInfo(c.name.c_str(), &info), c.code);
        EXPECT_EQ(zivov::ResolveName(c.name).code, c.code);
        EXPECT_EQ(Snapshot(terminal.root()), before);
    }
}

TEST_F(TraversalTest, EmbeddedNulIsRefused) {
    using namespace std::string_view_literals;
    for (std::string_view name : {"1:ok\0/../../x"sv, "1:\0"sv, "1:a\0b"sv}) {
        EXPECT_EQ(zivov::ResolveName(name).code, QX_ERR_FILE_FILENAME) << name.size();
    }
}

TEST(TextConversion, BothWaysExactOrNothing) {
    using namespace std::string_literals;
    struct Case {
        std::string cp932;
        std::string utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"A:\\x~\x01\x7f"s + '\0' + "z", "A:\\x~\x01\x7f"s + '\0' + "z"},
        {"\x8a\xbf\x8e\x9a \xb1", "漢字 ｱ"},       // kanji, then a half-width katakana
        {"abc\x82\xa0", "abcあ"},                      // ASCII that goes on into a double-byte character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zivov::Cp932ToUtf8(c.cp932), c.utf8);
        EXPECT_EQ(zivov::Utf8ToCp932(c.utf8), c.cp932);
    }
    EXPECT_EQ(zivov::Cp932ToUtf8("ab\x81"), std::nullopt) << "a lead byte without its trail";
    EXPECT_EQ(zivov::Utf8ToCp932("ab\xff"), std::nullopt) << "not UTF-8";
    EXPECT_EQ(zivov::Utf8ToCp932("\xf0\x9f\x98\x80"), std::nullopt) << "no code page 932 counterpart";
}

TEST_F(EmulatorTest, NamesMapIntoTheirDrive) {
    fs::create_directories(Drive1("Sub"));
    const fs::path drive1 = fs::canonical(terminal.drive(1));
    const fs::path drive2 = fs::canonical(terminal.drive(2));
    const struct {
        const char* name;
        fs::path expected;
    } cases[] = {
        {"1:data.txt", drive1 / "data.txt"},
        {"data.txt", drive2 / "data.txt"}, // no drive: drive 2
        {"1:SUB\\a.txt", drive1 / "Sub" / "a.txt"},
        {"1:sub/a.txt", drive1 / "Sub" / "a.txt"},
        {"1:\x95\x5C.txt", drive1 / "\xE8\xA1\xA8.txt"}, // "hyou" (table): its second byte is a backslash
    };
    for (const auto& c : cases) {
        auto resolved = zivov::ResolveName(c.name);
        EXPECT_EQ(resolved.code, 0) << c.name;
        EXPECT_EQ(resolved.path, c.expected) << c.name;
    }
    EXPECT_EQ(zivov::ResolveName("1:nofolder/a.txt").code, QX_ERR_FILE_NOT_EXIST);
}

TEST_F(EmulatorTest, NamesIgnoreCaseAndKeepTheirOwn) {
    WriteHost(Drive1("Data.Txt"), "content");
    int h = qxFileOpen("1:DATA.TXT", "r");
    ASSERT_GT(h, 0);
    char buffer[16] = {};
    EXPECT_EQ(qxFileRead(h, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "content");
    EXPECT_EQ(qxFileOpen("1:data.txt", "r"), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxFileOpen("1:data.TXT", "w"), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(ReadHost(Drive1("Data.Txt")), "content"); // the refused "w" emptied nothing
    EXPECT_EQ(qxFileClose(h), 0);

    h = qxFileOpen("1:New.TXT", "w");
    ASSERT_GT(h, 0);
    EXPECT_EQ(qxFileClose(h), 0);
    EXPECT_TRUE(fs::exists(Drive1("New.TXT")));
    h = qxFileOpen("1:new.txt", "w");
    ASSERT_GT(h, 0);
    EXPECT_EQ(qxFileClose(h), 0);
    EXPECT_EQ(Snapshot(terminal.drive(1)).size(), 2u); // still one file "New.TXT"
}

TEST_F(EmulatorTest, OpenModes) {
    const struct {
        const char* mode;
        int positionAfterOpen;
        int writeResult;     // writing "XY" after seeking to 0
        const char* content; // of a file that held "abc"
        bool canRead;
    } cases[] = {
        {"r", 0, QX_ERR_FILE_MODE, "abc", true},
        {"r+", 0, 2, "XYc", true},
        {"w", 0, 2, "XY", false},
        {"w+", 0, 2, "XY", true},
        {"a", 3, 2, "XYc", true},
        {"a+", 3, 2, "abcXY", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteHost(Drive1("f.txt"), "abc");
        int h = qxFileOpen("1:f.txt", c.mode);
        ASSERT_GT(h, 0);
        EXPECT_EQ(qxFileTell(h), c.positionAfterOpen);
        EXPECT_EQ(qxFileSeek(h, 0, 0), 0);
        EXPECT_EQ(qxFileWrite(h, "XY", 2), c.writeResult);
        char buffer[8];
        EXPECT_EQ(qxFileSeek(h, 0, 0), 0);
        EXPECT_EQ(qxFileRead(h, buffer, sizeof buffer),
                  c.canRead ? static_cast<int>(std::strlen(c.content)) : QX_ERR_FILE_MODE);
        EXPECT_EQ(qxFileClose(h), 0);
        EXPECT_EQ(ReadHost(Drive1("f.txt")), c.content);
    }
}

TEST_F(EmulatorTest, MissingFilesAndBadModes) {
    for (const char* mode : {"r", "r+"})
        EXPECT_EQ(qxFileOpen("1:none.txt", mode), QX_ERR_FILE_NOT_EXIST);
    for (const char* mode : {"", "x", "rw", "R", "rb", "r+b", "ww"})
        EXPECT_EQ(qxFileOpen("1:none.txt", mode), QX_ERR_FILE_MODE) << mode;
    EXPECT_EQ(qxFileOpen("1:none.txt", nullptr), QX_ERR_FILE_MODE);
    EXPECT_EQ(qxFileOpen(nullptr, "r"), QX_ERR_FILE_NONAME);
    fs::create_directories(Drive1("dir"));
    EXPECT_EQ(qxFileOpen("1:dir", "r"), -62);
    EXPECT_FALSE(fs::exists(Drive1("none.txt")));
}

TEST_F(EmulatorTest, ReadWriteSeekTellGetsPuts) {
    int h = qxFileOpen("1:lines.txt", "w+");
    ASSERT_GT(h, 0);
    EXPECT_EQ(qxFilePuts(h, "line1\nline2\nlast"), 16);
    EXPECT_EQ(qxFileTell(h), 16);
    EXPECT_EQ(qxFileSeek(h, 0, 0), 0);
    const struct {
        int size;
        const char* text;
    } lines[] = {{64, "line1\n"}, {4, "lin"}, {64, "e2\n"}, {64, "last"}, {64, ""}};
    for (const auto& line : lines) {
        char buffer[64];
        std::memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(qxFileGets(h, buffer, line.size), static_cast<int>(std::strlen(line.text)));
        EXPECT_STREQ(buffer, line.text);
    }
    char buffer[8] = {};
    EXPECT_EQ(qxFileRead(h, buffer, 4), 0); // at the end
    EXPECT_EQ(qxFileSeek(h, -4, 2), 0);
    EXPECT_EQ(qxFileRead(h, buffer, 8), 4);
    EXPECT_STREQ(buffer, "last");
    EXPECT_EQ(qxFileSeek(h, 2, 0), 0);
    EXPECT_EQ(qxFileSeek(h, 3, 1), 0);
    EXPECT_EQ(qxFileTell(h), 5);
    EXPECT_EQ(qxFileSeek(h, -1, 0), QX_ERR_ARG_RANGE);
    EXPECT_EQ(qxFileSeek(h, 0, 3), QX_ERR_ARG_RANGE);
    EXPECT_EQ(qxFileTell(h), 5);
    EXPECT_EQ(qxFileGets(h, buffer, 0), QX_ERR_ARG_RANGE);
    EXPECT_EQ(qxFileRead(h, buffer, -1), QX_ERR_ARG_RANGE);
    EXPECT_EQ(qxFileClose(h), 0);
    EXPECT_EQ(ReadHost(Drive1("lines.txt")), "line1\nline2\nlast");
}

TEST_F(EmulatorTest, BadHandles) {
    int closed = qxFileOpen("1:a.txt", "w");
    ASSERT_GT(closed, 0);
    EXPECT_EQ(qxFileClose(closed), 0);
    char buffer[4];
    for (int h : {0, -1, closed, 17, 1000}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(qxFileClose(h), QX_ERR_FILE_NOT_OPEN);
        EXPECT_EQ(qxFileRead(h, buffer, 4), QX_ERR_FILE_NOT_OPEN);
        EXPECT_EQ(qxFileWrite(h, "abcd", 4), QX_ERR_FILE_NOT_OPEN);
        EXPECT_EQ(qxFileGets(h, buffer, 4), QX_ERR_FILE_NOT_OPEN);
        EXPECT_EQ(qxFilePuts(h, "a"), QX_ERR_FILE_NOT_OPEN);
        EXPECT_EQ(qxFileSeek(h, 0, 0), QX_ERR_FILE_NOT_OPEN);
        EXPECT_EQ(qxFileTell(h), QX_ERR_FILE_NOT_OPEN);
    }
}

TEST_F(EmulatorTest, OpenHandlesAreLimited) {
    std::vector<int> handles;
    for (int i = 0; i < 16; ++i) {
        int h = qxFileOpen(("1:f" + std::to_string(i)).c_str(), "w");
        ASSERT_GT(h, 0);
        handles.push_back(h);
    }
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
    EXPECT_EQ(qxFileOpen("1:one-more", "w"), QX_ERR_FILE_MAXOPEN);
    EXPECT_FALSE(fs::exists(Drive1("one-more")));
    EXPECT_EQ(qxFileClose(handles[3]), 0);
    EXPECT_EQ(qxFileOpen("1:one-more", "w"), handles[3]);
}

TEST_F(EmulatorTest, Delete) {
    WriteHost(Drive1("Gone.txt"), "x");
    fs::create_directories(Drive1("dir"));
    int h = qxFileOpen("1:gone.txt", "r");
    ASSERT_GT(h, 0);
    EXPECT_EQ(qxFileDelete("1:GONE.TXT"), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxFileClose(h), 0);
    EXPECT_EQ(qxFileDelete("1:GONE.TXT"), 0);
    EXPECT_FALSE(fs::exists(Drive1("Gone.txt")));
    EXPECT_EQ(qxFileDelete("1:gone.txt"), QX_ERR_FILE_NOT_EXIST);
    EXPECT_EQ(qxFileDelete("1:dir"), -62);
    EXPECT_TRUE(fs::exists(Drive1("dir")));
}

TEST_F(EmulatorTest, FileInfoSearches) {
    WriteHost(Drive1("A.TXT"), "12345");
    WriteHost(Drive1("b.txt"), "");
    WriteHost(Drive1("c.dat"), "");
    fs::create_directories(Drive1("sub"));
    WriteHost(Drive1("sub/\xE8\xA1\xA8.txt"), "xy"); // the host name in UTF-8
    const struct {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"1:*.txt", {"A.TXT", "b.txt"}},
        {"1:*.*", {"A.TXT", "b.txt", "c.dat", "sub"}},
        {"1:?.TXT", {"A.TXT", "b.txt"}},
        {"1:a.txt", {"A.TXT"}},
        {"1:s*", {"sub"}},
        {"1:sub\\?.txt", {"\x95\x5C.txt"}}, // one two-byte character, reported in code page 932
        {"1:*.none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> names;
        QxFileInfo info{};
        for (int r = qxFileInfo(c.pattern, &info); r == 0; r = qxFileInfoNext(&info))
            names.push_back(FileName(info));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(qxFileInfoNext(&info), QX_ERR_FILE_NOT_EXIST);
    }
    QxFileInfo info{};
    EXPECT_EQ(qxFileInfo("1:a.txt", &info), 0);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.attribute, 0u);
    EXPECT_GE(info.year, 2020);
    EXPECT_EQ(qxFileInfo("1:sub", &info), 0);
    EXPECT_NE(info.attribute, 0u);
    EXPECT_EQ(qxFileInfo("1:*/a.txt", &info), QX_ERR_FILE_FILENAME); // patterns only in the last part
    int h = qxFileOpen("1:a.txt", "r");
    ASSERT_GT(h, 0);
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(qxFileInfo("1:A.txt", &info), QX_ERR_FILE_ALREADY_OPEN); // held files still report
    EXPECT_EQ(FileName(info), "A.TXT");
    EXPECT_EQ(qxFileClose(h), 0);
}

TEST_F(EmulatorTest, MessageBoxAnswers) {
    const struct {
        int style;
        std::vector<int> scripted;
        int answer;
        size_t left; // scripted answers not taken
    } cases[] = {
        {QX_MB_OK, {}, QX_MB_ANSWER_OK, 0},
        {264, {}, QX_MB_ANSWER_NO, 0},                            // the delete question
        {QX_MB_YESNO | QX_MB_ANSWER_YES, {}, QX_MB_ANSWER_NO, 0}, // a "yes" default is not taken
        {QX_MB_OKCANCEL | QX_MB_ANSWER_OK, {}, QX_MB_ANSWER_CANCEL, 0},
        {QX_MB_CONFIRM, {}, QX_MB_ANSWER_CONFIRM, 0},
        {264, {QX_MB_ANSWER_YES, QX_MB_ANSWER_NO}, QX_MB_ANSWER_YES, 1},
        {QX_MB_ASYNC, {QX_MB_ANSWER_YES}, 0, 1},
        {QX_MB_NO_BUTTONS, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        zivov::Reset();
        shown.clear();
        for (int answer : c.scripted)
            zivov::PushMessageBoxAnswer(answer);
        EXPECT_EQ(qxMessageBox("\x83\x74\x83\x40\x83\x43\x83\x8B", c.style), c.answer); // "file"
        ASSERT_EQ(zivov::MessageBoxes().size(), 1u);
        const zivov::MessageBox& box = zivov::MessageBoxes()[0];
        EXPECT_EQ(box.answer, c.answer);
        EXPECT_EQ(box.style, c.style);
        EXPECT_EQ(box.scripted, c.scripted.size() > c.left);
        EXPECT_EQ(box.textCp932, "\x83\x74\x83\x40\x83\x43\x83\x8B");
        EXPECT_EQ(shown, std::vector<std::string>{"\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"});
        // What is left over answers the next box.
        if (c.left > 0) {
            EXPECT_EQ(qxMessageBox("next", 264), c.scripted.back());
        }
    }
}

TEST_F(EmulatorTest, MessageBoxDefaultSinkPrintsUtf8) {
    zivov::SetMessageBoxSink({});
    testing::internal::CaptureStdout();
    qxMessageBox("ok \x82\xA0 \xFF", QX_MB_OK); // "a" in hiragana, then a byte that is no character
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "--- message box ---\nok \xE3\x81\x82 \\xFF\n");
}

TEST_F(EmulatorTest, FaultInjection) {
    const struct {
        int count;
        int skip;
        std::vector<bool> faulted; // of four calls in a row
    } cases[] = {
        {1, 0, {true, false, false, false}},
        {2, 0, {true, true, false, false}},
        {1, 2, {false, false, true, false}},
        {0, 0, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " after " << c.skip);
        zivov::Reset();
        zivov::InjectFault("qxFileOpen", -16, c.count, c.skip);
        zivov::InjectFault("qxMessageBox", -3);
        for (bool faulted : c.faulted) {
            int h = qxFileOpen("1:f.txt", "w");
            EXPECT_EQ(h == -16, faulted);
            if (h > 0) {
                EXPECT_EQ(qxFileClose(h), 0);
            }
        }
        auto opens = zivov::CallsOf("qxFileOpen");
        ASSERT_EQ(opens.size(), c.faulted.size());
        for (size_t i = 0; i < opens.size(); ++i)
            EXPECT_EQ(opens[i].faulted, c.faulted[i]);
        // A faulted call does nothing: the box is not shown and keeps its scripted answer.
        zivov::PushMessageBoxAnswer(QX_MB_ANSWER_YES);
        EXPECT_EQ(qxMessageBox("q", 264), -3);
        EXPECT_TRUE(zivov::MessageBoxes().empty());
        EXPECT_EQ(qxMessageBox("q", 264), QX_MB_ANSWER_YES);
    }
    zivov::Reset();
    zivov::InjectFault("qxFileOpen", -16);
    EXPECT_EQ(qxFileOpen("1:never.txt", "w"), -16);
    EXPECT_FALSE(fs::exists(Drive1("never.txt")));
    zivov::InjectFault("qxFileOpen", -16);
    zivov::ClearFaults();
    EXPECT_GT(qxFileOpen("1:now.txt", "w"), 0);
}

TEST_F(EmulatorTest, CallLog) {
    int h = qxFileOpen("1:\x83\x74.txt", "w");
    qxFilePuts(h, "say \"hi\"");
    qxFileClose(h);
    int on = 1;
    qxHandySetParameter(1100, &on);
    qxSystemControl(86455417, 1);
    qxRunApplication("1:app.exe");
    qxSystemReset();
    qxGetModelType();
    qxMessageBox("bye", QX_MB_OK);
    std::vector<std::string> texts;
    for (const zivov::Call& call : zivov::CallLog())
        texts.push_back(call.Text());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "qxFileOpen(\"1:\xE3\x83\x95.txt\", \"w\") = 1",
                         "qxFilePuts(1, \"say \\\"hi\\\"\") = 8",
                         "qxFileClose(1) = 0",
                         "qxHandySetParameter(1100, 1) = 0",
                         "qxSystemControl(86455417, 1) = 0",
                         "qxRunApplication(\"1:app.exe\") = 0",
                         "qxSystemReset() = 0",
                         "qxGetModelType() = 3",
                         "qxMessageBox(\"bye\", 1) = 16",
                     }));
    zivov::ClearCallLog();
    EXPECT_TRUE(zivov::CallLog().empty());
}

TEST_F(EmulatorTest, CallLogSwitchedOffRecordsNothingButFaultsStillApply) {
    zivov::SetCallLog(false);
    zivov::InjectFault("qxFileOpen", -16);
    EXPECT_EQ(qxFileOpen("1:a.txt", "w"), -16);
    EXPECT_GT(qxGetModelType(), 0);
    EXPECT_TRUE(zivov::CallLog().empty());
    zivov::Reset(); // switches it on again
    qxGetModelType();
    EXPECT_EQ(zivov::CallLog().size(), 1u);
}

// The memory file behaves as a read-only host file of the same bytes, and no host file is made or read.
TEST_F(EmulatorTest, MemoryFileIsReadOnlyAndTouchesNoHostFile) {
    const std::string bytes = std::string("first line\nsecond\0rest", 22);
    zivov::SetMemoryFile("1:W_Apl.sb3", bytes.data(), bytes.size());
    const auto before = Snapshot(terminal.root());
    EXPECT_EQ(qxFileOpen("1:W_Apl.sb3", "w"), QX_ERR_FILE_MODE);
    EXPECT_EQ(qxFileOpen("1:W_Apl.sb3", "a"), QX_ERR_FILE_MODE);
    int h = qxFileOpen("1:w_apl.SB3", "r");
    ASSERT_GT(h, 0);
    EXPECT_EQ(qxFileOpen("1:W_Apl.sb3", "r"), QX_ERR_FILE_ALREADY_OPEN);
    char line[32];
    EXPECT_EQ(qxFileGets(h, line, sizeof line), 11);
    EXPECT_STREQ(line, "first line\n");
    EXPECT_EQ(qxFileTell(h), 11);
    char rest[32] = {};
    EXPECT_EQ(qxFileRead(h, rest, 100), 11);
    EXPECT_EQ(std::string(rest, 11), bytes.substr(11));
    EXPECT_EQ(qxFileRead(h, rest, 10), 0);
    EXPECT_EQ(qxFileSeek(h, -4, 2), 0);
    EXPECT_EQ(qxFileRead(h, rest, 10), 4);
    EXPECT_EQ(std::string(rest, 4), "rest");
    EXPECT_EQ(qxFileSeek(h, -1, 0), QX_ERR_ARG_RANGE);
    EXPECT_EQ(qxFileSeek(h, 100, 0), 0); // past the end, as on a host file: reads give nothing
    EXPECT_EQ(qxFileRead(h, rest, 10), 0);
    EXPECT_EQ(qxFileWrite(h, "x", 1), QX_ERR_FILE_MODE);
    EXPECT_EQ(qxFileClose(h), 0);
    EXPECT_EQ(Snapshot(terminal.root()), before);
    EXPECT_FALSE(fs::exists(Drive1("W_Apl.sb3")));
    // Other names still reach the drives; Reset forgets the memory file.
    EXPECT_EQ(qxFileOpen("1:W_Apl.sb", "r"), QX_ERR_FILE_NOT_EXIST);
    zivov::Reset();
    EXPECT_EQ(qxFileOpen("1:W_Apl.sb3", "r"), QX_ERR_FILE_NOT_EXIST);
}

TEST(EmulatorConfig, ParametersAndModel) {
    zivov::TempTerminal terminal(zivov::Config{
        .terminalDir = {}, .drives = {1, 3}, .modelType = 21, .parameters = {{4242, 7}, {11, 1}}});
    EXPECT_EQ(qxGetModelType(), 21);
    EXPECT_EQ(zivov::ResolveName("3:x").code, 0);
    EXPECT_EQ(zivov::ResolveName("2:x").code, QX_ERR_FILE_DRIVENAME);
    EXPECT_EQ(zivov::ResolveName("x").code, QX_ERR_FILE_DRIVENAME); // the default drive is absent
    const struct {
        int number;
        int value;
    } expected[] = {{4242, 7}, {11, 1}, {1100, 0}, {19, 2}};
    for (const auto& e : expected) {
        int32_t value = -99;
        EXPECT_EQ(qxHandyGetParameter(e.number, &value), 0) << e.number;
        EXPECT_EQ(value, e.value) << e.number;
    }
    int32_t value = 1;
    EXPECT_EQ(qxHandySetParameter(1100, &value), 0);
    value = 0;
    EXPECT_EQ(qxHandyGetParameter(1100, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(qxHandyGetParameter(999, &value), -1);
    EXPECT_EQ(qxHandySetParameter(999, &value), -1);
    EXPECT_EQ(qxHandyGetParameter(1100, nullptr), QX_ERR_ARG_RANGE);
    zivov::Reset();
    EXPECT_EQ(qxHandyGetParameter(1100, &value), 0);
    EXPECT_EQ(value, 0);
}

TEST(EmulatorConfig, TempTerminalIsRemovedAndUnconfigured) {
    fs::path root;
    {
        zivov::TempTerminal terminal;
        root = terminal.root();
        EXPECT_TRUE(fs::is_directory(terminal.drive(1)));
        EXPECT_TRUE(fs::is_directory(terminal.drive(2)));
        EXPECT_GT(qxFileOpen("1:held.txt", "w"), 0);
    }
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(qxFileOpen("1:held.txt", "w"), QX_ERR_FILE_DRIVENAME);
}

TEST(CharType, CodePage932Classes) {
    const struct {
        const char* text;
        std::vector<int> classes; // of each byte, then of the terminator
    } cases[] = {
        {"a\x82\xA0"
         "b",
         {1, 2, 3, 1, 0}},                     // "a", hiragana "a", "b"
        {"\x95\x5C\x95\x5C", {2, 3, 2, 3, 0}}, // second bytes that look like a backslash
        {"\xB1\x81", {1, 2, 0}},               // half-width katakana; a lead byte at the end has no pair
        {"\x81\x20\x81\x7F", {2, 1, 2, 1, 0}}, // lead bytes without a valid second byte
        {"\x81\x81\x81", {2, 3, 2, 0}},
        {"", {0}},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.classes.size(); ++i)
            EXPECT_EQ(qxCharType(c.text, static_cast<int>(i)), c.classes[i]) << c.text << " at " << i;
    }
    EXPECT_EQ(qxCharType("a", 5), 0); // beyond the terminator: nothing past it is read
    EXPECT_EQ(qxCharType("a", -1), 0);
    EXPECT_EQ(qxCharType(nullptr, 0), 0);
}

} // namespace

namespace {

// A terminal for one run makes a drive's folder only when the drive is used; a drive it never uses
// leaves nothing behind, and a folder made later is the same real folder the others are.
TEST(EmulatorConfig, DriveFoldersOnFirstUse) {
    zivov::Config config;
    config.drivesOnFirstUse = true;
    config.cardDrive = 3;
    zivov::TempTerminal terminal(config);
    for (int drive : {1, 2, 3})
        EXPECT_FALSE(fs::exists(terminal.drive(drive))) << drive;
    EXPECT_EQ(qxFileOpen("2:absent.txt", "r"), QX_ERR_FILE_NOT_EXIST);
    int handle = qxFileOpen("1:made.txt", "w");
    ASSERT_GT(handle, 0);
    EXPECT_EQ(qxFileWrite(handle, "abc", 3), 3);
    EXPECT_EQ(qxFileClose(handle), 0);
    EXPECT_EQ(ReadHost(terminal.drive(1) / "made.txt"), "abc");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(terminal.drive(1))));
    EXPECT_FALSE(fs::exists(terminal.drive(3))) << "only the drives used";
    zivov::HostName card = zivov::ResolveName("3:x");
    EXPECT_EQ(card.code, 0);
    EXPECT_EQ(card.path, fs::canonical(terminal.drive(3)) / "x");
}

// A drive folder that becomes a link after the start, or sits as one where a folder is still to be
// made, would send what the program writes outside the terminal: the drive is refused instead.
TEST(EmulatorConfig, ADriveFolderTurnedIntoALinkIsRefused) {
    for (bool onFirstUse : {false, true}) {
        zivov::Config config;
        config.drivesOnFirstUse = onFirstUse;
        zivov::TempTerminal terminal(config);
        fs::path outside = terminal.root() / "outside";
        fs::create_directories(outside);
        fs::remove_all(terminal.drive(2));
        fs::create_symlink(outside, terminal.drive(2));
        EXPECT_EQ(qxFileOpen("2:leak.txt", "w"), QX_ERR_FILE_DRIVENAME) << onFirstUse;
        EXPECT_EQ(zivov::ResolveName("2:leak.txt").code, QX_ERR_FILE_DRIVENAME) << onFirstUse;
        EXPECT_TRUE(fs::is_empty(outside)) << onFirstUse;
    }
}

// Settings of a fresh terminal that equal what it starts with need no settings file; a change is kept
// for the next start, and so is a later change back.
TEST(EmulatorConfig, SettingsFileOnlyForAChange) {
    zivov::TempTerminal terminal;
    fs::path file = terminal.dir() / "terminal.settings";
    int32_t language = -1;
    ASSERT_EQ(qxHandyGetParameter(11, &language), 0);
    ASSERT_EQ(qxHandySetParameter(11, &language), 0);
    EXPECT_FALSE(fs::exists(file)) << "the settings a start without the file gives anyway";
    const int32_t changed = language == 0 ? 1 : 0;
    ASSERT_EQ(qxHandySetParameter(11, &changed), 0);
    EXPECT_TRUE(fs::exists(file));
    zivov::Configure(zivov::CurrentConfig()); // switched on again
    int32_t read = -1;
    EXPECT_EQ(qxHandyGetParameter(11, &read), 0);
    EXPECT_EQ(read, changed);
    ASSERT_EQ(qxHandySetParameter(11, &language), 0);
    zivov::Configure(zivov::CurrentConfig());
    EXPECT_EQ(qxHandyGetParameter(11, &read), 0);
    EXPECT_EQ(read, language) << "back to the start's value, over a file that said otherwise";
}

// A settings file edited on another system: lines that end in CR LF, the last one without a line feed.
TEST(EmulatorConfig, SettingsFileWithOtherLineEnds) {
    zivov::TempTerminal terminal;
    std::FILE* f = std::fopen((terminal.dir() / "terminal.settings").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("# kept\r\nbattery=42\r\n\r\nterminal-id=7", f);
    std::fclose(f);
    zivov::Configure(zivov::CurrentConfig());
    EXPECT_EQ(qxGetBatteryLevel(), 42);
    EXPECT_EQ(qxGetTermid(), 7);
}

// A small JPEG that declares a huge progressive picture is refused from its header: decoding first would
// take gigabytes and seconds (the ceilings here are far above what the refusal takes).
TEST(EmulatorPictures, AHugeDeclaredPictureIsRefusedBeforeDecoding) {
    zivov::TempTerminal terminal;
    std::filesystem::path file = terminal.root() / "code.jpg";
    ASSERT_EQ(zivov::WriteBarcodePicture(file, "QRCode", "ABC"), "");
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t frame = bytes.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    bytes[frame + 1] = '\xC2'; // progressive
    for (size_t at : {frame + 5, frame + 7}) { // height, width: 30000
        bytes[at] = static_cast<char>(30000 >> 8);
        bytes[at + 1] = static_cast<char>(30000 & 0xFF);
    }
    std::ofstream(file, std::ios::binary) << bytes;
    struct rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    zivov::DecodedPicture decoded = zivov::DecodePicture(file);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    EXPECT_NE(decoded.problem.find("too large"), std::string::npos) << decoded.problem;
    EXPECT_LT(seconds, 2.0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 300 * 1024) << "kilobytes more at the peak";
}

// A program that shows boxes in a loop: the terminal keeps the latest ones (what a session step looks
// at) and lets the older ones go, so the memory it takes has a ceiling.
TEST(EmulatorDialogs, OnlyTheLatestBoxesAreKept) {
    zivov::TempTerminal terminal;
    zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
    const std::string text(40, 'x'); // the count is what is bounded; a short text keeps the drawing quick
    constexpr size_t kShown = 12000; // past the 10000 checked below
    for (size_t i = 0; i < kShown; ++i)
        ASSERT_EQ(qxMessageBox((text + std::to_string(i)).c_str(), QX_MB_ASYNC), 0);
    const auto& boxes = zivov::MessageBoxes();
    EXPECT_LE(boxes.size(), 10000u);
    EXPECT_EQ(zivov::MessageBoxesLetGo() + boxes.size(), kShown);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().textUtf8, text + std::to_string(kShown - 1));
    zivov::SetMessageBoxSink(nullptr);
    zivov::Reset();
}

// A setting changed again to what was last written, after the file was edited in between: the change
// is written (it was once taken as already there, and the next start read the edited file instead).
TEST(EmulatorConfig, AChangeAfterTheFileWasEditedIsWritten) {
    zivov::TempTerminal terminal;
    ASSERT_EQ(qxSetTermid(8), 0);
    std::ofstream(terminal.dir() / "terminal.settings", std::ios::binary) << "terminal-id=7\n";
    zivov::Configure(zivov::CurrentConfig());
    ASSERT_EQ(qxGetTermid(), 7);
    ASSERT_EQ(qxSetTermid(8), 0);
    zivov::Configure(zivov::CurrentConfig());
    EXPECT_EQ(qxGetTermid(), 8);
}

// A settings file edited by hand is held to what the calls that make the settings accept: a value they
// refuse keeps the default, as a line that does not read does.
TEST(EmulatorConfig, SettingsFileValuesPassTheSettersChecks) {
    zivov::TempTerminal terminal;
    const struct Case {
        const char* line;
        std::function<int()> read;
        int expected;
    } cases[] = {
        {"terminal-id=1234567", [] { return qxGetTermid(); }, 1},
        {"terminal-id=-1", [] { return qxGetTermid(); }, 1},
        {"terminal-id=65535", [] { return qxGetTermid(); }, 65535},
        {"battery=101", [] { return qxGetBatteryLevel(); }, 100},
        {"battery=0", [] { return qxGetBatteryLevel(); }, 0},
        {"log-header-type=3", [] { return qxLogGetHeaderType(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::FILE* f = std::fopen((terminal.dir() / "terminal.settings").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%s\n", c.line);
        std::fclose(f);
        zivov::Configure(zivov::CurrentConfig());
        EXPECT_EQ(c.read(), c.expected);
    }
}

} // namespace
