// Socket through programs, against real peers on loopback that the tests start on threads: an echo
// server, peers that stall, reset or flood, and a TLS server with a certificate made at test time.
#include "FileProgram.h"
#include "Peers.h"
#include "host/ObjectLifecycle.h"
#include "platform/emulator.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <chrono>
#include <fstream>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The fixture for these tests. Each test builds a FileProgram, runs it with RunFiles, and then
// reads the globals that hold each call's result. The session log is gathered in `log` so a
// failing expectation can print it.
class SocketTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        InitializeObjects(false); // as an application start does: every object's settings as new
        // The hook captures `this`, so TearDown has to clear it before the fixture goes away. A
        // newline is added to each line so the tests can search the whole log with find.
        zivov::SetSessionLog([this](const std::string& line) { log += line + "\n"; });
    }
    void TearDown() override {
        // Cleared before the base tear-down so no later session line reaches the lambda that
        // points at this fixture.
        zivov::SetSessionLog({});
        FileTest::TearDown();
    }
    // Opens a stream socket (number into g0) connected to the port.
    static FileProgram Connected(int port) {
        // The socket number from Open lands in g0 and is copied to g15, and the Connect result
        // goes to g1. Callers add further calls and store their results from g2 up.
        FileProgram p;
        p.Call("Socket.Open", {Str("SOCK_STREAM")}, 0);
        // The "    LDGLB g15\n" strings passed as arguments here and in the tests are code
        // fragments that push g15, not texts.
        p.Raw("    LDGLB g0\n    STGLB g15\n");
        p.Call("Socket.Connect", {"    LDGLB g15\n", Str("127.0.0.1"), Num(port)}, 1);
        return p;
    }
    // Reads the global at kInf2Global, where the tests find the name of the call that raised, e.g.
    // "SOCKET_OPEN" or "SOCKET_SYNCSEND".
    std::string Error() { return Text(Global(kInf2Global)); }
    std::string log;
};

TEST_F(SocketTest, OpenNumbersSocketsFromOneAndRefusesOtherTypes) {
    FileProgram p;
    // The second Close of socket 1 gives False and sets Socket.error. SOCK_RAW raises, so g5 keeps
    // False and the program stops there.
    p.Call("Socket.Open", {Str("SOCK_STREAM")}, 0)
        .Call("Socket.Open", {Str("SOCK_DGRAM")}, 1)
        .Call("Socket.Close", {Num(1)}, 2)
        .Call("Socket.Close", {Num(1)}, 3)
        .Get("Socket.error", 4)
        .Call("Socket.Open", {Str("SOCK_RAW")}, 5);
    RunFiles(p);
    EXPECT_EQ(Number(Global(0)), 1) << "the platform's descriptor 0 is socket 1";
    // The platform logs qxSocket with its arguments as text. The stream and datagram opens differ
    // only in the second argument. Exactly two calls are logged, so the SOCK_RAW open never
    // reached the platform.
    auto opened = zivov::CallsOf("qxSocket");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].arguments, "2, 1, 0");
    EXPECT_EQ(opened[0].result, 0);
    EXPECT_EQ(opened[1].arguments, "2, 2, 0");
    // Socket numbers stay one above descriptor numbers, so the datagram socket, the second one
    // opened, is 2.
    EXPECT_EQ(Number(Global(1)), 2);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "a closed socket cannot be closed again";
    EXPECT_EQ(Text(Global(4)), "SOCK_ENOTSOCK");
    EXPECT_EQ(Global(5)->type, VT_FALSE) << "the raise ends the program before its result is stored";
    EXPECT_EQ(Error(), "SOCKET_OPEN");
}

TEST_F(SocketTest, EchoRoundTripAndAddresses) {
    TcpPeer echo(Echo);
    FileProgram p = Connected(echo.port());
    // Send of "hello" returns 5 and SyncRecv reads those 5 back. SyncSend then sends "peek-me" (7
    // bytes), which the echo returns. That makes socket 1 readable, so Select with read list "1"
    // and write list "0" answers 1.
    p.Call("Socket.Send", {"    LDGLB g15\n", Str("hello")}, 2)
        .Call("Socket.SyncRecv", {"    LDGLB g15\n", Num(5), Num(300)}, 3)
        .Call("Socket.SyncSend", {"    LDGLB g15\n", Str("peek-me"), Num(300)}, 4)
        .Call("Socket.Select", {Str("1"), Str("0"), Num(30)}, 5)
        .Call("Socket.Recv", {"    LDGLB g15\n", Str("MSG_PEEK")}, 6)
        .Call("Socket.Recv", {"    LDGLB g15\n", False()}, 7)
        .Call("Socket.Getpeername", {"    LDGLB g15\n"}, 8)
        .Call("Socket.Getsockname", {"    LDGLB g15\n"}, 9)
        .Call("Socket.Shutdown", {"    LDGLB g15\n", Str("SEND")}, 10)
        .Call("Socket.Close", {"    LDGLB g15\n"}, 11);
    RunFiles(p);
    EXPECT_EQ(Global(1)->type, VT_TRUE) << log;
    EXPECT_EQ(Number(Global(2)), 5);
    EXPECT_EQ(Text(Global(3)), "hello");
    EXPECT_EQ(Number(Global(4)), 7);
    EXPECT_EQ(Number(Global(5)), 1);
    // A peeked receive leaves the bytes for the next one (both may see only a first part of them).
    std::string peeked = Text(Global(6)), taken = Text(Global(7));
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(peeked.substr(0, taken.size()), taken.substr(0, peeked.size()));
    EXPECT_EQ(Text(Global(8)), "127.000.000.001");
    EXPECT_EQ(Text(Global(9)), "127.000.000.001");
    EXPECT_EQ(Global(10)->type, VT_TRUE);
    EXPECT_EQ(Global(11)->type, VT_TRUE);
}

TEST_F(SocketTest, SelectWaitsOnTheListedSocketsOnly) {
    TcpPeer echo(Echo);
    FileProgram p = Connected(echo.port());
    // Socket 2 is opened but never connected. Socket 3 connects to the same echo peer. The lists
    // name script socket numbers separated by ';', and socket 2 is in neither list.
    p.Call("Socket.Open", {Str("SOCK_STREAM")}, 2)
        .Call("Socket.Open", {Str("SOCK_STREAM")}, 3)
        .Call("Socket.Connect", {Num(3), Str("127.0.0.1"), Num(echo.port())}, 4)
        .Call("Socket.Select", {Str("0"), Str("1;3"), Num(10)}, 5)
        .Call("Socket.Select", {Str("1;3"), Str("0"), Num(2)}, 6)
        .Call("Socket.Select", {Str("1;x"), Str("0"), Num(2)}, 7)
        .Get("Socket.error", 8);
    RunFiles(p);
    EXPECT_EQ(Global(4)->type, VT_TRUE) << log;
    EXPECT_EQ(Number(Global(5)), 2) << "sockets 1 and 3 can both be written to";
    EXPECT_EQ(Number(Global(6)), 0) << "nothing came to read";
    // "1;x" holds an entry that is not a number. The call gives False, and Socket.error reads
    // PARAM_ERR.
    EXPECT_EQ(Global(7)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(8)), "PARAM_ERR");
    auto selects = zivov::CallsOf("qxSelect");
    ASSERT_GE(selects.size(), 2u);
    // Script sockets 1 and 3 show up as descriptors 0 and 2. The time-out 10 became 1000 ms and 2
    // became 200 ms, so Select counts in 100 ms steps. The list "0" names no socket and is passed
    // as {}.
    EXPECT_EQ(selects[0].arguments, "0, {}, {0,2}, {}, 1000") << "descriptors 0 and 2, for writing only, 1 s";
    EXPECT_EQ(selects[1].arguments, "0, {0,2}, {}, {}, 200");
}

TEST_F(SocketTest, SyncArgumentRules) {
    // Each case is rejected before any wait. From the values, a receive length must lie within
    // 1..8192 and a time-out within 1..500. The other tests pass 8192, 300 and 500 without a
    // PARAM_ERR.
    struct Case {
        const char* method;
        std::string second;
        int timeOut;
    } cases[] = {
        {"Socket.SyncRecv", Num(8193), 10}, {"Socket.SyncRecv", Num(0), 10}, {"Socket.SyncRecv", Num(10), 501},
        {"Socket.SyncRecv", Num(10), 0},    {"Socket.SyncSend", Str("x"), 501},
    };
    TcpPeer echo(Echo);
    for (const Case& c : cases) {
        // The log is cleared for each case, so the qxSelect check covers only this case's program.
        // Connected itself logs no qxSelect, because the check expects none.
        zivov::ClearCallLog();
        FileProgram p = Connected(echo.port());
        p.Call(c.method, {"    LDGLB g15\n", c.second, Num(c.timeOut)}, 2).Get("Socket.error", 3);
        RunFiles(p);
        // Placed after RunFiles but before the expectations, so each failure names the method and
        // values of its case.
        SCOPED_TRACE(std::string(c.method) + " " + c.second + " " + std::to_string(c.timeOut));
        EXPECT_EQ(Global(2)->type, VT_FALSE);
        EXPECT_EQ(Text(Global(3)), "PARAM_ERR");
        EXPECT_TRUE(zivov::CallsOf("qxSelect").empty());
    }
    // Empty data is sent at once without touching the socket; no data at all raises.
    zivov::ClearCallLog();
    FileProgram p;
    // Socket 9 was never opened. The empty send still returns 0 and logs no qxSend, so empty data
    // is answered before the socket number is used. The second call passes False as data, which
    // raises.
    p.Call("Socket.SyncSend", {Num(9), Str(""), Num(10)}, 0).Call("Socket.SyncSend", {Num(9), False(), Num(10)}, 1);
    RunFiles(p);
    EXPECT_EQ(Number(Global(0)), 0);
    EXPECT_TRUE(zivov::CallsOf("qxSelect").empty());
    EXPECT_TRUE(zivov::CallsOf("qxSend").empty());
    EXPECT_EQ(Error(), "SOCKET_SYNCSEND");
}

TEST_F(SocketTest, StalledResetAndCancelledPeersEndTheWait) {
    // Three bytes, then nothing for as long as the connection lasts.
    TcpPeer stall([](int fd, const std::atomic<bool>& stopping) {
        send(fd, "abc", 3, 0);
        while (!stopping && !Readable(fd, 50)) {}
    });
    // Two bytes, then a reset.
    TcpPeer reset([](int fd, const std::atomic<bool>&) {
        send(fd, "xy", 2, 0);
        usleep(100000);
        // A linger of zero seconds makes closing the descriptor abort the connection with a reset
        // rather than an orderly shutdown.
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    });
    FileProgram p = Connected(stall.port());
    // The stalled receive gets time-out 50, which the expectation below reads as 0.5 s. Socket 2
    // then connects to the reset peer with time-out 300, and its result and error land in g6 and
    // g7.
    p.Call("Socket.SyncRecv", {"    LDGLB g15\n", Num(10), Num(50)}, 2).Get("Socket.error", 3);
    p.Call("Socket.Open", {Str("SOCK_STREAM")}, 4)
        .Call("Socket.Connect", {Num(2), Str("127.0.0.1"), Num(reset.port())}, 5)
        .Call("Socket.SyncRecv", {Num(2), Num(10), Num(300)}, 6)
        .Get("Socket.error", 7);
    // Both waits run in one RunFiles. The 3 s bound holds only if the reset ends its wait early
    // instead of running out its time-out.
    auto start = std::chrono::steady_clock::now();
    RunFiles(p);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Text(Global(2)), "abc") << "what came before the time-out is kept";
    EXPECT_EQ(Text(Global(3)), "SOCK_TIMEOUT");
    EXPECT_LT(took, std::chrono::seconds(3)) << "0.5 s for the stall, the reset at once";
    EXPECT_EQ(Text(Global(6)), "xy");
    // Only the time-out code and an empty error are ruled out. The exact code a reset gives is not
    // pinned.
    EXPECT_NE(Text(Global(7)), "SOCK_TIMEOUT") << "a reset ends the wait before its time-out";
    EXPECT_NE(Text(Global(7)), "");

    // The cancel key held when the wait starts ends it, and is taken.
    FileProgram cancelled = Connected(stall.port());
    cancelled.Call("Socket.SyncRecv", {"    LDGLB g15\n", Num(10), Num(500)}, 2).Get("Socket.error", 3);
    // Pressed before RunFiles, so the key is already held when SyncRecv starts. Its time-out of
    // 500 would run past the 2 s bound, so ending within it shows the key ended the wait.
    zivov::PressKey(24); // C
    start = std::chrono::steady_clock::now();
    RunFiles(cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Text(Global(3)), "SOCK_CANCEL");
    // At least one terminal-status call shows the wait looked at the keys.
    EXPECT_EQ(zivov::CallsOf("qxGetTerminalStatus").size() >= 1, true);
}

// A peer that sends 100 MB as fast as it can: the terminal takes at most what the script asks for,
// so its memory does not grow with what the peer pushes.
TEST_F(SocketTest, AFloodingPeerDoesNotGrowMemory) {
    // Counts the bytes the peer managed to hand to its socket. It is used only in the failure
    // message.
    std::atomic<long> sent{0};
    TcpPeer flood([&sent](int fd, const std::atomic<bool>& stopping) {
        std::string block(1 << 20, 'z');
        // With a 200 ms send time-out, a full send buffer makes send return -1 with EAGAIN instead
        // of blocking. The loop then checks `stopping` again. Any other error ends the handler.
        timeval tv{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        for (int i = 0; i < 100 && !stopping; ++i) {
            size_t off = 0;
            while (off < block.size() && !stopping) {
                ssize_t n = send(fd, block.data() + off, block.size() - off, MSG_NOSIGNAL);
                if (n > 0) off += static_cast<size_t>(n), sent += n;
                else if (errno != EAGAIN) return;
            }
        }
    });
    // Reads the VmRSS line of /proc/self/status, whose value is in kB. std::stol skips the spaces
    // and stops at " kB". The lambda returns 0 when the line is absent.
    auto rss = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return 0L;
    };
    long before = rss();
    FileProgram p = Connected(flood.port());
    // 50 receives of at most 8192 bytes take at most 50 × 8192 = 409,600 bytes. All of them store
    // into g2, so only the last is kept.
    for (int i = 0; i < 50; ++i)
        p.Call("Socket.SyncRecv", {"    LDGLB g15\n", Num(8192), Num(300)}, 2);
    p.Get("Socket.error", 3).Call("Socket.Close", {"    LDGLB g15\n"}, 4);
    RunFiles(p);
    EXPECT_EQ(Text(Global(2)).size(), 8192u);
    EXPECT_EQ(Text(Global(3)), "");
    // VmRSS is in kB, so the bound is 32,768 kB (32 MiB) against up to 100 blocks of 1 MiB pushed
    // by the peer.
    EXPECT_LT(rss() - before, 32 * 1024) << "kB grown while the peer pushed " << sent.load() << " bytes";
}

TEST_F(SocketTest, DatagramsCarryTheirSender) {
    int port = 0;
    // Returns the peer's datagram socket on loopback and stores its port number in `port`.
    int peer = ListenLoopback(&port, SOCK_DGRAM);
    FileProgram p;
    // Socket 1 is bound with no address and port 0. It sends "ping" (4 bytes) to the peer, then
    // receives the answer. Recvfrom fills Socket.retIp and Socket.retPort, which are read
    // afterwards.
    p.Call("Socket.Open", {Str("SOCK_DGRAM")}, 0)
        .Call("Socket.Bind", {Num(1), False(), Num(0)}, 1)
        .Call("Socket.Sendto", {Num(1), Str("ping"), Str("127.0.0.1"), Num(port)}, 2)
        .Call("Socket.Recvfrom", {Num(1)}, 3)
        .Get("Socket.retIp", 4)
        .Get("Socket.retPort", 5);
    // The peer answers the first datagram from its own port.
    std::thread answer([peer] {
        char buffer[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        if (!Readable(peer, 5000)) return;
        ssize_t n = recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Answers to the address the ping came from, so "pong" goes back to the socket the
        // terminal bound.
        if (n > 0) sendto(peer, "pong", 4, 0, reinterpret_cast<sockaddr*>(&from), length);
    });
    RunFiles(p);
    answer.join();
    close(peer);
    EXPECT_EQ(Global(1)->type, VT_TRUE) << "no address binds to any of the terminal's addresses";
    EXPECT_EQ(Number(Global(2)), 4);
    EXPECT_EQ(Text(Global(3)), "pong");
    EXPECT_EQ(Text(Global(4)), "127.0.0.1");
    // The retPort is the peer's own port, because the peer answers from the socket the ping
    // reached.
    EXPECT_EQ(Number(Global(5)), port);
}

TEST_F(SocketTest, PeersOutsideLoopbackNeedToBeNamed) {
    FileProgram p;
    p.Call("Socket.Open", {Str("SOCK_STREAM")}, 0)
        .Call("Socket.Connect", {Num(1), Str("192.0.2.1"), Num(80)}, 1)
        .Get("Socket.error", 2)
        .Call("Socket.Connect", {Num(1), Str("300.1.1.1"), Num(80)}, 3)
        .Get("Socket.error", 4)
        .Call("Socket.Connect", {Num(1), Str("127.0.0.1"), Num(FreePort())}, 5)
        .Get("Socket.error", 6);
    RunFiles(p);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "SOCK_ERROROTHER(10013)");
    EXPECT_NE(log.find("--allow-net 192.0.2.1:80"), std::string::npos) << log;
    EXPECT_EQ(Text(Global(4)), "SOCK_INADDR_NONE");
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(6)), "SOCK_ERROROTHER(10061)") << "refused";
}

TEST_F(SocketTest, GetHostByNameListsTheAddresses) {
    FileProgram p;
    p.Call("Socket.GetHostByName", {Str("localhost")}, 0).Call("Socket.GetHostByName", {Str("no-such-host.invalid")}, 1);
    RunFiles(p);
    std::string text = Text(Global(0));
    // The result starts with the name and its alias. Exactly four commas make five fields: name,
    // alias and three address slots, one of them 127.000.000.001.
    EXPECT_EQ(text.rfind("localhost,localhost,", 0), 0u) << text;
    EXPECT_NE(text.find(",127.000.000.001"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 4) << "name, alias and three slots";
    EXPECT_EQ(Global(1)->type, VT_FALSE);
}

// A TLS echo server with a self-signed certificate.
class TlsEcho {
  public:
    // Loads cert.pem and key.pem into a server context, then starts a TcpPeer. Its handler runs a
    // TLS handshake on each connection and echoes each read back. It stops on a failed read, a
    // short write, or `stopping`. handshakes counts the handshakes that completed.
    explicit TlsEcho(const fs::path& folder) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx_, (folder / "cert.pem").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx_, (folder / "key.pem").c_str(), SSL_FILETYPE_PEM);
        peer_ = std::make_unique<TcpPeer>([this](int fd, const std::atomic<bool>& stopping) {
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            timeval tv{2, 0};
            // The 2 s receive time-out bounds the handshake and each SSL_read, so a client that
            // goes quiet lets the loop see `stopping` soon after.
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            if (SSL_accept(ssl) == 1) {
                ++handshakes;
                char buffer[4096];
                while (!stopping) {
                    int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0 || SSL_write(ssl, buffer, n) != n) break;
                }
            }
            // Empties this thread's OpenSSL error queue of whatever a failed handshake or read
            // left in it.
            ERR_clear_error();
            SSL_free(ssl);
        });
    }
    ~TlsEcho() {
        // The peer goes first: its handler reaches ctx_ through `this`, so the context is freed
        // only once the peer has stopped.
        peer_.reset();
        SSL_CTX_free(ctx_);
    }
    int port() const { return peer_->port(); }
    // Atomic because the handler increments it on the peer's thread.
    std::atomic<int> handshakes{0};

  private:
    SSL_CTX* ctx_ = nullptr;
    std::unique_ptr<TcpPeer> peer_;
};

TEST_F(SocketTest, TlsRefusesAnUntrustedPeerUntilTheTerminalTrustsIt) {
    fs::path certs = terminal.root() / "certs";
    fs::create_directories(certs);
    // MakeCertificate writes cert.pem and key.pem into certs; false means the openssl command
    // could not be run.
    if (!MakeCertificate(certs)) GTEST_SKIP() << "the openssl command is missing (Debian package openssl)";
    TlsEcho server(certs);
    auto session = [&](int mode) {
        // Each session connects a new socket (g0, copy in g15) and initialises TLS in the given
        // mode (g2). The TLS number from SSLConnect (g3) is copied to g14 for send, receive and
        // close. g4 holds Socket.error right after SSLConnect.
        FileProgram p = Connected(server.port());
        p.Call("Socket.SSLInitialize", {Num(mode)}, 2)
            .Call("Socket.SSLConnect", {"    LDGLB g15\n"}, 3)
            .Get("Socket.error", 4)
            .Raw("    LDGLB g3\n    STGLB g14\n")
            .Call("Socket.SSLSend", {"    LDGLB g14\n", Str("over tls")}, 5)
            .Call("Socket.SSLRecv", {"    LDGLB g14\n"}, 6)
            .Call("Socket.SSLClose", {"    LDGLB g14\n"}, 7)
            .Call("Socket.SSLExit", {}, 8)
            .Call("Socket.Close", {"    LDGLB g15\n"}, 9);
        RunFiles(p);
    };
    session(0);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_FALSE) << "a self-signed certificate is not trusted by default";
    EXPECT_EQ(Text(Global(4)), "SOCK_ERROROTHER(12000)");
    EXPECT_NE(log.find("not trusted"), std::string::npos) << log;

    // The certificate put into the terminal's trust file: checked, and accepted.
    fs::create_directories(terminal.drive(1) / "SSL");
    // TRUST.PEM in drive 1's SSL folder holds the same self-signed certificate the server
    // presents, so the second session's check accepts it.
    fs::copy_file(certs / "cert.pem", terminal.drive(1) / "SSL" / "TRUST.PEM");
    session(0);
    // The TLS session number equals the socket number in g0.
    EXPECT_EQ(Number(Global(3)), Number(Global(0))) << "the session is numbered as its socket" << log;
    EXPECT_EQ(Text(Global(6)), "over tls");
    EXPECT_EQ(Global(7)->type, VT_TRUE);

    // Mode 1: the script takes the peer on trust, and the log says so.
    fs::remove(terminal.drive(1) / "SSL" / "TRUST.PEM");
    log.clear();
    session(1);
    EXPECT_EQ(Number(Global(3)), Number(Global(0)));
    EXPECT_EQ(Text(Global(6)), "over tls");
    EXPECT_NE(log.find("not checked"), std::string::npos);

    FileProgram bad;
    // A text mode gives False with PARAM_ERR in Socket.error. Mode 7, outside the 0 and 1 used
    // above, also gives False.
    bad.Call("Socket.SSLInitialize", {Str("abc")}, 0).Get("Socket.error", 1).Call("Socket.SSLInitialize", {Num(7)}, 2);
    RunFiles(bad);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "PARAM_ERR");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
}

// The terminal as a TLS server: it presents the certificate and key of its server file to a client
// on a thread.
TEST_F(SocketTest, TlsAcceptPresentsTheServerFile) {
    fs::path certs = terminal.root() / "certs";
    fs::create_directories(certs);
    if (!MakeCertificate(certs)) GTEST_SKIP() << "the openssl command is missing (Debian package openssl)";
    fs::create_directories(terminal.drive(1) / "SSL");
    // SERVER.PEM holds the certificate followed by the key in one file.
    std::ofstream(terminal.drive(1) / "SSL" / "SERVER.PEM") << ReadAll(certs / "cert.pem") << ReadAll(certs / "key.pem");
    // The port is picked before the terminal binds it. The client tries to connect up to 100
    // times, 50 ms apart (about 5 s), until the program listens.
    int port = FreePort();
    std::string answer;
    std::thread client([&answer, port] {
        int fd = -1;
        for (int i = 0; i < 100 && fd < 0; ++i) {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(static_cast<uint16_t>(port));
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
                close(fd);
                fd = -1;
                usleep(50000);
            }
        }
        // Giving up leaves `answer` empty, which fails the last expectation.
        if (fd < 0) return;
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // A client context verifies no certificate by default, so the self-signed one is accepted.
        // The client writes the 12 bytes of "hello server" and keeps one read as the answer.
        if (SSL_connect(ssl) == 1 && SSL_write(ssl, "hello server", 12) == 12) {
            char buffer[64];
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        close(fd);
    });
    FileProgram p;
    // Socket 1 listens with a backlog of 1. Accept returns the new connection as socket 2, copied
    // to g15 for the TLS calls. The accepted socket is closed before the listening one.
    p.Call("Socket.Open", {Str("SOCK_STREAM")}, 0)
        .Call("Socket.Bind", {Num(1), Str("127.0.0.1"), Num(port)}, 1)
        .Call("Socket.Listen", {Num(1), Num(1)}, 2)
        .Call("Socket.Accept", {Num(1)}, 3)
        .Raw("    LDGLB g3\n    STGLB g15\n")
        .Call("Socket.SSLAccept", {"    LDGLB g15\n"}, 4)
        .Call("Socket.SSLRecv", {"    LDGLB g15\n"}, 5)
        .Call("Socket.SSLSend", {"    LDGLB g15\n", Str("hello client")}, 6)
        .Call("Socket.SSLClose", {"    LDGLB g15\n"}, 7)
        .Call("Socket.Close", {"    LDGLB g15\n"}, 8)
        .Call("Socket.Close", {Num(1)}, 9);
    RunFiles(p);
    client.join();
    EXPECT_EQ(Global(2)->type, VT_TRUE) << log;
    EXPECT_EQ(Number(Global(3)), 2);
    EXPECT_EQ(Global(4)->type, VT_TRUE) << log;
    EXPECT_EQ(Text(Global(5)), "hello server");
    EXPECT_EQ(Global(6)->type, VT_TRUE);
    EXPECT_EQ(answer, "hello client");
}

TEST_F(SocketTest, SettingsRules) {
    FileProgram p;
    // The cancel key reads "C" by default. Setting False clears it, so it reads False. retIp is
    // False before any Recvfrom. timeOut takes 3000, but 3001 raises, and Error names
    // "SOCKET:TIMEOUT".
    p.Get("Socket.cancelKey", 0)
        .Set("Socket.cancelKey", Str("F1"))
        .Get("Socket.cancelKey", 1)
        .Set("Socket.cancelKey", False())
        .Get("Socket.cancelKey", 2)
        .Get("Socket.retIp", 3)
        .Set("Socket.timeOut", Num(3000))
        .Get("Socket.timeOut", 4)
        .Set("Socket.timeOut", Num(3001));
    RunFiles(p);
    EXPECT_EQ(Text(Global(0)), "C");
    EXPECT_EQ(Text(Global(1)), "F1");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(4)), 3000);
    EXPECT_EQ(Error(), "SOCKET:TIMEOUT");

    FileProgram key;
    // A separate program, because the time-out raise ended the first one. The unknown key name
    // raises with the name spelled "Socket:cancelKey".
    key.Set("Socket.cancelKey", Str("NOPE"));
    RunFiles(key);
    EXPECT_EQ(Error(), "Socket:cancelKey");
}

} // namespace
