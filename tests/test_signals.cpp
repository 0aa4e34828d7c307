// The signal classes through programs: what the platform is asked, what the script reads back, and
// how failures are numbered.
#include "MachineFixture.h"
#include "platform/emulator.h"
#include "vm/ErrorDetail.h"

#include <string>
#include <vector>

namespace {

using testing_support::MachineTest;

// Each test starts with an empty call log and no injected faults, so VibrationCalls sees only the
// calls made by that test's program.
class SignalsTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        zivov::ClearCallLog();
        zivov::ClearFaults();
    }
    // Faults are cleared again here so that a fault injected by a test cannot reach the next one.
    void TearDown() override { zivov::ClearFaults(); }
    // Gives the argument text of every call to qxVibration recorded since SetUp, as CallsOf lists
    // them.
    static std::vector<std::string> VibrationCalls() {
        std::vector<std::string> calls;
        for (const auto& call : zivov::CallsOf("qxVibration"))
            calls.push_back(call.arguments);
        return calls;
    }
};

// Runs body with an error handler that stores System.error in global 0 (False when nothing failed).
const char* kWithHandler = ".global error\n"
                           "    ONERROR failed\n"
                           "%s"
                           "    RET 0\n"
                           "failed:\n"
                           "    GETS System.error\n"
                           "    STGLB error\n"
                           "    RET 0\n";

// Only the first "%s" is replaced, and kWithHandler has one, so the body runs between ONERROR and
// the normal RET.
std::string WithHandler(const std::string& body) {
    std::string text = kWithHandler;
    return text.replace(text.find("%s"), 2, body);
}

TEST_F(SignalsTest, VibrationPlaysThePatternTheScriptSet) {
    // The loop count of 70000 is cut to 16 bits: 70000 - 65536 = 4464, which is the last argument
    // of the first recorded call.
    ASSERT_EQ(Run(WithHandler(".global on\n.global sync\n"
                              "    PUSHNUM 5\n    SETS Vibration.onTime\n"
                              "    PUSHNUM 70000\n    SETS Vibration.loopCount\n" // cut to 16 bits
                              "    PUSHFALSE\n    SETS Vibration.synchronization\n"
                              "    CALLS0 Vibration.Exec\n"
                              "    GETS Vibration.onTime\n    STGLB on\n"
                              "    GETS Vibration.synchronization\n    STGLB sync\n"
                              "    CALLS0 Vibration.Stop\n"
                              "    CALLS0 Vibration.Initialize\n"
                              "    CALLS0 Vibration.Exec\n")),
              kResultEnded);
    // Global 0 is the handler's error slot, so False here means the handler never ran.
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "nothing failed";
    EXPECT_EQ(Number(Global(1)), 5);
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    // Stop reports no settings of its own, and the second Exec no longer carries the on time of 5
    // or the count of 4464, because Initialize ran before it.
    EXPECT_EQ(VibrationCalls(), (std::vector<std::string>{"1, 5, 0, 4464", "0, 1, 0, 1", "2, 1, 0, 1"}));
    EXPECT_EQ(gMachine.result.type, VT_FALSE) << "Exec's result is False";
}

TEST_F(SignalsTest, VibrationFailuresAreNumberedByClassAndMember) {
    // fault 0 injects nothing, and error 0 means the handler must not run, so global 0 stays
    // False.
    struct Case {
        std::string body;
        int fault;     // injected into qxVibration (0: none)
        double error;  // System.error afterwards (0: nothing raised)
        double detail; // System.errorInf1
        const char* context;
    };
    const Case cases[] = {
        {"    CALLS0 Vibration.Exec\n", -5, 3151, -5, "qxVibration"},
        {"    CALLS0 Vibration.Exec\n", -1, 0, 0, ""}, // -1 is an answer, not a failure
        {"    CALLS0 Vibration.Stop\n", -5, 0, 0, ""}, // stopping reports nothing
        {"    PUSHSTR \"soon\"\n    SETS Vibration.offTime\n", 0, 3101, 7, "Vibration:offTime"},
        {"    PUSHTRUE\n    SETS Vibration.onTime\n", 0, 3100, 3, "Vibration:onTime"},
        {"    PUSHNUM 1\n    SETS 19, 5\n", 0, -1, 0, ""}, // a number Vibration does not have
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Clearing first keeps a fault injected by an earlier case from reaching this case's
        // program.
        zivov::ClearFaults();
        if (c.fault != 0) zivov::InjectFault("qxVibration", c.fault);
        ASSERT_EQ(Run(WithHandler(c.body)), kResultEnded);
        // With no error expected, the System.errorInf1 and errorInf2 checks are skipped.
        if (c.error == 0) {
            EXPECT_EQ(Global(0)->type, VT_FALSE);
            continue;
        }
        // ErrorInf1 and ErrorInf2 are read after the handler has run, so they hold the details of
        // the error it stored.
        EXPECT_EQ(Number(Global(0)), c.error);
        EXPECT_EQ(Number(ErrorInf1()), c.detail);
        EXPECT_EQ(Text(ErrorInf2()), c.context);
    }
}

} // namespace
