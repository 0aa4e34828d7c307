// The socket example as CI runs it: a log service on a thread that acknowledges the lines it took, a
// real FTP server (pyftpdlib), and `vozur run` with the example's session; what reached each peer is
// compared byte for byte.
#include "Peers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Takes lines until "END", then answers "ACK <count>".
struct LogService {
    // Holds everything the service read, up to and including the END line.
    std::string received;
    // Reads in 50 ms polls until the buffer holds "END\r\n". It returns without an answer if the
    // client closes or a receive fails first. Three log lines plus END give 4 CRLFs, so the answer
    // is "ACK 3".
    TcpPeer peer{[this](int fd, const std::atomic<bool>& stopping) {
        std::string in;
        char buffer[4096];
        // The search covers the whole buffer, so an END split across two receives is still found.
        while (!stopping && in.find("END\r\n") == std::string::npos) {
            if (!Readable(fd, 50)) continue;
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            in.append(buffer, static_cast<size_t>(n));
        }
        received = in;
        int lines = 0;
        for (size_t at = 0; (at = in.find("\r\n", at)) != std::string::npos; at += 2)
            ++lines;
        std::string ack = "ACK " + std::to_string(lines - 1) + "\r\n";
        send(fd, ack.data(), ack.size(), MSG_NOSIGNAL);
    }};
};

TEST(SocketExample, LogGoesToTheServiceAndTheSummaryByFtp) {
    if (!ToolExists("/usr/bin/python3") ||
        std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with pyftpdlib is missing (Debian package python3-pyftpdlib)";
    TempDir work;
    fs::path home = work.path / "ftp-home";
    fs::create_directories(home);
    fs::path portFile = work.path / "ftp.port";
    // The server script gets its home folder, a file to write its port into, and the user and
    // password. An empty port line means it never reported one, so its log is printed.
    Process ftp({"/usr/bin/python3", std::string(VOZUR_SOURCE_DIR) + "/tests/support/ftp_server.py", home.string(),
                 portFile.string(), "site", "site-pw-42"},
                work.path / "ftp.log");
    std::string ftpPort = WaitForLine(portFile, 10000);
    ASSERT_FALSE(ftpPort.empty()) << ReadAll(work.path / "ftp.log");
    LogService service;

    fs::path terminal = work.path / "terminal";
    fs::create_directories(terminal / "1");
    fs::create_directories(terminal / "2");
    // CRLF-separated values in this order: log service host and port, FTP host and port, FTP user,
    // password.
    std::ofstream(terminal / "1" / "PEERS.TXT", std::ios::binary)
        << "127.0.0.1\r\n" << service.peer.port() << "\r\n127.0.0.1\r\n" << ftpPort << "\r\nsite\r\nsite-pw-42\r\n";
    // Three lines, each ending in CRLF. The service must get them byte for byte followed by END,
    // and the summary reports 3 lines sent and ACK 3.
    std::string day = "09:00 IN 4901234567894\r\n09:05 OUT 4901234567894\r\n09:10 IN 123\r\n";
    std::ofstream(terminal / "2" / "DAY.LOG", std::ios::binary) << day;

    CommandResult result = RunVozur({"run", "--terminal", terminal.string(), "--log", (work.path / "session.log").string(),
                                     "--script", std::string(VOZUR_SOURCE_DIR) + "/examples/socket/socket.script",
                                     std::string(VOZUR_BIN_DIR) + "/../examples/socket.sb3"});
    std::string sessionLog = ReadAll(work.path / "session.log");
    EXPECT_EQ(result.status, 0) << result.out << result.err << sessionLog;
    EXPECT_EQ(service.received, day + "END\r\n");
    EXPECT_EQ(ReadAll(home / "summary.txt"), "lines sent: 3\r\nservice: ACK 3\r\n");
    // The password from PEERS.TXT must not appear anywhere in the session log.
    EXPECT_EQ(sessionLog.find("site-pw-42"), std::string::npos) << "the password never reaches the log";
}

} // namespace

namespace {

using namespace testing_support;

TEST(VozurRunNetwork, PeerAndLoginOptions) {
    // Each value is refused with status 64: empty, no host, port 0, a port that is not a number,
    // and port 70000 above 65535.
    for (const char* bad : {"", ":80", "host:0", "host:x", "host:70000"})
        EXPECT_EQ(RunVozur({"run", "--allow-net", bad, "x.sb3"}).status, 64) << bad;
    EXPECT_EQ(RunVozur({"run", "--ftp-password-file", "/no/such/file", "x.sb3"}).status, 64);
    CommandResult help = RunVozur({"run", "--help"});
    EXPECT_NE(help.out.find("--allow-net HOST[:PORT]"), std::string::npos);
    EXPECT_NE(help.out.find("--ftp-user NAME"), std::string::npos);
}

// The terminal's FTP server under `vozur run`, with the login of --ftp-user and --ftp-password-file,
// driven by Python's ftplib.
TEST(VozurRunNetwork, FtpServerTakesTheLoginOfTheOptions) {
    if (!ToolExists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is missing";
    TempDir dir;
    int port = FreePort();
    // Sets FTP.port and FTP.timeOut and calls FTP.Listen. It then shows "served: " joined with
    // Listen's result. ONERROR jumps past the message box on a raise, so "served: 0" in the output
    // means Listen returned 0.
    std::string program = WriteProgram(dir, ".module Main\n.global code = 0\nstart:\n    ONERROR failed\n"
                                            "    PUSHNUM " + std::to_string(port) + "\n    SETS FTP.port\n"
                                            "    PUSHNUM 10\n    SETS FTP.timeOut\n    CALLS0 FTP.Listen\n"
                                            "    PUSHSTR \"ok\"\n    PUSHSTR \"served: \"\n    PUSHRES\n    OP2 CONCAT\n"
                                            "    CALLS2 Handy.ShowMessageBox\nfailed:\n    RET 0\n");
    // The file ends in a newline, yet the client logs in with "opt-pw-9", so the newline is not
    // taken as part of the password.
    std::ofstream(dir.path / "password") << "opt-pw-9\n";
    Process client({"/usr/bin/python3", std::string(VOZUR_SOURCE_DIR) + "/tests/support/ftp_client.py",
                    std::to_string(port), "site", "opt-pw-9"},
                   dir.path / "client.log");
    fs::path terminal = dir.path / "terminal";
    CommandResult run = RunVozur({"run", "--terminal", terminal.string(), "--ftp-user", "site", "--ftp-password-file",
                                  (dir.path / "password").string(), "--log", (dir.path / "session.log").string(),
                                  program});
    // The client's exit status must be 0 within 10000. KEEP.TXT with "kept" must be on drive 2
    // afterwards.
    EXPECT_EQ(client.Wait(10000), 0) << ReadAll(dir.path / "client.log");
    EXPECT_NE(run.out.find("served: 0"), std::string::npos) << run.out << run.err;
    EXPECT_EQ(ReadAll(terminal / "2" / "KEEP.TXT"), "kept");
    std::string log = ReadAll(dir.path / "session.log");
    EXPECT_NE(log.find("site logged in"), std::string::npos) << log;
    EXPECT_EQ(log.find("opt-pw-9"), std::string::npos) << "the password never reaches the log";
}

} // namespace
