// Utility.Dmy4 through programs: the reader's settings dump and its parameter dump, under their default
// names or the names given, with the values the reader holds, and what a held file, a full drive or a
// failing call leave behind.
#include "FileProgram.h"
#include "TestFiles.h"
#include "barcode/BCR.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The settings dump of a terminal as it leaves the factory, checked line by line against the reader's
// start-up settings: words in decimal, flags in lower-case hexadecimal.
const char kFactorySettingsDump[] = "TRIGGER_MODE\n\t1\n"
                                    "SCAN_TIMEOUT\n\t50\n"
                                    "DECODE_TIMEOUT\n\t10\n"
                                    "CONTINUOUS_TIME\n\t0\n"
                                    "SUCCESS_TIMES\n\t1\n"
                                    "SCAN_RANGE\n\t0\n"
                                    "SCAN_TYPE\n\t3\n"
                                    "FILTER_LEVEL\n\t1\n"
                                    "INVERSE\n\t5\n"
                                    "AGC\n\t20\n"
                                    "REINFORCEMENT\n\t0\n"
                                    "ENABLE_SYMBOLS\n\t1e7f\n"
                                    "JAN\n\t5101\n\t7\n\t20\n"
                                    "CODE39\n\t0000\n\t1\n\t48\n"
                                    "CODE128\n\t8002\n\t1\n\t48\n"
                                    "EAN128\n\t8002\n\t1\n\t48\n\t29\n\t0\n"
                                    "NW7\n\t0100\n\t3\n\t48\n"
                                    "ITF\n\t0000\n\t4\n\t48\n"
                                    "CODE93\n\t0000\n\t1\n\t48\n"
                                    "TOF\n\t3\n\t48\n"
                                    "COOP\n\t3\n\t48\n"
                                    "QR\n\t0000\n\t1\n\t8192\n"
                                    "PDF\n\t0000\n\t1\n\t8192\n"
                                    "DM\n\t0000\n\t1\n\t8192\n"
                                    "MC\n\t0000\n\t1\n\t8192\n"
                                    "RSS\n\t0000\n\t1\n\t8192\n"
                                    "COMPOSITE\n\t0000\n\t29\n\t0\n"
                                    "SCANILLUMINATION\n\t1\n"
                                    "KZV\n\t0\n";

constexpr char kSettingsName[] = "__bcr_setting.txt";
constexpr char kParamName[] = "__bcrparam_setting.txt";

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The parameter image the reader gives now, as the dump must hold it.
std::string ReaderParamImage() {
    std::string image(544, '\0');
    EXPECT_EQ(qxGetBcrParam(3, image.data(), 544), 544);
    return image;
}

class ReaderDumpTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        ResetReaderObjects();
        zivov::ClearCallLog();
    }
    // Runs `before`, then Utility.Dmy4(settings, param) with the values given as push lines; the result
    // goes to g0, the error detail it left to g1 and g2.
    int32_t Dump(const std::string& settings, const std::string& param, FileProgram before = {}) {
        before.Call("Utility.Dmy4", {settings, param}, 0)
            .Get("System.errorInf1", 1)
            .Get("System.errorInf2", 2);
        return RunFiles(before);
    }
    // What the dump recorded: "" when nothing failed, else "code call".
    std::string Failure() {
        if (Global(2)->type != VT_STRING || Text(Global(2)).empty()) return "";
        return std::to_string(static_cast<int>(Number(Global(1)))) + " " + Text(Global(2));
    }
    bool OnDrive(int drive, const std::string& name) const { return fs::exists(Host(drive, name)); }
};

TEST_F(ReaderDumpTest, AfterStartUpBothDumpsHoldTheReadersSettingsUnderTheirDefaultNames) {
    ASSERT_EQ(Dump(False(), False()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "Dmy4 has no result of its own";
    EXPECT_EQ(Failure(), "");
    EXPECT_EQ(Bytes(Host(2, kSettingsName)), kFactorySettingsDump);
    EXPECT_EQ(Bytes(Host(2, kParamName)), ReaderParamImage());
    // One entry a line group, written as the file layer takes texts, and the file opened for writing.
    EXPECT_EQ(zivov::CallsOf("qxFilePuts").size(), 29u);
    ASSERT_EQ(zivov::CallsOf("qxFileOpen").size(), 2u);
    EXPECT_EQ(zivov::CallsOf("qxFileOpen")[0].arguments, "\"2:__bcr_setting.txt\", \"w\"");
    EXPECT_EQ(zivov::CallsOf("qxFileOpen")[1].arguments, "\"2:__bcrparam_setting.txt\", \"w\"");
}

// The dump shows what the reader holds: settings a push has sent, the enable bits only after a full
// push, and not what the runtime keeps back (rinforcement waits for the next push).
TEST_F(ReaderDumpTest, TheDumpShowsWhatAssignmentsHaveSentToTheReader) {
    FileProgram settings;
    settings.Set("BCR.timeOut", Num(30))
        .Set("BCR.compareCount", Num(3))
        .Set("BCR.reverse", Str("both"))
        .Set("BCR.inverse", Str("mirror"))
        .Set("BCR.scanMode2D", Str("distance"))
        .Set("BCR.KZV", Num(-7))
        .Set("CODE39.min", Num(4))
        .Set("CODE39.enable", False())
        .Set("BCR.trigger", True())
        .Set("BCR.trigger", False())
        .Set("QR.max", Num(100))
        .Set("BCR.rinforcement", Num(2));
    ASSERT_EQ(Dump(Str("1:after.txt"), False(), settings), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Failure(), "");
    std::string expected = kFactorySettingsDump;
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("DECODE_TIMEOUT\n\t10\n", "DECODE_TIMEOUT\n\t30\n");
    replace("SUCCESS_TIMES\n\t1\n", "SUCCESS_TIMES\n\t3\n");
    replace("INVERSE\n\t5\n", "INVERSE\n\t11\n"); // both (3) | mirror (8)
    replace("FILTER_LEVEL\n\t1\n", "FILTER_LEVEL\n\t9\n");
    replace("ENABLE_SYMBOLS\n\t1e7f\n", "ENABLE_SYMBOLS\n\t1e7d\n");
    replace("CODE39\n\t0000\n\t1\n", "CODE39\n\t0000\n\t4\n");
    replace("QR\n\t0000\n\t1\n\t8192\n", "QR\n\t0000\n\t1\n\t100\n");
    replace("KZV\n\t0\n", "KZV\n\t-7\n");
    EXPECT_EQ(Bytes(Host(1, "after.txt")), expected);
    EXPECT_EQ(Bytes(Host(2, kParamName)), ReaderParamImage());
    EXPECT_NE(ReaderParamImage().substr(0, 24), std::string(24, '\0'));
}

TEST_F(ReaderDumpTest, EachDumpGoesToItsNameOrForFalseToItsDefaultName) {
    struct Case {
        std::string settings, param;
        int settingsDrive;
        const char* settingsFile;
        int paramDrive;
        const char* paramFile;
    };
    const Case cases[] = {
        {Str("1:set.txt"), Str("1:param.bin"), 1, "set.txt", 1, "param.bin"},
        {Str("1:set.txt"), False(), 1, "set.txt", 2, kParamName},
        {False(), Str("p.bin"), 2, kSettingsName, 2, "p.bin"}, // no drive: drive 2
    };
    for (const Case& c : cases) {
        for (int drive : {1, 2})
            for (const auto& entry : fs::directory_iterator(terminal.drive(drive)))
                fs::remove(entry.path());
        ASSERT_EQ(Dump(c.settings, c.param), kResultEnded) << c.settingsFile;
        EXPECT_EQ(Failure(), "") << c.settingsFile;
        EXPECT_EQ(Bytes(Host(c.settingsDrive, c.settingsFile)), kFactorySettingsDump) << c.settingsFile;
        EXPECT_EQ(Bytes(Host(c.paramDrive, c.paramFile)), ReaderParamImage()) << c.paramFile;
        size_t files = 0;
        for (int drive : {1, 2})
            files += static_cast<size_t>(std::distance(fs::directory_iterator(terminal.drive(drive)), {}));
        EXPECT_EQ(files, 2u) << "nothing under the default names when names are given";
    }
}

// A name that is no text is the script's mistake: it raises and nothing is written. A name the
// platform refuses is a failed write: recorded, not raised, and nothing lands outside the drive.
TEST_F(ReaderDumpTest, BadNames) {
    // True has no text; a NUL would cut the name short, so a different file would be written.
    for (const std::string& name : {True(), Str("2:a\\0b.txt")}) {
        ASSERT_EQ(Dump(False(), name), kResultEnded) << name;
        EXPECT_EQ(Number(Global(kErrGlobal)), 6100 + 50 + 15) << name;
        EXPECT_EQ(Text(Global(kInf2Global)), "Utility:Dmy4") << name;
        EXPECT_TRUE(zivov::CallsOf("qxFileOpen").empty()) << name;
    }

    ASSERT_EQ(Dump(Str("../outside.txt"), Str("")), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << "a refused name does not raise";
    EXPECT_EQ(Failure(), "-8 qxFileOpen") << "the last failure stays: the empty name";
    EXPECT_FALSE(fs::exists(terminal.dir() / "outside.txt"));
    EXPECT_FALSE(fs::exists(terminal.drive(2).parent_path().parent_path() / "outside.txt"));
    std::vector<std::string> opens;
    for (const auto& call : zivov::CallsOf("qxFileOpen"))
        opens.push_back(call.arguments + " = " + std::to_string(call.result));
    EXPECT_EQ(opens, (std::vector<std::string>{"\"../outside.txt\", \"w\" = -7", "\"\", \"w\" = -8"}));
}

// A file the script's File object keeps open is let go and written; one held where the runtime cannot
// let it go is left as it is, and the failure is recorded without raising.
TEST_F(ReaderDumpTest, OntoAHeldFile) {
    FileProgram holdByFile;
    holdByFile.Set("File.name", Str(kSettingsName)).Call("File.Puts", {Str("old"), Str("create")});
    ASSERT_EQ(Dump(False(), False(), holdByFile), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Failure(), "");
    EXPECT_EQ(Bytes(Host(2, kSettingsName)), kFactorySettingsDump);

    int held = qxFileOpen("2:__bcrparam_setting.txt", "w");
    ASSERT_GT(held, 0);
    ASSERT_EQ(qxFilePuts(held, "held elsewhere"), 14);
    fs::remove(Host(2, kSettingsName));
    ASSERT_EQ(Dump(False(), False()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
    EXPECT_EQ(Failure(), "-12 qxFileOpen");
    EXPECT_EQ(Bytes(Host(2, kSettingsName)), kFactorySettingsDump) << "the other dump is still written";
    EXPECT_EQ(qxFileClose(held), 0);
    EXPECT_EQ(Bytes(Host(2, kParamName)), "held elsewhere");
}

// A dump that cannot be written whole leaves no file under its name: nothing half-written is ever
// read as the reader's settings.
TEST_F(ReaderDumpTest, OnAFullDrive) {
    zivov::Config config = TerminalConfig();
    config.terminalDir = terminal.dir();
    config.driveSizes[2] = 300; // room for a part of the settings dump and none of the parameter image
    zivov::Configure(config);
    ResetReaderObjects();
    zivov::ClearCallLog();
    ASSERT_EQ(Dump(False(), False()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << "a full drive does not raise";
    EXPECT_EQ(Failure(), "-16 qxFileWrite");
    EXPECT_FALSE(OnDrive(2, kSettingsName));
    EXPECT_FALSE(OnDrive(2, kParamName));
    bool someEntriesFitted = false, putsRefused = false;
    for (const auto& call : zivov::CallsOf("qxFilePuts")) {
        someEntriesFitted |= call.result > 0;
        putsRefused |= call.result == QX_ERR_FILE_NOSPACE;
    }
    EXPECT_TRUE(someEntriesFitted && putsRefused) << "the settings dump failed part way";

    // The same dumps fit on drive 1.
    ASSERT_EQ(Dump(Str("1:s.txt"), Str("1:p.bin")), kResultEnded);
    EXPECT_EQ(Failure(), "");
    EXPECT_EQ(Bytes(Host(1, "s.txt")), kFactorySettingsDump);
}

// Each failing call leaves its dump out and records the code and the call; the other dump is written.
TEST_F(ReaderDumpTest, AFailingCallLeavesThatDumpOut) {
    struct Case {
        const char* function;
        int code;
        int skip;
        bool settingsWritten, paramWritten;
        const char* failure;
    };
    const Case cases[] = {
        {"qxFileOpen", QX_ERR_FILE_MAXOPEN, 0, false, true, "-17 qxFileOpen"},
        {"qxFilePuts", QX_ERR_FILE_NOSPACE, 5, false, true, "-16 qxFilePuts"},
        {"qxFilePuts", -1, 28, false, true, "-1 qxFilePuts"}, // the last entry
        {"qxGetBcrParam", -101, 0, true, false, "-101 qxGetBcrParam"},
        {"qxFileWrite", QX_ERR_FILE_NOSPACE, 0, true, false, "-16 qxFileWrite"},
        {"qxFileOpen", QX_ERR_FILE_MAXOPEN, 1, true, false, "-17 qxFileOpen"},
    };
    for (const Case& c : cases) {
        // An old dump of each kind is there before.
        {
            std::ofstream(Host(2, kSettingsName)) << "old";
            std::ofstream(Host(2, kParamName)) << "old";
        }
        zivov::InjectFault(c.function, c.code, 1, c.skip);
        ASSERT_EQ(Dump(False(), False()), kResultEnded) << c.function;
        zivov::ClearFaults();
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << c.function;
        EXPECT_EQ(Failure(), c.failure) << c.function << " skipping " << c.skip;
        if (c.settingsWritten)
            EXPECT_EQ(Bytes(Host(2, kSettingsName)), kFactorySettingsDump) << c.failure;
        else if (c.function == std::string("qxFileOpen"))
            EXPECT_EQ(Bytes(Host(2, kSettingsName)), "old") << "a file that was not opened is not touched";
        else
            EXPECT_FALSE(OnDrive(2, kSettingsName)) << c.failure;
        if (c.paramWritten)
            EXPECT_EQ(Bytes(Host(2, kParamName)), ReaderParamImage()) << c.failure;
        else if (c.function == std::string("qxFileOpen"))
            EXPECT_EQ(Bytes(Host(2, kParamName)), "old") << c.failure;
        else
            EXPECT_FALSE(OnDrive(2, kParamName)) << c.failure;
    }
}

} // namespace
