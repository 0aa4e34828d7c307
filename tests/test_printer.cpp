// The Printer object through programs, against the emulated printer of `vozur printer` on the other
// side of a pseudo-terminal: each family's exchange, the printer's answers and faults, the cancel key,
// the exchange logs, and the BMP conversion.
#include "FileProgram.h"
#include "PrinterPeer.h"
#include "TestFiles.h"
#include "platform/emulator.h"
#include "printer/PrinterImage.h"
#include "printer/PrinterWire.h"

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
namespace pp = printer_peer;

// Monotonic milliseconds, passed to the emulated printer's Feed and Tick as its clock, so its
// timing cannot be disturbed by changes to the wall clock.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A printer plugged into a terminal port through a pty, answering from its own thread.
class PtyPrinter {
  public:
    // Binds the terminal port to a pty and opens the other end non-blocking, without making it a
    // controlling terminal, so the serving thread's reads never stall. EXPECT rather than ASSERT
    // is used because a constructor cannot return early; on failure fd_ stays negative and the
    // test fails later.
    PtyPrinter(int port, pp::Options options) : port_(port), printer_(options) {
        std::string error;
        EXPECT_TRUE(zivov::BindPort(port, "pty", &error)) << error;
        fd_ = open(zivov::PortPeerAddress(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~PtyPrinter() { Stop(); }
    // Ends the printer's connection (the last job is finished) and hands over what it received.
    const std::vector<pp::Job>& Stop() {
        // The joinable check makes a second call (the destructor after an explicit Stop) only
        // return the jobs. The thread is joined before EndOfConnection so Feed and Tick can no
        // longer run while the printer closes its last job; only then are the fd and the port
        // released.
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            printer_.EndOfConnection();
            close(fd_);
            zivov::UnbindPort(port_);
        }
        return printer_.Jobs();
    }
    // Set by the serving thread whenever an answer it writes contains 0x13 (the XOFF control).
    std::atomic<bool> answeredXoff{false};

  private:
    // The 5 ms poll bounds how long stop_ goes unchecked. Tick runs on every pass, even with
    // nothing read, so answers that depend only on elapsed time still go out. Whatever Feed and
    // Tick produce in one pass goes out in a single write.
    void Serve() {
        while (!stop_) {
            pollfd in{fd_, POLLIN, 0};
            std::string answer;
            if (poll(&in, 1, 5) > 0) {
                char buffer[4096];
                ssize_t n = read(fd_, buffer, sizeof buffer);
                if (n > 0) answer = printer_.Feed(std::string_view(buffer, static_cast<size_t>(n)), SteadyMs());
            }
            answer += printer_.Tick(SteadyMs());
            if (answer.find('\x13') != std::string::npos) answeredXoff = true;
            if (!answer.empty()) (void)!write(fd_, answer.data(), answer.size());
        }
    }
    int port_;
    int fd_ = -1;
    pp::Printer printer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Options with only the family and the fault set; every other field keeps its default.
pp::Options Family(pp::Family family, pp::Fault fault = pp::Fault::None) {
    pp::Options o;
    o.family = family;
    o.fault = fault;
    return o;
}

// A label in the command language the emulated printer draws.
std::string Label(size_t padTo = 0) {
    // Each command starts with ESC and ends with a newline and a NUL; the NULs are appended as
    // separate strings because a literal would end at them. Filler commands are added until the
    // size reaches padTo, so the result can pass padTo by up to one filler command.
    std::string label = "\x1b" "D0300,0480,0280\n" + std::string(1, '\0') + "\x1bT10,10,2;PRICE 120\n" +
                        std::string(1, '\0') + "\x1b" "B40,60,2,60;ABC-123\n" + std::string(1, '\0') + "\x1bXS\n" +
                        std::string(1, '\0');
    while (label.size() < padTo)
        label += "\x1bT10,200;filler text to make the file longer\n" + std::string(1, '\0');
    return label;
}

// Runs programs against drive 2, which these tests use for label, picture and log files.
class PrinterTest : public FileTest {
  protected:
    void TearDown() override {
        // Clears the input source set during a test before the base fixture tears down.
        zivov::SetInputSource({});
        FileTest::TearDown();
    }
    // A program starting from a fresh Printer, printing `file` (already on drive 2) once.
    static FileProgram Print(int type, int port, const std::string& extra = "") {
        // The raw `extra` text comes after the type and port settings, so it can add settings or
        // override them. SendCommand's result lands in global 0, errorInf1 in global 1 and
        // errorInf2 in global 2.
        FileProgram p;
        p.Call("Printer.Initialize", {})
            .Set("Printer.printerType", Num(type))
            .Set("Printer.portType", Num(port))
            .Raw(extra)
            .Call("Printer.SendCommand", {Str("2:LABEL.PRN")}, 0)
            .Get("System.errorInf1", 1)
            .Get("System.errorInf2", 2);
        return p;
    }
    void PutLabel(const std::string& bytes) { WriteBinary(Host(2, "LABEL.PRN"), bytes); }
    static void WriteBinary(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadBinary(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // errorInf2 as text, read from its global rather than from a copy the program made.
    std::string Inf2() { return Text(Global(kInf2Global)); }
};

TEST_F(PrinterTest, SettingsOutsideTheirValuesFailSendCommand) {
    PutLabel(Label());
    // A baud rate, a printer type and a port type that are out of range; each must make
    // SendCommand return False with errorInf1 -1 and the context "Printer:SendCommand".
    const std::string cases[] = {
        "    PUSHNUM 4800\n    SETS Printer.baudRate\n",
        "    PUSHNUM 9\n    SETS Printer.printerType\n",
        "    PUSHNUM 5\n    SETS Printer.portType\n",
    };
    for (const std::string& setting : cases) {
        ASSERT_EQ(Run(Print(3, 1, setting).Source()), kResultEnded);
        EXPECT_EQ(Number(Global(kInf1Global)), -1) << setting;
        EXPECT_EQ(Inf2(), "Printer:SendCommand") << setting;
        EXPECT_EQ(Global(0)->type, VT_FALSE);
    }
    // The serial call log shows that the settings were rejected before any port was opened.
    EXPECT_TRUE(zivov::CallsOf("qxSerialOpen").empty()) << "nothing reached a port";
    // A cancel key that is no key's name is refused when set.
    ASSERT_EQ(Run(FileProgram().Set("Printer.cancelKey", Str("STOP")).Source()), kResultEnded);
    EXPECT_EQ(Inf2(), "Printer:cancelKey");
}

// Here the printer sits on terminal port 1 while the program uses port type 2. With noModeChange
// the label goes alone; otherwise the mode switch comes first.
TEST_F(PrinterTest, TecOnPortTwoSwitchesModeFirstAt9600Baud) {
    std::string label = Label();
    PutLabel(label);
    for (bool noModeChange : {false, true}) {
        PtyPrinter printer(1, Family(pp::Family::A));
        zivov::ClearCallLog();
        ASSERT_EQ(Run(Print(4, 2, "    PUSHNUM 115200\n    SETS Printer.baudRate\n" +
                                      std::string(noModeChange ? "    PUSHTRUE\n    SETS Printer.noModeChange\n" : ""))
                          .Source()),
                  kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_TRUE) << Text(Global(2));
        auto jobs = printer.Stop();
        ASSERT_EQ(jobs.size(), 1u);
        // The length 6 is given explicitly because the switch ends with a NUL, which would end a
        // plain literal.
        std::string modeSwitch("\x1bM;1\n\0", 6);
        // `raw` is every byte the printer received; `commands` is only what it takes as label
        // data, so the switch must appear in raw alone.
        EXPECT_EQ(jobs[0].raw, noModeChange ? label : modeSwitch + label);
        EXPECT_EQ(jobs[0].commands, label);
        auto envs = zivov::CallsOf("qxSerialSetEnv");
        ASSERT_GE(envs.size(), 2u);
        // The first environment call is the mode switch's own (9600 baud, 2 stop bits). The last
        // one restores the 115200 the program set.
        EXPECT_EQ(envs[0].arguments.substr(0, 11), "3, 9600, 2,") << "device 3 at 9600 baud, 2 stop bits";
        EXPECT_EQ(envs.back().arguments.substr(0, 9), "3, 115200") << "the port's own settings come back";
    }
}

TEST_F(PrinterTest, RicohInTheOtherModeGetsOnlyTheSwitch) {
    std::string label = Label();
    PutLabel(label);
    // modeB '2' starts the printer in a mode other than the one type 6 needs.
    pp::Options options = Family(pp::Family::B);
    options.modeB = '2';
    PtyPrinter printer(2, options); // port set 1: the infrared device
    // Type 6 wants mode 1: the first print only switches; the second finds the printer ready.
    ASSERT_EQ(Run(Print(6, 1).Call("Printer.SendCommand", {Str("2:LABEL.PRN")}, 3).Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_EQ(Text(Global(2)), "prnRicohChangeMode:Change");
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    auto jobs = printer.Stop();
    ASSERT_EQ(jobs.size(), 1u);
    std::string query("\x1b" "CM\n");
    // Each print begins with the mode query: the first finds the wrong mode and sends the switch,
    // and the second finds mode 1 and sends the label.
    EXPECT_EQ(jobs[0].raw, query + "\x1bM;1\n" + query + label) << "the data only once, after the switch";
    EXPECT_EQ(jobs[0].commands, label);
}

TEST_F(PrinterTest, XoffHoldsTheTransferUntilXonAndTheLogShowsEveryByte) {
    // Padding to 700 bytes makes the transfer long enough for the printer's XOFF to arrive partway
    // through.
    std::string label = Label(700);
    label[300] = static_cast<char>(0x9C); // a byte above 0x7F goes into the log as two digits
    PutLabel(label);
    PtyPrinter printer(2, Family(pp::Family::A, pp::Fault::Xoff));
    ASSERT_EQ(Run(Print(3, 1, "    PUSHTRUE\n    SETS Printer.logOut\n").Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE) << Text(Global(2));
    auto jobs = printer.Stop();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].commands, label);
    std::string log = ReadBinary(Host(2, "__prtlog_tec.dat"));
    // "R [0001][13 ]" is a received entry of one byte, 0x13 (XOFF); "[11 ]" is 0x11 (XON).
    size_t xoff = log.find("R [0001][13 ]");
    size_t xon = log.find("R [0001][11 ]");
    ASSERT_NE(xoff, std::string::npos) << log;
    ASSERT_NE(xon, std::string::npos) << log;
    EXPECT_LT(xoff, xon);
    // If the first send entry after the XOFF is also the first after the XON, no send entry lies
    // between them.
    EXPECT_EQ(log.find("S [", xoff), log.find("S [", xon)) << "nothing is sent while held\n" << log;
    EXPECT_NE(log.find("S [", xon), std::string::npos) << "the rest after the XON";
    // The byte 0x9C placed at offset 300 must appear in the log as the lowercase hex digits "9c".
    EXPECT_NE(log.find(" 9c "), std::string::npos);
    EXPECT_NE(log.find("SendData start\n"), std::string::npos);
    EXPECT_NE(log.find("SendData end\n"), std::string::npos);
}

TEST_F(PrinterTest, LogsStayOffUnlessAsked) {
    PutLabel(Label());
    PtyPrinter printer(2, Family(pp::Family::A));
    ASSERT_EQ(Run(Print(3, 1).Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    // Without logOut set, the log file must not be created at all.
    EXPECT_FALSE(fs::exists(Host(2, "__prtlog_tec.dat")));
}

TEST_F(PrinterTest, LapinFramesCarryTheirCrcAndTheAnswersDecide) {
    std::string label = Label();
    PutLabel(label);
    // One network exchange: the printer type, the fault the printer plays, SendCommand's expected
    // result, and errorInf2 when that result is False.
    struct Case {
        int type;
        pp::Fault fault;
        bool result;
        const char* context;
    };
    const Case cases[] = {
        {2, pp::Fault::None, true, ""},
        {2, pp::Fault::Nak, false, "prnLapinSendData"},
        {8, pp::Fault::Busy, true, ""}, // busy once, then ready
    };
    for (const Case& c : cases) {
        // The network printer: port 9, bound here to a pty the test holds.
        PtyPrinter printer(9, Family(pp::Family::C, c.fault));
        // Port type 3 with an IP address and port goes to terminal port 9, which the PtyPrinter
        // has bound to its pty.
        ASSERT_EQ(Run(Print(c.type, 3, "    PUSHSTR \"127.0.0.1\"\n    SETS Printer.ipAddress\n"
                                         "    PUSHNUM 9100\n    SETS Printer.port\n")
                          .Source()),
                  kResultEnded);
        EXPECT_EQ(Global(0)->type, c.result ? VT_TRUE : VT_FALSE) << c.type << " " << Text(Global(2));
        if (!c.result) {
            EXPECT_EQ(Text(Global(2)), c.context);
        }
        auto jobs = printer.Stop();
        // A failed job's bytes are not checked; only its result and context matter.
        if (!c.result) continue;
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].commands, label);
        bool crc = c.type == 2;
        // Worked sizes for a label of L bytes: type 2 sends L+4 (STX, ETX, two CRC bytes); type 8
        // also sends L+4 (STX, ETX, and a second two-byte status request after the busy answer).
        EXPECT_EQ(jobs[0].raw.size(), label.size() + 2 + (crc ? 2 : 0) + (c.type == 8 ? 2 : 0))
            << "STX, data, ETX, the CRC for type 2 on the network; type 8 asks for the status twice";
    }
}

TEST_F(PrinterTest, TheBlockTransferDeliversPrtflDat) {
    std::string label = Label(600);
    // The three DLE bytes must arrive as data once each, so the printer has undone the doubling.
    label += std::string(3, '\x10'); // DLE in the data is doubled on the wire
    PutLabel(label);
    // Even when the printer plays the NAK fault, SendCommand must still return True, and the
    // printer's transcript records the refusal.
    for (pp::Fault fault : {pp::Fault::None, pp::Fault::Nak}) {
        pp::Options options = Family(pp::Family::C, fault);
        options.id = 0x0207;
        PtyPrinter printer(2, options);
        ASSERT_EQ(Run(Print(1, 1).Source()), kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_TRUE) << Text(Global(2));
        auto jobs = printer.Stop();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_TRUE(jobs[0].blockFile);
        EXPECT_EQ(jobs[0].commands, label);
        if (fault == pp::Fault::Nak) {
            EXPECT_NE(jobs[0].transcript.find("refused as told"), std::string::npos);
        }
    }
}

TEST_F(PrinterTest, AFileThatIsNotThereFailsWithoutTouchingThePort) {
    // No LABEL.PRN is written in this test. SendCommand must fail with the Ricoh send context, and
    // no serial open may be logged.
    ASSERT_EQ(Run(Print(6, 2).Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "prnRicohSendData");
    EXPECT_TRUE(zivov::CallsOf("qxSerialOpen").empty());
}

// ---- pictures ----

// A 1-bit BMP: rows given top down as '#' (black) and '.'; stored bottom up, 0 bits black.
std::string Bmp(const std::vector<std::string>& rows, int bitsPerPixel = 1) {
    // Each row is padded to a multiple of 32 bits; for example, width 10 gives (10+31)/32*4 = 4
    // bytes. Rows start as all 0xFF (white), and each '#' clears its bit, most significant bit
    // first. Rows are emitted from the last given row upward. bitsPerPixel changes only the header
    // field; the pixels are always packed one bit per dot.
    int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    int stride = ((width + 31) / 32) * 4;
    std::string pixels;
    for (int y = height - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(stride), '\xff');
        for (int x = 0; x < width; ++x)
            if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#') row[x / 8] &= static_cast<char>(~(0x80 >> (x % 8)));
        pixels += row;
    }
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // 62 = 14-byte file header + 40-byte info header + 8-byte palette, which is both the pixel
    // offset and the base of the file size.
    std::string header = "BM" + le32(62 + static_cast<uint32_t>(pixels.size())) + le32(0) + le32(62);
    // Info header: width, height, 1 plane, bits per dot, no compression, pixel byte count, 2835
    // dots per metre each way, and 2 palette entries.
    header += le32(40) + le32(static_cast<uint32_t>(width)) + le32(static_cast<uint32_t>(height)) + le16(1) +
              le16(static_cast<uint16_t>(bitsPerPixel)) + le32(0) + le32(static_cast<uint32_t>(pixels.size())) +
              le32(2835) + le32(2835) + le32(2) + le32(0);
    // Palette entry 0 is black and entry 1 is white, which is why a cleared bit means a black dot.
    header += std::string("\0\0\0\0\xff\xff\xff\0", 8); // the palette
    return header + pixels;
}

TEST_F(PrinterTest, CreateBmpCommandWritesEachFamilysGraphics) {
    WriteBinary(Host(2, "LOGO.BMP"), Bmp({"#........#", ".########."}));
    // Rows of 4 bytes (10 dots rounded up), top row first, unused bits clear.
    std::string rows("\x80\x40\x00\x00\x7f\x80\x00\x00", 8);
    struct Case {
        int type, x, y;
        std::string command;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {3, -1, -1, "\x1bSG;1,0032,0002," + rows + "\n" + nul},
        {4, 5, 7,
         "\x1bXO;01,1\n" + nul + "\x1b" "D0109,0480,0079\n" + nul + "\x1bN;1,0005,0007\n" + nul + "\x1bXP\n" + nul +
             "\x1bSG;1,0032,0002," + rows + "\n" + nul},
        {7, -1, -1, "\x1bSG;01,032,002," + rows + "\n"},
        {2, 3, 4, "\x1bGH00003000040004000200" "00" + rows + "\r\n"},
    };
    for (const Case& c : cases) {
        // The output is removed first because CreateBMPCommand refuses to write over an existing
        // file (checked below).
        fs::remove(Host(2, "LOGO.PRN"));
        ASSERT_EQ(Run(FileProgram()
                          .Set("Printer.printerType", Num(c.type))
                          .Call("Printer.CreateBMPCommand", {Str("2:LOGO.BMP"), Str("2:LOGO.PRN"), Num(c.x), Num(c.y)}, 0)
                          .Source()),
                  kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_TRUE) << c.type << " " << Inf2();
        EXPECT_EQ(ReadBinary(Host(2, "LOGO.PRN")), c.command) << c.type;
        // PRNBMP.DAT is an intermediate file and must not remain after the call.
        EXPECT_FALSE(fs::exists(Host(2, "PRNBMP.DAT"))) << "the picture file between the steps is gone";
    }
    // Onto an existing file: False, and the file is left as it was.
    ASSERT_EQ(Run(FileProgram()
                      .Call("Printer.CreateBMPCommand", {Str("2:LOGO.BMP"), Str("2:LOGO.PRN"), Num(-1), Num(-1)}, 0)
                      .Get("System.errorInf2", 1)
                      .Source()),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "Printer:CreateBMPCommand");
    // The type 2 output from the last loop pass is still there and must be unchanged.
    EXPECT_EQ(ReadBinary(Host(2, "LOGO.PRN")), cases[3].command);
}

TEST(PrinterBmp, PicturesThePrinterCannotUseAreRefused) {
    std::string good = Bmp({"#.", ".#"});
    struct Case {
        std::string bytes;
        const char* why;
    };
    std::string notBm = good;
    notBm[0] = 'X';
    std::string wide = Bmp({std::string(401, '#')});
    // Dropping the last 2 bytes keeps the header intact but leaves too few pixel bytes.
    std::string cut = good.substr(0, good.size() - 2);
    const Case cases[] = {
        {notBm, "not a BMP file"},
        {Bmp({"#."}, 24), "the BMP has more than one bit per dot"},
        {wide, "the BMP must be 1 to 400 dots wide and high"},
        {cut, "the BMP's dots are cut short"},
        {good.substr(0, 20), "not a BMP file"},
    };
    for (const Case& c : cases) {
        PrinterPicture picture;
        std::string why;
        EXPECT_FALSE(DecodeMonoBmp(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &picture, &why));
        EXPECT_EQ(why, c.why);
    }
    PrinterPicture picture;
    std::string why;
    ASSERT_TRUE(DecodeMonoBmp(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &picture, &why)) << why;
    // A 2-dot-wide picture still decodes to 4-byte rows, top row first, bit set for black: 0x80
    // for "#." and 0x40 for ".#".
    EXPECT_EQ(picture.rows, (std::vector<uint8_t>{0x80, 0, 0, 0, 0x40, 0, 0, 0}));
}

TEST_F(PrinterTest, UtilityImageHelpersReadAndConvertPictures) {
    WriteBinary(Host(2, "LOGO.BMP"), Bmp({"#..", ".#."}));
    // Dmy1 converts the BMP into a PIC file (0 on success, -1 for a missing BMP). Dmy2 reads the
    // dot at (x, y). In "#.." over ".#.", (0,0) is black → 1, (1,0) is white → 0, (1,1) is black →
    // 1, and (3,0) lies past the width of 3 → -1.
    ASSERT_EQ(Run(FileProgram()
                      .Call("Utility.Dmy1", {Str("2:LOGO.BMP"), Str("2:LOGO.PIC")}, 0)
                      .Call("Utility.Dmy2", {Str("2:LOGO.PIC"), Num(0), Num(0)}, 1)
                      .Call("Utility.Dmy2", {Str("2:LOGO.PIC"), Num(1), Num(0)}, 2)
                      .Call("Utility.Dmy2", {Str("2:LOGO.PIC"), Num(1), Num(1)}, 3)
                      .Call("Utility.Dmy2", {Str("2:LOGO.PIC"), Num(3), Num(0)}, 4)
                      .Call("Utility.Dmy1", {Str("2:NONE.BMP"), Str("2:X.PIC")}, 5)
                      .Source()),
              kResultEnded);
    EXPECT_EQ(Number(Global(0)), 0);
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_EQ(Number(Global(2)), 0);
    EXPECT_EQ(Number(Global(3)), 1);
    EXPECT_EQ(Number(Global(4)), -1) << "outside the picture";
    EXPECT_EQ(Number(Global(5)), -1);
}

// The page the emulated printer draws: the barcode reads back as what was printed.
TEST(PrinterPage, TheBarcodeOnThePageReadsBack) {
    TempDir dir;
    pp::Job job;
    job.commands = Label();
    std::string error;
    // Job number 1 names the file job-1.png; the barcode decoded from it must be the one in
    // Label's barcode command.
    ASSERT_TRUE(pp::WriteJob(dir.path, job, 1, &error)) << error;
    zivov::DecodedPicture decoded = zivov::DecodePicture(dir.path / "job-1.png");
    EXPECT_EQ(decoded.problem, "");
    EXPECT_EQ(decoded.data, "ABC-123");
    pp::Page page = pp::Render(job.commands);
    EXPECT_EQ(page.width, 480);
    EXPECT_TRUE(page.notes.empty());
    // The text is there: dots in its rows, left of the barcode's rows.
    int inked = 0;
    // Sums the dot values in rows 10 to 41, columns 10 to 199; more than 100 means the text line
    // was drawn there.
    for (int y = 10; y < 42; ++y)
        for (int x = 10; x < 200; ++x)
            inked += page.dots[static_cast<size_t>(y) * page.width + x];
    EXPECT_GT(inked, 100);
}

// A DEL byte inside plain text is skipped like the other controls; the page still ends (it once
// stopped the printer drawing for ever).
TEST(PrinterPage, ADeleteByteInTextIsSkipped) {
    // The explicit length keeps the view to the 6 bytes, including the DEL and the closing
    // newline.
    pp::Page page = pp::Render(std::string_view("AB\x7f" "CD\n", 6));
    EXPECT_EQ(page.width, 480);
    int inked = 0;
    for (uint8_t dot : page.dots) inked += dot;
    EXPECT_GT(inked, 0);
}

} // namespace

namespace {

using testing_support::CommandResult;
using testing_support::RunVozur;
using testing_support::TempDir;

TEST(PrinterWire, CrcIsTheCommonSixteenBitForm) {
    const char* check = "123456789";
    // "123456789" with an initial value of 0 is the usual check input; 0xBB3D is the expected
    // result.
    EXPECT_EQ(printer_wire::Crc16(0, reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
}

// `vozur printer` in the background: its listening port, and its exit status once it is done.
class PrinterProcess {
  public:
    // In the child, stdio goes to /dev/null and vozur printer is started listening on port 0, so
    // the system picks the port and the printer writes it to portFile. `--jobs 1` lets it end
    // after one job. _exit(127) ends a child whose exec failed without running the parent's exit
    // handlers.
    PrinterProcess(const std::string& family, const fs::path& out, const fs::path& portFile) {
        pid_ = fork();
        if (pid_ == 0) {
            int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDOUT_FILENO);
            dup2(nothing, STDERR_FILENO);
            std::string vozur = (fs::path(VOZUR_BIN_DIR) / "vozur").string();
            execl(vozur.c_str(), vozur.c_str(), "printer", "--family", family.c_str(), "--port",
                  "tcp-listen:127.0.0.1:0", "--out", out.c_str(), "--port-file", portFile.c_str(), "--jobs", "1",
                  "--timeout", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polls the port file for up to 1000 × 10 ms; if no positive number is read, `port` stays
        // 0.
        for (int i = 0; i < 1000 && port <= 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PrinterProcess() {
        // pid_ is -1 once Wait has reaped the child; only a child still running (or not reaped) is
        // killed and collected.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits up to 1500 × 10 ms. Returns the exit code, or -1 when the child died from a signal or
    // did not exit in time; after a timeout pid_ is kept, so the destructor kills the child.
    int Wait() {
        int status = 0;
        for (int i = 0; i < 1500; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    int port = 0;

  private:
    pid_t pid_ = -1;
};

// The printer example as CI runs it: one `vozur printer` of each family, `vozur run` with the
// example's session; each printer's bytes are compared with the expected exchange, its page with the
// golden picture.
TEST(PrinterExample, EachFamilyPrintsTheLabel) {
    TempDir work;
    fs::path expected = fs::path(VOZUR_SOURCE_DIR) / "examples/printer/expected";
    std::map<std::string, std::unique_ptr<PrinterProcess>> printers;
    for (const char* family : {"A", "B", "C"}) {
        // Each printer gets its own output directory and port file, named after its family.
        printers[family] = std::make_unique<PrinterProcess>(family, work.path / family, work.path / (std::string(family) + ".port"));
        ASSERT_GT(printers[family]->port, 0) << family;
    }
    auto at = [&](const char* family) { return "tcp:127.0.0.1:" + std::to_string(printers[family]->port); };
    // Family A goes on terminal port 2, B on port 1 and C on port 9, each through TCP to its
    // printer's chosen port.
    CommandResult result = RunVozur({"run", "--terminal", (work.path / "terminal").string(), "--port", "2=" + at("A"),
                                     "--port", "1=" + at("B"), "--port", "9=" + at("C"), "--script",
                                     std::string(VOZUR_SOURCE_DIR) + "/examples/printer/printer.script",
                                     std::string(VOZUR_BIN_DIR) + "/../examples/printer.sb3"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Printed: A B C"), std::string::npos) << result.out;
    std::vector<uint8_t> golden;
    int goldenWidth = 0, goldenHeight = 0;
    ASSERT_TRUE(zivov::ReadPng(expected / "label.png", &golden, &goldenWidth, &goldenHeight));
    for (const char* family : {"A", "B", "C"}) {
        // Waiting for the exit first ensures that each printer has finished writing its job files
        // before they are read.
        EXPECT_EQ(printers[family]->Wait(), 0) << family;
        fs::path jobs = work.path / family;
        auto read = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_EQ(read(jobs / "job-1.raw"), read(expected / (std::string(family) + ".raw"))) << family;
        std::vector<uint8_t> page;
        int width = 0, height = 0;
        ASSERT_TRUE(zivov::ReadPng(jobs / "job-1.png", &page, &width, &height)) << family;
        EXPECT_EQ(width, goldenWidth) << family;
        EXPECT_EQ(height, goldenHeight) << family;
        EXPECT_TRUE(page == golden) << family << ": the page differs from examples/printer/expected/label.png";
    }
}

} // namespace

namespace {

TEST(PrinterCommand, HelpAndUsageErrors) {
    testing_support::CommandResult help = testing_support::RunVozur({"printer", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: vozur printer"), std::string::npos) << help.out;
    // An unknown family, a missing --port, an unknown fault and mode 0; each must exit with the
    // usage-error status 64 and print the usage text on stderr.
    const std::vector<std::string> bad[] = {
        {"printer", "--family", "D", "--port", "pty", "--out", "x"},
        {"printer", "--family", "A", "--out", "x"},
        {"printer", "--family", "A", "--port", "pty", "--out", "x", "--fault", "jam"},
        {"printer", "--family", "B", "--port", "pty", "--out", "x", "--mode", "0"},
    };
    for (const auto& args : bad) {
        testing_support::CommandResult r = testing_support::RunVozur(args);
        EXPECT_EQ(r.status, 64) << args[2] << " " << r.err;
        EXPECT_NE(r.err.find("usage: vozur printer"), std::string::npos) << r.err;
    }
}

} // namespace
