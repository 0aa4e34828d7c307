// A terminal started for a debugger: 'vozur run --debug' in a child process, its debug port on a
// free loopback port. `vozur debug` and `vozur dap` start one when they are given a program file.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vozur {

class DebugTerminal {
  public:
    // Each line the terminal writes (standard output and error, in one stream), from a thread of
    // its own.
    using LineSink = std::function<void(const std::string& line)>;

    ~DebugTerminal() { Stop(); }
    // Starts 'vozur run --debug --port 1=tcp-listen:127.0.0.1:0 OPTIONS... PROGRAM' and waits until it
    // says where its debug port listens (*address: HOST:PORT).
    bool Start(const std::string& program, const std::vector<std::string>& runOptions, LineSink sink,
               std::string* address, std::string* error);

    bool Running() const { return pid_ > 0; }
    // The exit status once the terminal ended by itself (-1 after a signal), or nothing yet. Its
    // output has been passed on in full by then.
    std::optional<int> Ended();
    // Waits up to `seconds` for the terminal to end, then stops it. Its exit status, or -1.
    int Finish(int seconds);
    void Stop();

  private:
    int Reap(int status);

    pid_t pid_ = 0;
    std::thread reader_;
};

} // namespace vozur
