// The host's lifecycle run in-process on the emulated terminal, observed through its call log.
#include "ProgramFile.h"
#include "TestFiles.h"
#include "host/Host.h"
#include "host/Messages.h"
#include "platform/emulator.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;

namespace {

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
    }
    void TearDown() override { zivov::SetMessageBoxSink({}); }

    void Install(const std::string& source, const std::string& name = "W_Apl.sb3", int drive = 1) {
        std::vector<uint8_t> bytes = AssembleText(source);
        std::ofstream out(terminal.drive(drive) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The host restarts the application for ever; after `opens` successful file opens the terminal
    // stops finding program files, which ends the host through its no-program path.
    static void EndAfterOpens(int opens) {
        zivov::InjectFault("qxFileOpen", QX_ERR_FILE_NOT_EXIST, 2, opens);
    }

    static std::vector<std::string> Arguments(const char* function) {
        std::vector<std::string> out;
        for (const auto& call : zivov::CallsOf(function))
            out.push_back(call.arguments);
        return out;
    }
    static std::string LastBox() {
        return zivov::MessageBoxes().empty() ? "" : zivov::MessageBoxes().back().textCp932;
    }

    zivov::TempTerminal terminal;
};

} // namespace

TEST_F(HostTest, LoadSB3SwitchesProgramFiles) {
    Install(".module Main\n    PUSHSTR \"1:Other.sb3\"\n    CALLS1 System.LoadSB3\n    RET 0\n");
    Install(".title \"Other\"\n.module Start\n    RET 0\n", "Other.sb3");
    EndAfterOpens(4); // W_Apl: check and load; Other: check and load
    EXPECT_EQ(HostMain(), 0);
    EXPECT_EQ(Arguments("qxSystemControl"), (std::vector<std::string>{"86455417, 1"}));
    std::vector<std::string> opens = Arguments("qxFileOpen");
    ASSERT_GE(opens.size(), 4u);
    EXPECT_EQ(opens[2], "\"1:Other.sb3\", \"r\"");
    EXPECT_EQ(Arguments("hcNotifyWappSCBinfo").at(1).rfind("\"Other\"", 0), 0u);
    EXPECT_EQ(LastBox(), kMsgNoProgram);
    // The request channel is closed at each application start (RemoteAccess's reset) and once more
    // when main ends, after the last application ended.
    const auto& log = zivov::CallLog();
    auto last = [&](const char* function) {
        for (size_t i = log.size(); i-- > 0;)
            if (log[i].function == function) return static_cast<long>(i);
        return -1L;
    };
    EXPECT_GT(last("hcPortClose"), last("qxAppEnded"));
}

TEST_F(HostTest, LoadAPPStartsTheApplicationAndTheProgramGoesOn) {
    // After LoadAPP the program continues one instruction per pass and then ends normally.
    Install(".module Main\n.global g\n    PUSHSTR \"\\\\Windows\\\\app.exe\"\n    CALLS1 System.LoadAPP\n"
            "    PUSHNUM 5\n    STGLB g\n    RET 0\n");
    EndAfterOpens(2);
    EXPECT_EQ(HostMain(), 0);
    EXPECT_EQ(Arguments("qxRunApplication"), (std::vector<std::string>{"\"\\\\Windows\\\\app.exe\""}));
    EXPECT_EQ(Arguments("qxAppEnded").front(), "0, 1"); // the program reached its normal end
}

TEST_F(HostTest, ModuleMissingEndsWithoutTheDeletePrompt) {
    Install(".module Main\n    PUSHFALSE\n    PUSHFALSE\n    PUSHFALSE\n    PUSHFALSE\n"
            "    PUSHSTR \"Nope\"\n    CALLS5 System.Load\n    RET 0\n");
    EXPECT_EQ(HostMain(), 0);
    ASSERT_EQ(zivov::MessageBoxes().size(), 1u);
    EXPECT_EQ(LastBox(), std::string("Nope") + kMsgModuleMissingSuffix);
    EXPECT_TRUE(std::filesystem::exists(terminal.drive(1) / "W_Apl.sb3"));
}

TEST_F(HostTest, InvalidImageShowsItsNumberAndAsks) {
    // A module whose image does not start with the machine's magic letters.
    vozur::ProgramFile program;
    program.modules.push_back({"Main", std::vector<uint8_t>(40, 0x11)});
    vozur::WriteWholeFile((terminal.drive(1) / "W_Apl.sb3").string(), vozur::WriteProgramFile(program));
    zivov::PushMessageBoxAnswer(QX_MB_ANSWER_YES);
    EXPECT_EQ(HostMain(), 0);
    ASSERT_EQ(zivov::MessageBoxes().size(), 2u);
    std::string invalid = kMsgInvalidFormat;
    invalid.replace(invalid.find("%d"), 2, "-1");
    EXPECT_EQ(zivov::MessageBoxes()[0].textCp932, invalid);
    EXPECT_EQ(zivov::MessageBoxes()[1].style, 264);
    EXPECT_FALSE(std::filesystem::exists(terminal.drive(1) / "W_Apl.sb3"));
    EXPECT_EQ(Arguments("qxFileDelete"), (std::vector<std::string>{"\"1:W_Apl.sb3\"", "\"2:W_Apl.sb3\""}));
}

TEST_F(HostTest, DebugSwitchAndModelDecideTheNoProgramPath) {
    struct Case {
        int model;
        const wchar_t* commandLine;
        const char* shown;
        const char* debugSet;
    };
    const Case cases[] = {
        {3, L"W_Apl", kMsgNoProgram, nullptr},
        {20, L"W_Apl", kMsgNoProgramReset, nullptr},
        {3, L"W_Apl -debug", kMsgNoProgramReset, "1100, 1"}, // halted at once: no tool is attached
    };
    for (const Case& c : cases) {
        zivov::Config config = zivov::CurrentConfig();
        config.modelType = c.model;
        config.commandLine = c.commandLine;
        zivov::Configure(config);
        EXPECT_EQ(HostMain(), 0);
        EXPECT_EQ(LastBox(), c.shown) << c.model;
        std::string debugSet; // the objects' start-up sets other parameters too
        for (const std::string& set : Arguments("qxHandySetParameter"))
            if (set.rfind("1100,", 0) == 0) debugSet = set;
        EXPECT_EQ(debugSet, c.debugSet ? c.debugSet : "") << c.model;
    }
}
