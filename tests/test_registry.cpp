/*
 * Tests how the registry dispatches to class members. Each Get, Set and Call routine looks a class
 * up by kind and index in the installed class table and clears any earlier error detail. It then
 * records the class, its class id and the member in the member context and runs the member's
 * handler. The tests put two test bindings into a copy of the terminal table. Their handlers log
 * what they saw into gSeen and answer with gAnswerCode, so routing, member bounds, failure codes
 * and instance tags can be checked without the real classes. SetUp resets the heap, the detail and
 * the recorder, and TearDown reinstalls the terminal's own table.
 */
#include "classes/ClassTable.h"
#include "vm/ErrorDetail.h"
#include "vm/ErrorReport.h"
#include "vm/MemberContext.h"
#include "vm/Registry.h"
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

// What the test class's handlers saw on their last call.
struct Seen {
    // Counts handler calls across a whole test, so an unchanged count proves that a refused
    // dispatch never reached a handler.
    int calls = 0;
    int member = 0;
    // Copied from the member context's currentClass and currentClassId at call time, so they show
    // what the dispatcher set before it ran the handler.
    int16_t cls = 0, classId = 0;
    // The dispatcher sets the unused one to -1: a property access leaves method at -1, and a
    // method call leaves property at -1.
    int32_t method = 0, property = 0;
    std::string tag;
    // These are pointers, so tests compare them with the addresses of the values they passed in.
    std::vector<Value*> args;
};
Seen gSeen;
int gAnswerCode = 0; // what the test handlers report (0: succeed)
// Passed to Fail together with a nonzero gAnswerCode; the tests read it back from ErrorInf2.
const char* gAnswerContext = "";

// All three handlers share this recorder, so each call overwrites the previous record except for
// the running count.
void Record(const MemberCall& call) {
    ++gSeen.calls;
    gSeen.member = call.Index();
    gSeen.cls = currentClass;
    gSeen.classId = currentClassId;
    gSeen.method = currentMethod;
    gSeen.property = currentProperty;
    gSeen.tag = call.Tag();
    gSeen.args.assign(call.Args().begin(), call.Args().end());
}

// With a nonzero code the handler fails through the call. The dispatch then returns a code built
// from the member, such as 2404 for property 4 of the BCR binding, while the detail keeps
// gAnswerCode and gAnswerContext.
int Answer(const MemberCall& call) {
    return gAnswerCode == 0 ? 0 : call.Fail(gAnswerCode, gAnswerContext);
}

int TestGet(MemberCall& call) {
    Record(call);
    // The fixed 42 lets a test see that a read's result reached the caller's value.
    ValueSetInt(call.Result(), 42);
    return Answer(call);
}
int TestSet(MemberCall& call) {
    Record(call);
    return Answer(call);
}
int TestMethod(MemberCall& call) {
    Record(call);
    ValueSetTrue(call.Result());
    return Answer(call);
}

// Every member number below the counts, served by the test handlers.
template <size_t N> constexpr std::array<Member, N> TestProperties() {
    // Member numbers equal their array positions, so numbers 0 to N-1 each reach a handler and N
    // is the first number out of range.
    std::array<Member, N> members{};
    for (size_t i = 0; i < N; ++i)
        members[i] = Property(static_cast<int16_t>(i), nullptr, TestGet, TestSet);
    return members;
}
template <size_t N> constexpr std::array<Member, N> TestMethods() {
    std::array<Member, N> members{};
    for (size_t i = 0; i < N; ++i)
        members[i] = Method(static_cast<int16_t>(i), nullptr, 0, TestMethod);
    return members;
}
// The sizes match the counts given in the bindings below: 43 properties and 14 methods for BCR,
// and 2 and 2 for Timer.
constexpr auto kBcrProperties = TestProperties<43>();
constexpr auto kBcrMethods = TestMethods<14>();
constexpr auto kTimerProperties = TestProperties<2>();
constexpr auto kTimerMethods = TestMethods<2>();

// Stand-ins for BCR (static 17, classId 117) and Timer (instance 2, classId 154).
const ClassBinding kTestBcr = {ClassKind::Static, 17,         117, 2400, 43, 14, "BCR", true,
                               kBcrProperties,    kBcrMethods};
// The numbers after the kind are the table index, the class id that handlers see, the base of
// failure codes and the property and method counts, as the tests below bear out.
const ClassBinding kTestTimer = {ClassKind::Instance, 2, 154, 22000, 2, 2, "Timer", true, kTimerProperties,
                                 kTimerMethods};

// The terminal's table with the stand-ins in place of the real classes.
struct TestTable {
    // These are copies of the terminal's two lists, so replacing entries 17 and 2 leaves the
    // terminal's own table untouched.
    std::vector<const ClassBinding*> statics, instances;
    TestTable() {
        statics.assign(TerminalClassTable().statics.begin(), TerminalClassTable().statics.end());
        instances.assign(TerminalClassTable().instances.begin(), TerminalClassTable().instances.end());
        // The copied lists must be long enough to hold indexes 17 and 2, because vector indexing
        // does no bounds check.
        statics[17] = &kTestBcr;
        instances[2] = &kTestTimer;
    }
};

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The runtime heap, the error detail, the recorder and the handlers' answer are all reset,
        // so no test sees another test's state.
        RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
        ResetErrorDetail();
        gSeen = {};
        gAnswerCode = 0;
        gAnswerContext = "";
    }
    // Restores the terminal's own table even after UseStandIns, so tests on the real classes don't
    // depend on test order. A successful install is expected to return nullptr.
    void TearDown() override { ASSERT_EQ(InstallClassTable(TerminalClassTable()), nullptr); }
    static void UseStandIns() {
        // Built once on first use; the bindings it points at are static constants, so the pointers
        // stay valid across tests.
        static const TestTable table;
        ASSERT_EQ(InstallClassTable({table.statics, table.instances}), nullptr);
    }
    // A leftover report from an earlier call, which every dispatch must clear.
    static void StaleDetail() { (void)ReportError(-12, "FileStream:Open", 0); }
    // A cleared detail is the number 0 in ErrorInf1 and an empty, non-null string in ErrorInf2.
    static void ExpectClearedDetail() {
        ASSERT_EQ(ErrorInf1()->type, VT_NUMBER);
        EXPECT_EQ(ValueNumber(ErrorInf1()), 0);
        // Starting at -1 proves that ValueGetString really wrote the length 0.
        int len = -1;
        EXPECT_NE(ValueGetString(ErrorInf2(), &len), nullptr);
        EXPECT_EQ(len, 0);
    }
    static Value Number(double d) {
        Value v{};
        ValueSetDouble(&v, d);
        return v;
    }
    static Value Text(const std::string& s) {
        Value v{};
        // The length is narrowed to int16_t, so texts built here must stay within its range.
        EXPECT_EQ(ValueSetStringN(&v, s.data(), static_cast<int16_t>(s.size())), 0);
        return v;
    }
};

// Every routine on one class index; the results in the order get, set, method.
std::vector<int> DispatchAll(bool instance, int classIndex, Value* object) {
    // Every routine uses member 0, an empty input and no method arguments; the static routines
    // ignore object.
    Value out{}, in = {}, result{};
    if (!instance)
        return {GetStaticProperty(classIndex, 0, &out), SetStaticProperty(classIndex, 0, &in),
                CallStaticMethod(classIndex, 0, &result, {})};
    return {GetInstanceProperty(classIndex, 0, object, &out), SetInstanceProperty(classIndex, 0, object, &in),
            CallInstanceMethod(classIndex, 0, object, &result, {})};
}

// Covers negative and very large indexes and indexes with no class, for both kinds. Every routine
// answers -1, yet each must still clear the stale detail.
TEST_F(RegistryTest, UnknownClassesAnswerMinusOneAndStillClearTheDetail) {
    Value tag = Text("T1");
    const std::pair<bool, int> unknown[] = {{false, 0},  {false, 16},     {false, 62}, {false, 99},
                                            {false, -1}, {false, 0xFFFF}, {true, 0},   {true, 17},
                                            {true, 99},  {true, 0xFFFF}};
    for (auto [instance, index] : unknown) {
        SCOPED_TRACE(testing::Message() << (instance ? "instance " : "static ") << index);
        StaleDetail();
        EXPECT_EQ(DispatchAll(instance, index, &tag), (std::vector<int>{-1, -1, -1}));
        ExpectClearedDetail();
    }
}

// Runs against the real terminal table; each case's comment says what that class does with member
// 0.
TEST_F(RegistryTest, RegisteredClassesRouteToTheirHandlers) {
    Value tag = Text("obj");
    struct Case {
        bool instance;
        int index;
        std::vector<int> results; // get, set, method
    };
    const Case cases[] = {
        {false, 1, {0, 0, 0}},     // JAN: prefix, Initialize
        {false, 17, {0, 0, 0}},    // BCR: lastType, Initialize
        {false, 52, {0, 8300, -1}}, // PPP: telNumber read, False refused as a number to dial, no methods
        {false, 56, {0, 0, 0}},    // ZGN: does nothing
        {false, 57, {0, 0, 3}},    // SQLite: Open without its path
        {false, 58, {0, 0, 3}},    // SQLiteCommand: Create without its database
        {false, 60, {0, 0, 0}},    // ListTable: CreateList
        {true, 16, {0, 0, 0}},     // UserObj: every property accepted, Open built
        {false, 38, {-1, -1, -1}}, // CommRF: not built
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.instance ? "instance " : "static ") << c.index);
        StaleDetail();
        EXPECT_EQ(DispatchAll(c.instance, c.index, &tag), c.results);
        ExpectClearedDetail();
    }
}

TEST_F(RegistryTest, StaticDispatchRecordsTheMemberContext) {
    UseStandIns();
    Value out{}, in = Number(1), result{};
    EXPECT_EQ(GetStaticProperty(17, 5, &out), 0);
    EXPECT_EQ(ValueNumber(&out), 42);
    EXPECT_EQ(gSeen.cls, 17);
    EXPECT_EQ(gSeen.classId, 117);
    EXPECT_EQ(gSeen.method, -1);
    EXPECT_EQ(gSeen.property, 5);

    EXPECT_EQ(SetStaticProperty(17, 9, &in), 0);
    EXPECT_EQ(gSeen.member, 9);
    EXPECT_EQ(gSeen.property, 9);

    EXPECT_EQ(gSeen.args, std::vector<Value*>{&in}) << "a write's value is its one argument";

    Value a = Number(1), b = Number(2);
    Value* args[2] = {&a, &b};
    EXPECT_EQ(CallStaticMethod(17, 3, &result, args), 0);
    EXPECT_EQ(result.type, VT_TRUE);
    EXPECT_EQ(gSeen.method, 3);
    EXPECT_EQ(gSeen.property, -1);
    EXPECT_EQ(gSeen.args, (std::vector<Value*>{&a, &b}));
    EXPECT_EQ(CallStaticMethod(17, 0, &result, {}), 0);
    EXPECT_TRUE(gSeen.args.empty());
    // Four handler calls so far: one get, one set and two method calls.
    EXPECT_EQ(gSeen.calls, 4);
    // A number beyond the class's members reaches no handler.
    EXPECT_EQ(CallStaticMethod(17, 14, &result, {}), -1);
    EXPECT_EQ(GetStaticProperty(17, 43, &out), -1);
    EXPECT_EQ(gSeen.calls, 4);
}

TEST_F(RegistryTest, FailingHandlersGiveTheMembersNumber) {
    UseStandIns();
    gAnswerCode = 3;
    gAnswerContext = "BCR:reverse";
    Value out{}, result{}, in = Text("upside-down"), timer = Text("T1");
    // A failing property's code is the class base plus the property number: 2400 + 4 = 2404.
    EXPECT_EQ(SetStaticProperty(17, 4, &in), 2404);
    EXPECT_EQ(ValueNumber(ErrorInf1()), 3);
    EXPECT_EQ(std::string(ValueGetString(ErrorInf2(), nullptr)), "BCR:reverse");
    EXPECT_EQ(GetStaticProperty(17, 5, &out), 2405);
    // Method codes sit 50 above the base: 2400 + 50 + 3 = 2453, and for Timer's method 1 the code
    // is 22000 + 50 + 1 = 22051.
    EXPECT_EQ(CallStaticMethod(17, 3, &result, {}), 2453);
    gAnswerCode = -1;
    gAnswerContext = "Timer:Set";
    // A negative detail code fails the call in the same way.
    EXPECT_EQ(CallInstanceMethod(2, 1, &timer, &result, {}), 22051);
    EXPECT_EQ(GetInstanceProperty(2, 1, &timer, &out), 22001);

    // The next call that reports nothing leaves a clean detail.
    gAnswerCode = 0;
    EXPECT_EQ(CallInstanceMethod(2, 0, &timer, &result, {}), 0);
    ExpectClearedDetail();
}

TEST_F(RegistryTest, InstanceTagsAreTheObjectsText) {
    UseStandIns();
    Value out{}, result{};
    Value seven = Number(7), fraction = Number(2.5), text = Text("scanner");
    // A number object's tag is its text form, so 7 becomes "7" and 2.5 becomes "2.5".
    EXPECT_EQ(GetInstanceProperty(2, 0, &seven, &out), 0);
    EXPECT_EQ(gSeen.tag, "7");
    EXPECT_EQ(gSeen.cls, 2);
    EXPECT_EQ(gSeen.classId, 154);
    EXPECT_EQ(CallInstanceMethod(2, 1, &fraction, &result, {}), 0);
    EXPECT_EQ(gSeen.tag, "2.5");
    EXPECT_EQ(SetInstanceProperty(2, 1, &text, &seven), 0);
    EXPECT_EQ(gSeen.tag, "scanner");

    // kTagMax characters is the longest tag accepted, and it reaches the handler whole.
    std::string longest(kTagMax, 'w');
    Value accepted = Text(longest);
    EXPECT_EQ(GetInstanceProperty(2, 0, &accepted, &out), 0);
    EXPECT_EQ(gSeen.tag, longest);
    EXPECT_EQ(gSeen.calls, 4);
}

TEST_F(RegistryTest, UnusableTagsAreRefusedBeforeTheHandler) {
    UseStandIns();
    Value out{}, result{};
    Value tooLong = Text(std::string(kTagMax + 1, 'w'));
    Value flag{};
    ValueSetTrue(&flag);
    struct Case {
        Value* object;
        double code; // the detail's code
    };
    // The over-long text leaves -1 in the detail and the True object leaves 3. Both fail with the
    // member's code and the context TAG_ERR.
    const Case cases[] = {{&tooLong, -1}, {&flag, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetInstanceProperty(2, 1, c.object, &out), 22001);
        EXPECT_EQ(ValueNumber(ErrorInf1()), c.code);
        EXPECT_EQ(std::string(ValueGetString(ErrorInf2(), nullptr)), "TAG_ERR");
        // Property 0 gives the bare base, 22000.
        EXPECT_EQ(SetInstanceProperty(2, 0, c.object, &out), 22000);
        // By the same rule, UserObj's method 2 gives 36052. That is above 32767, so the next check
        // expects its signed 16-bit form, 36052 - 65536.
        EXPECT_EQ(CallInstanceMethod(2, 1, c.object, &result, {}), 22051);
        // Refused for a class that is built as well as for the stand-in.
        EXPECT_EQ(CallInstanceMethod(16, 2, c.object, &result, {}), 36052 - 65536);
    }
    // No handler ran for any refused tag.
    EXPECT_EQ(gSeen.calls, 0);
}

} // namespace
