// vozur explain, and the decoded error line of vozur run, on the three kinds of number: the
// machine's own errors, the errors of class members, and members that are not built yet.
#include "TestFiles.h"
#include "classes/MemberCatalogue.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

namespace {

// A static method listed in the catalogue but not built, with its error number; none once every
// class is built.
struct UnbuiltMethod {
    std::string name; // "Class.Method"
    int argCount = 0;
    int errorNumber = 0;
};
std::optional<UnbuiltMethod> FindUnbuiltMethod() {
    for (int c = 0; c < kCatalogueStaticClasses; ++c) {
        const ClassBinding* cls = CatalogueStaticClass(c);
        if (cls == nullptr || !cls->registered || cls->errBase == kNoErrorBase) continue;
        for (const Member& m : cls->methods)
            if (m.name != nullptr && !CatalogueMemberBuilt(m))
                return UnbuiltMethod{std::string(cls->name) + "." + m.name, m.argCount, cls->errBase + 50 + m.index};
    }
    return std::nullopt;
}

} // namespace

TEST(VozurExplain, NamesTheMachinesErrorsAndTheMembersErrors) {
    struct Case {
        std::string number;
        std::string out;
    };
    const Case cases[] = {
        {"1", "error 1: division or remainder by zero\n"},
        {"63", "fatal error 63: RET found no return address on the stack\n"},
        {"6202", "error 6202: Handy.date failed\n  Handy.date: property 2 of Handy (static class 35, error base "
                 "6200)\n"},
        {"5052", "error 5052: File.Puts failed"}, {"6250", "error 6250: Handy.Initialize failed"},
        // The machine cuts member numbers to 16 bits: classes with a base from 33000 up raise negative ones.
        {"-32536", "error -32536: RadioButton.parent failed\n  RadioButton.parent: property 0 of RadioButton"},
        {"-31466", "error -31466: ComboBox.GetSelectedItem failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        CommandResult run = RunVozur({"explain", c.number});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    }
}

TEST(VozurExplain, AnUnbuiltMemberSaysSoAndItsRunTimeErrorNamesIt) {
    std::optional<UnbuiltMethod> unbuilt = FindUnbuiltMethod();
    if (!unbuilt) GTEST_SKIP() << "every class member is built";
    std::string notice = unbuilt->name + " is not built in this version";
    CommandResult explained = RunVozur({"explain", std::to_string(unbuilt->errorNumber)});
    EXPECT_EQ(explained.status, 0);
    EXPECT_NE(explained.out.find(notice), std::string::npos) << explained.out;

    // Calling it raises -1: the decoded line names the member, not "a member that does not exist".
    TempDir dir;
    std::string source = ".module Main\n    ONERROR failed\n";
    for (int i = 0; i < unbuilt->argCount; ++i)
        source += "    PUSHNUM 0\n";
    source += "    CALLS" + std::to_string(unbuilt->argCount) + " " + unbuilt->name + "\n    RET 0\n";
    source += "failed:\n    RET 0\n"; // ends with the error pending: the terminal shows it
    CommandResult run = RunVozur({"run", "--timeout", "20", WriteProgram(dir, source)});
    EXPECT_NE(run.err.find("vozur run: error -1 (" + notice + ") in module \"Main\""), std::string::npos)
        << run.err;
}

TEST(VozurExplain, ANumberNothingHasOrNoNumberIsRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"explain", "42"}, 1, "vozur explain: 42 is not a run-time error number"},
        {{"explain", "99999"}, 1, "vozur explain: 99999 is not a run-time error number"},
        {{"explain", "six"}, 64, "vozur explain: 'six' is not a number"},
        {{"explain"}, 64, "vozur explain: no error number given"},
    };
    for (const Case& c : cases) {
        CommandResult run = RunVozur(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
}

// A module not laid out by our assembler (its code after a gap in the header's wake) cannot be
// listed, but the decoded line still names the instruction that failed, from the code area itself.
TEST(VozurExplain, TheDecodedLineNamesTheInstructionOfAModuleBuiltByHand) {
    TempDir dir;
    // Header: "WL", version 768, code at 32 (8 bytes), empty constant and variable areas at 40; four
    // bytes of gap; then POPN 5, which pops below the globals: fatal error 62 at pc 0.
    std::string program = WriteProgram(
        dir, ".module Main\n"
             ".image 57 4c 00 03 20 00 00 00 08 00 00 00 28 00 00 00 00 00 00 00 28 00 00 00 00 00 00 00\n"
             ".image 00 00 00 00 1d 00 00 00 05 00 00 00\n");
    CommandResult run = RunVozur({"run", program});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("in module \"Main\" at pc 0: POPN 5."), std::string::npos) << run.err;
}
