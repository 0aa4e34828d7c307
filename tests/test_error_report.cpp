/*
 * Checks the error reporting helpers against the VM's shared state. ReportError and
 * ReportInstanceError read the class, method and property that EnterProperty and EnterMethod put
 * in the current-member globals. They record a code and a context text as the error detail, which
 * ErrorInf1 and ErrorInf2 read back, and they return the raised number only when asked to raise.
 * The detail text lives on the runtime heap, so each test starts from a freshly initialised heap
 * and an empty detail. FormatErrorName is checked separately, category by category, for the name
 * it writes into the caller's buffer.
 */
#include "runtime/ErrorReport.h"
#include "vm/ErrorDetail.h"
#include "vm/MemberContext.h"
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ErrorReportTest : public ::testing::Test {
  protected:
    // Runs before every test, so each one starts with the whole heap free and no detail recorded.
    // ClearingCallEmptiesTheDetail counts free heap bytes, and text left over from an earlier test
    // would throw that count off.
    void SetUp() override {
        RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
        ResetErrorDetail();
    }
    // Marks a property access: currentMethod is -1, so the number is taken from the property.
    // classIndex is narrowed because currentClass is int16_t.
    static void EnterProperty(int classIndex, int property) {
        currentClass = static_cast<int16_t>(classIndex);
        currentMethod = -1;
        currentProperty = property;
    }
    // The method counterpart: currentProperty is -1, so the number is taken from the method.
    static void EnterMethod(int classIndex, int method) {
        currentClass = static_cast<int16_t>(classIndex);
        currentMethod = method;
        currentProperty = -1;
    }
};

// Reads the recorded context together with its length, so it is not cut at a NUL. A detail that is
// not text shows as "<not a text>" and fails any comparison with a real context.
std::string DetailText() {
    int len = 0;
    const char* text = ValueGetString(ErrorInf2(), &len);
    return text != nullptr ? std::string(text, static_cast<size_t>(len)) : "<not a text>";
}

// The recorded code must be a number; the EXPECT marks the test failed otherwise, but the value is
// still read.
double DetailCode() {
    EXPECT_EQ(ErrorInf1()->type, VT_NUMBER);
    return ValueNumber(ErrorInf1());
}

// One row: the static or instance table, the current member, and the number the report must return
// with raise 1 (-1 when the class has no row).
struct NumberCase {
    bool instance;
    int classIndex;
    int method; // -1: a property access
    int property;
    int expected;
};

TEST_F(ErrorReportTest, RaisedNumbersNameClassAndMember) {
    // The expected numbers follow one pattern: a base per class row, plus the property index, or
    // plus 50 and the method index. BCR (static 17) has base 2400, so property 5 gives 2405 and
    // method 3 gives 2400+50+3 = 2453. Instance Timer (2) has base 22000, so method 0 gives 22050.
    // UserObj's 36050 does not fit in 16 signed bits and comes back as 36050 - 65536 = -29486.
    const NumberCase cases[] = {
        {false, 17, -1, 5, 2405},  // BCR property 5
        {false, 17, 3, -1, 2453},  // BCR method 3
        {false, 17, -1, 2, 2402},  // BCR.timeOut
        {false, 35, 3, -1, 6253},  // Handy.ShowMessageBox
        {false, 8, -1, 0, 1700},   // TOF.min
        {false, 9, -1, 0, 1700},   // COOP.min: the same base as TOF
        {false, 8, 0, -1, 1750},   // TOF and COOP methods agree as well
        {false, 9, 0, -1, 1750},   //
        {false, 61, 2, -1, 18052}, // BiCom, the last static row
        {true, 2, 0, -1, 22050},   // Timer.Set
        {true, 2, 1, -1, 22051},   // Timer method 1
        {true, 1, -1, 2, 21002},   // FileStream, the first instance row
        {true, 4, 26, -1, 24076},  // Window, last widget method
        // Numbers past 32767 are cut to signed 16 bits.
        {true, 16, 0, -1, 36050 - 65536},  // UserObj
        {true, 15, -1, 66, 35066 - 65536}, // GridBox
        {false, 47, -1, 30000, 42000 - 65536},
        // Classes without a row.
        {false, 0, -1, 4, -1},  // System is the interpreter's
        {false, 16, -1, 0, -1}, // not a class
        {false, 62, 0, -1, -1},
        {true, 0, -1, 0, -1}, // the unregistered test class
        {true, 17, 0, -1, -1},
        {true, 99, -1, 0, -1},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.instance ? "instance " : "static ") << c.classIndex << " m"
                                        << c.method << " p" << c.property);
        if (c.method == -1)
            EnterProperty(c.classIndex, c.property);
        else
            EnterMethod(c.classIndex, c.method);
        // Code -1 and the context are the same in every case, so only the current member and the
        // choice of table decide the number.
        int number = c.instance ? ReportInstanceError(-1, "X:y", 1) : ReportError(-1, "X:y", 1);
        EXPECT_EQ(number, c.expected);
    }
}

TEST_F(ErrorReportTest, StaticAndInstanceTablesAreSeparate) {
    // Index 2 is CODE39 among static classes and Timer among instance classes.
    EnterMethod(2, 0);
    // The same class 2, method 0 gives 1150 from the static table and 22050 from the instance
    // table, so the two tables do not share one index space.
    EXPECT_EQ(ReportError(-1, "CODE39:Default", 1), 1150);
    EXPECT_EQ(ReportInstanceError(-1, "Timer:Set", 1), 22050);
}

TEST_F(ErrorReportTest, DetailIsRecordedWhetherOrNotRaised) {
    EnterProperty(17, 4);
    // Only raise 1 returns a number; 0, 2 and -1 all return 0.
    for (int raise : {0, 2, -1}) {
        EXPECT_EQ(ReportError(3, "BCR:reverse", raise), 0) << raise;
        EXPECT_EQ(ReportInstanceError(-12, "qxFileOpen", raise), 0) << raise;
    }
    // BCR property 4 gives 2400 + 4 = 2404, and the detail keeps this call's code and context.
    EXPECT_EQ(ReportError(3, "BCR:reverse", 1), 2404);
    EXPECT_EQ(DetailCode(), 3);
    EXPECT_EQ(DetailText(), "BCR:reverse");
    // The instance call replaces the detail even without raising.
    EXPECT_EQ(ReportInstanceError(-12, "qxFileOpen", 0), 0);
    EXPECT_EQ(DetailCode(), -12);
    EXPECT_EQ(DetailText(), "qxFileOpen");
}

TEST_F(ErrorReportTest, ClearingCallEmptiesTheDetail) {
    // Code 0 with an empty context is the clearing call: the detail becomes 0 and empty text.
    EXPECT_EQ(ReportError(21, "Debugger Used", 0), 0);
    EXPECT_EQ(ReportError(0, "", 0), 0);
    EXPECT_EQ(DetailCode(), 0);
    EXPECT_EQ(DetailText(), "");
    // Reports are made on every call: the old owned text must go back to the heap each time.
    uint32_t before = RtHeapFree();
    // Each call replaces the owned text. If any copy stayed allocated, the free bytes after 1000
    // calls would fall below the count taken before; the final clearing call releases the last
    // text so the two counts can match.
    for (int i = 0; i < 1000; ++i)
        (void)ReportError(-1, "Socket:Connect", 0);
    (void)ReportError(0, "", 0);
    EXPECT_EQ(RtHeapFree(), before);
}

TEST_F(ErrorReportTest, ContextTheTextSetterRefusesLeavesEmptyText) {
    std::string tooLong(kTextMax + 1, 'c');
    // One byte over kTextMax: the text setter refuses it, yet the call still returns 0 and keeps
    // the code -1, with empty text in place of the context.
    EXPECT_EQ(ReportError(-1, tooLong.c_str(), 0), 0);
    EXPECT_EQ(DetailCode(), -1);
    EXPECT_EQ(DetailText(), "");
    std::string longest(kTextMax, 'c');
    // Exactly kTextMax bytes is still accepted.
    EXPECT_EQ(ReportError(-1, longest.c_str(), 0), 0);
    EXPECT_EQ(DetailText(), longest);
}

struct NameCase {
    int category;
    int code;
    const char* expected;
};

TEST(FormatErrorName, NamesEveryCategory) {
    // Each category has its own table. Files name known failures and give ERR_FILE_OTHER(code) for
    // unknown negative codes, but nothing for zero or positive ones. Host requests and file
    // transfers write unknown codes in decimal. Radio, wireless, network, Bluetooth and BiCom
    // leave unknown codes unnamed, and categories 0, 13, 16 and -1 always write an empty name. The
    // lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
    const NameCase cases[] = {
        // Files: failures only; everything else is ERR_FILE_OTHER.
        {1, -1, "ERR_FILE_OTHER(-1)"},
        {1, 5, ""},
        {1, 0, ""},
        {2, 0x7fffffff, ""},
        {3, -99, "ERR_FILE_OTHER(-99)"},
        {1, -101, "ERR_ARG_RANGE"},
        {2, -106, "ERR_ARG_RANGE"},
        {3, -107, "ERR_FILE_OTHER(-107)"},
        {1, -6, "ERR_FILE_DRIVENAME"},
        {1, -12, "ERR_FILE_ALREADY_OPEN"},
        {2, -23, "ERR_FILE_ADDRESS"},
        {3, -29, "ERR_SRCH_NOT_FOUND"},
        {1, -50, "ERR_FILE_NOT_FOUND"},
        {1, -63, "ERR_FILE_DRIVEACCESS"},
        {1, -2147483647 - 1, "ERR_FILE_OTHER(-2147483648)"},
        // Communication.
        {4, 0, ""},
        {4, 7, "ERR_COMM_OTHER(7)"},
        {4, -306, "OTHER"},
        {4, -316, "ERR_COMM_OTHER(-316)"},
        {4, -320, "INVALID"},
        {4, -101, "ERR_ARG_RANGE_1"},
        {4, -106, "ERR_ARG_RANGE_6"},
        {4, -6, "ERR_FILE_DRIVENAME"},
        {4, -13, "ERR_FILE_NOT_OPEN"},
        {4, -14, "ERR_COMM_OTHER(-14)"},
        // Radio settings, sending, receiving: unknown codes have no name.
        {5, -3, "SET_ERR"},
        {5, -4, ""},
        {6, -5, "NOT_SND"},
        {6, 1, "SND_NG"},
        {6, -500, "ERR_FILESIZE"},
        {6, 2, ""},
        {7, 0, "RCV_WAIT"},
        {7, 1, ""},
        {7, -1, "RF_ERR"},
        {7, 3, ""},
        // Host requests: unknown codes in decimal.
        {8, -3000, "-3000"},
        {8, 0, ""},
        {8, -2012, "ERR_RFSET"},
        {8, -2028, "ERR_RF_API_SND_NG"},
        {8, -2036, "ERR_FILE_BIG"},
        {8, -2105, "ERR_RANGE_5"},
        {8, -2255, "ERR_OTHER_ERR"},
        {8, 12, "12"},
        // Sockets.
        {9, -99999, "SOCK_ERROROTHER(-99999)"},
        {9, 10022, "SOCK_EINVAL"},
        {9, 10057, "SOCK_ENOTCONN"},
        {9, -1, "SOCK_INADDR_NONE"},
        {9, 0, "SOCK_ERROROTHER(0)"},
        // Wireless LAN, network, Bluetooth.
        {10, -102, "PARAM_ERR"},
        {10, -4, "WLAN_TIMEOUT"},
        {10, -5, ""},
        {11, 5, "TMOUT"},
        {11, -4, "TMOUT"},
        {11, -5, "NETWORK_ALREADYCLOSE"},
        {11, -6, ""},
        {12, -3, "BLUETOOTH_WOULDBLOCK"},
        {12, -101, ""},
        // File-transfer results.
        {14, -60, "ERR_OUTSIDE_OF_SUPPORT"},
        {14, -103, "ERR_ARG_RANGE_3"},
        {14, -104, "-104"},
        {14, 0, ""},
        // BiCom.
        {15, -7, "BICOM_CANCELED"},
        {15, -103, "PARAM_ERR"},
        {15, -8, ""},
        // Categories without a table.
        {0, -1, ""},
        {13, -1, ""},
        {16, -1, ""},
        {-1, -1, ""},
    };
    for (const NameCase& c : cases) {
        char out[kErrorNameBuffer];
        // The buffer is filled with 'x' first, so an empty expected name passes only if
        // FormatErrorName writes the terminating NUL itself.
        std::memset(out, 'x', sizeof out);
        // The code is handed back unchanged in every category.
        EXPECT_EQ(FormatErrorName(c.code, out, c.category), c.code);
        EXPECT_STREQ(out, c.expected) << "category " << c.category << ", code " << c.code;
    }
}

} // namespace
