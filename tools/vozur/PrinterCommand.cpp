// vozur printer: an emulated printer at the other end of a terminal's port. It speaks one family's
// exchange (docs/printer-protocol.md), can be told to misbehave, and writes every job it receives as
// raw bytes, a transcript and a PNG of the page it would print.
#include "Commands.h"
#include "PrinterPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace vozur {

namespace {

namespace fs = std::filesystem;
namespace pp = printer_peer;

// The short usage line that every UsageError call in PrinterCommand prints beside its complaint
// about the arguments.
const char* kPrinterUsageLine = "usage: vozur printer --family A|B|C --port ENDPOINT --out DIR [OPTIONS]";

// The full help text. It is printed on standard output as soon as --help or -h is met, and
// PrinterCommand then returns 0 without checking any of the other arguments.
const char* kPrinterHelp =
    "usage: vozur printer --family A|B|C --port ENDPOINT --out DIR [OPTIONS]\n"
    "\n"
    "An emulated printer for the terminal's Printer object. It answers one printer family's exchange\n"
    "(docs/printer-protocol.md) and writes each job it receives into DIR as job-N.raw (the bytes that\n"
    "came), job-N.txt (the exchange in words) and job-N.png (the page it would print); a block\n"
    "transfer also leaves job-N-PRTFL.DAT.\n"
    "\n"
    "families:\n"
    "  A   printerType 3, 4, 5: mode switch, data with XON/XOFF flow control\n"
    "  B   printerType 6, 7: mode query and switch, data with XON/XOFF flow control\n"
    "  C   printerType 1, 2, 8: STX...ETX frames (CRC), ACK/NAK/status, DLE block transfer of PRTFL.DAT\n"
    "\n"
    "options:\n"
    "  --port ENDPOINT     where the terminal reaches the printer:\n"
    "                        tcp-listen:ADDR:PORT  wait for the terminal to connect (PORT 0: any free\n"
    "                                              port); bind the terminal's port to tcp:ADDR:PORT\n"
    "                        pty                   make a pseudo-terminal; its device is printed\n"
    "                        PATH                  open a terminal device, such as the link\n"
    "                                              TERMINAL/ports/N that `vozur run --port N=pty` makes\n"
    "  --out DIR           where the jobs go (made when missing)\n"
    "  --fault KIND        misbehave on purpose: xoff (hold the first data with XOFF, then XON),\n"
    "                      nak (refuse the first frame or block once), busy (answer the first status\n"
    "                      request busy), wrong-mode (ignore mode switches)\n"
    "  --mode M            the mode the printer starts in (A: 0, 1 or A; B: 1 or 2)\n"
    "  --id N              the printer id of the block transfer (default 1)\n"
    "  --jobs N            end after N jobs (default: run until stopped or --timeout)\n"
    "  --timeout SECONDS   end when nothing came for this long (default 120)\n"
    "  --port-file FILE    write the TCP port listened on into FILE once listening\n"
    "  --help              this text\n"
    "\n"
    "Where the printer listens is printed on standard error; each finished job is named on standard\n"
    "output.\n";

// Set only by OnSignal and read by the main loop on every round, which lasts at most about 20 ms.
// SIGINT or SIGTERM therefore ends the loop, and the final EndOfConnection and the closing of the
// descriptors still run.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) {
    gStop = 1;
}

// Milliseconds on the steady clock, which does not jump when the wall clock is changed. The same
// value serves the idle timeout and the time that printer.Feed and printer.Tick receive.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes every byte of the string and returns false only when a write fails for good. MSG_NOSIGNAL
// keeps a closed TCP peer from raising SIGPIPE. A pty or device gets ENOTSOCK from send and is
// written with write instead. EAGAIN and EINTR wait up to 100 ms for room and then try again.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd out{fd, POLLOUT, 0};
            // The result of poll is not looked at: after room appears or 100 ms pass, the loop
            // simply tries the write again.
            poll(&out, 1, 100);
            continue;
        }
        // A result of 0 also counts as failure, so the loop cannot go round forever without moving
        // forward.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int Listen(const std::string& endpoint, std::string* address) {
    std::string rest = endpoint.substr(std::strlen("tcp-listen:"));
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = rest.substr(0, colon);
    // atoi gives 0 for text that is not a number, and port 0 lets the kernel pick any free port.
    int port = std::atoi(rest.c_str() + colon + 1);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &at.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // SO_REUSEADDR lets a new run bind the same port while connections from an earlier run still
    // linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    *address = host + ":" + std::to_string(ntohs(at.sin_port));
    return fd;
}

// With "pty" it makes a pseudo-terminal pair and returns the master, with the slave's device name
// as the address. Any other endpoint is opened as a device path. Both kinds are set to raw mode so
// that control bytes such as XON, XOFF, CR and ETX pass through unchanged, with no echo and no
// line buffering.
int OpenLine(const std::string& endpoint, std::string* address) {
    if (endpoint == "pty") {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
        char name[128] = {};
        ptsname_r(master, name, sizeof name);
        termios raw{};
        int slave = open(name, O_RDWR | O_NOCTTY);
        if (slave >= 0 && tcgetattr(slave, &raw) == 0) {
            // The raw settings go on the slave, the side that the terminal opens, so bytes reach
            // the master exactly as they were sent.
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
        }
        // The slave stays open (leaked on purpose) so the master never reads a hang-up between peers.
        *address = name;
        return master;
    }
    // O_NOCTTY keeps the device from becoming this process's controlling terminal.
    int fd = open(endpoint.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios raw{};
    // tcgetattr fails on anything that is not a terminal; such a descriptor is then used without
    // any change to its settings.
    if (tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    *address = endpoint;
    return fd;
}

} // namespace

// Entry point of `vozur printer`. Every element of argv, from index 0, is read as an option. After
// the options are checked and the endpoint is opened, a single-threaded loop accepts one TCP
// terminal at a time, passes the bytes it reads to printer.Feed, adds printer.Tick's output and
// writes the answer back. The function returns 0, returns 1 when setup failed or any job could not
// be written, and returns UsageError's value for bad arguments.
int PrinterCommand(int argc, char** argv) {
    pp::Options options;
    std::string endpoint, portFile;
    bool haveFamily = false;
    int maxJobs = 0;
    int timeoutSeconds = 120;
    std::string mode;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, or gives nullptr when
        // no argument is left. Every option except --help takes a value, so this runs before the
        // option's name is checked. As a result, an unknown option given last is reported as
        // "needs a value" rather than as unknown.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kPrinterHelp, stdout);
            return 0;
        }
        const char* v = value(arg.c_str());
        if (!v) return UsageError("printer", arg + " needs a value", kPrinterUsageLine);
        std::string text = v;
        if (arg == "--family") {
            if (text == "A") options.family = pp::Family::A;
            else if (text == "B") options.family = pp::Family::B;
            else if (text == "C") options.family = pp::Family::C;
            else return UsageError("printer", "--family takes A, B or C, not '" + text + "'", kPrinterUsageLine);
            haveFamily = true;
        } else if (arg == "--port") {
            endpoint = text;
        } else if (arg == "--out") {
            options.out = text;
        } else if (arg == "--fault") {
            if (text == "none") options.fault = pp::Fault::None;
            else if (text == "xoff") options.fault = pp::Fault::Xoff;
            else if (text == "nak") options.fault = pp::Fault::Nak;
            else if (text == "busy") options.fault = pp::Fault::Busy;
            else if (text == "wrong-mode") options.fault = pp::Fault::WrongMode;
            else return UsageError("printer", "--fault takes xoff, nak, busy or wrong-mode, not '" + text + "'",
                                   kPrinterUsageLine);
        } else if (arg == "--mode") {
            mode = text;
        } else if (arg == "--id") {
            // atoi gives 0 for text that is not a number, and the uint16_t cast keeps only the low
            // 16 bits, so 65537 becomes 1.
            options.id = static_cast<uint16_t>(std::atoi(text.c_str()));
        } else if (arg == "--jobs") {
            maxJobs = std::atoi(text.c_str());
            if (maxJobs < 1) return UsageError("printer", "--jobs takes a number of 1 or more", kPrinterUsageLine);
        } else if (arg == "--timeout") {
            timeoutSeconds = std::atoi(text.c_str());
            if (timeoutSeconds < 1) return UsageError("printer", "--timeout takes seconds, 1 or more", kPrinterUsageLine);
        } else if (arg == "--port-file") {
            portFile = text;
        } else {
            return UsageError("printer", "unknown option " + arg, kPrinterUsageLine);
        }
    }
    if (!haveFamily) return UsageError("printer", "--family is missing", kPrinterUsageLine);
    if (endpoint.empty()) return UsageError("printer", "--port is missing", kPrinterUsageLine);
    if (options.out.empty()) return UsageError("printer", "--out is missing", kPrinterUsageLine);
    // The mode is checked only after every argument has been read, because --mode may come before
    // --family. It must be a single character that belongs to the family: for example "--family B
    // --mode A" is refused because B takes only 1 or 2. Family C takes no mode at all. The
    // accepted character goes into modeA or modeB.
    if (!mode.empty()) {
        bool ok = mode.size() == 1 && (options.family == pp::Family::A ? (mode == "0" || mode == "1" || mode == "A")
                                                                        : (mode == "1" || mode == "2"));
        if (!ok || options.family == pp::Family::C)
            return UsageError("printer", "--mode " + mode + " is not a mode of family A (0, 1, A) or B (1, 2)",
                              kPrinterUsageLine);
        (options.family == pp::Family::A ? options.modeA : options.modeB) = mode[0];
    }
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, and a folder that already exists
    // is not an error.
    fs::create_directories(options.out, ec);
    if (ec) {
        std::fprintf(stderr, "vozur printer: %s: %s\n", options.out.string().c_str(), ec.message().c_str());
        return 1;
    }

    std::string address;
    int listenFd = -1, lineFd = -1;
    // rfind with a start position of 0 matches only at the beginning, so this is a prefix test.
    if (endpoint.rfind("tcp-listen:", 0) == 0) {
        listenFd = Listen(endpoint, &address);
        if (listenFd < 0)
            return UsageError("printer", "cannot listen on " + endpoint + " (tcp-listen:ADDRESS:PORT)", kPrinterUsageLine);
    } else {
        lineFd = OpenLine(endpoint, &address);
        if (lineFd < 0) {
            std::fprintf(stderr, "vozur printer: cannot open %s: %s\n", endpoint.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // This goes to standard error so that standard output carries only the "job N" lines.
    std::fprintf(stderr, "vozur printer: family %s waiting on %s\n",
                 options.family == pp::Family::A ? "A" : options.family == pp::Family::B ? "B" : "C", address.c_str());
    if (!portFile.empty() && listenFd >= 0) {
        // Only the port, the text after the last colon, is written, for example "40123". A pty or
        // a device has no port, so nothing is written for those.
        std::ofstream(portFile) << address.substr(address.rfind(':') + 1) << "\n";
    }
    // The handlers are installed only after setup, so a signal during setup still ends the process
    // in the default way.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    pp::Printer printer(options);
    int failures = 0;
    // Called by the printer for each finished job together with its number. A failed write is
    // counted for the exit status, but the job line is still printed and the printer keeps
    // running. The flush lets a reader on a pipe see each job as soon as it finishes.
    printer.onJob = [&](const pp::Job& job, int number) {
        std::string error;
        if (!pp::WriteJob(options.out, job, number, &error)) {
            std::fprintf(stderr, "vozur printer: %s\n", error.c_str());
            ++failures;
        }
        std::printf("job %d: %zu bytes, %s\n", number, job.raw.size(),
                    (options.out / ("job-" + std::to_string(number) + ".png")).string().c_str());
        std::fflush(stdout);
    };
    // For a device or a pty the line is open from the start. For tcp-listen it stays -1 until a
    // terminal connects.
    int connFd = lineFd;
    int64_t lastActivity = NowMs();
    while (!gStop) {
        // maxJobs 0 means there is no limit on the number of jobs.
        if (maxJobs > 0 && static_cast<int>(printer.Jobs().size()) >= maxJobs) break;
        // The idle clock restarts only at an accept and at each successful read. For example, with
        // --timeout 5 the loop ends 5000 ms after the last byte arrived, even while a connection
        // is still open.
        if (NowMs() - lastActivity > int64_t{timeoutSeconds} * 1000) {
            std::fprintf(stderr, "vozur printer: nothing came for %d seconds\n", timeoutSeconds);
            break;
        }
        // The loop polls the connection once there is one, and otherwise the listening socket. The
        // 20 ms timeout keeps Tick running even when no bytes arrive.
        pollfd fd{connFd >= 0 ? connFd : listenFd, POLLIN, 0};
        int ready = poll(&fd, 1, 20);
        // Readiness here means that a terminal is waiting to connect. Only one terminal is served
        // at a time; later ones wait in the listen backlog of 4 until the current one closes.
        if (ready > 0 && connFd < 0) {
            connFd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            int on = 1;
            // TCP_NODELAY makes short answers, such as a single control byte, go out at once
            // instead of being held back to join later data.
            if (connFd >= 0) setsockopt(connFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            lastActivity = NowMs();
            continue;
        }
        std::string answer;
        if (ready > 0) {
            char buffer[4096];
            ssize_t n = read(connFd, buffer, sizeof buffer);
            if (n > 0) {
                lastActivity = NowMs();
                answer = printer.Feed(std::string_view(buffer, static_cast<size_t>(n)), NowMs());
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (listenFd >= 0) {
                    close(connFd);
                    connFd = -1;
                    printer.EndOfConnection();
                    continue;
                }
                // A pty whose other side is not open yet reads EIO: wait for it.
                usleep(50 * 1000);
            }
        }
        // Tick runs on every round, whether or not anything arrived. Its bytes follow Feed's
        // answer so that both go out in one write.
        answer += printer.Tick(NowMs());
        // If a write fails, a TCP connection is dropped in the same way as at end of file. On a
        // device the failure leaves the line open.
        if (!answer.empty() && connFd >= 0 && !WriteAll(connFd, answer) && listenFd >= 0) {
            close(connFd);
            connFd = -1;
            printer.EndOfConnection();
        }
    }
    // On every way out of the loop (the job count, the timeout or a signal), the printer is told
    // once more that the connection ended, before the descriptors are closed.
    printer.EndOfConnection();
    if (connFd >= 0) close(connFd);
    if (listenFd >= 0) close(listenFd);
    // The exit status reflects only whether every job was written.
    return failures == 0 ? 0 : 1;
}

} // namespace vozur
