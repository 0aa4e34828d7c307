// FTP through programs: the settings' rules; the client against a real FTP server (Debian's pyftpdlib
// run by /usr/bin/python3, plain and with explicit TLS) in passive and active mode; the terminal's own
// server driven by Python's ftplib.
#include "FileProgram.h"
#include "Peers.h"
#include "host/ObjectLifecycle.h"
#include "platform/emulator.h"

#include <chrono>
#include <fstream>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kUser = "tester";
// The password is distinctive enough that a search for it in the session log or the call log finds
// any place it was written.
constexpr const char* kPassword = "pw-never-logged-7";

bool HavePyftpdlib() {
    // Both the interpreter and an importable pyftpdlib are required; the import check runs through
    // the shell with all output discarded, and only exit status 0 counts.
    return ToolExists(kPython) && std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") == 0;
}

std::string Support(const char* name) {
    // Helper scripts are taken from the source tree, not from the build folder.
    return std::string(VOZUR_SOURCE_DIR) + "/tests/support/" + name;
}

// pyftpdlib serving `home` on a free loopback port; with a certificate folder, FTPS only.
struct FtpServer {
    FtpServer(const fs::path& work, const fs::path& home, const fs::path& certs = {}) {
        fs::create_directories(home);
        fs::path portFile = work / "ftp.port";
        // The port file is removed first so that WaitForLine cannot pick up the port a previous
        // server wrote there.
        fs::remove(portFile);
        std::vector<std::string> args{kPython, Support("ftp_server.py"), home.string(), portFile.string(), kUser, kPassword};
        if (!certs.empty()) args.insert(args.end(), {(certs / "cert.pem").string(), (certs / "key.pem").string()});
        process = std::make_unique<Process>(args, work / "ftp.log");
        std::string line = WaitForLine(portFile, 10000);
        // A server that never wrote its port within the wait leaves port 0, which each test checks
        // before going on, showing ftp.log on failure.
        port = line.empty() ? 0 : std::stoi(line);
    }
    std::unique_ptr<Process> process;
    int port = 0;
};

class FtpTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        InitializeObjects(false); // as an application start does: every object's settings as new
        // Every session log line is collected so tests can look for the commands sent, the failure
        // reasons and the absence of the password.
        zivov::SetSessionLog([this](const std::string& line) { log += line + "\n"; });
    }
    void TearDown() override {
        // The log hook captures this fixture, so it is removed before the base teardown while the
        // fixture still exists.
        zivov::SetSessionLog({});
        FileTest::TearDown();
    }
    // Context text of the last failure, such as FTP:transMode, kept in the global kInf2Global.
    std::string Error() { return Text(Global(kInf2Global)); }
    static void WriteFile(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        // Written in binary mode so CRLF line ends reach the drive unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string log;
};

TEST_F(FtpTest, SettingsReadBackAndRefuseWhatTheyDoNotTake) {
    FileProgram p;
    // Each Get stores into the global numbered by its second argument, so globals 0 to 3 hold the
    // defaults after Initialize and 4 to 9 the values read back after each Set.
    p.Call("FTP.Initialize", {})
        .Get("FTP.timeOut", 0)
        .Get("FTP.port", 1)
        .Get("FTP.cancelKey", 2)
        .Get("FTP.enableFTPS", 3)
        .Set("FTP.enableFTPS", Str("SSL"))
        .Get("FTP.enableFTPS", 4)
        .Set("FTP.enableFTPS", False())
        .Get("FTP.enableFTPS", 5)
        .Set("FTP.transMode", Str("BINARY"))
        .Get("FTP.transMode", 6)
        .Set("FTP.putMode", Str("APPE"))
        .Get("FTP.putMode", 7)
        .Set("FTP.passiveMode", True())
        .Get("FTP.passiveMode", 8)
        .Get("FTP.resultFileName", 9);
    RunFiles(p);
    EXPECT_EQ(Number(Global(0)), 30);
    EXPECT_EQ(Number(Global(1)), 21);
    EXPECT_EQ(Text(Global(2)), "C");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(4)), "SSL");
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(6)), "BINARY");
    EXPECT_EQ(Text(Global(7)), "APPE");
    EXPECT_EQ(Global(8)->type, VT_TRUE);
    EXPECT_EQ(Global(9)->type, VT_FALSE);

    struct Case {
        const char* property;
        std::string value;
        const char* context;
    } refused[] = {
        {"FTP.transMode", Str("binary"), "FTP:transMode"},   {"FTP.enableFTPS", Str("tls"), "FTP:enableFTPS"},
        {"FTP.putMode", Str("PUT"), "FTP:putMode"},          {"FTP.passiveMode", Num(1), "FTP:passiveMode"},
        {"FTP.portMode", Str("yes"), "FTP:portMode"},        {"FTP.ftpsVerify", Num(0), "FTP:ftpsVerify"},
        {"FTP.ftpsDataEncrypt", Num(1), "FTP:ftpsDataEncrypt"},
    };
    // Each refused value runs in a fresh program whose last step sets global 0 to True; if the Set
    // raises, that step is skipped, so a True global 0 would mean the value was taken. Casing
    // counts: BINARY is taken above, binary is not.
    for (const Case& c : refused) {
        FileProgram q;
        q.Set(c.property, c.value).Raw("    PUSHTRUE\n    STGLB g0\n");
        RunFiles(q);
        EXPECT_EQ(Error(), c.context) << c.property;
        EXPECT_NE(Global(0)->type, VT_TRUE) << c.property << " raised";
    }
    FileProgram badKey;
    // An unknown cancel key name is not refused when it is set; the failure shows only when Open
    // runs, under the context FTP:OPEN.
    badKey.Set("FTP.cancelKey", Str("NOPE")).Call("FTP.Open", {Str("127.0.0.1"), False(), False()}, 0);
    RunFiles(badKey);
    EXPECT_EQ(Error(), "FTP:OPEN");
}

// A server that only records the login it was sent.
TEST_F(FtpTest, OpenSendsAtMost64CharactersOfTheUserAndNeverLogsThePassword) {
    std::string userLine;
    // The peer reads until the first CRLF or until Readable gives up after its 5000 wait, keeps
    // that line, then answers 331 and 530 whatever it gets, so Open ends with the 530.
    TcpPeer server([&userLine](int fd, const std::atomic<bool>&) {
        auto say = [fd](const char* text) { send(fd, text, std::strlen(text), MSG_NOSIGNAL); };
        say("220 hello\r\n");
        std::string in;
        char buffer[512];
        while (in.find("\r\n") == std::string::npos && Readable(fd, 5000)) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            in.append(buffer, static_cast<size_t>(n));
        }
        userLine = in.substr(0, in.find("\r\n"));
        say("331 password\r\n");
        if (Readable(fd, 5000)) recv(fd, buffer, sizeof buffer, 0);
        say("530 no\r\n");
    });
    std::string user(70, 'u');
    // Characters 0 to 63 stay 'u' and 64 to 69 become TAILXX, so any byte sent past the 64th would
    // show up as part of TAIL in the recorded line.
    user.replace(64, 6, "TAILXX");
    FileProgram p;
    p.Set("FTP.port", Num(server.port())).Call("FTP.Open", {Str("127.0.0.1"), Str(user), Str(kPassword)}, 0);
    RunFiles(p);
    EXPECT_EQ(Number(Global(0)), 530) << Text(Global(kErrGlobal)) << Text(Global(kInf2Global)) << log;
    EXPECT_EQ(userLine, "USER " + std::string(64, 'u'));
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    // Every recorded platform call is checked too, not only the session log.
    for (const auto& call : zivov::CallLog())
        EXPECT_EQ(call.arguments.find(kPassword), std::string::npos) << call.Text();

    // A server beyond loopback that nobody named is refused before anything is sent.
    FileProgram far;
    // With no --allow-net naming it, the far host is refused with -314, and the log names that
    // option with the host and the default port 21.
    far.Call("FTP.Initialize", {}).Call("FTP.Open", {Str("192.0.2.21"), Str(kUser), Str(kPassword)}, 0);
    RunFiles(far);
    EXPECT_EQ(Number(Global(0)), -314);
    EXPECT_NE(log.find("--allow-net 192.0.2.21:21"), std::string::npos) << log;
}

TEST_F(FtpTest, ClientTransfersAgainstARealServerInBothModes) {
    if (!HavePyftpdlib()) GTEST_SKIP() << "/usr/bin/python3 with pyftpdlib is missing (Debian package python3-pyftpdlib)";
    fs::path home = terminal.root() / "ftp-home";
    FtpServer server(terminal.root(), home);
    ASSERT_GT(server.port, 0) << ReadAll(terminal.root() / "ftp.log");
    std::string day = "09:00 scan 4901234567894\r\n09:01 scan 123\r\n";
    WriteFile(Host(2, "DAY.LOG"), day);
    // Passive runs first, then active; home is emptied and sub recreated on each pass so both
    // start from the same server state, while DAY.LOG on drive 2 stays.
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "passive");
        fs::remove_all(home);
        fs::create_directories(home / "sub");
        FileProgram p;
        // Steps run in order and rely on each other: STOR then APPE leave day.log twice, the
        // download reads that back, the rename moves it into sub, Cwd and Pwd enter sub, and
        // Delete removes it; Cwd nowhere, the missing download and the missing local upload are
        // the failures.
        p.Call("FTP.Initialize", {})
            .Set("FTP.port", Num(server.port))
            .Set("FTP.timeOut", Num(10))
            .Set(active ? "FTP.portMode" : "FTP.passiveMode", True())
            .Set("FTP.transMode", Str("BINARY"))
            .Set("FTP.resultFileName", Str("2:LIST.TXT"))
            .Call("FTP.Open", {Str("127.0.0.1"), Str(kUser), Str(kPassword)}, 0)
            .Call("FTP.PutFile", {Str("2:DAY.LOG"), Str("day.log")}, 1)
            .Set("FTP.putMode", Str("APPE"))
            .Call("FTP.PutFile", {Str("2:DAY.LOG"), Str("day.log")}, 2)
            .Call("FTP.GetFile", {Str("2:BACK.LOG"), Str("day.log")}, 3)
            .Call("FTP.Dir", {False()}, 4)
            .Call("FTP.Rename", {Str("day.log"), Str("sub/old.log")}, 5)
            .Call("FTP.Cwd", {Str("sub")}, 6)
            .Call("FTP.Pwd", {}, 7)
            .Call("FTP.Delete", {Str("old.log")}, 8)
            .Call("FTP.Cwd", {Str("nowhere")}, 9)
            .Call("FTP.GetFile", {Str("2:NONE.LOG"), Str("none.log")}, 10)
            .Call("FTP.Command", {Str("NOOP")}, 11)
            .Get("FTP.commandResult", 12)
            .Call("FTP.PutFile", {Str("2:MISSING.LOG"), False()}, 13)
            .Call("FTP.Quit", {}, 14);
        RunFiles(p);
        // 230, 226, 250, 200, 221 and 550 are the standard FTP replies for login, finished
        // transfer, finished file action, command done, closing and action not taken; failures
        // found by the terminal itself come back as negative numbers.
        EXPECT_EQ(Number(Global(0)), 230) << log;
        EXPECT_EQ(Number(Global(1)), 226);
        EXPECT_EQ(Number(Global(2)), 226);
        EXPECT_EQ(ReadAll(Host(2, "BACK.LOG")), day + day) << "STOR, then APPE, read back whole";
        EXPECT_EQ(Number(Global(3)), 226);
        EXPECT_EQ(Number(Global(4)), 226);
        EXPECT_NE(ReadAll(Host(2, "LIST.TXT")).find("day.log"), std::string::npos);
        EXPECT_EQ(Number(Global(5)), 250);
        EXPECT_EQ(Number(Global(6)), 250);
        EXPECT_EQ(Text(Global(7)), "/sub");
        EXPECT_EQ(Number(Global(8)), 250);
        EXPECT_FALSE(fs::exists(home / "sub" / "old.log"));
        EXPECT_EQ(Number(Global(9)), 550);
        EXPECT_EQ(Number(Global(10)), 550);
        EXPECT_FALSE(fs::exists(Host(2, "NONE.LOG"))) << "a failed download leaves no file";
        EXPECT_EQ(Number(Global(11)), 200);
        EXPECT_EQ(Text(Global(12)).substr(0, 4), "200 ");
        // The upload names no remote file and the local 2:MISSING.LOG does not exist, which gives
        // -309.
        EXPECT_EQ(Number(Global(13)), -309);
        EXPECT_EQ(Number(Global(14)), 221);
        // Lines beginning with '> ' are what the client sent, so PORT shows active mode and PASV
        // shows passive mode.
        EXPECT_NE(log.find(active ? "> PORT " : "> PASV"), std::string::npos);
        EXPECT_EQ(log.find(kPassword), std::string::npos);
    }
}

TEST_F(FtpTest, FtpsChecksTheServerAndEncryptsTheData) {
    if (!HavePyftpdlib()) GTEST_SKIP() << "/usr/bin/python3 with pyftpdlib is missing (Debian package python3-pyftpdlib)";
    fs::path certs = terminal.root() / "certs";
    fs::create_directories(certs);
    if (!MakeCertificate(certs)) GTEST_SKIP() << "the openssl command is missing (Debian package openssl)";
    fs::path home = terminal.root() / "ftps-home";
    FtpServer server(terminal.root(), home, certs);
    ASSERT_GT(server.port, 0) << ReadAll(terminal.root() / "ftp.log");
    WriteFile(Host(2, "SUMMARY.TXT"), "total 42\r\n");
    // Each session is a new program that sets every FTPS option itself; its results land in
    // globals 0 to 3 and are checked right after each call.
    auto session = [&](const std::string& cerFile) {
        FileProgram p;
        p.Set("FTP.port", Num(server.port))
            .Set("FTP.timeOut", Num(10))
            .Set("FTP.enableFTPS", Str("TLS"))
            .Set("FTP.ftpsDataEncrypt", True())
            .Set("FTP.ftpsVerify", True())
            .Set("FTP.passiveMode", True())
            .Set("FTP.ftpsCerFilename", Str(cerFile))
            .Get("FTP.enableFTPS", 3)
            .Call("FTP.Open", {Str("127.0.0.1"), Str(kUser), Str(kPassword)}, 0)
            .Call("FTP.PutFile", {Str("2:SUMMARY.TXT"), False()}, 1)
            .Call("FTP.Quit", {}, 2);
        RunFiles(p);
    };
    // With no certificate file named, the self-signed server is not trusted, so Open fails with
    // -314 and nothing is uploaded.
    session("");
    EXPECT_EQ(Number(Global(0)), -314) << "a self-signed server is refused";
    EXPECT_NE(log.find("not trusted"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(home / "SUMMARY.TXT"));

    // The server's own certificate, copied to drive 1, is what makes the second session trust it.
    fs::copy_file(certs / "cert.pem", Host(1, "FTPS.PEM"));
    session("1:FTPS.PEM");
    EXPECT_EQ(Text(Global(3)), "TLS");
    EXPECT_EQ(Number(Global(0)), 230) << log;
    EXPECT_EQ(Number(Global(1)), 226);
    // No transMode is set, so the upload goes in ASCII and the server stores its own LF line end.
    EXPECT_EQ(ReadAll(home / "SUMMARY.TXT"), "total 42\n") << "in ASCII the server keeps its own line ends";
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

// A server that accepts and then says nothing: the time-out ends the wait, and so does the cancel key.
TEST_F(FtpTest, ASilentServerEndsInTimeOutOrCancel) {
    TcpPeer silent([](int fd, const std::atomic<bool>& stopping) {
        // The handler polls with a 50 wait until the peer stops and never sends a greeting, so
        // Open waits for the first reply until something else ends the wait.
        while (!stopping && !Readable(fd, 50)) {}
    });
    FileProgram p;
    p.Call("FTP.Initialize", {})
        .Set("FTP.port", Num(silent.port()))
        .Set("FTP.timeOut", Num(1))
        .Call("FTP.Open", {Str("127.0.0.1"), Str(kUser), Str(kPassword)}, 0);
    auto start = std::chrono::steady_clock::now();
    RunFiles(p);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Number(Global(0)), -312);
    // With timeOut 1 the wait must last about a second, at least 900 ms and well under four
    // seconds, and it ends with -312.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(4));

    // The key is queued before the second run; with timeOut 30, only the key can end the wait
    // within three seconds, and it gives -313.
    zivov::PressKey(24); // C, the cancel key after Initialize
    FileProgram q;
    q.Call("FTP.Initialize", {})
        .Set("FTP.port", Num(silent.port()))
        .Set("FTP.timeOut", Num(30))
        .Call("FTP.Open", {Str("127.0.0.1"), Str(kUser), Str(kPassword)}, 0);
    start = std::chrono::steady_clock::now();
    RunFiles(q);
    EXPECT_EQ(Number(Global(0)), -313);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A server that offers far more than the drive holds: the download is abandoned once the drive's
// room is exceeded, so the terminal never holds more than that.
TEST_F(FtpTest, ADownloadLargerThanTheDriveIsAbandoned) {
    if (!HavePyftpdlib()) GTEST_SKIP() << "/usr/bin/python3 with pyftpdlib is missing (Debian package python3-pyftpdlib)";
    fs::path home = terminal.root() / "big-home";
    fs::create_directories(home);
    {
        std::ofstream big(home / "big.bin", std::ios::binary);
        // 100 blocks of 1 << 20 bytes, 104,857,600 bytes in all.
        std::string block(1 << 20, 'b');
        for (int i = 0; i < 100; ++i)
            big << block;
    }
    FtpServer server(terminal.root(), home);
    ASSERT_GT(server.port, 0);
    FileProgram p;
    p.Set("FTP.port", Num(server.port))
        .Set("FTP.transMode", Str("BINARY"))
        .Call("FTP.Open", {Str("127.0.0.1"), Str(kUser), Str(kPassword)}, 0)
        .Call("FTP.GetFile", {Str("2:BIG.BIN"), Str("big.bin")}, 1)
        .Call("FTP.Quit", {}, 2);
    RunFiles(p);
    EXPECT_EQ(Number(Global(0)), 230);
    // The download fails with -320, leaves no partial BIG.BIN on drive 2, and logs the reason.
    EXPECT_EQ(Number(Global(1)), -320);
    EXPECT_FALSE(fs::exists(Host(2, "BIG.BIN")));
    EXPECT_NE(log.find("more than the terminal can keep"), std::string::npos);
}

class FtpServerTest : public MachineTest {
  protected:
    // Config carrying the FTP login; the terminal member below is built with it so that the
    // fixture's terminal can serve.
    static zivov::Config WithLogin() {
        zivov::Config config;
        config.ftpUser = kUser;
        config.ftpPassword = kPassword;
        return config;
    }
    void SetUp() override {
        MachineTest::SetUp();
        InitializeObjects(false);
        zivov::SetSessionLog([this](const std::string& line) { log += line + "\n"; });
    }
    void TearDown() override { zivov::SetSessionLog({}); }
    // Built when the fixture is constructed, before SetUp runs.
    zivov::TempTerminal terminal{WithLogin()};
    std::string log;
};

TEST_F(FtpServerTest, ServesTheDrivesToARealClientAndNothingElse) {
    if (!ToolExists(kPython)) GTEST_SKIP() << "/usr/bin/python3 is missing";
    fs::create_directories(terminal.drive(2));
    // One free port is picked for both sides: the client script is told it, and the program's
    // Listen uses it through FTP.port.
    int port = FreePort();
    Process client({kPython, Support("ftp_client.py"), std::to_string(port), kUser, kPassword},
                   terminal.root() / "client.log");
    FileProgram p;
    p.Set("FTP.port", Num(port)).Set("FTP.timeOut", Num(10)).Set("FTP.resultFileName", Str("1:FTPD.LOG"));
    p.Call("FTP.Listen", {}, 0);
    Run(p.Source());
    // The result file holds one CRLF line per client request with its outcome: uploads, downloads,
    // the rename and the delete on drive 2 succeed, while every path that climbs out of the drives
    // or names drive 9 is refused with -320.
    EXPECT_EQ(ReadAll(terminal.drive(1) / "FTPD.LOG"),
              "STOR 2:UP.TXT OK\r\nRETR 2:UP.TXT OK\r\nRETR ../../../etc/passwd -320\r\nRETR /../etc/passwd -320\r\n"
              "RETR /2/../../etc/hostname -320\r\nRETR /9/x -320\r\nRNTO 2:UP.TXT 2:MOVED.TXT OK\r\n"
              "RETR 2:MOVED.TXT OK\r\nSTOR 2:KEEP.TXT OK\r\nDELE 2:MOVED.TXT OK\r\n");
    // The script's own exit status 0 is checked too, with its log shown on failure.
    EXPECT_EQ(client.Wait(10000), 0) << ReadAll(terminal.root() / "client.log") << log;
    EXPECT_EQ(Number(Global(0)), 0) << log;
    EXPECT_EQ(ReadAll(terminal.drive(2) / "KEEP.TXT"), "kept");
    EXPECT_FALSE(fs::exists(terminal.drive(2) / "MOVED.TXT"));
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
}

TEST_F(FtpServerTest, NoLoginNoServer) {
    zivov::Config config;
    // A second terminal whose config has no FTP login; Listen then fails with -314, and the log
    // points to --ftp-user.
    zivov::TempTerminal bare{config};
    FileProgram p;
    p.Set("FTP.port", Num(FreePort())).Set("FTP.timeOut", Num(1)).Call("FTP.Listen", {}, 0);
    Run(p.Source());
    EXPECT_EQ(Number(Global(0)), -314);
    EXPECT_NE(log.find("--ftp-user"), std::string::npos);
}

} // namespace
