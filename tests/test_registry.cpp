#include "runtime/ErrorDetail.h"
#include "runtime/ErrorReport.h"
#include "runtime/MemberContext.h"
#include "vm/Registry.h"
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// What the test class's handlers saw on their last call.
struct Seen {
    int calls = 0;
    int member = 0;
    int16_t cls = 0, classId = 0;
    int32_t method = 0, property = 0;
    std::string tag;
    std::vector<Value*> args;
};
Seen gSeen;
int gAnswerCode = 0; // what the test handlers report (0: succeed)
const char* gAnswerContext = "";

void Record(int member) {
    ++gSeen.calls;
    gSeen.member = member;
    gSeen.cls = currentClass;
    gSeen.classId = currentClassId;
    gSeen.method = currentMethod;
    gSeen.property = currentProperty;
    gSeen.tag = currentTag;
}

int Answer(bool instance) {
    if (gAnswerCode == 0) return 0;
    return instance ? ReportInstanceError(gAnswerCode, gAnswerContext, 1)
                    : ReportError(gAnswerCode, gAnswerContext, 1);
}

template <bool Instance> int TestGet(int32_t property, Value* out) {
    Record(property);
    ValueSetInt(out, 42);
    return Answer(Instance);
}
template <bool Instance> int TestSet(int32_t property, const Value*) {
    Record(property);
    return Answer(Instance);
}
template <bool Instance>
int TestMethod(int32_t method, Value* result, Value* a1, Value* a2, Value* a3, Value* a4, Value* a5,
               Value* a6) {
    Record(method);
    gSeen.args = {a1, a2, a3, a4, a5, a6};
    ValueSetTrue(result);
    return Answer(Instance);
}

// Stand-ins for BCR (static 17, classId 117) and Timer (instance 2, classId 154).
constexpr ClassRow kTestBcr = {17, 117, TestGet<false>, TestSet<false>, TestMethod<false>};
constexpr ClassRow kTestTimer = {2, 154, TestGet<true>, TestSet<true>, TestMethod<true>};

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
        ResetErrorDetail();
        gSeen = {};
        gAnswerCode = 0;
        gAnswerContext = "";
    }
    void TearDown() override {
        SetRegistryOverrideForTests(false, nullptr);
        SetRegistryOverrideForTests(true, nullptr);
    }
    // A leftover report from an earlier call, which every dispatch must clear.
    static void StaleDetail() { ReportError(-12, "FileStream:Open", 0); }
    static void ExpectClearedDetail() {
        ASSERT_EQ(ErrorInf1()->type, VT_NUMBER);
        EXPECT_EQ(ValueNumber(ErrorInf1()), 0);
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
        EXPECT_EQ(ValueSetStringN(&v, s.data(), static_cast<int16_t>(s.size())), 0);
        return v;
    }
};

// Every routine on one class index; the results in the order get, set, method.
std::vector<int> DispatchAll(bool instance, int classIndex, Value* object) {
    Value out{}, in = {}, result{};
    Value* none[6] = {};
    if (!instance)
        return {GetStaticProperty(classIndex, 0, &out), SetStaticProperty(classIndex, 0, &in),
                CallStaticMethod(classIndex, 0, &result, none)};
    return {GetInstanceProperty(classIndex, 0, object, &out), SetInstanceProperty(classIndex, 0, object, &in),
            CallInstanceMethod(classIndex, 0, object, &result, none)};
}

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

TEST_F(RegistryTest, RegisteredClassesRouteToTheirHandlers) {
    Value tag = Text("obj");
    struct Case {
        bool instance;
        int index;
        std::vector<int> results; // get, set, method
    };
    const Case cases[] = {
        {false, 1, {-1, -1, -1}},  // JAN: not built yet
        {false, 17, {-1, -1, -1}}, // BCR
        {false, 52, {-1, -1, -1}}, // PPP: no method handler
        {false, 56, {0, 0, 0}},    // ZGN: does nothing
        {false, 54, {0, 0, -1}},   // Dialog: methods only
        {false, 57, {0, 0, -1}},   // SQLite
        {false, 58, {0, 0, -1}},   // SQLiteCommand
        {false, 60, {0, 0, -1}},   // ListTable
        {true, 16, {0, 0, -1}},    // UserObj
        {true, 1, {-1, -1, -1}},   // FileStream
        {true, 15, {-1, -1, -1}},  // GridBox
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.instance ? "instance " : "static ") << c.index);
        StaleDetail();
        EXPECT_EQ(DispatchAll(c.instance, c.index, &tag), c.results);
        ExpectClearedDetail();
    }
}

TEST_F(RegistryTest, TablesAgree) {
    // Every registered class has an error base and the other way round; no index twice.
    const std::pair<const ClassRow*, const ErrorBaseRow*> kinds[] = {
        {kStaticRegistry, kStaticErrorBases}, {kInstanceRegistry, kInstanceErrorBases}};
    for (auto [registry, bases] : kinds) {
        std::set<int> registered, based;
        for (const ClassRow* r = registry; r->index != kEndOfTable; ++r) {
            EXPECT_TRUE(registered.insert(r->index).second) << r->index;
            EXPECT_NE(r->get, nullptr);
            EXPECT_NE(r->set, nullptr);
        }
        for (const ErrorBaseRow* b = bases; b->index != kEndOfTable; ++b)
            EXPECT_TRUE(based.insert(b->index).second) << b->index;
        EXPECT_EQ(registered, based);
    }
    // Static rows run in class-identifier order, 60 classes from 101 to 177.
    int count = 0, lastId = 100;
    for (const ClassRow* r = kStaticRegistry; r->index != kEndOfTable; ++r, ++count) {
        EXPECT_GT(r->classId, lastId);
        lastId = r->classId;
    }
    EXPECT_EQ(count, 60);
    EXPECT_EQ(lastId, 177);
    const int instanceOrder[] = {1, 2, 3, 4, 5, 6, 12, 7, 8, 9, 14, 10, 13, 11, 15, 16};
    int k = 0;
    for (const ClassRow* r = kInstanceRegistry; r->index != kEndOfTable; ++r, ++k) {
        ASSERT_LT(k, 16);
        EXPECT_EQ(r->index, instanceOrder[k]);
    }
    EXPECT_EQ(k, 16);
}

TEST_F(RegistryTest, StaticDispatchRecordsTheMemberContext) {
    SetRegistryOverrideForTests(false, &kTestBcr);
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

    Value a = Number(1), b = Number(2);
    Value* args[6] = {&a, &b};
    EXPECT_EQ(CallStaticMethod(17, 3, &result, args), 0);
    EXPECT_EQ(result.type, VT_TRUE);
    EXPECT_EQ(gSeen.method, 3);
    EXPECT_EQ(gSeen.property, -1);
    EXPECT_EQ(gSeen.args, (std::vector<Value*>{&a, &b, nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(CallStaticMethod(17, 0, &result, nullptr), 0);
    EXPECT_EQ(gSeen.args, std::vector<Value*>(6, nullptr));
    EXPECT_EQ(gSeen.calls, 4);
}

TEST_F(RegistryTest, FailingHandlersGiveTheMembersNumber) {
    SetRegistryOverrideForTests(false, &kTestBcr);
    SetRegistryOverrideForTests(true, &kTestTimer);
    gAnswerCode = 3;
    gAnswerContext = "BCR:reverse";
    Value out{}, result{}, in = Text("upside-down"), timer = Text("T1");
    Value* none[6] = {};
    EXPECT_EQ(SetStaticProperty(17, 4, &in), 2404);
    EXPECT_EQ(ValueNumber(ErrorInf1()), 3);
    EXPECT_EQ(std::string(ValueGetString(ErrorInf2(), nullptr)), "BCR:reverse");
    EXPECT_EQ(GetStaticProperty(17, 5, &out), 2405);
    EXPECT_EQ(CallStaticMethod(17, 3, &result, none), 2453);
    gAnswerCode = -1;
    gAnswerContext = "Timer:Set";
    EXPECT_EQ(CallInstanceMethod(2, 1, &timer, &result, none), 22051);
    EXPECT_EQ(GetInstanceProperty(2, 1, &timer, &out), 22001);

    // The next call that reports nothing leaves a clean detail.
    gAnswerCode = 0;
    EXPECT_EQ(CallInstanceMethod(2, 0, &timer, &result, none), 0);
    ExpectClearedDetail();
}

TEST_F(RegistryTest, InstanceTagsAreTheObjectsText) {
    SetRegistryOverrideForTests(true, &kTestTimer);
    Value out{}, result{};
    Value* none[6] = {};
    Value seven = Number(7), fraction = Number(2.5), text = Text("scanner");
    EXPECT_EQ(GetInstanceProperty(2, 0, &seven, &out), 0);
    EXPECT_EQ(gSeen.tag, "7");
    EXPECT_EQ(gSeen.cls, 2);
    EXPECT_EQ(gSeen.classId, 154);
    EXPECT_EQ(CallInstanceMethod(2, 1, &fraction, &result, none), 0);
    EXPECT_EQ(gSeen.tag, "2.5");
    EXPECT_EQ(SetInstanceProperty(2, 1, &text, &seven), 0);
    EXPECT_EQ(gSeen.tag, "scanner");

    std::string longest(kTagMax, 'w');
    Value accepted = Text(longest);
    EXPECT_EQ(GetInstanceProperty(2, 0, &accepted, &out), 0);
    EXPECT_EQ(gSeen.tag, longest);
    EXPECT_EQ(gSeen.calls, 4);
}

TEST_F(RegistryTest, UnusableTagsAreRefusedBeforeTheHandler) {
    SetRegistryOverrideForTests(true, &kTestTimer);
    Value out{}, result{};
    Value* none[6] = {};
    Value tooLong = Text(std::string(kTagMax + 1, 'w'));
    Value flag{};
    ValueSetTrue(&flag);
    struct Case {
        Value* object;
        double code; // the detail's code
    };
    const Case cases[] = {{&tooLong, -1}, {&flag, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetInstanceProperty(2, 1, c.object, &out), 22001);
        EXPECT_EQ(ValueNumber(ErrorInf1()), c.code);
        EXPECT_EQ(std::string(ValueGetString(ErrorInf2(), nullptr)), "TAG_ERR");
        EXPECT_EQ(SetInstanceProperty(2, 0, c.object, &out), 22000);
        EXPECT_EQ(CallInstanceMethod(2, 1, c.object, &result, none), 22051);
        // Refused for a class that is built as well as for the stand-in.
        EXPECT_EQ(CallInstanceMethod(16, 2, c.object, &result, none), 36052 - 65536);
    }
    EXPECT_EQ(gSeen.calls, 0);
}

} // namespace
