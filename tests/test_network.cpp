// The network classes (Network, PPP, WLAN, Bluetooth) through programs, and the emulated terminal's
// network behind them: its settings kept between starts, its links and their events, and the
// services that reach real peers on loopback (ping, a time server the test runs, the resolver).
#include "FileProgram.h"
#include "TestFiles.h"
#include "runtime/ClassServices.h"
#include "runtime/Events.h"
#include "zivov.h"
#include "zivov_network.h"
#include "zivov_transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Fixture for the class tests: on top of FileTest it gathers every session-log line into
// sessionLog, so a test can look for what the terminal reported or check that a secret never
// appeared there.
class NetworkTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        zivov::SetSessionLog([this](const std::string& line) { sessionLog += line + "\n"; });
    }
    void TearDown() override {
        // The log callback captures this, so it is removed before the fixture goes away.
        zivov::SetSessionLog({});
        FileTest::TearDown();
    }
    // A program that starts from fresh classes (as an application start leaves them).
    static FileProgram Fresh() {
        FileProgram p;
        // Each Initialize returns its class to the state an application start leaves; tests that
        // build a bare FileProgram instead see what the previous run set, which some of them rely
        // on to read earlier results back.
        p.Call("Network.Initialize", {}).Call("WLAN.Initialize", {}).Call("Bluetooth.Initialize", {});
        return p;
    }
    // Runs the program and answers what its error handler saw: "" or "ERROR/INF1/INF2".
    std::string Raised(const FileProgram& p) {
        // The handler leaves the error number in kErrGlobal and the two details in kInf1Global and
        // kInf2Global; an untouched kErrGlobal still holds False. A refused write with detail -1
        // and context NETWORK:IP thus gives a string containing "/-1/NETWORK:IP", which is what
        // the cases search for.
        EXPECT_EQ(RunFiles(p), kResultEnded);
        if (Global(kErrGlobal)->type == VT_FALSE) return "";
        return std::to_string(static_cast<long long>(Number(Global(kErrGlobal)))) + "/" +
               std::to_string(static_cast<long long>(Number(Global(kInf1Global)))) + "/" + Text(Global(kInf2Global));
    }
    // Write-only and cleared members read False, which Text would not spell out; this gives a
    // string to compare against.
    static std::string Shown(const Value* v) { return v->type == VT_FALSE ? "False" : Text(v); }
    std::string sessionLog;
};

// ---- Network: addresses, parameters, links ----

TEST_F(NetworkTest, AddressesTakeOnlyTheZeroPaddedFormAndReadBackAsWritten) {
    struct Case {
        const char* member;
        const char* value;
        const char* context; // nullptr: accepted and read back unchanged
    };
    const Case cases[] = {
        {"Network.localIp", "192.168.001.010", nullptr},   {"Network.localIp", "192.168.1.10", "NETWORK:IP"},
        {"Network.subnet", "255.255.255.000", nullptr},    {"Network.gateway", "192.168.001.254", nullptr},
        {"Network.hostIp", "127.000.000.001", nullptr},    {"Network.hostIp", "127.0.0.1", "NETWORK:IP"},
        {"Network.localIp", "300.168.001.010", "NETWORK:IP"}, // a group is one byte
        {"Network.localIp", "192-168-001-010", "NETWORK:IP"},
        {"Network.primaryDns", "008.008.008.008", nullptr}, {"Network.primaryDns", "8.8.8.8", "NETWORK:primaryDns"},
        {"Network.secondaryDns", "1.1.1.1", "NETWORK:secondaryDns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.value);
        FileProgram p = Fresh();
        // Global 0 takes the value read back and global 1 the class's error word; a refused write
        // raises before either read runs.
        p.Set(c.member, Str(c.value)).Get(c.member, 0).Get("Network.error", 1);
        std::string raised = Raised(p);
        if (!c.context) {
            EXPECT_EQ(raised, "");
            EXPECT_EQ(Text(Global(0)), c.value);
        } else {
            // Detail 1 is -1 for every refused address here; detail 2 names the check, spelled as
            // each member reports it.
            EXPECT_NE(raised.find(std::string("/-1/") + c.context), std::string::npos) << raised;
        }
    }
    // One field of the address record changes; the others stay.
    ASSERT_EQ(Raised(Fresh()
                         .Set("Network.localIp", Str("010.000.000.005"))
                         .Set("Network.gateway", Str("010.000.000.001"))
                         .Get("Network.localIp", 0)
                         .Get("Network.subnet", 1)),
              "");
    EXPECT_EQ(Text(Global(0)), "010.000.000.005");
    // The subnet is not written in this program, so it still holds the value Fresh leaves, which
    // shows that writing localIp and gateway left that field alone.
    EXPECT_EQ(Text(Global(1)), "255.255.255.000");
}

// Numbers, booleans and keywords each read back in the type they were written: 6001 as a number,
// True as VT_TRUE, PULSE as text.
TEST_F(NetworkTest, PortsNumbersAndKeywords) {
    ASSERT_EQ(Raised(Fresh()
                         .Set("Network.dataPort", Num(6001))
                         .Set("Network.ftpPort", Num(2121))
                         .Set("Network.dhcp", True())
                         .Set("Network.modemDialType", Str("PULSE"))
                         .Set("Network.modemRedialCount", Num(7))
                         .Set("Network.terminalName", Str("STORE-12"))
                         .Get("Network.dataPort", 0)
                         .Get("Network.ftpPort", 1)
                         .Get("Network.dhcp", 2)
                         .Get("Network.modemDialType", 3)
                         .Get("Network.modemRedialCount", 4)
                         .Get("Network.terminalName", 5)),
              "");
    EXPECT_EQ(Number(Global(0)), 6001);
    EXPECT_EQ(Number(Global(1)), 2121);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(3)), "PULSE");
    EXPECT_EQ(Number(Global(4)), 7);
    EXPECT_EQ(Text(Global(5)), "STORE-12");

    struct Refusal {
        const char* member;
        std::string value;
        const char* detail;
    };
    // The refused values: a word given for a port, an unknown dial type, and a terminal name of 65
    // characters.
    const Refusal refusals[] = {
        {"Network.dataPort", Str("many"), "/-1/NETWORK:PORT"},
        {"Network.modemDialType", Str("ROTARY"), "/-1/NETWORK:qxWirelessSetParameter"},
        {"Network.terminalName", Str(std::string(65, 'N')), "/-1/NETWORK;qxWirelessSetParameter"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.member);
        FileProgram p = Fresh();
        p.Set(r.member, r.value);
        std::string raised = Raised(p);
        EXPECT_NE(raised.find(r.detail), std::string::npos) << raised;
    }
    // A parameter the platform will not write: "PARAM_ERR", and the platform's code raised.
    zivov::InjectFault("qxWirelessSetParameter", -101);
    FileProgram p = Fresh();
    p.Set("Network.dhcp", False());
    // The injected -101 itself becomes detail 1, where the class's own checks give -1.
    EXPECT_NE(Raised(p).find("/-101/Network:qxWirelessSetParameter"), std::string::npos);
}

// Open takes a mode word and a link word; IsOpen and Close take the link word alone.
TEST_F(NetworkTest, OpenCloseAndIsOpenFollowTheLinkTables) {
    // Asynchronous: True on -3 with the would-block name; the connect event is queued.
    ASSERT_EQ(Raised(Fresh()
                         .Call("Network.Open", {Str("async"), Str("infrastructure")}, 0)
                         .Get("Network.error", 1)
                         .Call("Network.IsOpen", {Str("infrastructure")}, 2)),
              "");
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(1)), "NETWORK_WOULDBLOCK");
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    // back() is the event queued last, so it is the one this open produced.
    EXPECT_EQ(zivov::QueuedEvents().back(), (zivov::QueuedEvent{QX_EVENT_LINK, QX_EV_LINK_CONNECT, QX_LINK_INFRA}));

    // The same platform answer in sync mode is a failure, noted but not raised.
    zivov::InjectFault("qxNetworkOpen", -3);
    ASSERT_EQ(Raised(Fresh()
                         .Call("Network.Open", {Str("sync"), Str("adhoc")}, 0)
                         .Get("System.errorInf2", 2)
                         .Get("Network.error", 1)),
              "");
    // In sync mode the -3 answer makes Open answer False while Network.error still names it
    // WOULDBLOCK, and errorInf2 names the method even though no handler ran.
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "NETWORK_WOULDBLOCK");
    EXPECT_EQ(Text(Global(2)), "Network:Open");

    // "Modem PPP" may be asked about and closed, never opened.
    ASSERT_EQ(Raised(Fresh().Call("Network.IsOpen", {Str("Modem PPP")}, 0)), "");
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    // The link word reaches the platform as its code, 7, although Open refuses that link.
    EXPECT_EQ(zivov::CallsOf("qxNetworkIsOpen").back().arguments, "7");
    FileProgram open = Fresh();
    open.Call("Network.Open", {Str("sync"), Str("Modem PPP")});
    EXPECT_NE(Raised(open).find("/-1/Network:Open"), std::string::npos);
    FileProgram mode = Fresh();
    // "later" is neither mode word, so Open raises with the same detail.
    mode.Call("Network.Open", {Str("later"), Str("adhoc")});
    EXPECT_NE(Raised(mode).find("/-1/Network:Open"), std::string::npos);

    // A network that does not answer: the synchronous open times out; closing a closed link fails.
    zivov::SetLinkCondition(QX_LINK_LAN_CRADLE, zivov::LinkCondition::Down);
    ASSERT_EQ(Raised(Fresh()
                         .Call("Network.Open", {Str("sync"), Str("LanCradle")}, 0)
                         .Get("Network.error", 1)
                         .Call("Network.Close", {Str("LanCradle")}, 2)
                         .Get("Network.error", 3)
                         .Call("Network.Close", {Str("infrastructure")}, 4)),
              "");
    // The down link gives TMOUT; the first Close then finds nothing open and answers False with
    // NETWORK_ALREADYCLOSE.
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "TMOUT");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(3)), "NETWORK_ALREADYCLOSE");
    EXPECT_EQ(Global(4)->type, VT_TRUE) << "the infrastructure link opened above closes";
}

TEST_F(NetworkTest, TheHostRequestChannelHoldsTheWirelessLinks) {
    // The current services are saved and put back below, so the tests that follow run with the
    // channel off again.
    HostRequestServices saved = HostRequestService();
    // Only channelEnabled is given; while it answers true the infrastructure link belongs to the
    // channel and the program's open is refused.
    InstallHostRequestServices({.channelEnabled = [] { return true; }});
    zivov::ClearCallLog();
    ASSERT_EQ(Raised(Fresh()
                         .Call("Network.Open", {Str("sync"), Str("infrastructure")}, 0)
                         .Call("Network.Open", {Str("sync"), Str("Bluetooth SPP")}, 1)),
              "");
    InstallHostRequestServices(saved);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    // One platform open in all: the refused infrastructure open never reached qxNetworkOpen, so
    // the one logged call is the Bluetooth one.
    ASSERT_EQ(zivov::CallsOf("qxNetworkOpen").size(), 1u);
    EXPECT_EQ(zivov::CallsOf("qxNetworkOpen")[0].arguments, "3, 2");
}

// ---- PPP ----

TEST_F(NetworkTest, PppChecksLengthsAndTheTimeOut) {
    struct Case {
        const char* member;
        std::string value;
        const char* detail; // nullptr: accepted
    };
    // The limits as traced: a telNumber of 10 digits passes, while 17 digits or an empty one is
    // refused; a username of 30 characters passes and 31 is refused, as is a password of 31; a
    // timeOut of 60 passes and 61 is refused. Length refusals carry detail 0, the timeOut refusal
    // -1.
    const Case cases[] = {
        {"PPP.telNumber", Str("0312345678"), nullptr},
        {"PPP.telNumber", Str("12345678901234567"), "/0/PPP:telNumber"},
        {"PPP.telNumber", Str(""), "/0/PPP:telNumber"},
        {"PPP.username", Str(std::string(30, 'u')), nullptr},
        {"PPP.username", Str(std::string(31, 'u')), "/0/PPP:username"},
        {"PPP.password", Str(std::string(31, 'p')), "/0/PPP:password"},
        {"PPP.timeOut", Num(60), nullptr},
        {"PPP.timeOut", Num(61), "/-1/PPP:timeOut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.value);
        // PPP is not among the classes Fresh initialises, so a bare program is used.
        FileProgram p;
        p.Set(c.member, c.value);
        std::string raised = Raised(p);
        if (c.detail)
            EXPECT_NE(raised.find(c.detail), std::string::npos) << raised;
        else
            EXPECT_EQ(raised, "");
    }
    ASSERT_EQ(Raised(FileProgram()
                         .Set("PPP.password", Str("dial-in-7"))
                         .Set("PPP.chap", False())
                         .Get("PPP.password", 0)
                         .Get("PPP.chap", 1)
                         .Get("PPP.pap", 2)
                         .Get("PPP.timeOut", 3)),
              "");
    EXPECT_EQ(Text(Global(0)), "dial-in-7") << "the password reads back as set";
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    // pap was never written and reads True, while chap reads False as set.
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(3)), 60);
}

// ---- WLAN ----

TEST_F(NetworkTest, WepKeysAreWriteOnlyAndCheckedByLength) {
    // A WEP key reads back as one asterisk per character (13 or 5 here), never as its text; False
    // clears a key, and a key never set also reads False.
    ASSERT_EQ(Raised(Fresh()
                         .Set("WLAN.wepKey1", Str("ABCDEFGHIJKLM"))
                         .Set("WLAN.wepKey2", Str("abcde"))
                         .Set("WLAN.wepKey3", False())
                         .Set("WLAN.wepKey4_adhoc", Str("0123456789abc"))
                         .Get("WLAN.wepKey1", 0)
                         .Get("WLAN.wepKey2", 1)
                         .Get("WLAN.wepKey3", 2)
                         .Get("WLAN.wepKey4_adhoc", 3)
                         .Get("WLAN.wepKey1_adhoc", 4)),
              "");
    EXPECT_EQ(Shown(Global(0)), "*************");
    EXPECT_EQ(Shown(Global(1)), "*****");
    EXPECT_EQ(Shown(Global(2)), "False");
    EXPECT_EQ(Shown(Global(3)), "*************");
    EXPECT_EQ(Shown(Global(4)), "False");

    FileProgram p = Fresh();
    // A key of 7 characters has neither accepted length and is refused.
    p.Set("WLAN.wepKey1", Str("SEVEN77")).Get("WLAN.error", 0);
    EXPECT_NE(Raised(p).find("/-1/WLAN:WEPKEY"), std::string::npos);
    // A bare program sees what the refused run left: its error word, and key 1 still holding the
    // 13-character key written first, although that run began with WLAN.Initialize.
    ASSERT_EQ(Raised(FileProgram().Get("WLAN.error", 0).Get("WLAN.wepKey1", 1)), "");
    EXPECT_EQ(Text(Global(0)), "PARAM_ERR");
    EXPECT_EQ(Shown(Global(1)), "*************") << "the refused key left the old one";
}

TEST_F(NetworkTest, WlanKeywordsAndRanges) {
    // False written to cipher reads back TKIP, while an empty string reads back False.
    ASSERT_EQ(Raised(Fresh().Set("WLAN.cipher", False()).Get("WLAN.cipher", 0)), "");
    EXPECT_EQ(Shown(Global(0)), "TKIP");
    ASSERT_EQ(Raised(Fresh().Set("WLAN.cipher", Str("")).Get("WLAN.cipher", 0)), "");
    EXPECT_EQ(Shown(Global(0)), "False");
    ASSERT_EQ(Raised(Fresh()
                         .Set("WLAN.channel", Num(14))
                         .Set("WLAN.networkMod", Str("infra"))
                         .Set("WLAN.wpaMode", Str("PSK2"))
                         .Set("WLAN.defaultKey", Num(4))
                         .Set("WLAN.essId", Str(std::string(32, 'S')))
                         .Get("WLAN.channel", 0)
                         .Get("WLAN.networkMod", 1)
                         .Get("WLAN.wpaMode", 2)
                         .Get("WLAN.defaultKey", 3)
                         .Get("WLAN.macaddr", 4)),
              "");
    EXPECT_EQ(Number(Global(0)), 14);
    // "infra" is taken and read back in its long form.
    EXPECT_EQ(Text(Global(1)), "infrastructure");
    EXPECT_EQ(Text(Global(2)), "PSK2");
    EXPECT_EQ(Number(Global(3)), 4);
    // macaddr is only read here; its text has 12 characters.
    EXPECT_EQ(Text(Global(4)).size(), 12u);

    struct Refusal {
        const char* member;
        std::string value;
        const char* detail;
    };
    // The bounds as traced: channel 14 passes while 0 and 15 fail; defaultKey 4 passes and 5
    // fails; an essId of 32 characters passes and 33 fails.
    const Refusal refusals[] = {
        {"WLAN.channel", Num(15), "/-1/WLAN:CHANNEL"},
        {"WLAN.channel", Num(0), "/-1/WLAN:CHANNEL"},
        {"WLAN.defaultKey", Num(5), "/-1/WLAN:DEFAULTKEY"},
        {"WLAN.essId", Str(std::string(33, 'S')), "/-1/WLAN:SSID"},
        {"WLAN.wpaMode", Str("WEP"), "/-1/WLAN:wpaMode"},
        {"WLAN.cipher", Str("DES"), "/-1/WLAN:cipher"},
        {"WLAN.networkMod", Str("mesh"), "/-1/WLAN:networkMod"},
        {"WLAN.infra802d11Mode", Num(4), "/-1/WLAN:802d11Mode"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.member);
        FileProgram p = Fresh();
        p.Set(r.member, r.value);
        EXPECT_NE(Raised(p).find(r.detail), std::string::npos);
    }
    // Members the terminal names but gives no behaviour answer -1. The read runs in a routine of its
    // own, so that the handler finds the stack clean whatever the failed read left on it.
    ASSERT_EQ(Run(".global e\n    ONERROR failed\n    CALL probe\n    RET 0\n"
                  "failed:\n    GETS System.error\n    STGLB e\n    CLEARERR\n    RET 0\n"
                  "probe:\n    ENTER 0\n    ONERROR unwind\n    GETS WLAN.roamScanIntervalSec\n    POPRES\n"
                  "    LEAVE\n    RET 0\nunwind:\n    LEAVE\n    RET 0\n"),
              kResultEnded);
    // Global 0 is e, the first declared global; it holds the System.error that the unimplemented
    // read raised.
    EXPECT_EQ(Number(Global(0)), -1);
}

TEST_F(NetworkTest, WlanOpensItsNetworkModeAndReportsTheLink) {
    // The emulated receive level, which GetRecvLevel answers only while the link is open.
    zivov::SetReceiveLevel(42);
    ASSERT_EQ(Raised(Fresh()
                         .Call("WLAN.GetRecvLevel", {}, 0)
                         .Get("WLAN.error", 1)
                         .Set("WLAN.networkMod", Str("adhoc"))
                         .Call("WLAN.Open", {Str("async")}, 2)
                         .Get("WLAN.error", 3)
                         .Get("WLAN.isOpen", 4)
                         .Call("WLAN.GetRecvLevel", {}, 5)
                         .Call("WLAN.Open", {Str("now")}, 6)
                         .Get("WLAN.error", 7)
                         .Call("WLAN.Close", {}, 8)
                         .Get("WLAN.isOpen", 9)),
              "");
    // Before any open, the level read answers False and sets WLAN_ERR.
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "WLAN_ERR");
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(3)), "WLAN_WOULDBLOCK");
    EXPECT_EQ(Global(4)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(5)), 42);
    // "now" is not a mode word: Open answers False with PARAM_ERR instead of raising.
    EXPECT_EQ(Global(6)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(7)), "PARAM_ERR");
    EXPECT_EQ(Global(9)->type, VT_FALSE);
    EXPECT_EQ(zivov::CallsOf("qxRfLinkOpen").back().arguments, "1, 1") << "ad-hoc, asynchronous";
    EXPECT_EQ(zivov::QueuedEvents().back(), (zivov::QueuedEvent{QX_EVENT_LINK, QX_EV_LINK_CONNECT, QX_LINK_ADHOC}));
}

TEST_F(NetworkTest, SecurityInfoIsStoredByKindAndNeverReadBack) {
    // A PSK of 21 characters is stored; one of 64 is refused with PARAM_ERR, and an unknown kind
    // answers False.
    ASSERT_EQ(Raised(Fresh()
                         .Call("WLAN.SetSecurityInfo", {Str("PSK"), Str("correct horse battery")}, 0)
                         .Call("WLAN.SetSecurityInfo", {Str("PSK"), Str(std::string(64, 'k'))}, 1)
                         .Get("WLAN.error", 2)
                         .Call("WLAN.SetSecurityInfo", {Str("TOKEN"), Str("x")}, 3)),
              "");
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "PARAM_ERR");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    char record[256] = {};
    // The stored value cannot be read through the class, so the test reads the platform's
    // parameter record directly.
    ASSERT_EQ(qxNetworkGetParameter(1, 30, record, sizeof record), 0);
    EXPECT_STREQ(record, "correct horse battery");
}

TEST_F(NetworkTest, AnApplicationStartClosesTheRadioLinkUnlessTheHostKeepsIt) {
    const ClassBinding* wlan = EventClass("WLAN");
    ASSERT_NE(wlan, nullptr);
    ASSERT_NE(wlan->lifecycle.start, nullptr);
    // The same start is run with the keep parameter off and then on.
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        ASSERT_EQ(qxWirelessSetParameter(QX_NET_GROUP_NETWORK, QX_NET_LINK_KEEP, keep), 0);
        ASSERT_EQ(Raised(Fresh().Call("WLAN.Open", {Str("sync")}, 0)), "");
        ASSERT_EQ(Global(0)->type, VT_TRUE);
        // Calls the class's start hook as an application start does, without running a program.
        wlan->lifecycle.start();
        EXPECT_EQ(qxRfLinkIsOpen(), keep);
        // A kept link is the new run's own: its level reads without opening it again.
        ASSERT_EQ(Raised(FileProgram().Call("WLAN.GetRecvLevel", {}, 0)), "");
        EXPECT_EQ(Global(0)->type == VT_FALSE, keep == 0);
        // Runs the three Initialize calls so the next pass begins from their state.
        ASSERT_EQ(Raised(Fresh()), "");
    }
}

// ---- Bluetooth ----

TEST_F(NetworkTest, BluetoothOpensItsLinkKindAndKeepsSearchResults) {
    // With SPP down, the asynchronous open below answers True yet stays pending until the
    // condition is set Up at the end.
    zivov::SetLinkCondition(QX_LINK_BT_SPP, zivov::LinkCondition::Down);
    ASSERT_TRUE(zivov::AddBluetoothDevice("0123456789AB", "Scanner ring"));
    ASSERT_TRUE(zivov::AddBluetoothDevice("BA9876543210", "Printer"));
    ASSERT_EQ(Raised(Fresh()
                         .Get("Bluetooth.commMod", 0)
                         .Set("Bluetooth.commMod", Str("SPP"))
                         .Call("Bluetooth.Open", {Str("async")}, 1)
                         .Get("Bluetooth.error", 2)
                         .Get("Bluetooth.isOpen", 3)
                         .Call("Bluetooth.Search", {Str("C")}, 4)
                         .Call("Bluetooth.GetSearchResult", {Num(1), Str("name")}, 5)
                         .Call("Bluetooth.GetSearchResult", {Num(0), Str("addr")}, 6)
                         .Call("Bluetooth.GetSearchResult", {Num(9), Str("addr")}, 7)
                         .Get("Bluetooth.error", 8)
                         .Call("Bluetooth.GetSearchResult", {Num(2), Str("addr")}, 9)
                         .Call("Bluetooth.GetSearchResult", {Num(0), Str("alias")}, 10)
                         .Call("Bluetooth.Initialize", {})
                         .Get("Bluetooth.commMod", 11)),
              "");
    EXPECT_EQ(Text(Global(0)), "PPP");
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(2)), "BLUETOOTH_WOULDBLOCK");
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "still waiting for its network";
    // Search answers how many devices it found, here both of those added above.
    EXPECT_EQ(Number(Global(4)), 2);
    // Results are numbered from 0 in the order the devices were added: 0 is the first, 1 the
    // Printer.
    EXPECT_EQ(Text(Global(5)), "Printer");
    EXPECT_EQ(Text(Global(6)), "0123456789AB");
    // Index 9 lies past the results: False, with PARAM_ERR read right after.
    EXPECT_EQ(Global(7)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(8)), "PARAM_ERR");
    EXPECT_EQ(Global(9)->type, VT_FALSE) << "an empty entry";
    EXPECT_EQ(Global(10)->type, VT_FALSE);
    // Initialize puts commMod back to PPP, the value read before it was set.
    EXPECT_EQ(Text(Global(11)), "PPP");
    EXPECT_EQ(zivov::CallsOf("qxRfLinkOpen").back().arguments, "3, 1");
    // The network answers later: the link opens and the connect event follows.
    zivov::SetLinkCondition(QX_LINK_BT_SPP, zivov::LinkCondition::Up);
    // Asking IsOpen once the link is up finds it open, and the connect event has been queued by
    // then.
    EXPECT_EQ(qxNetworkIsOpen(QX_LINK_BT_SPP), QX_LINK_ALREADY_OPEN);
    EXPECT_EQ(zivov::QueuedEvents().back(), (zivov::QueuedEvent{QX_EVENT_LINK, QX_EV_LINK_CONNECT, QX_LINK_BT_SPP}));
}

TEST_F(NetworkTest, BluetoothChecks) {
    struct Case {
        const char* member;
        std::string value;
        const char* detail;
    };
    // A PIN of 17 characters, a device name of 31 and an address of 13 are refused with detail -1;
    // the unknown security mode is refused with 0.
    const Case cases[] = {
        {"Bluetooth.pinCode", Str(std::string(17, '1')), "/-1/Bluetooth:pinCode"},
        {"Bluetooth.localDeviceName", Str(std::string(31, 'n')), "/-1/Bluetooth:localDeviceName"},
        {"Bluetooth.remoteBDAddr", Str("0123456789ABC"), "/-1/Bluetooth:remoteBDAddr"},
        {"Bluetooth.securityMode", Str("ALL"), "/0/Bluetooth:securityMode"},
        {"Bluetooth.commMod", Str("HID"), "/-1/Bluetooth:commMod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        FileProgram p = Fresh();
        p.Set(c.member, c.value);
        EXPECT_NE(Raised(p).find(c.detail), std::string::npos);
    }
    ASSERT_EQ(Raised(Fresh()
                         .Set("Bluetooth.pinCode", Str("4711"))
                         .Set("Bluetooth.securityMode", Str("BOTH"))
                         .Get("Bluetooth.pinCode", 0)
                         .Get("Bluetooth.securityMode", 1)
                         .Get("Bluetooth.localBDAddr", 2)),
              "");
    EXPECT_EQ(Text(Global(0)), "4711") << "the PIN reads back as set";
    EXPECT_EQ(Text(Global(1)), "BOTH");
    // localBDAddr reads back as 12 characters.
    EXPECT_EQ(Text(Global(2)).size(), 12u);
}

// ---- the terminal: links, settings, secrets ----

TEST(NetworkLinks, ConditionsDriveTheLinksAndTheirEvents) {
    // Drives the infrastructure link through a table: a mode of 0 changes the network condition,
    // any other mode opens the link and checks its answer; every step then checks qxNetworkIsOpen
    // and whether exactly one link event was queued. For example, an asynchronous open while Down
    // answers PENDING and stays pending, and the next step, Up, opens it and queues CONNECT.
    zivov::TempTerminal terminal;
    struct Step {
        int mode; // 0: a condition change, else an open in this mode
        zivov::LinkCondition condition;
        int result;                // what the open answers
        int state;                 // qxNetworkIsOpen afterwards
        int event;                 // the link event queued (0: none)
    };
    using C = zivov::LinkCondition;
    // An asynchronous open under Refused answers PENDING yet is refused at once: state 0 and a
    // REFUSED event. The Up that follows opens nothing, since no open is pending, so the sync open
    // after it is what opens the link.
    const Step steps[] = {
        {0, C::Down, 0, 0, 0},
        {QX_LINK_SYNC, C::Down, QX_LINK_TIMEOUT, 0, 0},
        {QX_LINK_ASYNC, C::Down, QX_LINK_PENDING, QX_LINK_PENDING, 0},
        {0, C::Up, 0, QX_LINK_ALREADY_OPEN, QX_EV_LINK_CONNECT},
        {QX_LINK_SYNC, C::Up, QX_LINK_ALREADY_OPEN, QX_LINK_ALREADY_OPEN, 0},
        {0, C::OutOfRange, 0, 0, QX_EV_LINK_OUTRANGE},
        {0, C::Refused, 0, 0, 0}, // nothing open: nothing to refuse
        {QX_LINK_ASYNC, C::Refused, QX_LINK_PENDING, 0, QX_EV_LINK_REFUSED},
        {QX_LINK_SYNC, C::Refused, QX_LINK_ERR, 0, 0},
        {0, C::Up, 0, 0, 0},
        {QX_LINK_SYNC, C::Up, 0, QX_LINK_ALREADY_OPEN, 0},
        {0, C::Down, 0, 0, 0}, // the network goes: the link closes quietly
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        // Counted before the step, so a step that queues nothing can be told from one that queues
        // an event.
        size_t before = zivov::QueuedEvents().size();
        if (s.mode == 0)
            zivov::SetLinkCondition(QX_LINK_INFRA, s.condition);
        else
            EXPECT_EQ(qxNetworkOpen(QX_LINK_INFRA, s.mode), s.result);
        EXPECT_EQ(qxNetworkIsOpen(QX_LINK_INFRA), s.state);
        auto events = zivov::QueuedEvents();
        if (s.event == 0) {
            EXPECT_EQ(events.size(), before);
        } else {
            ASSERT_EQ(events.size(), before + 1);
            EXPECT_EQ(events.back(), (zivov::QueuedEvent{QX_EVENT_LINK, s.event, QX_LINK_INFRA}));
        }
    }
    // The last step's Down closed the link, so closing it answers ALREADY_CLOSED.
    EXPECT_EQ(qxNetworkClose(QX_LINK_INFRA), QX_LINK_ALREADY_CLOSED);
    // 9 lies outside the link codes, so the open is refused for its range.
    EXPECT_EQ(qxNetworkOpen(9, QX_LINK_SYNC), QX_ERR_ARG_RANGE);
    // With DHCP on, a wireless link that connects also reports the address it was given.
    int32_t dhcp = 1;
    ASSERT_EQ(qxNetworkSetParameter(QX_NET_GROUP_NETWORK, 5, &dhcp, sizeof dhcp), 0);
    size_t before = zivov::QueuedEvents().size();
    EXPECT_EQ(qxNetworkOpen(QX_LINK_ADHOC, QX_LINK_ASYNC), QX_LINK_PENDING);
    auto events = zivov::QueuedEvents();
    // This one open queues two events, the later being DHCP_IP_CHANGED.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events.back(), (zivov::QueuedEvent{QX_EVENT_LINK, QX_EV_LINK_DHCP_IP_CHANGED, QX_LINK_ADHOC}));
    // Link words match regardless of case and accept the hyphenated spelling; a word that names no
    // link answers 0.
    EXPECT_EQ(zivov::LinkCodeOfWord("INFRASTRUCTURE"), QX_LINK_INFRA);
    EXPECT_EQ(zivov::LinkCodeOfWord("modem-ppp"), QX_LINK_MODEM_PPP);
    EXPECT_EQ(zivov::LinkCodeOfWord("wifi"), 0);
}

TEST_F(NetworkTest, SettingsSurviveARestartInAnOwnerOnlyFile) {
    ASSERT_EQ(Raised(Fresh()
                         .Set("Network.localIp", Str("010.001.002.003"))
                         .Set("WLAN.essId", Str("Warehouse"))
                         .Set("WLAN.wepKey1", Str("abcde"))
                         .Set("PPP.password", Str("s3cret-dial"))),
              "");
    fs::path file = terminal.dir() / "network.settings";
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the owner may read or write the file (mode 0600), since it holds keys and passwords.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    zivov::Reset(); // switched off and on: the settings are read again from the file
    ASSERT_EQ(Raised(FileProgram()
                         .Get("Network.localIp", 0)
                         .Get("WLAN.essId", 1)
                         .Get("WLAN.wepKey1", 2)
                         .Get("PPP.password", 3)),
              "");
    EXPECT_EQ(Text(Global(0)), "010.001.002.003");
    EXPECT_EQ(Text(Global(1)), "Warehouse");
    // The WEP key came back from the file: five asterisks for its five characters.
    EXPECT_EQ(Text(Global(2)), "*****");
    EXPECT_EQ(Text(Global(3)), "s3cret-dial");

    // A damaged line is skipped; the rest still reads.
    std::string text = ReadText(file.string());
    // One damaged line goes before the saved text and one after; both are skipped and the saved
    // ESSID still reads.
    WriteText(file.string(), "parameter.1.16=zz\n" + text + "parameter.9.9=00\n");
    zivov::Reset();
    ASSERT_EQ(Raised(FileProgram().Get("WLAN.essId", 0)), "");
    EXPECT_EQ(Text(Global(0)), "Warehouse");
}

TEST_F(NetworkTest, NoSecretReachesTheCallLogOrTheSessionLog) {
    const char* const secrets[] = {"WEPKEY0000001", "ADHOC", "PPP-PASSWORD-77", "PIN90210", "PSK-PASSPHRASE-X",
                                   "EAP-PASSWORD-Y", "PRIVATE-KEY-Z"};
    zivov::ClearCallLog();
    ASSERT_EQ(Raised(Fresh()
                         .Set("WLAN.wepKey1", Str(secrets[0]))
                         .Set("WLAN.wepKey2_adhoc", Str(secrets[1]))
                         .Set("PPP.password", Str(secrets[2]))
                         .Set("Bluetooth.pinCode", Str(secrets[3]))
                         .Call("WLAN.SetSecurityInfo", {Str("PSK"), Str(secrets[4])})
                         .Call("WLAN.SetSecurityInfo", {Str("PASSWORD"), Str(secrets[5])})
                         .Call("WLAN.SetSecurityInfo", {Str("PRIVATE_KEY"), Str(secrets[6])})
                         .Get("WLAN.wepKey1", 0)
                         .Call("WLAN.Open", {Str("sync")})),
              "");
    // Reading a WEP key back yields only asterisks, so the read itself brings no secret into the
    // logs.
    ASSERT_EQ(Text(Global(0)), "*************");
    std::string calls;
    for (const zivov::Call& call : zivov::CallLog())
        calls += call.Text() + "\n";
    // The call log records the secret-bearing parameter writes with *** in place of their values.
    ASSERT_NE(calls.find("qxNetworkSetParameter(1, 18, ***)"), std::string::npos) << calls;
    ASSERT_NE(calls.find("qxNetworkSetParameter(2, 45, ***)"), std::string::npos);
    // A non-empty log means the absence checks below looked at real output.
    ASSERT_FALSE(sessionLog.empty());
    for (const char* secret : secrets) {
        EXPECT_EQ(calls.find(secret), std::string::npos) << secret;
        EXPECT_EQ(sessionLog.find(secret), std::string::npos) << secret;
    }
}

// ---- the services, against real peers on loopback ----

// A small time server: answers each request with a fixed time (stratum 1), or with a broken answer.
class TimeServer {
  public:
    // Serves SNTP on a loopback UDP port until destroyed; a background thread answers each valid
    // request with one 48-byte reply.
    explicit TimeServer(uint32_t unixSeconds, bool broken = false) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 in the address lets the kernel pick a free port, which getsockname then reads
        // back.
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // A 100 ms receive timeout wakes the loop so it can see stop_ and let the destructor's
        // join return.
        timeval wait{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        thread_ = std::thread([this, unixSeconds, broken] {
            while (!stop_) {
                uint8_t request[48];
                sockaddr_in from{};
                socklen_t fromSize = sizeof from;
                ssize_t n = recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
                // Only a 48-byte request whose low three bits, the NTP mode, say client (3) gets
                // an answer.
                if (n != 48 || (request[0] & 7) != 3) continue;
                uint8_t reply[48] = {};
                reply[0] = 0x24;           // version 4, server
                reply[1] = broken ? 0 : 1; // stratum 0: not synchronised
                // NTP counts seconds from 1900, so the Unix seconds get the 1900-to-1970 offset
                // added; the sum goes big-endian into bytes 40 to 43, the transmit time's seconds,
                // with shifts of 24, 16, 8 and 0 putting the top byte first.
                uint32_t seconds = unixSeconds + 2208988800u;
                for (int i = 0; i < 4; ++i)
                    reply[40 + i] = static_cast<uint8_t>(seconds >> (24 - 8 * i));
                ++answered; // before the answer leaves: the test may look as soon as it arrives
                sendto(fd_, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), fromSize);
            }
        });
    }
    ~TimeServer() {
        // stop_ is set and the thread joined before the socket closes, so the loop never reads
        // from a closed descriptor.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    // Read by the test while the server thread counts, hence atomic.
    std::atomic<int> answered{0};

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(NetworkTest, SntpRequestSetsTheClockFromARealTimeServer) {
    const uint32_t when = 1907409600; // 2030-06-11 12:00:00 UTC
    TimeServer server(when);
    // Sends the terminal's SNTP requests to this server's port instead of the usual one.
    zivov::SetSntpPort(server.port());
    ASSERT_EQ(Raised(Fresh()
                         .Call("Network.SntpRequest", {Str("127.000.000.001"), Num(2)}, 0)
                         .Get("Network.error", 1)
                         .Call("Network.Open", {Str("sync"), Str("infrastructure")})
                         .Call("Network.SntpRequest", {Str("127.000.000.001"), Num(2)}, 2)),
              "");
    // The first request fails for want of an open link and never reaches the server, so answered
    // counts only the second.
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "no link open yet";
    EXPECT_EQ(Text(Global(1)), "NETWORK_ERR");
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(server.answered, 1);
    // The terminal date is compared in local time, so the fixed instant is broken into local
    // calendar fields first.
    std::time_t t = when;
    std::tm local{};
    localtime_r(&t, &local);
    zivov::DateTime now = zivov::TerminalDate();
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour, local.tm_hour);

    TimeServer broken(when, true);
    zivov::SetSntpPort(broken.port());
    ASSERT_EQ(Raised(FileProgram()
                         .Call("Network.SntpRequest", {Str("127.000.000.001"), Num(2)}, 0)
                         .Call("Network.SntpRequest", {Str("127.0.0.1"), Num(2)}, 1)
                         .Get("Network.error", 2)
                         .Call("Network.SntpRequest", {False(), Num(2)}, 3)
                         .Get("System.errorInf2", 4)),
              "");
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "an unsynchronised server's time is not taken";
    // The unpadded address is refused with PARAM_ERR; a False address also answers False and
    // leaves the method's context in errorInf2 without raising.
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "PARAM_ERR");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(4)), "NETWORK:SNTPREQUEST");
    // Puts the port back to 123, the standard SNTP port, for the tests that follow.
    zivov::SetSntpPort(123);
}

// Ping and the resolver work against loopback; another address is refused, and the session log
// names the --allow-net option that would admit it, written without the zero padding.
TEST_F(NetworkTest, PingAndNameLookUpReachLoopbackOnly) {
    ASSERT_EQ(Raised(Fresh()
                         .Call("Network.Open", {Str("sync"), Str("infrastructure")})
                         .Call("Network.Ping", {Str("127.000.000.001"), Num(2)}, 0)
                         .Call("Network.Ping", {Str("192.000.002.007"), Num(1)}, 1)
                         .Get("Network.error", 2)
                         .Call("Network.NIResolverRequest", {Str("127.000.000.001"), Num(2)}, 3)
                         .Call("Network.NIResolverRequest", {Str("192.000.002.007"), Num(1)}, 4)),
              "");
    // Whether this machine lets a normal user send ICMP echo decides the first answer; the log says
    // which it was.
    int probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    // Tries an unprivileged ICMP datagram socket, then a raw one; if neither opens here, the test
    // expects ping to answer False and the log to mention ping_group_range.
    if (probe < 0) probe = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe >= 0) {
        close(probe);
        EXPECT_EQ(Global(0)->type, VT_TRUE) << sessionLog;
        EXPECT_NE(sessionLog.find("ping 127.0.0.1: answered"), std::string::npos);
    } else {
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        EXPECT_NE(sessionLog.find("ping_group_range"), std::string::npos) << sessionLog;
    }
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "NETWORK_ERR");
    EXPECT_NE(sessionLog.find("--allow-net 192.0.2.7"), std::string::npos) << sessionLog;
    EXPECT_EQ(Global(3)->type, VT_TRUE) << sessionLog;
    EXPECT_EQ(Global(4)->type, VT_FALSE);

    // A host name in place of a zero-padded address is raised with detail -1.
    FileProgram bad = Fresh();
    bad.Call("Network.NIResolverRequest", {Str("localhost"), Num(1)});
    EXPECT_NE(Raised(bad).find("/-1/Network:NIResolverRequest"), std::string::npos);
}

// ---- sessions ----

std::string Quoted(const fs::path& path) {
    // Single quotes keep the shell from splitting a path that contains spaces.
    return "'" + path.string() + "'";
}

// Runs the built vozur binary on the network example with its script and a log file, as a user
// would.
TEST(NetworkSession, TheExampleRunsAndItsLogsHoldNoKey) {
    TempDir work;
    fs::path examples = fs::path(VOZUR_BIN_DIR) / ".." / "examples";
    fs::path log = work.path / "session.log", out = work.path / "out.txt", terminal = work.path / "terminal";
    std::string command = Quoted(fs::path(VOZUR_BIN_DIR) / "vozur") + " run --terminal " + Quoted(terminal) +
                          " --script " + Quoted(examples / "network.script") + " --log " + Quoted(log) + " " +
                          Quoted(examples / "network.sb3") + " >" + Quoted(out) + " 2>&1";
    // std::system answers 0 only when the shell command, and so vozur, exited 0; the captured
    // output explains a failure.
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(out.string());
    std::string logText = ReadText(log.string()), shown = ReadText(out.string());
    EXPECT_NE(logText.find("link infra: connected"), std::string::npos) << logText;
    EXPECT_NE(logText.find("link infra: out of range"), std::string::npos);
    const char* key = "correct horse battery staple";
    // The example's key must appear in neither the log nor the terminal's output.
    EXPECT_EQ(logText.find(key), std::string::npos);
    EXPECT_EQ(shown.find(key), std::string::npos);
    // The terminal kept the key for its link, in a file only its owner reads.
    struct stat info {};
    ASSERT_EQ(stat((terminal / "network.settings").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(NetworkSession, StepsDriveTheNetworkAndRefuseWhatTheyCannotTake) {
    TempDir work;
    fs::path examples = fs::path(VOZUR_BIN_DIR) / ".." / "examples";
    fs::path log = work.path / "session.log", out = work.path / "out.txt";
    // Each run uses the virtual clock, takes its steps as -e options and answers the shell's
    // status.
    auto run = [&](const std::string& steps) {
        std::string command = Quoted(fs::path(VOZUR_BIN_DIR) / "vozur") + " run --clock virtual --log " +
                              Quoted(log) + " " + steps + " " + Quoted(examples / "network.sb3") + " >" +
                              Quoted(out) + " 2>&1";
        return std::system(command.c_str());
    };
    // Three steps: a receive level, a Bluetooth device in range, and the network refusing the
    // infrastructure link; each leaves a line in the log, and the refusal reaches the program,
    // which prints it.
    ASSERT_EQ(run("-e 'signal 42' -e 'bt-device 0123456789AB \"Ring scanner\"' -e 'link refused INFRA'"), 0)
        << ReadText(out.string());
    std::string logText = ReadText(log.string());
    EXPECT_NE(logText.find("wireless receive level 42"), std::string::npos) << logText;
    EXPECT_NE(logText.find("Bluetooth device 0123456789AB \"Ring scanner\" in range"), std::string::npos);
    EXPECT_NE(logText.find("link infra: the network refused the terminal"), std::string::npos);
    EXPECT_NE(ReadText(out.string()).find("Refused: infra"), std::string::npos);
    // Each step is malformed: an unknown link verb, an unknown link word, a level the step
    // rejects, and an address too short. vozur must exit non-zero and say what the step takes.
    const char* bad[] = {"link sideways infra", "link up wifi", "signal 101", "bt-device 0123 x"};
    for (const char* step : bad) {
        SCOPED_TRACE(step);
        EXPECT_NE(run("-e '" + std::string(step) + "'"), 0);
        std::string said = ReadText(out.string());
        EXPECT_TRUE(said.find("takes") != std::string::npos) << said;
    }
}

} // namespace
