// The serial port objects (Serial, Comm1, Comm2) and BiCom through programs: the settings' rules,
// and real bytes through a pseudo-terminal whose other side the test holds.
#include "FileProgram.h"
#include "TestFiles.h"
#include "platform/emulator.h"
#include "zivov_serial.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace testing_support;

// The other end of a terminal port bound to a pty: what a device plugged into the port sees.
class Line {
  public:
    // Binds the port to a pty and opens its peer side. O_NONBLOCK lets Read bound its own wait
    // with poll, and O_NOCTTY keeps the test process from taking the pty as its controlling
    // terminal. Failures are recorded with EXPECT rather than stopping the test, so fd_ can stay
    // -1.
    explicit Line(int port) : port_(port) {
        std::string error;
        EXPECT_TRUE(zivov::BindPort(port, "pty", &error)) << error;
        fd_ = open(zivov::PortPeerAddress(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
    }
    // The peer is closed before the port is unbound. A descriptor that never opened (-1) is
    // skipped.
    ~Line() {
        if (fd_ >= 0) close(fd_);
        zivov::UnbindPort(port_);
    }
    // A short write counts as a failure, so every message reaches the terminal in one write call.
    void Write(const std::string& bytes) const { EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // What the terminal sent, waiting up to `ms` for `atLeast` bytes.
    std::string Read(size_t atLeast = 1, int ms = 3000) const {
        // Bytes are gathered until at least atLeast have come or ms milliseconds pass. A single
        // read takes up to 512 bytes, so the result can be longer than atLeast. On time-out it is
        // shorter, and the caller's comparison shows that.
        std::string out;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < atLeast && std::chrono::steady_clock::now() < until) {
            pollfd in{fd_, POLLIN, 0};
            // A 20 ms poll that times out or fails just goes around again, so only the deadline
            // ends the wait.
            if (poll(&in, 1, 20) <= 0) continue;
            char buffer[512];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    int fd() const { return fd_; }

  private:
    int port_;
    int fd_ = -1;
};

class SerialTest : public FileTest {
  protected:
    // Every port object as a fresh application start leaves it.
    static FileProgram Fresh() {
        FileProgram p;
        p.Call("Comm1.Initialize", {}).Call("Comm2.Initialize", {});
        for (const char* tag : {"IrDA", "232C", "Bluetooth", "Cradle", "Modem"})
            p.CallOn(tag, "Serial.Initialize", {});
        return p;
    }
    std::string Inf2() { return Text(Global(kInf2Global)); }
};

// Each program is run on its own. All four must raise with errorInf1 -1 and errorInf2
// "Serial:DEVICE_NAME", including the lowercase "irda".
TEST_F(SerialTest, ATagThatNamesNoDeviceRaisesOnEveryMember) {
    const FileProgram programs[] = {
        Fresh().SetOn("USB", "Serial.baudRate", Num(9600)),
        Fresh().SetOn("USB", "Serial.enable", True()),
        Fresh().CallOn("USB", "Serial.Initialize", {}),
        Fresh().CallOn("irda", "Serial.Read", {Num(1)}, 0), // tags are exact
    };
    for (const FileProgram& p : programs) {
        ASSERT_EQ(Run(p.Source()), kResultEnded);
        EXPECT_EQ(Number(Global(kInf1Global)), -1);
        EXPECT_EQ(Inf2(), "Serial:DEVICE_NAME");
    }
}

TEST_F(SerialTest, SettingsOutsideTheirValuesRaiseAndSetParamErr) {
    struct Case {
        const char* member;
        std::string value;
        const char* context; // nullptr: accepted
        double code;
    };
    // A null context means the value is taken. The numeric settings raise code 3 with their own
    // name, while cancelKey raises -1 with "Comm:cancelKey".
    const Case cases[] = {
        {"Serial.baudRate", Num(4800), "BAUDRATE", 3},   {"Serial.baudRate", Num(57600), nullptr, 0},
        {"Serial.timeOut", Num(0), "TIMEOUT", 3},        {"Serial.timeOut", Num(6000), nullptr, 0},
        {"Serial.stopBits", Num(3), "STOPBITS", 3},      {"Serial.dataLen", Num(6), "DATALEN", 3},
        {"Serial.parity", Num(3), "PARITY", 3},          {"Serial.parity", Num(2), nullptr, 0},
        {"Serial.cancelKey", Str("F9"), "Comm:cancelKey", -1}, {"Serial.cancelKey", Str("ENT"), nullptr, 0},
    };
    for (const Case& c : cases) {
        // The setting is made, read back and its error read in the same program, so a refused
        // value raises before the reads are reached.
        ASSERT_EQ(Run(Fresh().SetOn("232C", c.member, c.value).GetOn("232C", c.member, 0).GetOn("232C", "Serial.error", 1).Source()),
                  kResultEnded);
        if (!c.context) {
            EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << c.member << " " << Inf2();
            continue;
        }
        EXPECT_EQ(Inf2(), c.context) << c.member;
        EXPECT_EQ(Number(Global(kInf1Global)), c.code) << c.member;
    }
    // The error text stays for the next read, and the refused value was not kept.
    ASSERT_EQ(Run(Fresh().SetOn("232C", "Serial.baudRate", Num(4800)).Source()), kResultEnded);
    // This second program has no Fresh, so it sees what the first one left: the error text of the
    // refused 4800, and the 115200 the initialize had set.
    ASSERT_EQ(Run(FileProgram().GetOn("232C", "Serial.error", 0).GetOn("232C", "Serial.baudRate", 1).Source()),
              kResultEnded);
    EXPECT_EQ(Text(Global(0)), "PARAM_ERR");
    EXPECT_EQ(Number(Global(1)), 115200);
}

// With Comm1 enabled, the IrDA device is already open, so enabling it through Serial raises
// "AlreadyOpen" with errorInf1 -1.
TEST_F(SerialTest, InfraredIsRefusedWhileComm1HoldsIt) {
    ASSERT_EQ(Run(Fresh().Set("Comm1.enable", True()).SetOn("IrDA", "Serial.enable", True()).Source()), kResultEnded);
    EXPECT_EQ(Inf2(), "AlreadyOpen");
    EXPECT_EQ(Number(Global(kInf1Global)), -1);
    // The RS-232C device is free: Comm1 holds only the infrared one.
    ASSERT_EQ(Run(Fresh().Set("Comm1.enable", True()).SetOn("232C", "Serial.enable", True()).GetOn("232C", "Serial.enable", 0).Source()),
              kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Inf2();
    EXPECT_EQ(Number(Global(0)), 1);
}

TEST_F(SerialTest, ReadAnswersFalseForAClosedPortOrACountBelowOne) {
    // Reading a closed port answers false with PORT_NOT_OPEN. Read(0) on an open port answers
    // false with PARAM_ERR. Neither raises. A Write answers true while the cradle is enabled and
    // false after it is disabled.
    ASSERT_EQ(Run(Fresh()
                      .CallOn("Cradle", "Serial.Read", {Num(4)}, 0)
                      .GetOn("Cradle", "Serial.error", 1)
                      .SetOn("Cradle", "Serial.enable", True())
                      .CallOn("Cradle", "Serial.Read", {Num(0)}, 2)
                      .GetOn("Cradle", "Serial.error", 3)
                      .CallOn("Cradle", "Serial.Write", {Str("x")}, 4)
                      .SetOn("Cradle", "Serial.enable", False())
                      .CallOn("Cradle", "Serial.Write", {Str("x")}, 5)
                      .Source()),
              kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Inf2();
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "PORT_NOT_OPEN");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(3)), "PARAM_ERR");
    EXPECT_EQ(Global(4)->type, VT_TRUE) << "a cradle with nothing plugged in takes the bytes";
    EXPECT_EQ(Global(5)->type, VT_FALSE);
}

TEST_F(SerialTest, BluetoothAndModemNeedTheirLinkOpen) {
    for (const char* tag : {"Bluetooth", "Modem"}) {
        // Enabling either link records the error in Serial.error and errorInf2 "isOpen" without
        // raising. enable reads back 0, and no qxSerialOpen call appears in the log.
        ASSERT_EQ(Run(Fresh()
                          .SetOn(tag, "Serial.enable", True())
                          .Get("System.errorInf2", 2)
                          .GetOn(tag, "Serial.enable", 0)
                          .GetOn(tag, "Serial.error", 1)
                          .Source()),
                  kResultEnded);
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << "recorded, not raised";
        EXPECT_EQ(Number(Global(0)), 0) << tag;
        EXPECT_EQ(Text(Global(1)), std::string(tag) == "Modem" ? "MODEM_NOTOPEN" : "BLUETOOTH_NOTOPEN");
        EXPECT_EQ(Text(Global(2)), "isOpen");
        EXPECT_TRUE(zivov::CallsOf("qxSerialOpen").empty()) << tag;
    }
}

TEST_F(SerialTest, AScaleAnswersThroughTheLineWithTheSettingsApplied) {
    // The answer is written before the program runs, so all 13 bytes are already waiting in the
    // pty. Read(5) takes "+0012", which leaves recvLength at 13 - 5 = 8. Read(100) gets the other
    // 8 within the 50 time-out, and the last Read(1) finds nothing.
    Line scale(1); // the RS-232C device's port
    scale.Write("+0012.345kg\r\n");
    ASSERT_EQ(Run(Fresh()
                      .SetOn("232C", "Serial.baudRate", Num(9600))
                      .SetOn("232C", "Serial.dataLen", Num(7))
                      .SetOn("232C", "Serial.parity", Num(2))
                      .SetOn("232C", "Serial.stopBits", Num(2))
                      .SetOn("232C", "Serial.timeOut", Num(50))
                      .SetOn("232C", "Serial.enable", True())
                      .CallOn("232C", "Serial.Write", {Str("W\\r\\n")}, 0)
                      .CallOn("232C", "Serial.Read", {Num(5)}, 1)
                      .GetOn("232C", "Serial.recvLength", 2)
                      .CallOn("232C", "Serial.Read", {Num(100)}, 3)
                      .CallOn("232C", "Serial.Read", {Num(1)}, 4)
                      .Source()),
              kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Inf2();
    EXPECT_EQ(scale.Read(3), "W\r\n");
    EXPECT_EQ(Text(Global(1)), "+0012");
    EXPECT_EQ(Number(Global(2)), 8);
    EXPECT_EQ(Text(Global(3)), ".345kg\r\n") << "what came within the time-out";
    EXPECT_EQ(Global(4)->type, VT_FALSE) << "nothing more came";
    // The settings are checked from the peer's side of the same pty.
    termios t{};
    ASSERT_EQ(tcgetattr(scale.fd(), &t), 0);
    // A Linux pty keeps the speed and the stop bits; it always reports 8 bits without parity.
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

TEST_F(SerialTest, CommPortsSpeakHexadecimal) {
    Line line(1); // Comm2: RS-232C
    // The three bytes include a zero byte, so the string's length is given explicitly.
    line.Write(std::string("\x10\xab\x00", 3));
    // Write takes hex text in either case: "0102fF" goes out as bytes 01 02 FF. Read(3) gives the
    // received 10 AB 00 back as uppercase "10AB00". "0G" is not hexadecimal and raises "WRITE".
    ASSERT_EQ(Run(Fresh()
                      .Set("Comm2.enable", True())
                      .Call("Comm2.Write", {Str("0102fF")}, 0)
                      .Call("Comm2.Read", {Num(3)}, 1)
                      .Call("Comm2.Write", {Str("0G")}, 2)
                      .Source()),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(line.Read(3), std::string("\x01\x02\xff", 3));
    EXPECT_EQ(Text(Global(1)), "10AB00");
    EXPECT_EQ(Inf2(), "WRITE") << "a text that is not hexadecimal raises";
    // A wrong selector of Clear names the port's own call.
    ASSERT_EQ(Run(Fresh().Call("Comm1.Clear", {Num(4)}).Source()), kResultEnded);
    EXPECT_EQ(Inf2(), "qxIrdaClear");
    ASSERT_EQ(Run(Fresh().Call("Comm2.Clear", {Num(0)}).Source()), kResultEnded);
    EXPECT_EQ(Inf2(), "qxRs232cClear");
    ASSERT_EQ(Run(Fresh().CallOn("IrDA", "Serial.Clear", {Num(9)}).Source()), kResultEnded);
    EXPECT_EQ(Inf2(), "Serial:qxSerialcommClear");
}

TEST_F(SerialTest, ClearDropsWhatCameBeforeIt) {
    Line line(2); // infrared
    // "stale" is in the pty before the port is enabled. After Clear(1), recvLength is 0, so those
    // bytes were dropped.
    line.Write("stale");
    ASSERT_EQ(Run(Fresh()
                      .SetOn("IrDA", "Serial.enable", True())
                      .CallOn("IrDA", "Serial.Clear", {Num(1)})
                      .GetOn("IrDA", "Serial.recvLength", 0)
                      .Source()),
              kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Inf2();
    EXPECT_EQ(Number(Global(0)), 0);
}

// BiCom: a peer that acknowledges (or refuses) each frame it reads.
TEST_F(SerialTest, BiComFramesAndAcknowledgements) {
    struct Case {
        bool checkSum, formatLen;
        char answer;
        std::string frame; // what the peer must see
        bool result;
    };
    // With neither option, the frame is STX, the data, then ETX. With both, two length bytes (00
    // 02) come before the data and a check byte comes before ETX. A 0x06 answer makes Send true,
    // and 0x15 makes it false.
    const Case cases[] = {
        {false, false, '\x06', "\x02" "AB\x03", true},
        {true, true, '\x06', std::string("\x02\x00\x02" "AB\x85\x03", 7), true},
        {false, false, '\x15', "\x02" "AB\x03", false},
    };
    for (const Case& c : cases) {
        Line line(1);
        std::string seen;
        // Send waits for the peer's answer, so the peer has to run on its own thread. It answers
        // only after reading the whole expected frame.
        std::thread peer([&] {
            seen = line.Read(c.frame.size());
            line.Write(std::string(1, c.answer));
        });
        // The program's return code is held so the thread can be joined first. An ASSERT that
        // returned while the thread was still joinable would end the process in std::thread's
        // destructor.
        int32_t ran = Run(Fresh()
                          .Set("BiCom.checkSum", c.checkSum ? True() : False())
                          .Set("BiCom.formatLen", c.formatLen ? True() : False())
                          .Set("BiCom.timeOut", Num(200))
                          .Call("BiCom.Connect", {Num(38400), False(), False()}, 0)
                          .Call("BiCom.Send", {Str("AB"), True()}, 1)
                          .Get("BiCom.error", 2)
                          .Call("BiCom.Disconnect", {}, 3)
                          .Source());
        peer.join();
        ASSERT_EQ(ran, kResultEnded);
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Inf2();
        EXPECT_EQ(Global(0)->type, VT_TRUE);
        EXPECT_EQ(seen, c.frame);
        EXPECT_EQ(Global(1)->type, c.result ? VT_TRUE : VT_FALSE) << Text(Global(2));
        EXPECT_EQ(Global(3)->type, VT_TRUE);
    }
    // Send with False in place of the data text raises "BICOM_SEND".
    ASSERT_EQ(Run(Fresh().Call("BiCom.Send", {False(), False()}).Source()), kResultEnded);
    EXPECT_EQ(Inf2(), "BICOM_SEND");
}

} // namespace

namespace {

using testing_support::CommandResult;
using testing_support::RunVozur;
using testing_support::TempDir;

// The scale example as CI runs it: `vozur run` with the example's session, its port 1 a pty, and this
// test as the scale on the other side.
TEST(SerialExample, TheWeightTheScaleSendsIsShown) {
    TempDir terminal;
    std::string asked;
    // The link ports/1 only exists once vozur has started with --port 1=pty. Opening is retried up
    // to 1000 times, 10 ms apart. If it never opens the thread gives up, asked stays empty and the
    // final check fails.
    std::thread scale([&] {
        std::filesystem::path link = terminal.path / "ports" / "1";
        int fd = -1;
        for (int i = 0; i < 1000 && fd < 0; ++i) {
            fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The scale reads until the request ends in CRLF or 10 seconds pass. It then answers with
        // the weight either way.
        while (asked.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd in{fd, POLLIN, 0};
            if (poll(&in, 1, 20) <= 0) continue;
            char buffer[64];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) asked.append(buffer, static_cast<size_t>(n));
        }
        (void)!write(fd, "+0012.345kg\r\n", 13);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the terminal reads before we hang up
        close(fd);
    });
    CommandResult result =
        RunVozur({"run", "--port", "1=pty", "--terminal", terminal.path.string(), "--script",
                  std::string(VOZUR_SOURCE_DIR) + "/examples/serial/serial.script",
                  std::string(VOZUR_BIN_DIR) + "/../examples/serial.sb3"});
    // The thread writes asked, so it is joined before asked is checked.
    scale.join();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Weight: +0012.345kg"), std::string::npos) << result.out;
    EXPECT_EQ(asked, "W\r\n");
}

// Without a scale the example says so and raises nothing.
TEST(SerialExample, NoScaleIsReported) {
    TempDir terminal;
    // No --port is given, so nothing answers on port 1 and the example reports it.
    CommandResult result = RunVozur({"run", "--terminal", terminal.path.string(), "--timeout", "20",
                                     std::string(VOZUR_BIN_DIR) + "/../examples/serial.sb3"});
    EXPECT_NE(result.out.find("No answer from the scale"), std::string::npos) << result.out << result.err;
}

} // namespace
