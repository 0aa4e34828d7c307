// The class pattern's pieces a class unit relies on: the handler helpers (conversions that report
// their failure under the member's own "Class:member"), the binding's counts from its lists, and the
// walk of the file holders in class-list order.
#include "MachineFixture.h"
#include "classes/ClassTable.h"
#include "files/FileHolders.h"
#include "vm/ErrorDetail.h"
#include "vm/Registry.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testing_support::MachineTest;

// count = Int(0); Describe(a, b) = Text(a) "|" Text(b); Scaled(n, [factor = 10]) = n * factor;
// Spelled() fails under a context of its own.
int SetCount(MemberCall& call) {
    auto n = call.Int(0);
    return n ? ValueSetInt(call.Result(), *n) : n.Failure();
}
int Describe(MemberCall& call) {
    auto a = call.Text(0);
    if (!a) return a.Failure();
    auto b = call.Text(1);
    if (!b) return b.Failure();
    std::string both = std::string(*a) + "|" + std::string(*b);
    return ValueSetString(call.Result(), both.c_str());
}
int Scaled(MemberCall& call) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    auto factor = call.OptionalInt(1, 10);
    if (!factor) return factor.Failure();
    return ValueSetInt(call.Result(), *n * *factor);
}
int Spelled(MemberCall& call) {
    call.SetContext("Probe:SPELLED");
    return call.Fail(-1);
}
// Bare(n) = n, its failure the bare conversion code with nothing reported.
int Bare(MemberCall& call) {
    auto n = call.TryInt(0);
    return n ? ValueSetInt(call.Result(), *n) : n.Failure();
}

constexpr Member kProbeProperties[] = {Property(0, "count", nullptr, SetCount)};
constexpr Member kProbeMethods[] = {Method(0, "Describe", 2, Describe), Method(1, "Scaled", 2, Scaled),
                                    Method(2, "Spelled", 0, Spelled), Method(3, "Bare", 1, Bare)};

// A registered class in the place of static class 16, which the terminal leaves unregistered.
constexpr int kProbeIndex = 16;
constexpr int32_t kProbeErrBase = 19000; // error numbers are 16-bit
const ClassBinding kProbe = {ClassKind::Static, kProbeIndex,  999, kProbeErrBase, 1, 4, "Probe", true,
                             kProbeProperties,  kProbeMethods};

class MemberCallTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        const ClassTable& terminal = TerminalClassTable();
        std::copy(terminal.statics.begin(), terminal.statics.end(), statics_);
        std::copy(terminal.instances.begin(), terminal.instances.end(), instances_);
        statics_[kProbeIndex] = &kProbe;
        ASSERT_EQ(InstallClassTable({statics_, instances_}), nullptr);
    }
    void TearDown() override { ASSERT_EQ(InstallClassTable(TerminalClassTable()), nullptr); }

    const ClassBinding* statics_[kStaticClassSlots] = {};
    const ClassBinding* instances_[kInstanceClassSlots] = {};
};

TEST_F(MemberCallTest, AFailedConversionIsReportedUnderTheMembersOwnContext) {
    Value text{}, result{};
    ASSERT_EQ(ValueSetString(&text, "abc"), 0);
    // A property write: the error number is the base plus the property.
    EXPECT_EQ(SetStaticProperty(kProbeIndex, 0, &text), kProbeErrBase + 0);
    EXPECT_NE(Number(ErrorInf1()), 0);
    EXPECT_EQ(Text(ErrorInf2()), "Probe:count");
    // A method: the base plus 50 and the method; an argument not given fails as a wrong type (3).
    Value* none[1] = {&text};
    EXPECT_EQ(CallStaticMethod(kProbeIndex, 1, &result, none), kProbeErrBase + 51);
    EXPECT_EQ(Text(ErrorInf2()), "Probe:Scaled");
    Value* missing[2] = {nullptr, nullptr};
    EXPECT_EQ(CallStaticMethod(kProbeIndex, 0, &result, missing), kProbeErrBase + 50);
    EXPECT_EQ(Number(ErrorInf1()), 3);
    EXPECT_EQ(Text(ErrorInf2()), "Probe:Describe");
    // Where the terminal spells the context otherwise, the handler's own wins.
    EXPECT_EQ(CallStaticMethod(kProbeIndex, 2, &result, {}), kProbeErrBase + 52);
    EXPECT_EQ(Text(ErrorInf2()), "Probe:SPELLED");
    // The unreported conversions hand back the machine's own code (7: a text that is no number) and
    // leave the detail clean.
    Value* word[1] = {&text};
    EXPECT_EQ(CallStaticMethod(kProbeIndex, 3, &result, word), 7);
    EXPECT_EQ(Number(ErrorInf1()), 0);
    EXPECT_EQ(Text(ErrorInf2()), "");
    ValueRelease(&text);
    ValueRelease(&result);
}

TEST_F(MemberCallTest, ConvertedArgumentsKeepTheirOwnTextAndOptionalOnesTheirFallback) {
    Value a{}, b{}, result{};
    ValueSetInt(&a, 12);
    ValueSetDouble(&b, 3.5);
    Value* args[2] = {&a, &b};
    ASSERT_EQ(CallStaticMethod(kProbeIndex, 0, &result, args), 0);
    EXPECT_EQ(Text(&result), "12|3.5") << "formatting the second number must not overwrite the first";

    Value* one[2] = {&a, nullptr};
    ASSERT_EQ(CallStaticMethod(kProbeIndex, 1, &result, one), 0);
    EXPECT_EQ(Number(&result), 120);
    ValueSetInt(&b, 3);
    ASSERT_EQ(CallStaticMethod(kProbeIndex, 1, &result, args), 0);
    EXPECT_EQ(Number(&result), 36);
    ValueRelease(&result);
}

TEST(ClassBindingCounts, ComeFromTheListsUnlessTheTerminalGivesMore) {
    static constexpr Member kGap[] = {Property(0, "a"), Property(3, "d")};
    static constexpr Member kTwo[] = {Method(0, "A", 0), Method(1, "B", 1)};
    constexpr ClassBinding listed = BindClass(ClassOf::Led, kGap, kTwo);
    static_assert(listed.propertyCount == 4 && listed.methodCount == 2);
    static_assert(listed.index == ClassIndex(ClassOf::Led) && listed.errBase == 3000);
    constexpr ClassBinding given = BindClass(ClassOf::ZGN, {}, {}, {.propertyCount = 32, .methodCount = 2});
    static_assert(given.propertyCount == 32 && given.methodCount == 2);
    EXPECT_STREQ(listed.name, "Led");
}

// The file holders are asked in class-list order (File, File2, Search, Search2), and the first that
// lets the file go ends the walk.
std::vector<std::string> gAsked;
template <int N> bool Holder(const char*) {
    static const char* const kNames[] = {"File", "File2", "Search", "Search2"};
    gAsked.push_back(kNames[N]);
    return N == 1;
}

TEST(FileHolders, AreAskedInClassListOrderUntilOneLetsGo) {
    const ClassTable& terminal = TerminalClassTable();
    const ClassBinding* statics[kStaticClassSlots];
    std::copy(terminal.statics.begin(), terminal.statics.end(), statics);
    ClassBinding holders[4];
    const ClassOf which[4] = {ClassOf::File, ClassOf::File2, ClassOf::Search, ClassOf::Search2};
    bool (*const release[4])(const char*) = {Holder<0>, Holder<1>, Holder<2>, Holder<3>};
    for (int i = 0; i < 4; ++i) {
        holders[i] = *statics[ClassIndex(which[i])];
        holders[i].lifecycle.releaseFile = release[i];
        statics[ClassIndex(which[i])] = &holders[i];
    }
    ASSERT_EQ(InstallClassTable({statics, terminal.instances}), nullptr);
    gAsked.clear();
    ReleaseFileHolder("2:DATA.TXT");
    EXPECT_EQ(gAsked, (std::vector<std::string>{"File", "File2"}));
    ASSERT_EQ(InstallClassTable(TerminalClassTable()), nullptr);
}

} // namespace
