// The terminal's ports bound to real endpoints: a listening socket, a connection the terminal makes,
// and a pseudo-terminal, each with a real peer in the test; and the one wait blocking on them.
#include "platform/emulator.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Owns one descriptor, with -1 meaning none, and closes it when destroyed or reset; copying is
// deleted so that no descriptor is closed twice.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Lets a test drop its end of a connection partway through, so the terminal side sees the peer
    // leave.
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Splits "a.b.c.d:port" at the last colon and dials it over TCP, returning the connected
// descriptor or -1 when connect fails.
int Connect(const std::string& address) {
    size_t colon = address.rfind(':');
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until `n` bytes came or a second passed.
std::string ReadSome(int fd, size_t n) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Polls in 100 ms slices so the one-second deadline is checked even while nothing arrives; end
    // of file or an error stops early, so the result can be shorter than n.
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        char bytes[256];
        // Reads no more than is still missing, so bytes past n stay for a later read.
        ssize_t got = read(fd, bytes, std::min(sizeof bytes, n - out.size()));
        if (got <= 0) break;
        out.append(bytes, static_cast<size_t>(got));
    }
    return out;
}

// Turns a negative result into "error <code>" so one EXPECT_EQ compares data and errors alike;
// e.g. after the peer writes "abc:def", Receive(1, 3, 10) gives "abc".
std::string Receive(int port, int count, int wait) {
    std::string buffer(static_cast<size_t>(count), '\0');
    int n = qxPortRecv(port, buffer.data(), count, wait, 0);
    return n < 0 ? "error " + std::to_string(n) : buffer.substr(0, static_cast<size_t>(n));
}

class PortTest : public ::testing::Test {
  protected:
    // Every test starts with an empty input source and a peer-wait limit of 5000, and the
    // TempTerminal member gives each test its own terminal.
    void SetUp() override {
        zivov::SetInputSource({});
        zivov::SetPeerWaitLimit(5000);
    }
    zivov::TempTerminal terminal;
};

} // namespace

TEST_F(PortTest, BindingsAreCheckedAndAnUnboundPortHasNothingAttached) {
    // Each spec is unusable: empty, an unknown kind, a missing address or port, a port beyond 16
    // bits, a non-numeric port, port 0 for an outgoing connection, a host without a port, or a
    // listen on a non-loopback address.
    const char* bad[] = {"", "pipe", "tcp-listen:", "tcp-listen:127.0.0.1", "tcp-listen:127.0.0.1:99999",
                         "tcp-listen:127.0.0.1:1x", "tcp:127.0.0.1:0", "tcp:nohost", "tcp-listen:203.0.113.9:0"};
    for (const char* spec : bad) {
        std::string error;
        EXPECT_FALSE(zivov::BindPort(1, spec, &error)) << spec;
        EXPECT_FALSE(error.empty()) << spec;
    }
    std::string error;
    // Port numbers run from 1 to kMaxPort, so 0 and one past the end are refused.
    EXPECT_FALSE(zivov::BindPort(0, "pty", &error));
    EXPECT_FALSE(zivov::BindPort(zivov::kMaxPort + 1, "pty", &error));
    EXPECT_EQ(qxPortOpen(2), QX_ERR_PORT_NONE);
    char byte = 'x';
    EXPECT_EQ(qxPortSend(2, &byte, 1, 0), QX_ERR_PORT_NONE);
    EXPECT_EQ(qxPortPending(2), QX_ERR_PORT_NONE);
    // Port 0 in a listen spec lets the system pick a free port, and PortAddress reports the one
    // actually bound.
    ASSERT_TRUE(zivov::BindPort(2, "tcp-listen:127.0.0.1:0", &error)) << error;
    EXPECT_EQ(qxPortSend(2, &byte, 1, 0), QX_ERR_PORT_NOT_OPEN); // bound, but not opened by the program
}

TEST_F(PortTest, ListeningPortKeepsBytesForItsPeerAndTakesTheNextPeerAfterOneLeaves) {
    std::string error;
    ASSERT_TRUE(zivov::BindPort(1, "tcp-listen:127.0.0.1:0", &error)) << error;
    std::string address = zivov::PortAddress(1);
    // rfind starting at position 0 checks that the address begins with the loopback prefix.
    ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
    ASSERT_EQ(qxPortOpen(1), 0);
    EXPECT_EQ(qxPortSend(1, "early", 5, 0), 5); // nobody there yet: kept for the first peer
    EXPECT_EQ(qxPortPending(1), 0);

    Fd peer(Connect(address));
    ASSERT_GE(peer.get(), 0);
    EXPECT_EQ(qxPortPending(1), 0); // the peer is taken in here, and gets what was kept
    EXPECT_EQ(ReadSome(peer.get(), 5), "early");
    ASSERT_EQ(write(peer.get(), "abc:def", 7), 7);
    EXPECT_EQ(Receive(1, 3, 10), "abc");
    // Three of the seven bytes are consumed, so four remain pending.
    EXPECT_EQ(qxPortPending(1), 4);
    // With a wait of 0 the buffered bytes come back at once, and a count larger than the four
    // pending yields just those four.
    EXPECT_EQ(Receive(1, 100, 0), ":def");
    EXPECT_EQ(qxPortSend(1, "late", 4, 0), 4);
    EXPECT_EQ(ReadSome(peer.get(), 4), "late");

    peer.reset();
    // Once the peer has closed, receive and send report QX_ERR_PORT_REOPEN until the program opens
    // the port again, and then the next peer on the same address is taken.
    EXPECT_EQ(Receive(1, 10, 10), "error " + std::to_string(QX_ERR_PORT_REOPEN));
    EXPECT_EQ(qxPortSend(1, "x", 1, 0), QX_ERR_PORT_REOPEN);
    ASSERT_EQ(qxPortOpen(1), 0);
    Fd next(Connect(address));
    ASSERT_GE(next.get(), 0);
    ASSERT_EQ(write(next.get(), "again", 5), 5);
    EXPECT_EQ(Receive(1, 10, 10), "again");
    EXPECT_EQ(qxPortClose(1, 0), 0);
    // Closing leaves the port bound but not open.
    EXPECT_EQ(qxPortPending(1), QX_ERR_PORT_NOT_OPEN);
}

TEST_F(PortTest, ConnectingPortDialsWhenOpened) {
    // The test plays the server: a loopback listener on a system-chosen port, which getsockname
    // then reads back.
    Fd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener.get(), 1), 0);
    socklen_t length = sizeof at;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &length);
    std::string error;
    ASSERT_TRUE(zivov::BindPort(3, "tcp:127.0.0.1:" + std::to_string(ntohs(at.sin_port)), &error)) << error;
    ASSERT_EQ(qxPortOpen(3), 0);
    // accept can only succeed here because qxPortOpen has already dialled the listener.
    Fd server(accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(server.get(), 0);
    EXPECT_EQ(qxPortSend(3, "hello", 5, 0), 5);
    EXPECT_EQ(ReadSome(server.get(), 5), "hello");
    ASSERT_EQ(write(server.get(), "back", 4), 4);
    EXPECT_EQ(Receive(3, 10, 10), "back");
    listener.reset();
    server.reset();
    // With both the listener and the server end gone, the terminal sees the peer leave.
    EXPECT_EQ(Receive(3, 10, 10), "error " + std::to_string(QX_ERR_PORT_REOPEN));
    EXPECT_EQ(qxPortOpen(3), QX_ERR_PORT_NONE); // nobody answers any more
}

TEST_F(PortTest, PseudoTerminalIsLinkedInTheTerminalAndPassesBytesUnchanged) {
    std::string error;
    ASSERT_TRUE(zivov::BindPort(1, "pty", &error)) << error;
    // A pty binding exposes its line through a symlink under ports/<n> in the terminal directory,
    // and PortAddress reports that path.
    std::filesystem::path link = terminal.dir() / "ports" / "1";
    EXPECT_EQ(zivov::PortAddress(1), link.string());
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    // O_NOCTTY keeps the test process from taking the pseudo-terminal as its controlling terminal.
    Fd line(open(link.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_GE(line.get(), 0);
    ASSERT_EQ(qxPortOpen(1), 0);
    // Raw mode: CR, LF and control bytes arrive as sent, in both directions, without an echo.
    ASSERT_EQ(write(line.get(), "a\r\n\x03:", 5), 5);
    EXPECT_EQ(Receive(1, 10, 10), std::string("a\r\n\x03:"));
    EXPECT_EQ(qxPortSend(1, "\r\r\nok\r\n", 7, 0), 7);
    EXPECT_EQ(ReadSome(line.get(), 7), "\r\r\nok\r\n");
    zivov::UnbindPort(1);
    // symlink_status makes a dangling link still count as present, so the check proves the link
    // itself is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(PortTest, BlockingReadWaitsForThePeerAndTheVirtualClockFollowsTheRealWait) {
    // Under the virtual clock TerminalTimeMs reports terminal time, and this test checks that a
    // blocking read advances it by the real time waited.
    zivov::Config config = zivov::CurrentConfig();
    config.clock = zivov::ClockKind::Virtual;
    zivov::Configure(config);
    std::string error;
    ASSERT_TRUE(zivov::BindPort(1, "tcp-listen:127.0.0.1:0", &error)) << error;
    ASSERT_EQ(qxPortOpen(1), 0);
    std::string address = zivov::PortAddress(1);
    // The peer connects, sleeps 300 ms, sends, then waits for the reply so it does not close
    // before the test has read.
    std::thread peer([address] {
        int fd = Connect(address);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (write(fd, "late", 4) != 4) return;
        ReadSome(fd, 1); // stays until the test has read
        close(fd);
    });
    int64_t before = zivov::TerminalTimeMs();
    EXPECT_EQ(Receive(1, 4, 100), "late"); // ten seconds allowed; the bytes come after 0.3
    int64_t waited = zivov::TerminalTimeMs() - before;
    // This byte ends the peer's ReadSome, and the thread is joined before the measured wait is
    // checked.
    qxPortSend(1, "!", 1, 0);
    peer.join();
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 5000);
}

TEST_F(PortTest, AWaitNoPeerAnswersEndsAtThePeerWaitLimit) {
    std::string error;
    ASSERT_TRUE(zivov::BindPort(1, "tcp-listen:127.0.0.1:0", &error)) << error;
    ASSERT_EQ(qxPortOpen(1), 0);
    // The limit is lowered after the open, so the 600 wait is cut short; the read returns no bytes
    // rather than an error, and the session end reason records the limit.
    zivov::SetPeerWaitLimit(300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Receive(1, 4, 600), ""); // a minute allowed, but nobody ever connects
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::seconds(5));
    EXPECT_NE(zivov::SessionEndReason().find("peer-wait limit"), std::string::npos)
        << zivov::SessionEndReason();
}

TEST_F(PortTest, DebugPrintsAndReadsGoThroughTheSerialPortWhenSomethingIsPluggedIn) {
    char buffer[16] = {};
    EXPECT_EQ(qxDebugPrint("nowhere"), 0); // nothing plugged in: only logged
    EXPECT_EQ(qxDebugInput(buffer, 8, 0, 0), 0);

    std::string error;
    ASSERT_TRUE(zivov::BindPort(1, "tcp-listen:127.0.0.1:0", &error)) << error;
    Fd peer(Connect(zivov::PortAddress(1)));
    ASSERT_GE(peer.get(), 0);
    // Port 1 is only bound, never opened with qxPortOpen, yet once chosen as the debug port it
    // carries prints and input to the connected peer.
    EXPECT_EQ(qxDebugPort(1), 0);
    EXPECT_EQ(qxDebugPrint("hello"), 0);
    EXPECT_EQ(ReadSome(peer.get(), 5), "hello");
    ASSERT_EQ(write(peer.get(), "abcdefghijk", 11), 11);
    EXPECT_EQ(qxDebugInput(buffer, 8, 1, 0), 8); // no more than asked; the rest waits for the next read
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    // The three bytes left over from the first read arrive on the second call.
    EXPECT_EQ(qxDebugInput(buffer, 8, 1, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "ijk");
}
