// UserObj and IME through programs: the pools and their slots, functions called from slots, the
// dictionary fields and the dictionary the terminal keeps.
#include "MachineFixture.h"
#include "ScriptCalls.h"
#include "device/IME.h"
#include "device/Utility.h"
#include "platform/emulator.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

// Every test starts on a fresh machine with the UserObj pools, the IME fields and the terminal
// configuration reset. The helpers read the outcome from the globals: global 0 holds the error the
// wrapped program caught, and the ErrorInf fields hold the detail the last class call left.
class UserObjectsTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The fixture lays out a fresh heap for every test, as the host does for every run.
        ResetUserObjects();
        ResetIme();
        zivov::Reset();
    }
    // WithErrorHandler wraps the body so that a raised error is caught and the program still ends
    // normally. Any other result fails the test at once and prints the body that caused it.
    void RunBody(const std::string& body) { ASSERT_EQ(Run(WithErrorHandler(body)), kResultEnded) << body; }
    // Global 0 stays False unless the handler stored an error number in it, so False means nothing
    // was raised.
    static bool NothingFailed() { return Global(0)->type == VT_FALSE; }
    // Checks the detail pair a class call leaves: a number in ErrorInf1 and a context text such as
    // "UserObj:Set" in ErrorInf2.
    static void ExpectDetail(double code, const char* context) {
        EXPECT_EQ(Number(ErrorInf1()), code);
        EXPECT_EQ(Text(ErrorInf2()), context);
    }
};

// ---- UserObj ----

TEST_F(UserObjectsTest, EachPoolHasItsSlotsAndNoMore) {
    // Opens "box" in the ordinary pool and "tiny" in the small pool, which the prefix selects. The
    // cases show box has slots 0 to 63 and tiny has slots 0 to 3.
    const std::string open =
        InstanceCall("UserObj.Open", "box", {}) + InstanceCall("UserObj.Open", "__SMALL_OBJ__tiny", {});
    // A case is one call written in assembly, the error it must raise, and the context text the
    // detail must carry.
    struct Case {
        std::string call;
        int error; // 0: the call succeeds and its result is in global 1
        const char* context;
    };
    // The first two cases write the last valid slot of each pool. Each later case goes one past a
    // bound, or below 0, and each method has its own code: 36052 for Set, 36053 for Get, 36054 for
    // Exec and 36055 for Exec2.
    const Case cases[] = {
        {InstanceCall("UserObj.Set", "box", {"PUSHNUM 63", Str("last")}, "got"), 0, ""},
        {InstanceCall("UserObj.Set", "tiny", {"PUSHNUM 3", Str("last")}, "got"), 0, ""},
        {InstanceCall("UserObj.Set", "box", {"PUSHNUM 64", Str("x")}), 36052, "UserObj:Set"},
        {InstanceCall("UserObj.Set", "tiny", {"PUSHNUM 4", Str("x")}), 36052, "UserObj:Set"},
        {InstanceCall("UserObj.Get", "tiny", {"PUSHNUM 4"}), 36053, "UserObj:Get"},
        {InstanceCall("UserObj.Get", "box", {"PUSHNUM -1"}), 36053, "UserObj:Get"},
        {InstanceCall("UserObj.Exec", "box", {"PUSHNUM 64"}), 36054, "UserObj:Exec"},
        {InstanceCall("UserObj.Exec2", "tiny", {"PUSHNUM 4", Str("a")}), 36055, "UserObj:Exec2"},
    };
    // The pools are reset for each case, so objects opened by an earlier case cannot change
    // whether Open succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ResetUserObjects();
        RunBody(".global got\n" + open + c.call);
        if (c.error == 0) {
            EXPECT_TRUE(NothingFailed());
            EXPECT_EQ(Global(1)->type, VT_TRUE);
            continue;
        }
        // Run-time error numbers are 16-bit: the class's numbers from 32768 up read as negative.
        EXPECT_EQ(Number(Global(0)), static_cast<int16_t>(c.error));
        // Along with the error, the class leaves -1 in ErrorInf1 and its method name as context.
        // For example, 36052 is expected in global 0 as 36052 - 65536 = -29484.
        ExpectDetail(-1, c.context);
    }
    // What a slot holds comes back as a copy.
    ResetUserObjects();
    // Slot 3 of tiny is written and then read back, so got must come back as the stored text.
    RunBody(".global got\n" + open + InstanceCall("UserObj.Set", "tiny", {"PUSHNUM 3", Str("kept")}) +
            InstanceCall("UserObj.Get", "tiny", {"PUSHNUM 3"}, "got"));
    EXPECT_EQ(Text(Global(1)), "kept");
}

// Every method on a name that was never opened answers False and raises nothing. For each call the
// detail is 0 with the context "UserObj:Set".
TEST_F(UserObjectsTest, AnObjectNotOpenAnswersFalseWithANote) {
    const std::string small = InstanceCall("UserObj.Open", "__SMALL_OBJ__tiny", {});
    // A small object is found by its name without the prefix; the tag with the prefix names nothing.
    const std::vector<std::string> calls = {
        InstanceCall("UserObj.Set", "ghost", {"PUSHNUM 0", "PUSHNUM 1"}, "got"),
        InstanceCall("UserObj.Get", "ghost", {"PUSHNUM 0"}, "got"),
        InstanceCall("UserObj.Exec", "ghost", {"PUSHNUM 0"}, "got"),
        InstanceCall("UserObj.Exec2", "ghost", {"PUSHNUM 0", "PUSHNUM 1"}, "got"),
        InstanceCall("UserObj.Clear", "ghost", {}, "got"),
        InstanceCall("UserObj.Close", "ghost", {}, "got"),
        InstanceCall("UserObj.Set", "__SMALL_OBJ__tiny", {"PUSHNUM 0", "PUSHNUM 1"}, "got"),
    };
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        ResetUserObjects();
        // got starts as "x", so a False afterwards proves that the call wrote its answer into it.
        RunBody(".global got = \"x\"\n" + small + call);
        EXPECT_TRUE(NothingFailed());
        EXPECT_EQ(Global(1)->type, VT_FALSE);
        ExpectDetail(0, "UserObj:Set");
    }
}

// Slot 0 holds echo, which takes one argument and joins "!" to it. Exec passes the object's name
// ("box" gives "box!"), and Exec2 passes the given argument instead. Slot 1 holds the number 5,
// and slot 2 holds closer, which closes its own object and returns the name. The globals are
// named=1, given=2, plain=3 and closed=4.
TEST_F(UserObjectsTest, ExecCallsTheFunctionInTheSlot) {
    RunBody(
        ".global named\n.global given\n.global plain = \"x\"\n.global closed\n" +
        InstanceCall("UserObj.Open", "box", {}) +
        InstanceCall("UserObj.Set", "box", {"PUSHNUM 0", "PUSHFUNC echo, 1"}) +
        InstanceCall("UserObj.Exec", "box", {"PUSHNUM 0"}, "named") +
        InstanceCall("UserObj.Exec2", "box", {"PUSHNUM 0", Str("arg")}, "given") +
        InstanceCall("UserObj.Set", "box", {"PUSHNUM 1", "PUSHNUM 5"}) +
        InstanceCall("UserObj.Exec", "box", {"PUSHNUM 1"}, "plain") +
        // A function that closes the very object it was called from.
        InstanceCall("UserObj.Set", "box", {"PUSHNUM 2", "PUSHFUNC closer, 1"}) +
        InstanceCall("UserObj.Exec", "box", {"PUSHNUM 2"}, "closed") +
        "    RET 0\n"
        "echo:\n    ENTER 0\n    LDARG 1\n    PUSHSTR \"!\"\n    OP2 15\n    POPRES\n    LEAVE\n    RET 1\n"
        "closer:\n    ENTER 0\n    LDARG 1\n    CALLI0 UserObj.Close, 0\n    LDARG 1\n    POPRES\n"
        "    LEAVE\n    RET 1\n");
    // Global 0 must still be False: neither the number slot nor the self-closing function raised
    // an error.
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Text(Global(1)), "box!") << "called with the object's name";
    EXPECT_EQ(Text(Global(2)), "arg!");
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "a number is not a function";
    EXPECT_EQ(Text(Global(4)), "box");

    // The object is gone, and a function of another arity cannot be called with one argument.
    RunBody(".global got = \"x\"\n" + InstanceCall("UserObj.Get", "box", {"PUSHNUM 0"}, "got") +
            InstanceCall("UserObj.Open", "box", {}) +
            InstanceCall("UserObj.Set", "box", {"PUSHNUM 0", "PUSHFUNC two, 2"}) +
            InstanceCall("UserObj.Exec", "box", {"PUSHNUM 0"}) +
            "    RET 0\ntwo:\n    ENTER 0\n    LEAVE\n    RET 2\n");
    // In the second run, got (global 1, first "x") becomes False because closer already closed
    // "box" in the first run.
    EXPECT_EQ(Global(1)->type, VT_FALSE) << "closed by its own function";
    // Exec calls with exactly one argument, so the function declared with arity 2 raises error 20,
    // which the handler stores in global 0.
    EXPECT_EQ(Number(Global(0)), 20);
}

// A function that calls itself through its object nests one interpreter in another without end: the
// nesting stops as a stack overflow, long before the native stack runs out (in every build).
TEST_F(UserObjectsTest, ExecThatCallsItselfEndsInAStackOverflow) {
    // The function again adds 1 to depth and then calls Exec on the same slot of its own object
    // "r", so each call nests another interpreter. The run has no error handler and must end
    // fatally.
    ASSERT_EQ(Run(".global depth = 0\n" + InstanceCall("UserObj.Open", "r", {}) +
                  InstanceCall("UserObj.Set", "r", {"PUSHNUM 0", "PUSHFUNC again, 1"}) +
                  InstanceCall("UserObj.Exec", "r", {"PUSHNUM 0"}) +
                  "    RET 0\n"
                  "again:\n    ENTER 0\n    LDGLB depth\n    PUSHNUM 1\n    OP2 3\n    STGLB depth\n"
                  "    PUSHNUM 0\n    LDARG 1\n    CALLI1 UserObj.Exec, 0\n    LEAVE\n    RET 1\n"),
              kResultFatal);
    // Code 60 is the record the nesting bound leaves. The depth window shows that at least 100
    // levels ran and that the run stopped before 1000.
    EXPECT_EQ(gErrorRecord.code, 60);
    EXPECT_GE(Number(Global(0)), 100) << "ordinary nesting is allowed";
    EXPECT_LT(Number(Global(0)), 1000) << "stopped by the nesting bound, not by a full value stack";
}

// Fills a pool with objects named by their number; then one more, a release and one more again.
std::string FillPool(int records, const std::string& prefix) {
    // The tag is either the loop counter itself or the prefix joined with the counter, so objects
    // are named 0 up to records-1.
    std::string tag =
        prefix.empty() ? "    LDGLB i\n" : "    PUSHSTR \"" + prefix + "\"\n    LDGLB i\n    OP2 15\n";
    // The loop opens records objects and keeps the last Open's answer in last. Opening "extra"
    // then finds the pool full. Close "7" needs no prefix because a small object is found by its
    // bare name. The final Open must then reuse the record that Close freed. The globals are i=1,
    // last=2, extra=3 and again=4.
    return ".global i = 0\n.global last\n.global extra\n.global again\n"
           "fill:\n    LDGLB i\n    PUSHNUM " +
           std::to_string(records) + "\n    OP2 12\n    JMPF full\n" + tag +
           "    CALLI0 UserObj.Open, 0\n    PUSHRES\n    STGLB last\n"
           "    LDGLB i\n    PUSHNUM 1\n    OP2 3\n    STGLB i\n    JMP fill\nfull:\n" +
           InstanceCall("UserObj.Open", prefix + "extra", {}, "extra") +
           InstanceCall("UserObj.Close", "7", {}) +
           InstanceCall("UserObj.Open", prefix + "extra", {}, "again");
}

// The ordinary pool is checked with 256 objects and the small pool with 512.
TEST_F(UserObjectsTest, PoolsHold256And512Objects) {
    // Each size fills its own pool from empty, because the pools are reset before every run.
    for (const auto& [records, prefix] :
         std::vector<std::pair<int, std::string>>{{256, ""}, {512, "__SMALL_OBJ__"}}) {
        SCOPED_TRACE(records);
        ResetUserObjects();
        RunBody(FillPool(records, prefix));
        ASSERT_TRUE(NothingFailed());
        EXPECT_EQ(Global(2)->type, VT_TRUE) << "the last record was free";
        EXPECT_EQ(Global(3)->type, VT_FALSE) << "no record left";
        EXPECT_EQ(Global(4)->type, VT_TRUE) << "a closed record is free again";
    }
}

// The text is built by joining two strings, and the heap measure is read before anything is opened
// and again after Close. The globals are before=1, after=2, text=3 and got=4. Opening an object
// again empties its slots, so the Get of slot 0 answers False. Clear and Close must also release
// what the slots held.
TEST_F(UserObjectsTest, OpenAndCloseReleaseWhatTheObjectHeld) {
    RunBody(".global before\n.global after\n.global text\n.global got = \"x\"\n"
            "    PUSHSTR \"abc\"\n    PUSHSTR \"def\"\n    OP2 15\n    STGLB text\n"
            "    GETS System.heap_res\n    STGLB before\n" +
            InstanceCall("UserObj.Open", "box", {}) +
            InstanceCall("UserObj.Set", "box", {"PUSHNUM 0", "LDGLB text"}) +
            InstanceCall("UserObj.Open", "box", {}) + // opened again: the old slots are released
            InstanceCall("UserObj.Get", "box", {"PUSHNUM 0"}, "got") +
            InstanceCall("UserObj.Set", "box", {"PUSHNUM 1", "LDGLB text"}) +
            InstanceCall("UserObj.Clear", "box", {}) +
            InstanceCall("UserObj.Set", "box", {"PUSHNUM 2", "LDGLB text"}) +
            InstanceCall("UserObj.Close", "box", {}) + "    GETS System.heap_res\n    STGLB after\n");
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(1)), Number(Global(2))) << "nothing the object held stays in the heap";
}

// ---- IME ----

TEST_F(UserObjectsTest, ImeFieldsAreUnsetEmptyOrCut) {
    // The fields hold 259 characters at most, so a 300-character reading comes back cut to its
    // first 259.
    const std::string reading(300, 'k');
    // The globals are unset=1, empty=2, cut=3, again=4 and number=5. A yomi never set reads False,
    // while an empty string stays a string. Setting False makes the field unset again, and a
    // number written to result reads back as the text "12".
    RunBody(".global unset = \"x\"\n.global empty\n.global cut\n.global again = \"x\"\n.global number\n"
            ".global reading = \"" +
            reading +
            "\"\n"
            "    GETS IME.yomi\n    STGLB unset\n"
            "    PUSHSTR \"\"\n    SETS IME.yomi\n    GETS IME.yomi\n    STGLB empty\n"
            "    LDGLB reading\n    SETS IME.yomi\n    GETS IME.yomi\n    STGLB cut\n"
            "    PUSHFALSE\n    SETS IME.yomi\n    GETS IME.yomi\n    STGLB again\n"
            "    PUSHNUM 12\n    SETS IME.result\n    GETS IME.result\n    STGLB number\n");
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Global(2)->type, VT_STRING);
    EXPECT_EQ(Text(Global(2)), "");
    EXPECT_EQ(Text(Global(3)), reading.substr(0, 259));
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(5)), "12");
}

// A search that finds nothing answers False, raises nothing and leaves detail 0 with an empty
// context. The result field keeps "keep".
TEST_F(UserObjectsTest, ImeGetFirstFindingNothingLeavesResultAlone) {
    RunBody(".global found = \"x\"\n.global result\n"
            "    PUSHSTR \"keep\"\n    SETS IME.result\n    PUSHSTR \"none\"\n    SETS IME.yomi\n"
            "    CALLS0 IME.GetFirst\n    PUSHRES\n    STGLB found\n    GETS IME.result\n    STGLB result\n");
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "keep");
    ExpectDetail(0, "");
}

// Emits code that sets both IME fields from literal strings.
std::string SetPair(const std::string& yomi, const std::string& result) {
    return "    PUSHSTR \"" + yomi + "\"\n    SETS IME.yomi\n    PUSHSTR \"" + result +
           "\"\n    SETS IME.result\n";
}
// Emits a call to an IME method with no arguments and stores its answer in the named global.
std::string CallInto(const std::string& method, const std::string& global) {
    return "    CALLS0 IME." + method + "\n    PUSHRES\n    STGLB " + global + "\n";
}

TEST_F(UserObjectsTest, ImeDictionaryIsSearchedAndOutlivesTheSession) {
    // TempTerminal gives the terminal a directory, so the dictionary is also kept in a file there.
    zivov::TempTerminal terminal;
    // Two readings of かな are added, and the same pair again is refused. After (x, y) is added the
    // count is 3. GetFirst and GetNext then walk the matches in the order they were added. A third
    // step answers False and leaves result at the last match. Deleting (かな, 仮名) brings the count
    // to 2.
    RunBody(".global a1\n.global a2\n.global dup = \"x\"\n.global count\n.global f1\n.global r1\n.global f2\n"
            ".global r2\n.global f3 = \"x\"\n.global r3\n.global del\n.global count2\n"
            "    CALLS0 IME.InitializeDictionary\n" +
            SetPair("かな", "仮名") + CallInto("AddDictionary", "a1") + SetPair("かな", "カナ") +
            CallInto("AddDictionary", "a2") + CallInto("AddDictionary", "dup") + SetPair("x", "y") +
            "    CALLS0 IME.AddDictionary\n    GETS IME.dicCounts\n    STGLB count\n" + SetPair("かな", "") +
            CallInto("GetFirst", "f1") + "    GETS IME.result\n    STGLB r1\n" + CallInto("GetNext", "f2") +
            "    GETS IME.result\n    STGLB r2\n" + CallInto("GetNext", "f3") +
            "    GETS IME.result\n    STGLB r3\n" + SetPair("かな", "仮名") +
            CallInto("DeleteDictionary", "del") + "    GETS IME.dicCounts\n    STGLB count2\n");
    ASSERT_TRUE(NothingFailed());
    // Texts in the machine are CP932, so they are converted to UTF-8 before comparing. A failed
    // conversion yields "?", which fails the check.
    auto utf8 = [](const Value* v) { return zivov::Cp932ToUtf8(Text(v)).value_or("?"); };
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "a pair is in the dictionary once";
    EXPECT_EQ(Number(Global(4)), 3);
    EXPECT_EQ(Global(5)->type, VT_TRUE);
    EXPECT_EQ(utf8(Global(6)), "仮名");
    EXPECT_EQ(Global(7)->type, VT_TRUE);
    EXPECT_EQ(utf8(Global(8)), "カナ");
    EXPECT_EQ(Global(9)->type, VT_FALSE) << "the search is over";
    EXPECT_EQ(utf8(Global(10)), "カナ");
    EXPECT_EQ(Global(11)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(12)), 2);
    EXPECT_TRUE(std::filesystem::exists(terminal.dir() / zivov::kImeDictionaryFile));

    // The terminal starts again on the same directory: the dictionary is still there, in its order.
    zivov::Configure(zivov::CurrentConfig());
    ResetIme();
    // GetDictionary 0 fills no field that is unset. Once both fields are set to empty strings,
    // GetDictionary 1 reads entry 1, which is (x, y). This shows the order survived the reload.
    RunBody(".global unsetYomi = \"x\"\n.global got\n.global yomi\n.global result\n"
            "    PUSHNUM 0\n    CALLS1 IME.GetDictionary\n    GETS IME.yomi\n    STGLB unsetYomi\n" +
            SetPair("", "") + "    PUSHNUM 1\n    CALLS1 IME.GetDictionary\n    PUSHRES\n    STGLB got\n" +
            "    GETS IME.yomi\n    STGLB yomi\n    GETS IME.result\n    STGLB result\n");
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Global(1)->type, VT_FALSE) << "an unset field stays unset";
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(3)), "x");
    EXPECT_EQ(Text(Global(4)), "y");
    EXPECT_EQ(qxImeCount(), 2);
}

// A dictionary file written on another system: CR LF line ends and a pair twice. The terminal holds it to
// what AddDictionary accepts; and an entry number past 16 bits names no entry (cut, it would read entry 0).
TEST_F(UserObjectsTest, ImeDictionaryFileFromElsewhereAndWideEntryNumbers) {
    zivov::TempTerminal terminal;
    // The file holds three lines with CR LF ends, and its first pair appears twice.
    std::ofstream(terminal.dir() / zivov::kImeDictionaryFile, std::ios::binary) << "a\tA\r\nb\tB\r\na\tA\r\n";
    zivov::Configure(zivov::CurrentConfig());
    ResetIme();
    // Loading strips the CR and drops the second copy of the pair, so entry 1 is (b, B) and the
    // count is 2.
    EXPECT_EQ(qxImeCount(), 2);
    char yomi[64], result[64];
    ASSERT_EQ(qxImeGetEntry(yomi, result, sizeof yomi, 1), 0);
    EXPECT_STREQ(yomi, "b");
    EXPECT_STREQ(result, "B");
    // Both fields start as empty strings, so the empty yomi afterwards shows that nothing was
    // written.
    RunBody(".global wide = \"x\"\n.global yomi\n" + SetPair("", "") +
            "    PUSHNUM 65536\n    CALLS1 IME.GetDictionary\n    PUSHRES\n    STGLB wide\n"
            "    GETS IME.yomi\n    STGLB yomi\n");
    ASSERT_TRUE(NothingFailed());
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "") << "no entry was read";
}

TEST_F(UserObjectsTest, ImeAnswersWithoutReports) {
    struct Case {
        std::string body;
        double error; // 0: nothing raised, the result False
    };
    // Each case must leave detail 0 with an empty context. The first three answer False without
    // error. The property the class does not have raises -1, and a string given as the entry
    // number raises 7.
    const Case cases[] = {
        {"    CALLS0 46, 6\n    PUSHRES\n    STGLB got\n", 0},             // a method the class does not have
        {"    CALLS0 IME.AddDictionary\n    PUSHRES\n    STGLB got\n", 0}, // nothing to add
        {"    PUSHNUM 5\n    CALLS1 IME.GetDictionary\n    PUSHRES\n    STGLB got\n", 0}, // no entry 5
        {"    PUSHNUM 1\n    SETS 46, 3\n", -1},                      // a property it does not have
        {"    PUSHSTR \"first\"\n    CALLS1 IME.GetDictionary\n", 7}, // the conversion's own code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // got starts as "x", so an answer of False can be told apart from no answer.
        RunBody(".global got = \"x\"\n" + c.body);
        if (c.error == 0) {
            EXPECT_TRUE(NothingFailed());
            EXPECT_EQ(Global(1)->type, VT_FALSE);
        } else {
            EXPECT_EQ(Number(Global(0)), c.error);
        }
        ExpectDetail(0, "");
    }
}

} // namespace

namespace {

// The terminal's dictionary has a capacity: a full one refuses a new pair and keeps what it has.
TEST(ImeDictionary, HoldsABoundedNumberOfPairs) {
    // A default configuration has no terminal directory, and the dictionary is cleared before
    // counting.
    zivov::Configure(zivov::Config{});
    ASSERT_EQ(qxImeClear(), 0);
    int added = 0;
    // Distinct keys "k0", "k1" and so on are added until one is refused. The 5000 limit only keeps
    // the loop bounded if no limit is ever reached.
    while (added < 5000 && qxImeAdd(("k" + std::to_string(added)).c_str(), "v") == 0)
        ++added;
    // Exactly 2000 pairs fit, and the next pair is refused with -15 while the count stays at 2000.
    EXPECT_EQ(added, 2000);
    EXPECT_EQ(qxImeAdd("one", "more"), -15);
    EXPECT_EQ(qxImeCount(), 2000);
    // Reset drops the in-memory dictionary, and no file exists to reload it from.
    zivov::Reset();
    EXPECT_EQ(qxImeCount(), 0) << "without a terminal directory the dictionary lives in memory only";
}

} // namespace
