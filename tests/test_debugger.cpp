// The remote debugger: its command parser and line assembly on plain bytes, and whole sessions in
// which the host runs a program under "-debug" while a tool on a real loopback connection drives it.
#include "Assembler.h"
#include "DebugClient.h"
#include "ProgramFile.h"
#include "TestFiles.h"
#include "host/Host.h"
#include "platform/emulator.h"
#include "runtime/DebugProtocol.h"
#include "runtime/Debugger.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

using namespace testing_support;

namespace {

// ---- the parser and the line assembly ----

TEST(DebugProtocol, CommandsAreRecognisedByTheirLeadingBytes) {
    // The expected DebugCommand fields, in order: position, varKind, varA, varB, varC, watchMode,
    // varD, and fileName. The untouched defaults are 0, with -1 for varB and varD; an '*' index
    // also parses to -1.
    struct Case {
        const char* line;
        int code;
        int32_t position, kind, a, b, c, mode, d;
        const char* file;
    };
    // Worked examples: "{pr,3,*,0} w" gives kind 4, a 3, b -1, c 0 and mode 2. The modes are r 1,
    // w 2, rw 3, and a missing mode gives 0. In "{ata,2,7,160,1}" the fifth field gives varD 1. A
    // trailing '\r' is ignored, and the file name keeps only its first 31 bytes. A negative code
    // means the command was recognised but malformed.
    const Case cases[] = {
        {"debug", kCmdDebug, 0, 0, 0, -1, 0, 0, -1, ""},
        {"break set 120,app.sb3", kCmdBreakSet, 120, 0, 0, -1, 0, 0, -1, "app.sb3"},
        {"break set 120,app.sb3\r", kCmdBreakSet, 120, 0, 0, -1, 0, 0, -1, "app.sb3"},
        {"break clearall", kCmdBreakClearAll, 0, 0, 0, -1, 0, 0, -1, ""},
        {"break clear 8,m", kCmdBreakClear, 8, 0, 0, -1, 0, 0, -1, "m"},
        {"break set 1,0123456789012345678901234567890123456789", kCmdBreakSet, 1, 0, 0, -1, 0, 0, -1,
         "0123456789012345678901234567890"}, // 31 bytes of the name
        {"watch set {pr,3,*,0} w,app.sb3", kCmdWatchSet, 0, 4, 3, -1, 0, 2, -1, "app.sb3"},
        {"watch set {ata,2,7,160,1} rw,f", kCmdWatchSet, 0, 1, 2, 7, 160, 3, 1, "f"},
        {"watch clear {ag,1,*,40} r,f", kCmdWatchClear, 0, 2, 1, -1, 40, 1, -1, "f"},
        {"watch clear {ag,1,*,40},f", kCmdWatchClear, 0, 2, 1, -1, 40, 0, -1, "f"},
        {"watch clearall", kCmdWatchClearAll, 0, 0, 0, -1, 0, 0, -1, ""},
        {"step over 132", kCmdStepOver, 132, 0, 0, -1, 0, 0, -1, ""},
        {"step over x", kCmdStepOver, 0, 0, 0, -1, 0, 0, -1, ""},
        {"step in 8", kCmdStepIn, 8, 0, 0, -1, 0, 0, -1, ""},
        {"step out", kCmdStepOut, 0, 0, 0, -1, 0, 0, -1, ""},
        {"stack", kCmdStack, 0, 0, 0, -1, 0, 0, -1, ""},
        {"var get {pra,5,2,0}", kCmdVarGet, 0, 5, 5, 2, 0, 0, -1, ""},
        {"var set {at,1,*,96} 3,5", kCmdVarSet, 5, 0, 1, -1, 96, 0, -1, ""},
        {"var arraynum {aga,2,*,8,3}", kCmdVarArrayNum, 0, 3, 2, -1, 8, 0, 3, ""},
        {"listen", kCmdListen, 0, 0, 0, -1, 0, 0, -1, ""},
        {"run", kCmdRun, 0, 0, 0, -1, 0, 0, -1, ""},
        {"reset", kCmdReset, 0, 0, 0, -1, 0, 0, -1, ""},
        {"db start", kCmdLogStart, 0, 0, 0, -1, 0, 0, -1, ""},
        {"db out", kCmdLogOut, 0, 0, 0, -1, 0, 0, -1, ""},
        {"resume", kCmdResume, 0, 0, 0, -1, 0, 0, -1, ""},
        {"suspend", kCmdSuspend, 0, 0, 0, -1, 0, 0, -1, ""},
        // Not commands: unknown words and shortened ones.
        {"hello", kCmdNone, 0, 0, 0, -1, 0, 0, -1, ""},
        {"brea", kCmdNone, 0, 0, 0, -1, 0, 0, -1, ""},
        {"", kCmdNone, 0, 0, 0, -1, 0, 0, -1, ""},
        // Malformed: recognised, refused at once.
        {"break set 120", -kCmdBreakSet, 0, 0, 0, -1, 0, 0, -1, ""},
        {"break set 120,", -kCmdBreakSet, 0, 0, 0, -1, 0, 0, -1, ""},
        {"break set abc,f", -kCmdBreakSet, 0, 0, 0, -1, 0, 0, -1, ""},
        {"break clear ,f", -kCmdBreakClear, 0, 0, 0, -1, 0, 0, -1, ""},
        {"watch set {pr,3,*,0},f", -kCmdWatchSet, 0, 4, 3, -1, 0, 0, -1, ""},
        {"watch set {pr,3,*,0} x,f", -kCmdWatchSet, 0, 4, 3, -1, 0, 0, -1, ""},
        {"watch set {xx,3,*,0} w,f", -kCmdWatchSet, 0, -1, 0, -1, 0, 0, -1, ""},
        {"watch set {pr,3,*,0 w,f", -kCmdWatchSet, 0, 4, 3, -1, 0, 0, -1, ""},
        {"var get {pr,99999999999,*,0}", -kCmdVarGet, 0, 4, 0, -1, 0, 0, -1, ""},
        {"var set {pr,1,*,0} 4", -kCmdVarSet, 0, 4, 1, -1, 0, 0, -1, ""},
        {"var set {pr,1,*,0} 2,", -kCmdVarSet, 0, 4, 1, -1, 0, 0, -1, ""},
        {"var set {pr,1,*,0} 2,1x", -kCmdVarSet, 0, 4, 1, -1, 0, 0, -1, ""},
    };
    for (const Case& c : cases) {
        DebugCommand command;
        int code = ParseDebugCommand(c.line, static_cast<int>(std::strlen(c.line)), &command);
        EXPECT_EQ(code, c.code) << c.line;
        // Fields are compared only for commands that parsed, since zero and negative codes carry
        // no complete command.
        if (code <= 0) continue;
        EXPECT_EQ(command.position, c.position) << c.line;
        EXPECT_EQ(command.varKind, c.kind) << c.line;
        EXPECT_EQ(command.varA, c.a) << c.line;
        EXPECT_EQ(command.varB, c.b) << c.line;
        EXPECT_EQ(command.varC, c.c) << c.line;
        EXPECT_EQ(command.watchMode, c.mode) << c.line;
        EXPECT_EQ(command.varD, c.d) << c.line;
        EXPECT_STREQ(command.fileName, c.file) << c.line;
    }
}

TEST(DebugProtocol, VarSetValuesAndVariableTexts) {
    DebugCommand c;
    // The length passed is the byte count of the literal: "var set " plus "{pr,1,*,0}" plus "
    // 2,-12.25" makes 27. A value of "2,<number>" sets a number, a bare "1" sets true and a bare
    // "0" sets false.
    ASSERT_EQ(ParseDebugCommand("var set {pr,1,*,0} 2,-12.25", 27, &c), kCmdVarSet);
    EXPECT_EQ(c.value.type, VT_NUMBER);
    EXPECT_EQ(ValueNumber(&c.value), -12.25);
    ASSERT_EQ(ParseDebugCommand("var set {pr,1,*,0} 1", 20, &c), kCmdVarSet);
    EXPECT_EQ(c.value.type, VT_TRUE);
    ASSERT_EQ(ParseDebugCommand("var set {pr,1,*,0} 0", 20, &c), kCmdVarSet);
    EXPECT_EQ(c.value.type, VT_FALSE);

    char text[128];
    // The arguments after the buffer size are kind, a, b, c, mode and file. The kind numbers map
    // to the same prefixes the parser reads: 0 at, 1 ata, 2 ag, 3 aga, 4 pr, 5 pra. b = -1 prints
    // as '*', mode 2 as "w" and mode 3 as "rw". A null file adds nothing after the mode.
    FormatDebugVariable(text, sizeof text, 4, 3, -1, 0, 2, nullptr);
    EXPECT_STREQ(text, " {pr,3,*,0},w");
    FormatDebugVariable(text, sizeof text, 1, 2, 7, 160, 3, "app.sb3");
    EXPECT_STREQ(text, " {ata,2,7,160},rw,app.sb3");
    FormatDebugVariable(text, sizeof text, 0, 1, -1, 8, 0, "");
    EXPECT_STREQ(text, " {at,1,*,8},");
}

TEST(DebugProtocol, LinesEndAtLineFeedOrColonAndKeepWhatFollows) {
    DebugInput input;
    // Bytes are copied into the free space at Tail(), which holds at most Room() bytes, and then
    // committed with Received(). This mirrors how a transport fills the buffer.
    auto feed = [&](const std::string& bytes) {
        ASSERT_LE(static_cast<int>(bytes.size()), input.Room());
        std::memcpy(input.Tail(), bytes.data(), bytes.size());
        input.Received(static_cast<int>(bytes.size()));
    };
    auto line = [&] { return std::string(input.Line(), static_cast<size_t>(input.LineLength())); };
    // The ':' ends the second line, and "ab" after it stays in the buffer as raw bytes for TakeRaw
    // rather than becoming a line.
    feed("debug\nvar set {pr,1,*,0} 3,5:ab");
    ASSERT_TRUE(input.TakeLine());
    EXPECT_EQ(line(), "debug");
    ASSERT_TRUE(input.TakeLine());
    EXPECT_EQ(line(), "var set {pr,1,*,0} 3,5");
    char raw[8] = {};
    // Five raw bytes are asked for but only two arrived, so TakeRaw returns the count it actually
    // copied.
    EXPECT_EQ(input.TakeRaw(raw, 5), 2); // the raw bytes that came with the line
    EXPECT_EQ(std::string(raw, 2), "ab");
    EXPECT_FALSE(input.TakeLine());

    // A line in pieces; then 60 bytes without a terminator are dropped, and what follows is a new line.
    feed("sta");
    EXPECT_FALSE(input.TakeLine());
    EXPECT_TRUE(input.Assembling());
    feed("ck\n");
    ASSERT_TRUE(input.TakeLine());
    EXPECT_EQ(line(), "stack");
    // The test pins the limit: 60 unterminated bytes are discarded so "run" comes out alone, while
    // 59 bytes plus '\n' come back whole.
    feed(std::string(60, 'x') + "run\n");
    ASSERT_TRUE(input.TakeLine());
    EXPECT_EQ(line(), "run");
    feed(std::string(59, 'y') + "\n");
    ASSERT_TRUE(input.TakeLine());
    EXPECT_EQ(line().size(), 59u);
}

TEST(DebugClientWire, MessagesAreTakenFromTheirFraming) {
    // Framing as shown: text before the first "\r\r\n" is skipped as noise, and a message runs up
    // to "\r\n". The var message announces four payload bytes, "a\r\nb", so the "\r\n" inside the
    // payload does not end it.
    std::string buffer = "noise\r\r\nready Main\r\n\r\r\nvar 3,0004:a\r\nb\r\n\r\r\nprint 0002:hi\r\n\r\r\nhal";
    EXPECT_EQ(vozur::DebugClient::TakeMessage(buffer), "ready Main");
    EXPECT_EQ(vozur::DebugClient::TakeMessage(buffer), "var 3,0004:a\r\nb");
    EXPECT_EQ(vozur::DebugClient::TakeMessage(buffer), "print 0002:hi");
    // An incomplete message yields nullopt and stays in the buffer, so bytes appended later
    // complete it into "halt".
    EXPECT_EQ(vozur::DebugClient::TakeMessage(buffer), std::nullopt); // not complete yet
    buffer += "t\r\n";
    EXPECT_EQ(vozur::DebugClient::TakeMessage(buffer), "halt");
}

// ---- sessions: the host runs a program under "-debug", a tool drives it over loopback ----

// The code offset of the instruction on source line `line` (1-based) of the module.
int32_t OffsetOfLine(const std::string& source, int line) {
    std::vector<vozur::ModuleListing> listing;
    // Assembles the source alone as module app.s and searches the listing of the first module for
    // the source line. A line with no entry in the listing, such as one holding only a label,
    // fails the test and returns -1.
    vozur::Assemble({{"app.s", source}}, &listing);
    for (const vozur::SourceLine& l : listing.at(0).lines)
        if (l.line == line) return static_cast<int32_t>(l.offset);
    ADD_FAILURE() << "no instruction on line " << line;
    return -1;
}

class Tool {
  public:
    explicit Tool(vozur::DebugClient& client) : client_(client) {}
    // ASSERT inside a void helper returns only from Send, not from the test, while still marking
    // the test as failed.
    void Send(const std::string& bytes) { ASSERT_TRUE(client_.Send(bytes)); }
    // A missing reply becomes "(nothing)", so comparisons fail with a readable value instead of on
    // an empty optional.
    std::string Next() { return client_.Next(5000).value_or("(nothing)"); }
    // Sends a command and returns the reply.
    std::string Ask(const std::string& command) {
        Send(command + "\n");
        return Next();
    }

  private:
    vozur::DebugClient& client_;
};

class DebuggerSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // Message boxes are swallowed and input is empty. The command line carries "-debug" so
        // that the host runs the program under the debugger. The debugger port is bound to
        // loopback port 0, so each test gets a free port, and PortAddress later reports the one
        // chosen.
        zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
        zivov::SetInputSource({});
        zivov::Config config = zivov::CurrentConfig();
        config.commandLine = L"W_Apl -debug";
        zivov::Configure(config);
        std::string error;
        ASSERT_TRUE(zivov::BindPort(kDebuggerPort, "tcp-listen:127.0.0.1:0", &error)) << error;
        zivov::SetPeerWaitLimit(20000);
    }
    void TearDown() override {
        zivov::SetMessageBoxSink({});
        // Reinstalls the debugger so breakpoints, watches and log state from this test are
        // cleared.
        InstallRemoteDebugger(); // no debugger state reaches the next test
    }

    void Install(const std::string& source) {
        std::vector<uint8_t> bytes = AssembleText(source, "app.s");
        // Writes the program to drive 1 as W_Apl.sb3, the name the command line in SetUp gives.
        std::ofstream out(terminal.drive(1) / "W_Apl.sb3", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Runs the host while `script` drives it; the tool first takes the greeting of the start. Whatever
    // the script left undone, the tool then halts the terminal, so the host ends.
    void Run(const std::function<void(Tool&)>& script) {
        std::string address = zivov::PortAddress(kDebuggerPort);
        // HostMain runs on the test thread while the tool runs on its own thread. The lambda
        // captures `address` and `script` by reference, which holds because the thread is joined
        // before Run returns. On a failed connect the thread simply returns, and HostMain then
        // ends through the peer wait limit set in SetUp.
        std::thread tool([&] {
            vozur::DebugClient client;
            std::string error;
            if (!client.Open(address, 5000, &error)) {
                ADD_FAILURE() << error;
                return;
            }
            Tool t(client);
            EXPECT_EQ(t.Next(), "load Main");
            EXPECT_EQ(t.Next(), "suspended load");
            script(t);
            // "listen" receives nothing on a terminal without file transfer, which halts the terminal
            // from any state but running; "suspend" first stops a running program.
            client.Send("suspend\nlisten\n");
            // Drains replies until Next returns nothing, which happens when the connection closes
            // after UnbindPort or after 2000 without data.
            while (client.Next(2000)) {
            }
        });
        HostMain();
        zivov::UnbindPort(kDebuggerPort); // the tool sees the end at once
        tool.join();
    }

    zivov::TempTerminal terminal;
};

TEST_F(DebuggerSession, BreakpointTableKeepsOneEntryPerPlaceAndHoldsTwenty) {
    Install(".module Main\n    RET 0\n");
    Run([](Tool& t) {
        // Setting the same place twice keeps a single entry, so the second clear finds nothing.
        // After twenty distinct entries a further one is refused, as is a set without a file name,
        // until clearall empties the table.
        EXPECT_EQ(t.Ask("debug"), "ready Main");
        EXPECT_EQ(t.Ask("break set 120,app.sb3"), "ok breakset 120,app.sb3");
        EXPECT_EQ(t.Ask("break set 120,app.sb3"), "ok breakset 120,app.sb3");
        EXPECT_EQ(t.Ask("break clear 120,app.sb3"), "ok breakclear 120,app.sb3");
        EXPECT_EQ(t.Ask("break clear 120,app.sb3"), "ng breakclear"); // there was only one
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(t.Ask("break set " + std::to_string(i * 4) + ",Main"),
                      "ok breakset " + std::to_string(i * 4) + ",Main");
        EXPECT_EQ(t.Ask("break set 400,Main"), "ng breakset");
        EXPECT_EQ(t.Ask("break set 400"), "ng breakset");
        EXPECT_EQ(t.Ask("break clearall"), "ok breakclearall");
        EXPECT_EQ(t.Ask("break set 400,Main"), "ok breakset 400,Main");
        EXPECT_EQ(t.Ask("watch set {pr,0,*,0} w"), "ng watchset");
        // Watches hold five entries. Setting an already-watched variable with another mode
        // replaces its entry instead of taking a slot, and a clear with mode w then removes that
        // entry.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t.Ask("watch set {pr," + std::to_string(i) + ",*,0} r,Main"),
                      "ok watchset {pr," + std::to_string(i) + ",*,0},r,Main");
        EXPECT_EQ(t.Ask("watch set {pr,9,*,0} r,Main"), "ng watchset");
        EXPECT_EQ(t.Ask("watch set {pr,0,*,0} rw,Main"), "ok watchset {pr,0,*,0},rw,Main"); // replaced
        EXPECT_EQ(t.Ask("watch clear {pr,0,*,0} w,Main"), "ok watchclear {pr,0,*,0},w,Main");
        EXPECT_EQ(t.Ask("watch clear {pr,0,*,0} w,Main"), "ng watchclear");
        EXPECT_EQ(t.Ask("watch clearall"), "ok watchclearall");
        EXPECT_EQ(t.Ask("step over 0"), "ng stepover");
        EXPECT_EQ(t.Ask("step in 0"), "ng stepin");
    });
    // The tool's first command took the waiting message away.
    std::vector<zivov::Call> shown = zivov::CallsOf("qxShowMessage");
    ASSERT_GE(shown.size(), 2u);
    // Only the first two calls are checked, and only for a substring of their argument text.
    EXPECT_NE(shown[0].arguments.find("30000"), std::string::npos);
    EXPECT_NE(shown[1].arguments.find("30002"), std::string::npos);
}

TEST_F(DebuggerSession, VariablesAreReadAndWrittenAtABreakpoint) {
    // At the breakpoint on RET, global 0 (n) holds 5, global 1 (t) is untouched, and global 2
    // (list) is the array of three made by DIM.
    const std::string source = ".module Main\n"        // 1
                               ".global n\n"           // 2
                               ".global t\n"           // 3
                               ".global list\n"        // 4
                               "    DIM global, list, 3\n" // 5
                               "    PUSHNUM 5\n"       // 6
                               "    STGLB n\n"         // 7
                               "    RET 0\n";          // 8
    Install(source);
    int32_t end = OffsetOfLine(source, 8);
    Run([end](Tool& t) {
        std::string at = std::to_string(end);
        EXPECT_EQ(t.Ask("break set " + at + ",Main"), "ok breakset " + at + ",Main");
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        EXPECT_EQ(t.Next(), "suspended break " + at);
        EXPECT_EQ(t.Ask("var get {pr,0,*,0}"), "var 2,5.000000");
        // A text whose raw bytes hold the line terminators.
        t.Send("var set {pr,1,*,0} 3,5:a:\nbc");
        EXPECT_EQ(t.Next(), "ok varset");
        EXPECT_EQ(t.Ask("var get {pr,1,*,0}"), "var 3,0005:a:\nbc");
        // Too long: the announced bytes are taken off the line and the text stays.
        t.Send("var set {pr,1,*,0} 3,9000:" + std::string(9000, 'z'));
        EXPECT_EQ(t.Next(), "ng varset");
        EXPECT_EQ(t.Ask("var get {pr,1,*,0}"), "var 3,0005:a:\nbc");
        // A text with an announced length of 0 is refused.
        EXPECT_EQ(t.Ask("var set {pr,1,*,0} 3,0"), "ng varset");
        EXPECT_EQ(t.Ask("var set {pr,0,*,0} 2,7.5"), "ok varset");
        EXPECT_EQ(t.Ask("var get {pr,0,*,0}"), "var 2,7.500000");
        EXPECT_EQ(t.Ask("var set {pr,0,*,0} 1"), "ok varset");
        EXPECT_EQ(t.Ask("var get {pr,0,*,0}"), "var 1");
        // The count comes from DIM's 3. A scalar has no element count, so arraynum on it is
        // refused.
        EXPECT_EQ(t.Ask("var arraynum {pra,2,*,0}"), "arraynum 3");
        EXPECT_EQ(t.Ask("var arraynum {pr,0,*,0}"), "ng arraynum");
        EXPECT_EQ(t.Ask("var set {pra,2,1,0} 2,4"), "ok varset");
        EXPECT_EQ(t.Ask("var get {pra,2,1,0}"), "var 2,4.000000");
        EXPECT_EQ(t.Ask("var get {pra,2,*,0}"), "var 5");
        EXPECT_EQ(t.Ask("var set {pra,2,*,0} 0"), "ng varset");
        // Elements are indexed 0 to 2, so index 3 is refused.
        EXPECT_EQ(t.Ask("var get {pra,2,3,0}"), "ng varget"); // past the end
        EXPECT_EQ(t.Ask("var get {pr,400,*,0}"), "ng varget");
        EXPECT_EQ(t.Ask("var get {at,1,*,0}"), "ng varget"); // no frame of that function
        EXPECT_EQ(t.Ask("stack"), "stacklist " + std::to_string(end));
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        EXPECT_EQ(t.Next(), "halt");
    });
}

TEST_F(DebuggerSession, SteppingFollowsCallsAndFramesAreFoundByTheirFunction) {
    const std::string source = ".module Main\n"  // 1
                               "    PUSHNUM 3\n" // 2
                               "    CALL f\n"    // 3
                               "    RET 0\n"     // 4
                               "f:\n"            // 5
                               "    ENTER 1\n"   // 6
                               "    PUSHNUM 1\n" // 7
                               "    STLOC 1\n"   // 8
                               "    LEAVE\n"     // 9
                               "    RET 1\n";    // 10
    Install(source);
    int32_t call = OffsetOfLine(source, 3), enter = OffsetOfLine(source, 6), inside = OffsetOfLine(source, 7);
    int32_t leave = OffsetOfLine(source, 9), after = OffsetOfLine(source, 4);
    Run([&](Tool& t) {
        std::string function = std::to_string(enter);
        t.Ask("break set " + std::to_string(inside) + ",Main");
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        EXPECT_EQ(t.Next(), "suspended break " + std::to_string(inside));
        // The stack lists the current offset first, then the offset of the CALL it returns to,
        // separated by '#'.
        EXPECT_EQ(t.Ask("stack"), "stacklist " + std::to_string(inside) + "#" + std::to_string(call));
        EXPECT_EQ(t.Ask("var get {ag,1,*," + function + "}"), "var 2,3.000000");
        EXPECT_EQ(t.Ask("var get {at,1,*," + function + "}"), "var 0");
        EXPECT_EQ(t.Ask("var get {at,1,*," + function + ",1}"), "ng varget"); // only one frame of f
        EXPECT_EQ(t.Ask("step over " + std::to_string(leave)), "resumed stepover");
        EXPECT_EQ(t.Next(), "suspended step");
        EXPECT_EQ(t.Ask("var get {at,1,*," + function + "}"), "var 2,1.000000");
        EXPECT_EQ(t.Ask("step out"), "resumed stepout");
        EXPECT_EQ(t.Next(), "suspended step");
        EXPECT_EQ(t.Ask("stack"), "stacklist " + std::to_string(after)); // back in the caller
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        EXPECT_EQ(t.Next(), "halt");
    });
}

TEST_F(DebuggerSession, WhileRunningOnlyTheCommandsForAMovingProgramAreActedOn) {
    Install(".module Main\nloop:\n    PUSHNUM 1\n    POPN 1\n    JMP loop\n");
    Run([](Tool& t) {
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        // All five commands go in one send while the program loops. The first reply is for break
        // set, so debug, stack and var get were dropped without a reply. Break set and suspend are
        // acted on.
        t.Send("debug\nstack\nvar get {pr,0,*,0}\nbreak set 99999,Main\nsuspend\n");
        EXPECT_EQ(t.Next(), "ok breakset 99999,Main");
        EXPECT_EQ(t.Next(), "suspended client");
        EXPECT_EQ(t.Ask("debug"), "ready Main");
        // Once suspended, commands for a stopped program are answered again.
        EXPECT_EQ(t.Ask("reset"), "ok reset");
    });
}

TEST_F(DebuggerSession, WatchHitSuspendsBeforeTheAccessWhichRunsOnResume) {
    Install(".module Main\n.global n\n    PUSHNUM 1\n    STGLB n\n    RET 0\n");
    Run([](Tool& t) {
        // A watch on another program is accepted but never fires here. The watch on Main's global
        // 0 stops the program before STGLB writes it, so n still reads 0, and the write only runs
        // on resume.
        EXPECT_EQ(t.Ask("watch set {pr,3,*,0} w,Other"), "ok watchset {pr,3,*,0},w,Other"); // not this program
        EXPECT_EQ(t.Ask("watch set {pr,0,*,0} w,Main"), "ok watchset {pr,0,*,0},w,Main");
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        EXPECT_EQ(t.Next(), "suspended watch {pr,0,*,0},w");
        EXPECT_EQ(t.Ask("var get {pr,0,*,0}"), "var 0");
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        EXPECT_EQ(t.Next(), "halt");
    });
}

TEST_F(DebuggerSession, UnhandledErrorIsReportedAsAnException) {
    // POPN 3 on an empty stack raises the unhandled error.
    Install(".module Main\n    POPN 3\n    RET 0\n");
    Run([](Tool& t) {
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        EXPECT_EQ(t.Next(), "exception 0,62");
        // The application starts again, waiting for the tool; a program that cannot be received
        // halts the terminal.
        EXPECT_EQ(t.Next(), "load Main");
        EXPECT_EQ(t.Next(), "suspended load");
        EXPECT_EQ(t.Ask("listen"), "ok listen");
    });
    EXPECT_EQ(zivov::CallsOf("qxCommListen").size(), 1u);
    EXPECT_EQ(zivov::CallsOf("qxCommListen").at(0).arguments, "30, 32768, NULL");
    // Each application start selects Comm's default device; "listen" then selects the debugger's port
    // for the transfer, and the one before again.
    std::vector<zivov::Call> devices = zivov::CallsOf("qxCommSelectDevice");
    ASSERT_GE(devices.size(), 3u);
    // The device selected at the restart (n-3) must come back last (n-1), after the debugger port
    // "3" (n-2) was used for the transfer.
    size_t n = devices.size();
    EXPECT_EQ(devices[n - 2].arguments, "3");
    EXPECT_EQ(devices[n - 1].arguments, devices[n - 3].arguments);
}

TEST_F(DebuggerSession, ProgramOutputGoesToTheTool) {
    // The text "hi:" contains a ':' yet arrives whole, because its length 0003 is announced. It
    // reaches only the tool, never qxDebugPrint.
    Install(".module Main\n    PUSHSTR \"hi:\"\n    CALLS1 Handy.DebugOut\n    RET 0\n");
    Run([](Tool& t) {
        EXPECT_EQ(t.Ask("resume"), "resumed client");
        EXPECT_EQ(t.Next(), "print 0003:hi:");
        EXPECT_EQ(t.Next(), "halt");
    });
    EXPECT_TRUE(zivov::CallsOf("qxDebugPrint").empty());
}

TEST_F(DebuggerSession, LogFileWrapsAtItsLimit) {
    Install(".module Main\n    RET 0\n");
    Run([](Tool& t) {
        // Starts the log on drive 2. Of the 40 sets, the first twenty fill the table and the rest
        // are refused.
        t.Send("db start\n");
        // Each change logs the whole table of twenty entries.
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(t.Ask("break set " + std::to_string(i) + ",Main").substr(0, 2), i < 20 ? "ok" : "ng");
    });
    std::string log = ReadText((terminal.drive(2) / "__dbglog.l0g").string());
    size_t end = log.find("***end***\r\n");
    ASSERT_NE(end, std::string::npos);
    // The end mark must come after the 16384-byte limit, by no more than one logged entry plus the
    // mark itself (600 bytes).
    EXPECT_GT(end, 16384u);
    EXPECT_LT(end, 16384u + 600u); // the entry that went past the limit, then the mark
    EXPECT_EQ(log.find("***start***"), std::string::npos); // written over after the wrap
    EXPECT_NE(log.find("<<break point lists>>"), std::string::npos);
}

TEST(DebuggerPorts, OwnershipFollowsTheDebugModeParameter) {
    struct Case {
        int mode;
        bool owns;
    };
    // Only mode 1 of parameter 1100 gives the debugger ports 3 and 13 and Bluetooth modes 0 and 7.
    // Port 2 and Bluetooth mode 3 are never its own, in any mode. Each pass builds a new terminal
    // and reinstalls the debugger, so it reads the parameter anew.
    for (Case c : {Case{0, false}, Case{1, true}, Case{2, false}}) {
        zivov::Config config;
        config.parameters = {{1100, c.mode}};
        zivov::TempTerminal terminal(config);
        InstallRemoteDebugger();
        EXPECT_EQ(DebuggerOwnsPort(3), c.owns) << c.mode;
        EXPECT_EQ(DebuggerOwnsPort(13), c.owns) << c.mode;
        EXPECT_FALSE(DebuggerOwnsPort(2)) << c.mode;
        EXPECT_EQ(DebuggerOwnsBluetoothMode(0), c.owns) << c.mode;
        EXPECT_EQ(DebuggerOwnsBluetoothMode(7), c.owns) << c.mode;
        EXPECT_FALSE(DebuggerOwnsBluetoothMode(3)) << c.mode;
        // Read once: a later change of the parameter does not move the ports.
        int32_t other = c.mode == 1 ? 0 : 1;
        qxHandySetParameter(1100, &other);
        EXPECT_EQ(DebuggerOwnsPort(3), c.owns) << c.mode;
    }
}

} // namespace
