/*
 * Runs this same executable as a child process with "run --debug" and its port 1 listening on a
 * loopback port that the kernel picks, and hands the caller that port's address. Start forks the
 * child and sends both of its output streams into one pipe. A reader thread splits the pipe into
 * lines for the sink and fulfils a promise with the first address the child announces, and Start
 * waits up to 30 seconds for it. Ended, Finish and Stop each wait on the child through pid_ and
 * then join the reader, which ends only once every write end of the pipe is closed.
 */
#include "DebugTerminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

namespace vozur {

namespace fs = std::filesystem;

bool DebugTerminal::Start(const std::string& program, const std::vector<std::string>& runOptions, LineSink sink,
                          std::string* address, std::string* error) {
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of any program exec'd later; the dup2 copies made in the
    // child are not close-on-exec, so only its stdout and stderr still reach the pipe after execv.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start the terminal: ") + std::strerror(errno);
        return false;
    }
    std::error_code ignored;
    // The child runs this same binary again. If the link cannot be read, self is empty, execv
    // fails, the child exits 127 and the reader hands over an empty address.
    std::string self = fs::read_symlink("/proc/self/exe", ignored).string();
    // Port 0 lets the kernel pick a free port; the child then prints the real address in the line
    // the reader looks for.
    std::vector<std::string> args = {self, "run", "--debug", "--port", "1=tcp-listen:127.0.0.1:0"};
    args.insert(args.end(), runOptions.begin(), runOptions.end());
    args.push_back(program);
    // Flushing before fork stops buffered output from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ < 0) {
        // Resetting pid_ to 0 makes Running, Ended, Finish and Stop treat the terminal as never
        // started.
        pid_ = 0;
        close(pipeFds[0]);
        close(pipeFds[1]);
        *error = std::string("cannot start the terminal: ") + std::strerror(errno);
        return false;
    }
    if (pid_ == 0) {
        // Ctrl-C at the console is for the debugger (it stops the program), not for the terminal.
        setpgid(0, 0);
        // The terminal takes no steps from the console: the console (or the editor's pipe) is the
        // debugger's.
        int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) dup2(nothing, STDIN_FILENO);
        // Both of its streams come to the debugger, which keeps them apart from its own output.
        dup2(pipeFds[1], STDERR_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its write end, or read on the pipe would never return 0 and the reader
    // thread would never end.
    close(pipeFds[1]);
    std::promise<std::string> found;
    std::future<std::string> where = found.get_future();
    reader_ = std::thread([fd = pipeFds[0], promise = std::move(found), sink = std::move(sink)]() mutable {
        // Every line the terminal writes is passed on; the first that names port 1's address is
        // also handed over.
        bool given = false;
        std::string pending;
        char bytes[1024];
        const std::string lead = "vozur run: port 1 listens on ";
        for (ssize_t n; (n = read(fd, bytes, sizeof bytes)) > 0;) {
            pending.append(bytes, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                sink(line);
                if (!given && line.rfind(lead, 0) == 0) {
                    size_t space = line.find(' ', lead.size());
                    promise.set_value(line.substr(lead.size(), space - lead.size()));
                    given = true;
                }
            }
        }
        if (!pending.empty()) sink(pending);
        // The empty value tells Start that the child ended without announcing a port.
        if (!given) promise.set_value("");
        close(fd);
    });
    // On a timeout the child and the reader keep running; Stop, called from the destructor, ends
    // them.
    if (where.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        *error = "the terminal did not say where its debug port is";
        return false;
    }
    *address = where.get();
    if (address->empty()) {
        *error = "the terminal ended before its debugger started";
        return false;
    }
    return true;
}

int DebugTerminal::Reap(int status) {
    pid_ = 0;
    // The join returns once the reader has seen the end of the pipe, so every line has reached the
    // sink before the status is returned.
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> DebugTerminal::Ended() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    return Reap(status);
}

int DebugTerminal::Finish(int seconds) {
    if (pid_ <= 0) return -1;
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Reap(status);
}

void DebugTerminal::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    if (reader_.joinable()) reader_.join();
}

} // namespace vozur
