// Comm through programs: the settings' rules, and real transfers against `vozur host serve` (started
// as its own process on loopback) and against peers that misbehave on purpose.
#include "FileProgram.h"
#include "TestFiles.h"
#include "platform/devices/TransferProtocol.h"
#include "platform/emulator.h"
#include "zivov_transfer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
namespace tp = zivov::transfer;

// `vozur ARGS` in the background; killed when the test ends.
class Background {
  public:
    // Forks; the child sends stdin and stdout to /dev/null and stderr to the errors file, then
    // replaces itself with the built vozur, while the parent keeps only the child's pid.
    explicit Background(std::vector<std::string> args, const fs::path& errors) {
        pid_ = fork();
        if (pid_ == 0) {
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            // execv does no PATH search, so argv[0] must be the full path into the build
            // directory.
            args.insert(args.begin(), (fs::path(VOZUR_BIN_DIR) / "vozur").string());
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // If exec fails, the child leaves at once with 127 and never goes on running the test
            // binary as a second process.
            _exit(127);
        }
    }
    // Kills a still-running child so that a failing test cannot leave a server behind.
    ~Background() { Stop(); }
    void Stop() {
        if (pid_ > 0) {
            // SIGKILL, then waitpid reaps the child; setting pid_ to -1 makes a second Stop do
            // nothing.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Polls without blocking every 10 ms for up to 2000 rounds, about 20 s; returns the exit
    // status, or -1 if the child died by a signal or is still running, in which case the
    // destructor kills it.
    int Wait() {
        int status = 0;
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
};

// The port number a `--port-file` names, once written.
int WaitForPort(const fs::path& file) {
    // Polls every 10 ms, 500 times, about 5 s; a file that exists but is still empty or partly
    // written does not parse to a positive number, so it is read again; 0 means no port appeared.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        int port = 0;
        if (in >> port && port > 0) return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// `vozur host serve` on a fresh folder, on loopback.
struct HostServer {
    TempDir root, work;
    std::unique_ptr<Background> process;
    int port = 0;
    explicit HostServer(const std::string& token = "") {
        // root is the folder being served, while work, a separate directory, holds the port file,
        // the token file and the errors log; listening on port 0 lets the system choose a free
        // port, which the server writes to the port file.
        fs::path portFile = work.path / "port";
        std::vector<std::string> args{"host", "serve", "--root", root.path.string(), "--listen", "127.0.0.1:0",
                                      "--port-file", portFile.string(), "--wait", "5"};
        // An empty token means no --token-file is passed.
        if (!token.empty()) {
            WriteText((work.path / "token").string(), token + "\n");
            args.insert(args.end(), {"--token-file", (work.path / "token").string()});
        }
        process = std::make_unique<Background>(args, work.path / "errors");
        port = WaitForPort(portFile);
    }
    // The server's stderr, shown in failure messages.
    std::string Errors() const { return ReadText((work.path / "errors").string()); }
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file as raw bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const fs::path& path, const std::string& bytes) {
    // Creates the parent folders first, which the sub-folder cases need.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class CommTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        // Starts each test with no faults left over from another.
        zivov::ClearFaults();
    }
    void TearDown() override {
        // Releases every port binding from 1 to 7, so one test's wiring never carries into the
        // next.
        for (int port = 1; port <= 7; ++port)
            zivov::UnbindPort(port);
        FileTest::TearDown();
    }
    // A program that starts from a fresh Comm (the application start resets it).
    static FileProgram Fresh() {
        FileProgram p;
        p.Call("Comm.Initialize", {});
        return p;
    }
    // The terminal's SOCK_COMPATIBLE device wired to a host on loopback.
    static FileProgram Wired(int port) {
        // Port 5 is bound to the host's loopback address; loops that wire again unbind 5 between
        // rounds so that this bind succeeds.
        EXPECT_TRUE(zivov::BindPort(5, "tcp:127.0.0.1:" + std::to_string(port), nullptr));
        FileProgram p = Fresh();
        // A 5-second time-out keeps a silent peer from holding a test for long; the cancel-key
        // test measures against it.
        p.Set("Comm.deviceId", Str("SOCK_COMPATIBLE")).Set("Comm.timeOut", Num(5));
        return p;
    }
};

// ---- the settings ----

TEST_F(CommTest, DeviceTextsReadBackAsTheFirstNameOfTheirCode) {
    // Each pair is the text assigned and the text read back; RF_CL and RF_CLSV are other names
    // that read back as SOCK_COMPATIBLE and SOCK_PASSIVE.
    const std::pair<const char*, const char*> cases[] = {
        {"IRDA", "IRDA"},       {"RF", "RF"},           {"RS232C", "RS232C"},
        {"RF_CL", "SOCK_COMPATIBLE"}, {"SOCK_COMPATIBLE", "SOCK_COMPATIBLE"},
        {"RF_CLSV", "SOCK_PASSIVE"},  {"CRADLE", "CRADLE"}, {"IRDA2", "IRDA2"},
        {"BLUETOOTH_SPP", "BLUETOOTH_SPP"}, {"BLUETOOTH", "BLUETOOTH"},
    };
    for (auto [assigned, read] : cases) {
        // Get stores the property in global 0; a False error global means nothing was raised.
        ASSERT_EQ(Run(Fresh().Set("Comm.deviceId", Str(assigned)).Get("Comm.deviceId", 0).Source()), kResultEnded);
        EXPECT_EQ(Text(Global(0)), read) << assigned;
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << assigned;
    }
    // An unknown text raises and leaves the device as it was.
    ASSERT_EQ(Run(Fresh().Set("Comm.deviceId", Str("RS232C")).Set("Comm.deviceId", Str("rf")).Source()), kResultEnded);
    EXPECT_EQ(Number(Global(kInf1Global)), -1);
    EXPECT_EQ(Text(Global(kInf2Global)), "COMM_DEVICEID");
    EXPECT_EQ(zivov::CallsOf("qxCommSelectDevice").back().arguments, "3");
}

TEST_F(CommTest, ResetGivesTheDefaults) {
    ASSERT_EQ(Run(Fresh()
                      .Get("Comm.timeOut", 0)
                      .Get("Comm.cancelKey", 1)
                      .Get("Comm.resultFileName", 2)
                      .Get("Comm.deviceId", 3)
                      .Source()),
              kResultEnded);
    // Defaults after Initialize: a 30-second time-out, cancel key C, no result file (False) and
    // device RF.
    EXPECT_EQ(Number(Global(0)), 30);
    EXPECT_EQ(Text(Global(1)), "C");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(3)), "RF") << "the emulated terminal is not a cradle model";
}

TEST_F(CommTest, ResultFileNameLimits) {
    struct Case {
        std::string name;
        bool raises;
    };
    // A name after the optional drive prefix may hold 253 characters: 253 A's pass and 254 raise,
    // and with "2:" in front, 255 characters in all still pass while 256 raise.
    const Case cases[] = {
        {std::string(253, 'A'), false},
        {std::string(254, 'A'), true},
        {"2:" + std::string(253, 'A'), false}, // 255 with the drive
        {"2:" + std::string(254, 'A'), true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(Fresh().Set("Comm.resultFileName", Str(c.name)).Get("Comm.resultFileName", 0).Source()),
                  kResultEnded);
        if (c.raises) {
            EXPECT_EQ(Text(Global(kInf2Global)), "COMM_RESULTFILENAME") << c.name.size();
        } else {
            EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << c.name.size();
            EXPECT_EQ(Text(Global(0)), c.name);
        }
    }
    // Assigning False after a name clears it, and the property then reads back False.
    ASSERT_EQ(Run(Fresh().Set("Comm.resultFileName", Str("R.TXT")).Set("Comm.resultFileName", False())
                      .Get("Comm.resultFileName", 0).Source()),
              kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "False unsets it";
}

// Each case stores a value outside the accepted range, then calls a method that would transfer;
// the call must raise with the method's context, and no platform transfer call may appear in the
// log.
TEST_F(CommTest, BadSettingsRaiseBeforeAnythingIsSent) {
    struct Case {
        const char* setting;
        std::string value;
        const char* method;
        std::initializer_list<std::string> args;
        const char* context;
    };
    const Case cases[] = {
        {"Comm.timeOut", Num(0), "Comm.PutFile", {Str("2:A.TXT"), False()}, "Comm:PutFile"},
        {"Comm.timeOut", Num(51), "Comm.GetFile", {Str("A.TXT"), False()}, "Comm:GetFile"},
        {"Comm.cancelKey", Str("ESC"), "Comm.Disconnect", {}, "Comm:DisConnect"},
        {"Comm.cancelKey", Str("c"), "Comm.SystemCheck", {Str("W_APL.SB3")}, "Comm:SystemCheck"},
        {"Comm.timeOut", Num(51), "Comm.Listen", {}, "Comm:Listen"},
    };
    for (const Case& c : cases) {
        // Clears the log so the check below sees only this case's calls.
        zivov::ClearCallLog();
        FileProgram p = Fresh();
        p.Set(c.setting, c.value).Call(c.method, c.args, 0);
        ASSERT_EQ(Run(p.Source()), kResultEnded);
        EXPECT_EQ(Number(Global(kInf1Global)), -1) << c.method;
        // Inf2 names the method as Class:Method, with the spelling each case gives.
        EXPECT_EQ(Text(Global(kInf2Global)), c.context);
        EXPECT_TRUE(zivov::CallsOf("qxCommPutFile").empty() && zivov::CallsOf("qxCommGetFile").empty() &&
                    zivov::CallsOf("qxCommDisconnect").empty() && zivov::CallsOf("qxSystemCheck").empty() &&
                    zivov::CallsOf("qxCommListen").empty())
            << c.method;
    }
    // 1 and 50 are accepted (the transfer then fails: nothing is plugged in, and that does not raise).
    for (int seconds : {1, 50}) {
        ASSERT_EQ(Run(Fresh().Set("Comm.timeOut", Num(seconds)).Call("Comm.Connect", {}, 0).Get("Comm.error", 1).Source()),
                  kResultEnded);
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << seconds;
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        EXPECT_EQ(Text(Global(1)), "NOTCONNECT");
    }
}

TEST_F(CommTest, ArgumentRules) {
    // PutLogFiles given the number 2 raises with the method as its context, and so does
    // SystemUpdate given these three arguments.
    ASSERT_EQ(Run(Fresh().Call("Comm.PutLogFiles", {Num(2)}, 0).Source()), kResultEnded);
    EXPECT_EQ(Text(Global(kInf2Global)), "Comm:PutLogFiles");
    ASSERT_EQ(Run(Fresh().Call("Comm.SystemUpdate", {Str("W_APL.SB3"), Num(3), False()}, 0).Source()), kResultEnded);
    EXPECT_EQ(Text(Global(kInf2Global)), "Comm:SystemUpdate");
    // A 256-character name: False and a note, nothing raised, nothing asked of the platform.
    zivov::ClearCallLog();
    // Raw appends two instructions that copy System.errorInf2 into global 1 after the call.
    ASSERT_EQ(Run(Fresh().Call("Comm.QuQuery", {Str(std::string(256, 'Q'))}, 0).Raw(
                      "    GETS System.errorInf2\n    STGLB g1\n").Source()),
              kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "Comm:QuQuery");
    EXPECT_TRUE(zivov::CallsOf("qxCommQuQuery").empty());
    // PutFile without a remote name sends under the local name less its drive.
    ASSERT_EQ(Run(Fresh().Call("Comm.PutFile", {Str("1:DATA.TXT"), False()}, 0).Source()), kResultEnded);
    // rfind from position 0 tests a prefix: the call's first two arguments must be the local name
    // and DATA.TXT, with the drive "1:" removed.
    EXPECT_EQ(zivov::CallsOf("qxCommPutFile").back().arguments.rfind("\"1:DATA.TXT\", \"DATA.TXT\", ", 0), 0u);
}

TEST_F(CommTest, TransModeIsTheWirelessParameter) {
    // The value read back is the one set, and the same value goes out as the last argument of
    // qxWirelessSetParameter.
    ASSERT_EQ(Run(Fresh().Set("Comm.transMode", Num(2)).Get("Comm.transMode", 0).Source()), kResultEnded);
    EXPECT_EQ(Number(Global(0)), 2);
    EXPECT_EQ(zivov::CallsOf("qxWirelessSetParameter").back().arguments, "4, 205, 2");
}

// ---- transfers against vozur host serve ----

TEST_F(CommTest, PutGetDeleteRenameAgainstTheHost) {
    HostServer host;
    ASSERT_GT(host.port, 0) << host.Errors();
    std::string items;
    // 20,000 lines of 10 to 14 bytes each come to 268,890 bytes, a download far larger than the
    // 65,536-byte Data frame used in the mid-file test.
    for (int i = 0; i < 20000; ++i)
        items += "ITEM" + std::to_string(i) + ",\x82\xa0\r\n";
    WriteBytes(host.root.path / "ITEMS.DAT", items);
    WriteBytes(terminal.drive(2) / "SCANS.TXT", "scan 1\r\nscan 2\r\n");
    WriteBytes(host.root.path / "OLD.TXT", "old");
    FileProgram p = Wired(host.port);
    // Each Call stores its result in the global given last, so g0 to g9 follow the calls in order.
    p.Call("Comm.Connect", {}, 0)
        .Call("Comm.GetFile", {Str("ITEMS.DAT"), Str("2:ITEMS.DAT")}, 1)
        .Call("Comm.GetFileCompress", {Str("ITEMS.DAT"), Str("2:ITEMS2.DAT")}, 2)
        .Call("Comm.PutFile", {Str("2:SCANS.TXT"), False()}, 3)
        .Call("Comm.PutFileCompress", {Str("2:SCANS.TXT"), Str("sub/Z.TXT")}, 4)
        .Call("Comm.RenameFile", {Str("OLD.TXT"), Str("NEW.TXT")}, 5)
        .Call("Comm.DeleteFile", {Str("NEW.TXT")}, 6)
        .Call("Comm.DeleteFile", {Str("NEW.TXT")}, 7) // gone: False, error named
        .Get("Comm.error", 8)
        .Call("Comm.Disconnect", {}, 9);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << "transfer failures never raise";
    for (int g = 0; g <= 6; ++g)
        EXPECT_EQ(Global(g)->type, VT_TRUE) << "g" << g << "\n" << host.Errors();
    EXPECT_EQ(Global(7)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(8)), "FILENOTFOUND");
    EXPECT_EQ(Global(9)->type, VT_TRUE);
    // GetFile and GetFileCompress must both deliver exactly the host's bytes.
    EXPECT_EQ(ReadBytes(terminal.drive(2) / "ITEMS.DAT"), items);
    EXPECT_EQ(ReadBytes(terminal.drive(2) / "ITEMS2.DAT"), items);
    EXPECT_EQ(ReadBytes(host.root.path / "SCANS.TXT"), "scan 1\r\nscan 2\r\n");
    // PutFileCompress, given a remote name with a folder in it, creates sub on the host.
    EXPECT_EQ(ReadBytes(host.root.path / "sub" / "Z.TXT"), "scan 1\r\nscan 2\r\n");
    EXPECT_FALSE(fs::exists(host.root.path / "OLD.TXT"));
    EXPECT_FALSE(fs::exists(host.root.path / "NEW.TXT"));
}

TEST_F(CommTest, QueryAndSystemCheckReadTheProgramHeader) {
    HostServer host;
    ASSERT_GT(host.port, 0);
    // A program file's header: "SCB", flags, count, 2 bytes, the title block, then the version.
    auto header = [](const std::string& title, int major, int minor) {
        std::string bytes(72, '\0');
        bytes.replace(0, 3, "SCB");
        bytes.replace(8, title.size(), title);
        // Bytes 70 and 71 hold the major and minor numbers that the version text is formed from:
        // major 2 and minor 105 read as "2.05", since 105 mod 100 is 5.
        bytes[70] = static_cast<char>(major);
        bytes[71] = static_cast<char>(minor);
        return bytes;
    };
    WriteBytes(host.root.path / "APP.SB3", header("Stock taking", 2, 105));
    // Each pair sets the host's version against the terminal's drive-1 copy: host 1.0 against 2.0
    // reads old, equal versions read same, and 3.0 against 2.0 reads new.
    WriteBytes(host.root.path / "NEWER.SB3", header("x", 3, 0));
    WriteBytes(terminal.drive(1) / "NEWER.SB3", header("x", 2, 0));
    WriteBytes(host.root.path / "OLDER.SB3", header("x", 1, 0));
    WriteBytes(terminal.drive(1) / "OLDER.SB3", header("x", 2, 0));
    WriteBytes(host.root.path / "SAME.SB3", header("x", 2, 0));
    WriteBytes(terminal.drive(1) / "SAME.SB3", header("x", 2, 0));
    FileProgram p = Wired(host.port);
    p.Call("Comm.QuQuery", {Str("APP.SB3")}, 0)
        .Get("Comm.quQueryFileVersion", 1)
        .Get("Comm.quQueryFileTitle", 2)
        .Get("Comm.quQueryFileName", 3)
        .Call("Comm.QuQuery", {Str("MISSING.SB3")}, 4)
        .Get("Comm.quQueryFileVersion", 5)
        .Call("Comm.SystemCheck", {Str("1:OLDER.SB3")}, 6)
        .Call("Comm.SystemCheck", {Str("1:SAME.SB3")}, 7)
        .Call("Comm.SystemCheck", {Str("1:NEWER.SB3")}, 8);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(1)), "2.05") << "the minor number is taken modulo 100";
    EXPECT_EQ(Text(Global(2)), "Stock taking");
    EXPECT_EQ(Text(Global(3)), "APP.SB3");
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(5)), "") << "cleared before the call, nothing filled";
    EXPECT_EQ(Text(Global(6)), "old");
    EXPECT_EQ(Text(Global(7)), "same");
    EXPECT_EQ(Text(Global(8)), "new");
}

// Tries no token, a wrong one and the right one against a server that requires a token; only the
// right one connects, and the others return False with REFUSED.
TEST_F(CommTest, AHostWithATokenServesOnlyATerminalThatPresentsIt) {
    HostServer host("s3cret");
    ASSERT_GT(host.port, 0);
    for (const char* token : {"", "wrong", "s3cret"}) {
        // Sets the token the terminal presents in this round.
        zivov::SetTransferHost("", token);
        ASSERT_EQ(Run(Wired(host.port).Call("Comm.Connect", {}, 0).Get("Comm.error", 1).Call("Comm.Disconnect", {}).Source()),
                  kResultEnded);
        bool right = std::string(token) == "s3cret";
        EXPECT_EQ(Global(0)->type, right ? VT_TRUE : VT_FALSE) << token;
        EXPECT_EQ(Text(Global(1)), right ? "" : "REFUSED") << token;
        // Frees port 5 so the next round's Wired can bind it again.
        zivov::UnbindPort(5);
    }
    zivov::SetTransferHost("", "");
    // The server's error log must not contain the token text.
    EXPECT_EQ(host.Errors().find("s3cret"), std::string::npos) << "the token is never logged";
}

// ---- misbehaving peers ----

// A loopback peer in a thread: it accepts one connection and runs `script` on it.
class Peer {
  public:
    explicit Peer(std::function<void(int fd)> script) {
        // Binds the loopback address with port 0, so the system picks a free port, which
        // getsockname then reports.
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // The thread captures this and its own copy of script; if no connection comes within 10 s
        // it returns without accepting, so the destructor's join cannot hang.
        thread_ = std::thread([this, script] {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return;
            int fd = accept(listener_, nullptr, nullptr);
            script(fd);
            close(fd);
        });
    }
    // Joins first because the thread uses listener_ until it returns.
    ~Peer() {
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Tries to decode a frame from the bytes already buffered before reading more, so a frame that
// arrived together with an earlier one is returned without waiting; each read waits at most 5 s,
// and a time-out, end of stream or read error gives false.
bool ReadFrame(int fd, std::string& buffer, tp::Frame& frame) {
    for (;;) {
        if (tp::DecodeFrame(buffer, frame) == tp::DecodeStatus::Frame) return true;
        char bytes[4096];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0) return false;
        buffer.append(bytes, static_cast<size_t>(n));
    }
}
void SendFrame(int fd, tp::Type type, const std::string& payload) {
    std::string bytes = tp::EncodeFrame(type, payload);
    (void)!write(fd, bytes.data(), bytes.size());
}
// Answers the terminal's greeting as a host would.
bool Greet(int fd, std::string& buffer) {
    tp::Frame frame;
    // Reads the terminal's opening Hello and answers with a Hello in the host role; anything else
    // gives false, and the script stops.
    if (!ReadFrame(fd, buffer, frame) || frame.type != tp::Type::Hello) return false;
    tp::Hello mine;
    mine.role = tp::kRoleHost;
    SendFrame(fd, tp::Type::Hello, tp::MakeHello(mine));
    return true;
}

// The peer announces a 200,000-byte file, sends 65,536 bytes of it and hangs up; the terminal must
// report NOTCONNECT, keep yesterday's contents and leave no partial file on drive 2.
TEST_F(CommTest, AHostThatGoesAwayMidFileLeavesTheOldFile) {
    WriteBytes(terminal.drive(2) / "ITEMS.DAT", "yesterday");
    Peer host([](int fd) {
        std::string buffer;
        tp::Frame frame;
        // The second read takes the terminal's GetFile request, which the peer does not inspect.
        if (!Greet(fd, buffer) || !ReadFrame(fd, buffer, frame)) return;
        SendFrame(fd, tp::Type::File, tp::MakeU64(200000));
        SendFrame(fd, tp::Type::Data, std::string(65536, 'x')); // then gone
    });
    FileProgram p = Wired(host.port());
    // System.errorInf2 goes to global 2 and Comm.error to global 1.
    p.Call("Comm.GetFile", {Str("ITEMS.DAT"), Str("2:ITEMS.DAT")}, 0).Get("System.errorInf2", 2).Get("Comm.error", 1);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << "a failed transfer does not raise";
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "NOTCONNECT");
    EXPECT_EQ(Text(Global(2)), "qxCommGetFile") << "recorded under the platform call";
    EXPECT_EQ(ReadBytes(terminal.drive(2) / "ITEMS.DAT"), "yesterday");
    // Drive 2 must hold exactly one entry, the original file.
    EXPECT_EQ(std::distance(fs::directory_iterator(terminal.drive(2)), fs::directory_iterator()), 1)
        << "no half-written file beside it";
}

TEST_F(CommTest, BadFramesFromTheHostAreRefused) {
    // Each case is a reply the host sends after the request: a frame with its last byte altered, a
    // header alone claiming a huge length, and text that is not a frame at all.
    const std::pair<const char*, std::function<std::string()>> cases[] = {
        {"bad CRC",
         [] {
             std::string f = tp::EncodeFrame(tp::Type::File, tp::MakeU64(3));
             // Flipping the lowest bit of the last byte, which the case name calls the CRC, spoils
             // the check while the frame keeps its length.
             f.back() ^= 1;
             return f;
         }},
        {"huge length", [] { return std::string("VZ\x21\0\xff\xff\xff\x7f", 8); }},
        {"garbage", [] { return std::string("HTTP/1.0 200 OK\r\n"); }},
    };
    for (const auto& [what, bytes] : cases) {
        WriteBytes(terminal.drive(2) / "ITEMS.DAT", "yesterday");
        std::string reply;
        {
            // The peer lives in the inner block, so its destructor joins the thread, and reply is
            // complete before it is read below; make copies the case's generator into the thread.
            Peer host([&, make = bytes](int fd) {
                std::string buffer;
                tp::Frame frame;
                if (!Greet(fd, buffer) || !ReadFrame(fd, buffer, frame)) return;
                std::string out = make();
                (void)!write(fd, out.data(), out.size());
                // The terminal's answer to the bad reply, a Fail frame whose payload is checked
                // below.
                if (ReadFrame(fd, buffer, frame)) reply = frame.payload;
            });
            FileProgram p = Wired(host.port());
            p.Call("Comm.GetFile", {Str("ITEMS.DAT"), Str("2:ITEMS.DAT")}, 0).Get("Comm.error", 1);
            ASSERT_EQ(Run(p.Source()), kResultEnded);
        }
        EXPECT_EQ(Global(0)->type, VT_FALSE) << what;
        EXPECT_EQ(Text(Global(1)), "INVALID") << what;
        tp::Failure f;
        // The terminal must send a Fail with code kInvalid, not just drop the connection.
        EXPECT_TRUE(tp::ParseFail(reply, f) && f.code == tp::kInvalid) << what << ": the host is told why";
        EXPECT_EQ(ReadBytes(terminal.drive(2) / "ITEMS.DAT"), "yesterday") << what;
        zivov::UnbindPort(5);
    }
}

// The cancel key is pressed before the program starts; the GetFile request is never answered, so
// only the key can end the wait before the 5 s time-out.
TEST_F(CommTest, TheCancelKeyEndsAWaitForASilentHost) {
    Peer host([](int fd) {
        std::string buffer;
        tp::Frame frame;
        if (!Greet(fd, buffer)) return;
        ReadFrame(fd, buffer, frame); // the request, never answered; the terminal hangs up
        ReadFrame(fd, buffer, frame);
    });
    zivov::PressKey(24); // the C key
    FileProgram p = Wired(host.port());
    p.Call("Comm.GetFile", {Str("ITEMS.DAT"), False()}, 0).Get("Comm.error", 1);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "not the 5 s time-out";
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "CANCELED");
}

// Speaks the protocol over a raw socket, so the names reach the host exactly as written; each must
// be refused on Put and fail on Get, and nothing may appear outside root.
TEST_F(CommTest, TheHostRefusesNamesOutsideItsFolder) {
    HostServer host;
    ASSERT_GT(host.port, 0);
    fs::create_directories(host.root.path / "in");
    // A link inside root that points at the work folder, so "in/out/escape.txt" would land outside
    // root if the link were followed.
    fs::create_symlink(host.work.path, host.root.path / "in" / "out"); // a link leading out
    // Parent steps, an absolute path, a drive-letter form, .. after a real folder, the link,
    // backslash steps and an empty name.
    const char* names[] = {"../escape.txt", "/tmp/escape.txt", "C:escape.txt", "in/../../escape.txt",
                           "in/out/escape.txt", "a\\..\\..\\escape.txt", ""};
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(host.port));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string buffer;
    tp::Frame frame;
    // A default Hello; the host answers with its own Hello.
    SendFrame(fd, tp::Type::Hello, tp::MakeHello({}));
    ASSERT_TRUE(ReadFrame(fd, buffer, frame));
    EXPECT_EQ(frame.type, tp::Type::Hello);
    for (const char* name : names) {
        SendFrame(fd, tp::Type::Put, tp::MakePut({name, 3, false}));
        ASSERT_TRUE(ReadFrame(fd, buffer, frame)) << name;
        tp::Failure f;
        // Put must fail with kRefused in particular; for Get only the Fail type is checked.
        EXPECT_TRUE(frame.type == tp::Type::Fail && tp::ParseFail(frame.payload, f) && f.code == tp::kRefused) << name;
        SendFrame(fd, tp::Type::Get, tp::MakeGet({name, false}));
        ASSERT_TRUE(ReadFrame(fd, buffer, frame)) << name;
        EXPECT_EQ(frame.type, tp::Type::Fail) << name;
    }
    // A frame announcing more than 64 KiB: refused, and the session ends.
    std::string huge("VZ\x11\0\x01\0\x01\0", 8);
    (void)!write(fd, huge.data(), huge.size());
    ASSERT_TRUE(ReadFrame(fd, buffer, frame));
    EXPECT_EQ(frame.type, tp::Type::Fail);
    // After the Fail, the next read sees end of stream, so the host closed the session.
    EXPECT_FALSE(ReadFrame(fd, buffer, frame)) << "the host hung up";
    close(fd);
    // The three places an escaping name could have reached.
    EXPECT_FALSE(fs::exists(host.work.path / "escape.txt"));
    EXPECT_FALSE(fs::exists(host.root.path.parent_path() / "escape.txt"));
    EXPECT_FALSE(fs::exists("/tmp/escape.txt"));
}

TEST_F(CommTest, AHostDrivenListenSessionWritesItsResultFile) {
    // Here the terminal listens: port 6 listens on loopback with a system-chosen port, and a
    // background vozur host send connects to it and pushes one file.
    ASSERT_TRUE(zivov::BindPort(6, "tcp-listen:127.0.0.1:0", nullptr));
    // The actual address, port included, that the sender is told to connect to.
    std::string address = zivov::PortAddress(6);
    TempDir work;
    WriteBytes(work.path / "PRICES.DAT", "A100,120\r\n");
    // Started before Run, because Run blocks inside Comm.Listen while the session runs.
    Background sender({"host", "send", "--connect", address, "--wait", "10", (work.path / "PRICES.DAT").string(),
                       "2:PRICES.DAT"},
                      work.path / "errors");
    FileProgram p = Fresh();
    p.Set("Comm.deviceId", Str("SOCK_PASSIVE"))
        .Set("Comm.timeOut", Num(10))
        .Set("Comm.resultFileName", Str("2:RESULT.TXT"))
        .Call("Comm.Listen", {}, 0);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    // The sender's exit status; 0 means its file went across.
    EXPECT_EQ(sender.Wait(), 0) << ReadText((work.path / "errors").string());
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(ReadBytes(terminal.drive(2) / "PRICES.DAT"), "A100,120\r\n");
    // The result file logs the operation, the name and 0 here, where the refused name below shows
    // -.
    EXPECT_EQ(ReadBytes(terminal.drive(2) / "RESULT.TXT"), "PUT 2:PRICES.DAT 0\r\n");

    // A host that sends a name leaving the drives is refused; nothing is written.
    Background hostile({"host", "send", "--connect", address, "--wait", "10", (work.path / "PRICES.DAT").string(),
                        "2:../../escape.txt"},
                       work.path / "errors2");
    // Runs the same program again; port 6 is still bound, and Listen takes the second sender.
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    // The sender exits with 1 when its name is refused.
    EXPECT_EQ(hostile.Wait(), 1);
    // Neither the terminal's folder nor its root may hold the file.
    EXPECT_FALSE(fs::exists(terminal.dir() / "escape.txt"));
    EXPECT_FALSE(fs::exists(terminal.root() / "escape.txt"));
    // The refused put is still logged, with - in place of 0.
    EXPECT_NE(ReadBytes(terminal.drive(2) / "RESULT.TXT").find("PUT 2:../../escape.txt -"), std::string::npos);
}

} // namespace

namespace {

// The transfer example as CI runs it: a real `vozur host serve` on a fresh folder, `vozur run` with
// the example's session; the files that reach each side are compared byte for byte.
TEST(TransferExample, ItemFileComesLogAndSummaryGoBack) {
    HostServer host;
    ASSERT_GT(host.port, 0) << host.Errors();
    std::string examples = std::string(VOZUR_SOURCE_DIR) + "/examples/transfer";
    std::string items = ReadBytes(examples + "/ITEMS.DAT");
    ASSERT_FALSE(items.empty());
    WriteBytes(host.root.path / "ITEMS.DAT", items);
    TempDir terminal;
    // Runs the shipped example against a real host: --host-pc names the server, --terminal gives
    // the terminal's folders, and --script drives the session.
    CommandResult result =
        RunVozur({"run", "--host-pc", "127.0.0.1:" + std::to_string(host.port), "--terminal", terminal.path.string(),
                  "--script", examples + "/transfer.script", std::string(VOZUR_BIN_DIR) + "/../examples/transfer.sb3"});
    EXPECT_EQ(result.status, 0) << result.out << result.err << host.Errors();
    // Drive 2 is the folder named 2 under the --terminal directory.
    EXPECT_EQ(ReadBytes(terminal.path / "2" / "ITEMS.DAT"), items);
    // The log and the summary that the example writes arrive on the host, the summary in a
    // sub-folder.
    EXPECT_EQ(ReadBytes(host.root.path / "COUNT.LOG"), "START ITEMS.DAT\r\nITEMS 3\r\nEND\r\n");
    EXPECT_EQ(ReadBytes(host.root.path / "summary" / "SUMMARY.TXT"), "items counted: 3\n");
    EXPECT_EQ(ReadBytes(terminal.path / "2" / "SUMMARY.TXT"), "items counted: 3\n") << "sent, not moved";
}

// Without a host the example says so and loses nothing: the SOCK_COMPATIBLE device has no peer.
TEST(TransferExample, NoHostIsReportedNotRaised) {
    TempDir terminal;
    CommandResult result = RunVozur({"run", "--terminal", terminal.path.string(), "--timeout", "20",
                                     std::string(VOZUR_BIN_DIR) + "/../examples/transfer.sb3"});
    // No --host-pc is given, so nothing answers the device, and the run prints the failure with
    // NOTCONNECT.
    EXPECT_NE(result.out.find("Transfer failed: NOTCONNECT"), std::string::npos) << result.out << result.err;
}

} // namespace
