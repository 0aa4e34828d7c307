// A member number a class does not list answers what the class's own rules say: some classes raise
// -1, some answer False or 0 without an error. Each row is a class whose rule is stated for it.
#include "MachineFixture.h"
#include "classes/ClassTable.h"
#include "vm/Registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::MachineTest;

class UnlistedMemberTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(InstallClassTable(TerminalClassTable()), nullptr);
    }
};

TEST_F(UnlistedMemberTest, EachClassAnswersAsItsRuleSays) {
    struct Case {
        const char* what;
        std::string access; // leaves its value in global r
        int error;          // System.error afterwards; 0: none raised (the value is then False)
    };
    auto get = [](int cls, int property) {
        return "    GETS " + std::to_string(cls) + ", " + std::to_string(property) + "\n    STGLB r\n";
    };
    auto call = [](int cls, int method) {
        return "    CALLS0 " + std::to_string(cls) + ", " + std::to_string(method) + "\n    PUSHRES\n    STGLB r\n";
    };
    const Case cases[] = {
        {"Screen method 12: any other method index returns False", call(25, 12), 0},
        {"Screen method 200", call(25, 200), 0},
        {"Screen property 20: no rule, the class does not know it", get(25, 20), -1},
        {"IME property 3: any other property index gives -1", get(46, 3), -1},
        {"ZGN: every member does nothing and answers 0", get(56, 40), 0},
        {"ZGN method", call(56, 9), 0},
        {"Dialog property: a do-nothing get", get(54, 3), 0},
        {"SQLite property", get(57, 1), 0},
        {"ListTable property", get(60, 2), 0},
        {"PPP method: no method handler", call(52, 0), -1},
        {"Postal: not registered", get(16, 0), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The access runs in a routine of its own, so that the handler finds the stack clean whatever
        // the failing access left on it.
        std::string body = ".global r\n.global e\n    ONERROR failed\n    PUSHNUM 7\n    STGLB r\n"
                           "    PUSHNUM 7\n    POPRES\n    CALL probe\n    RET 0\n"
                           "failed:\n    GETS System.error\n    STGLB e\n    CLEARERR\n    RET 0\n"
                           "probe:\n    ENTER 0\n    ONERROR unwind\n" +
                           c.access + "    LEAVE\n    RET 0\nunwind:\n    LEAVE\n    RET 0\n";
        ASSERT_EQ(Run(body), kResultEnded);
        if (c.error == 0) {
            EXPECT_EQ(Global(1)->type, VT_FALSE) << "no error raised";
            EXPECT_EQ(Global(0)->type, VT_FALSE) << "the answer is False";
        } else {
            EXPECT_EQ(Number(Global(1)), c.error);
        }
    }
}

} // namespace
