// The barcode reader through programs: BCR's settings and pushes, results, and the emulated reader's
// rules, with the platform's call log and injected faults.
#include "MachineFixture.h"
#include "barcode/BCR.h"
#include "platform/emulator.h"
#include "runtime/Events.h"
#include "vm/ErrorDetail.h"

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::MachineTest;

struct PoweredOff : std::runtime_error {
    PoweredOff() : std::runtime_error("the terminal powered off") {}
};

class BcrTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        zivov::Config config;
        config.clock = zivov::ClockKind::Virtual;
        config.modelType = 3;
        zivov::Configure(config);
        ResetEventsForProgramStart();
        ResetReaderObjects();
        zivov::ClearCallLog();
        zivov::SetPowerOffHandler([](int) { throw PoweredOff(); });
        zivov::SetInputSource([this](const zivov::WaitRequest&, std::optional<int64_t>) {
            if (steps_.empty()) return zivov::SourceAnswer::Exhausted;
            std::function<void()> step = std::move(steps_.front());
            steps_.pop_front();
            step();
            return zivov::SourceAnswer::Stepped;
        });
    }
    void TearDown() override {
        zivov::SetInputSource({});
        zivov::SetPowerOffHandler({});
        zivov::ClearFaults();
        ResetEventsForProgramStart();
        zivov::Configure(zivov::Config{});
    }
    // What the session does each time the program waits for input.
    void Steps(std::vector<std::function<void()>> steps) { steps_.assign(steps.begin(), steps.end()); }
    static std::function<void()> ScanStep(std::string type, std::string data) {
        return [type, data] { EXPECT_EQ(zivov::Scan(type, data), ""); };
    }
    static std::vector<std::string> Calls(const char* function) {
        std::vector<std::string> calls;
        for (const auto& call : zivov::CallsOf(function))
            calls.push_back(call.arguments);
        return calls;
    }
    static int Word(int id) {
        std::vector<uint8_t> r = zivov::ReaderProperty(id);
        return r.size() >= 2 ? r[0] | (r[1] << 8) : -1;
    }
    static int FieldWordAt(int id, int offset) {
        std::vector<uint8_t> r = zivov::ReaderProperty(id);
        return r[offset] | (r[offset + 1] << 8);
    }
    static std::string Detail() { return Text(ErrorInf2()); }

    std::deque<std::function<void()>> steps_;
};

// Runs body under an error handler that stores System.error in global 0 (False when nothing failed).
std::string WithHandler(const std::string& globals, const std::string& body, const std::string& functions = "") {
    return ".global error\n" + globals + "    ONERROR failed\n" + body + "    RET 0\nfailed:\n" +
           "    GETS System.error\n    STGLB error\n    RET 0\n" + functions;
}

const char* kOnScan = "onScan:\n    ENTER 0\n    LDGLB seen\n    GETS BCR.lastType\n    OP2 15\n"
                      "    PUSHSTR \" \"\n    OP2 15\n    GETS BCR.data\n    OP2 15\n    PUSHSTR \"|\"\n"
                      "    OP2 15\n    STGLB seen\n    CALLS0 Event.Exit\n    LEAVE\n    RET 1\n";

TEST_F(BcrTest, BackgroundReadsReachOnScanCompleteWithTheirData) {
    Steps({ScanStep("JAN", "4901234567894"), [] { EXPECT_NE(zivov::Scan("CODE39", "ABC"), ""); },
           ScanStep("QR", "VOZUR-42")});
    ASSERT_EQ(Run(WithHandler(".global seen = \"\"\n",
                              "    PUSHFALSE\n    SETS CODE39.enable\n"
                              "    PUSHFUNC onScan, 1\n    SETS BCR.onScanComplete\n"
                              "    PUSHTRUE\n    SETS BCR.trigger\n"
                              "    CALLS0 Event.Wait\n    CALLS0 Event.Wait\n"
                              "    PUSHFALSE\n    SETS BCR.trigger\n",
                              kOnScan)),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE) << Number(Global(0)) << " " << Detail();
    EXPECT_EQ(Text(Global(1)), "JAN 4901234567894|QR VOZUR-42|");
    EXPECT_FALSE(zivov::ReaderReading());
}

} // namespace
