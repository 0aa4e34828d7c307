// `vozur dap` as an editor meets it: a small client here speaks the Debug Adapter Protocol (JSON
// with Content-Length framing) to the real `vozur dap` process, which drives a real terminal. The
// framing is read by this file's own code, not the adapter's, so a fault in one is not mirrored.
#include "DapWire.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Resolves an example program under the build tree, one level up from the binary directory; for
// instance, Built("average.sb3") gives VOZUR_BIN_DIR/../examples/average.sb3.
fs::path Built(const std::string& name) {
    return fs::path(VOZUR_BIN_DIR) / ".." / "examples" / name;
}

// A `vozur dap` process and the editor's end of its stream.
class DapClient {
  public:
    // Started on standard input and output; with `listen`, on a loopback connection instead.
    explicit DapClient(bool listen = false) {
        // The first pipe carries bytes to the adapter's standard input and the second brings its
        // standard output back. Because of O_CLOEXEC, the original ends close at exec, while the
        // copies dup2 makes onto 0 and 1 lack the flag and survive.
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        // The adapter's standard error goes to a file. Await prints it when a message never comes,
        // and listen mode reads the port from it.
        errors_ = dir_.path / "dap.err";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            int err = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            std::string vozur = (fs::path(VOZUR_BIN_DIR) / "vozur").string();
            if (listen)
                execl(vozur.c_str(), vozur.c_str(), "dap", "--listen", "127.0.0.1:0", nullptr);
            else
                execl(vozur.c_str(), vozur.c_str(), "dap", nullptr);
            // This line is reached only if execl failed. _exit leaves without running the handlers
            // the child inherited from the test process.
            _exit(127);
        }
        // The parent drops the child's ends. Closing to_ then gives the adapter end of input, and
        // the child's exit gives this side end of file on from_.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (listen) {
            std::string lead = "vozur dap: listening on 127.0.0.1:";
            std::string port;
            for (int i = 0; i < 2000 && port.empty(); ++i) {
                std::string text = ReadText(errors_.string());
                if (size_t at = text.find(lead); at != std::string::npos && text.find('\n', at) != std::string::npos)
                    port = text.substr(at + lead.size(), text.find(' ', at + lead.size()) - at - lead.size());
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // If no port was found, atoi gives 0 and connect fails. The failure message then shows
            // the empty port.
            int socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
            // The pipes are dropped and one socket serves both directions, so to_ equals from_.
            // The destructor and CloseInput test for that.
            close(to_);
            close(from_);
            to_ = from_ = socketFd;
        }
    }
    // The shared socket is closed only once. The adapter is killed and reaped unless Wait already
    // reaped it and set pid_ to 0, so a reused pid is never signalled.
    ~DapClient() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0 && from_ != to_) close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Writes are repeated until every byte is out, in case write accepts only part. On an error or
    // a zero-byte write it stops quietly, and the missing reply then surfaces as an Await failure.
    void SendBytes(const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // The length counts bytes of the body, not characters; for instance, "{}" goes out as
    // "Content-Length: 2\r\n\r\n{}".
    void SendBody(const std::string& body) {
        SendBytes("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    int Request(const std::string& command, const Json& arguments = Json::object()) {
        // Sequence numbers start at 1 and rise by one per request. The number is returned so a
        // response can be matched by its request_seq.
        int seq = ++seq_;
        SendBody(Json{{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", arguments}}.dump());
        return seq;
    }
    // Sends a request and waits for its response.
    Json Call(const std::string& command, const Json& arguments = Json::object()) {
        // Events that arrive before the response stay in seen_ untaken, so a later AwaitEvent
        // still finds them.
        int seq = Request(command, arguments);
        return Await([&](const Json& m) { return m["type"] == "response" && m["request_seq"] == seq; },
                     "response to " + command);
    }
    // The next event of that name.
    Json AwaitEvent(const std::string& name) {
        return Await([&](const Json& m) { return m["type"] == "event" && m["event"] == name; }, "event " + name);
    }
    // The first message not taken yet that is wanted, in the order they came.
    Json Await(const std::function<bool(const Json&)>& wanted, const std::string& what) {
        // Messages already read are searched first, so a message read while waiting for another is
        // not lost. Each message is handed out at most once, in arrival order.
        for (size_t i = 0; i < seen_.size(); ++i)
            if (!taken_[i] && wanted(seen_[i])) {
                taken_[i] = true;
                return seen_[i];
            }
        // One 20 s deadline covers every read in this wait, not each message.
        auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            std::optional<Json> m = Read(until);
            if (!m) break;
            seen_.push_back(*m);
            taken_.push_back(false);
            if (wanted(*m)) {
                taken_.back() = true;
                return *m;
            }
        }
        // On a timeout, the failure lists every message seen and the adapter's standard error. An
        // empty object is returned so the test's remaining checks still run.
        ADD_FAILURE() << "no " << what << "; seen: " << Json(seen_).dump() << "\nstderr: " << ReadText(errors_.string());
        return Json::object();
    }
    const std::vector<Json>& Seen() const { return seen_; }
    // Everything the adapter printed as output events so far.
    std::string AllOutput() const {
        // Only messages read so far are included, taken ones as well. Callers first wait for a
        // later event, such as terminated, so that all output has arrived.
        std::string out;
        for (const Json& m : seen_)
            if (m["type"] == "event" && m["event"] == "output") out += m["body"]["output"].get<std::string>();
        return out;
    }
    // The adapter's exit status once it ended by itself (within 20 s); -1 after a signal or the wait.
    int Wait() {
        // The exit is polled every 10 ms, 2000 times, which is about 20 s. The result is -1 both
        // for a death by signal and for a timeout.
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Marks the process as reaped so the destructor neither kills nor waits on this
                // pid again.
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void CloseInput() {
        // On a socket only the write half is shut, so the adapter sees end of input while its
        // replies can still be read. A pipe is closed, and -1 keeps the destructor from closing it
        // twice.
        if (to_ == from_)
            shutdown(to_, SHUT_WR);
        else {
            close(to_);
            to_ = -1;
        }
    }
    // The most memory the adapter has held (kB).
    long PeakMemoryKb() const {
        // VmHWM is the peak resident size in kB. atol skips the spaces after the colon and stops
        // at " kB", so "VmHWM:    5120 kB" gives 5120. The result is -1 when no such line is read.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return -1;
    }

  private:
    // One message, framed as the protocol says; read with this file's own parser.
    std::optional<Json> Read(Clock::time_point until) {
        for (;;) {
            // A whole buffered message is returned before anything more is read. The header must
            // begin the buffer and be the only one, and 16 is the length of "Content-Length: ".
            // For "Content-Length: 2\r\n\r\n{}", end is 17, the length text is "2", and the body
            // needs 17+4+2 = 23 bytes and starts at 21.
            size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t at = buffer_.find("Content-Length: ");
                EXPECT_EQ(at, 0u) << buffer_.substr(0, 80);
                size_t length = std::stoul(buffer_.substr(at + 16, end - at - 16));
                if (buffer_.size() >= end + 4 + length) {
                    std::string body = buffer_.substr(end + 4, length);
                    buffer_.erase(0, end + 4 + length);
                    return Json::parse(body);
                }
            }
            // The time left is turned into milliseconds for poll. On the deadline, a poll timeout
            // or error, or end of file, nullopt is returned, and any partial message stays in
            // buffer_ for the next call.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            char bytes[65536];
            ssize_t n = read(from_, bytes, sizeof bytes);
            if (n <= 0) return std::nullopt;
            buffer_.append(bytes, static_cast<size_t>(n));
        }
    }

    // Owns the directory that holds the standard-error file.
    TempDir dir_;
    fs::path errors_;
    // This is -1 until the fork and 0 once Wait has reaped the process.
    pid_t pid_ = -1;
    // In listen mode both are the same socket.
    int to_ = -1, from_ = -1;
    int seq_ = 0;
    // Bytes read that do not yet form a whole message.
    std::string buffer_;
    // Every message read, in order. taken_ runs parallel to it and marks those an Await has
    // returned.
    std::vector<Json> seen_;
    std::vector<bool> taken_;
};

Json Initialize(DapClient& dap) {
    // One-based lines and columns let the tests use the same line numbers an editor shows.
    Json reply = dap.Call("initialize", {{"adapterID", "vozur"}, {"linesStartAt1", true}, {"columnsStartAt1", true}});
    EXPECT_TRUE(reply["success"]) << reply;
    return reply;
}

// The top frame where the program stopped: {name, line}.
std::pair<std::string, int> TopFrame(DapClient& dap) {
    // Thread 1 is the only thread the tests use; the first test checks that threads reports one. A
    // missing name or line gives "" or -1.
    Json trace = dap.Call("stackTrace", {{"threadId", 1}});
    EXPECT_TRUE(trace["success"]) << trace;
    const Json& frame = trace["body"]["stackFrames"][0];
    return {frame.value("name", ""), frame.value("line", -1)};
}

// name -> value of a scope of the top frame ("Locals", "Arguments", "Globals").
std::map<std::string, std::string> Scope(DapClient& dap, const std::string& name, int* reference = nullptr) {
    // The scopes of frame id 0 are fetched, and the named scope's variables are read. Values are
    // the strings the editor would show, so text keeps its quotes, as in "\"average\"". If no
    // scope has that name, the map is empty and *reference is left alone.
    Json scopes = dap.Call("scopes", {{"frameId", 0}});
    std::map<std::string, std::string> values;
    for (const Json& s : scopes["body"]["scopes"])
        if (s["name"] == name) {
            if (reference) *reference = s["variablesReference"];
            Json vars = dap.Call("variables", {{"variablesReference", s["variablesReference"]}});
            for (const Json& v : vars["body"]["variables"])
                values[v["name"]] = v["value"];
        }
    return values;
}

void ExpectStop(DapClient& dap, const std::string& reason, const std::string& function, int line) {
    // The stop may already be among the messages read, and Await finds it there.
    Json stopped = dap.AwaitEvent("stopped");
    EXPECT_EQ(stopped["body"]["reason"], reason) << stopped;
    auto [name, at] = TopFrame(dap);
    EXPECT_EQ(name, function);
    EXPECT_EQ(at, line) << reason << " in " << function;
}

} // namespace

TEST(Dap, DebugsTheExampleFromBreakpointToExit) {
    DapClient dap;
    Json caps = Initialize(dap)["body"];
    EXPECT_TRUE(caps["supportsConfigurationDoneRequest"]);
    EXPECT_TRUE(caps["supportsSetVariable"]);
    EXPECT_TRUE(caps["supportsDataBreakpoints"]);
    EXPECT_FALSE(caps["supportsConditionalBreakpoints"]);

    // The launch is answered first, then initialized is awaited. Breakpoints go in after that and
    // before configurationDone, the order an editor follows.
    Json launched = dap.Call("launch", {{"program", Built("average.sb3").string()}});
    ASSERT_TRUE(launched["success"]) << launched;
    dap.AwaitEvent("initialized");

    std::string source = (fs::path(VOZUR_SOURCE_DIR) / "examples" / "debug" / "average.s").string();
    Json set = dap.Call("setBreakpoints", {{"source", {{"path", source}}},
                                           {"breakpoints", {{{"line", 16}}, {{"line", 14}}, {{"line", 19}}, {{"line", 54}}}}});
    ASSERT_TRUE(set["success"]) << set;
    const Json& marks = set["body"]["breakpoints"];
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_TRUE(marks[0]["verified"]);
    // Line 14 is blank: no instruction to stop at, and the editor is told so.
    EXPECT_FALSE(marks[1]["verified"]);
    EXPECT_NE(marks[1].value("message", "").find("no code on line 14"), std::string::npos) << marks[1];
    EXPECT_TRUE(marks[2]["verified"]);
    EXPECT_TRUE(marks[3]["verified"]);

    ASSERT_TRUE(dap.Call("configurationDone")["success"]);
    ExpectStop(dap, "breakpoint", "module Main", 16);
    Json threads = dap.Call("threads");
    EXPECT_EQ(threads["body"]["threads"].size(), 1u);

    // A global read, and one changed: the program's sum then runs to 3.
    int globals = 0;
    auto values = Scope(dap, "Globals", &globals);
    EXPECT_EQ(values["count"], "4");
    EXPECT_EQ(values["label"], "\"average\"");
    // Count is changed from 4 to 3 before the program uses it. The reply echoes the value as the
    // adapter now holds it.
    Json changed = dap.Call("setVariable", {{"variablesReference", globals}, {"name", "count"}, {"value", "3"}});
    ASSERT_TRUE(changed["success"]) << changed;
    EXPECT_EQ(changed["body"]["value"], "3");
    Json text = dap.Call("setVariable", {{"variablesReference", globals}, {"name", "label"}, {"value", "\"mean\""}});
    EXPECT_EQ(text["body"]["value"], "\"mean\"") << text;

    // Over a line, into the call, and on to the breakpoint inside it.
    dap.Call("next", {{"threadId", 1}});
    ExpectStop(dap, "step", "module Main", 17);
    dap.Call("stepIn", {{"threadId", 1}});
    ExpectStop(dap, "step", "sum", 37);
    dap.Call("next", {{"threadId", 1}});
    ExpectStop(dap, "step", "sum", 38);
    dap.Call("continue", {{"threadId", 1}});
    ExpectStop(dap, "breakpoint", "sum", 54);
    Json trace = dap.Call("stackTrace", {{"threadId", 1}});
    ASSERT_EQ(trace["body"]["stackFrames"].size(), 2u) << trace;
    EXPECT_EQ(trace["body"]["stackFrames"][1]["line"], 17); // the call in progress
    EXPECT_NE(trace["body"]["stackFrames"][0]["source"]["path"].get<std::string>().find("average.s"), std::string::npos);
    // The locals and the argument of sum, counted up to the changed count.
    auto locals = Scope(dap, "Locals");
    EXPECT_EQ(locals["local 1"], "6");
    EXPECT_EQ(locals["local 2"], "4");
    // The argument is the changed count, 3, not the original 4.
    EXPECT_EQ(Scope(dap, "Arguments")["arg 1"], "3");

    // Out of the call; the breakpoint on the next line stops it again.
    dap.Call("stepOut", {{"threadId", 1}});
    ExpectStop(dap, "step", "module Main", 18);
    dap.Call("continue", {{"threadId", 1}});
    ExpectStop(dap, "breakpoint", "module Main", 19);
    dap.Call("next", {{"threadId", 1}});
    ExpectStop(dap, "step", "module Main", 20);
    Json total = dap.Call("evaluate", {{"expression", "total"}, {"frameId", 0}, {"context", "hover"}});
    EXPECT_EQ(total["body"]["result"], "6") << total;
    // A name the program does not have fails instead of giving an empty result.
    EXPECT_FALSE(dap.Call("evaluate", {{"expression", "nothing"}, {"frameId", 0}})["success"]);

    // A watch on the answer stops the program where it is written.
    Json info = dap.Call("dataBreakpointInfo", {{"variablesReference", 1}, {"name", "answer"}});
    // The dataId is passed back unchanged to setDataBreakpoints.
    ASSERT_FALSE(info["body"]["dataId"].is_null()) << info;
    Json watch = dap.Call("setDataBreakpoints",
                          {{"breakpoints", {{{"dataId", info["body"]["dataId"]}, {"accessType", "write"}}}}});
    EXPECT_TRUE(watch["body"]["breakpoints"][0]["verified"]) << watch;
    dap.Call("continue", {{"threadId", 1}});
    ExpectStop(dap, "data breakpoint", "module Main", 23);

    dap.Call("continue", {{"threadId", 1}});
    // exited comes before terminated.
    Json exited = dap.AwaitEvent("exited");
    EXPECT_EQ(exited["body"]["exitCode"], 0);
    dap.AwaitEvent("terminated");
    // The message box, with the changed label and count, came as output.
    EXPECT_NE(dap.AllOutput().find("mean: 2"), std::string::npos) << dap.AllOutput();
    EXPECT_TRUE(dap.Call("disconnect")["success"]);
    // After disconnect the adapter ends by itself with status 0.
    EXPECT_EQ(dap.Wait(), 0);
}

TEST(Dap, AProgramWithoutAMapIsSteppedInItsDisassemblyAndStopsAtItsException) {
    TempDir dir;
    // Debug output, two stores, then LEAVE outside any function: a fatal error that ends the program.
    std::string program = WriteProgram(dir,
                                       ".module Main\n.global a = 1\n.global list\nstart:\n    DIM global, list, 3\n"
                                       "    PUSHSTR \"hi from the program\"\n"
                                       "    CALLS1 Handy.DebugOut\n    PUSHNUM 2\n    STGLB a\n"
                                       "    PUSHNUM 3\n    STGLB a\n    LEAVE\n    RET 0\n");
    DapClient dap;
    Initialize(dap);
    ASSERT_TRUE(dap.Call("launch", {{"program", program}})["success"]);
    // With no source map, the adapter's listing is fetched as source reference 1.
    Json source = dap.Call("source", {{"sourceReference", 1}});
    ASSERT_TRUE(source["success"]) << source;
    std::string listing = source["body"]["content"];
    // The disassembly as `vozur dis` writes it; a breakpoint on the second store.
    EXPECT_NE(listing.find("; program file listing (vozur dis)"), std::string::npos) << listing;
    // Lines are counted from 1, as getline meets them, to match linesStartAt1. line is the second
    // STGLB and leave the last LEAVE.
    int line = 0, stores = 0, leave = 0, n = 0;
    std::istringstream lines(listing);
    for (std::string text; std::getline(lines, text);) {
        ++n;
        if (text.find("STGLB") != std::string::npos && ++stores == 2) line = n;
        if (text.find("LEAVE") != std::string::npos) leave = n;
    }
    ASSERT_GT(line, 0) << listing;
    // The source is named by its reference, not a path. "p.dis" is the name the exception text
    // cites later.
    Json set = dap.Call("setBreakpoints", {{"source", {{"name", "p.dis"}, {"sourceReference", 1}}}, {"breakpoints", {{{"line", line}}}}});
    ASSERT_TRUE(set["body"]["breakpoints"][0]["verified"]) << set;
    dap.Call("configurationDone");
    // The stop comes before the second store runs, so g0 holds the first store's 2. Globals appear
    // as g0 and g1 in declaration order.
    ExpectStop(dap, "breakpoint", "module Main", line);
    int globals = 0;
    auto values = Scope(dap, "Globals", &globals);
    EXPECT_EQ(values["g0"], "2");
    // The array expands to its elements, and an element can be changed.
    EXPECT_EQ(values["g1"], "array of 3");
    Json listed = dap.Call("variables", {{"variablesReference", globals}});
    // Index 1 is the array g1, and a reference above 0 means it can be expanded.
    int elements = listed["body"]["variables"][1]["variablesReference"];
    ASSERT_GT(elements, 0) << listed;
    EXPECT_TRUE(dap.Call("setVariable", {{"variablesReference", elements}, {"name", "[1]"}, {"value", "7"}})["success"]);
    Json items = dap.Call("variables", {{"variablesReference", elements}});
    ASSERT_EQ(items["body"]["variables"].size(), 3u) << items;
    EXPECT_EQ(items["body"]["variables"][1]["name"], "[1]");
    EXPECT_EQ(items["body"]["variables"][1]["value"], "7");
    EXPECT_EQ(dap.Call("evaluate", {{"expression", "g1[1]"}, {"frameId", 0}})["body"]["result"], "7");
    // One step runs the second store and stops on the LEAVE line.
    dap.Call("next", {{"threadId", 1}});
    ExpectStop(dap, "step", "module Main", leave);

    dap.Call("continue", {{"threadId", 1}});
    // Running LEAVE stops with reason exception. The program stays halted at the error, and the
    // text names both the error and its p.dis line.
    Json stopped = dap.AwaitEvent("stopped");
    EXPECT_EQ(stopped["body"]["reason"], "exception");
    std::string why = stopped["body"].value("text", "");
    EXPECT_NE(why.find("fatal error 65 (LEAVE found no frame on the stack)"), std::string::npos) << stopped;
    EXPECT_NE(why.find("p.dis:" + std::to_string(leave)), std::string::npos) << stopped;
    EXPECT_EQ(TopFrame(dap).second, leave);
    // What the program wrote to its debug port reached the editor as its output.
    EXPECT_NE(dap.AllOutput().find("hi from the program\n"), std::string::npos) << dap.AllOutput();
    // exceptionInfo repeats the stopped event's text exactly.
    EXPECT_EQ(dap.Call("exceptionInfo", {{"threadId", 1}})["body"]["description"], why);
    // The error is shown until the editor goes on; then the session ends as `vozur run` says.
    dap.Call("continue", {{"threadId", 1}});
    // The session ends with exit code 1 only after the editor continues past the error.
    EXPECT_EQ(dap.AwaitEvent("exited")["body"]["exitCode"], 1);
    dap.AwaitEvent("terminated");
    dap.Call("disconnect");
    EXPECT_EQ(dap.Wait(), 0);
}

TEST(Dap, PauseStopsAProgramInALoopAndTerminateSwitchesTheTerminalOff) {
    TempDir dir;
    // An endless loop adds 1 to n, so only pause or terminate can stop it.
    std::string program = WriteProgram(dir, ".module Main\n.global n = 0\nstart:\n    LDGLB n\n    PUSHNUM 1\n    OP2 ADD\n"
                                            "    STGLB n\n    JMP start\n");
    DapClient dap;
    Initialize(dap);
    // The args go to the run; the 60 s timeout outlasts the test.
    ASSERT_TRUE(dap.Call("launch", {{"program", program}, {"args", {"--timeout", "60"}}})["success"]);
    dap.Call("configurationDone");
    // The wait lets the program start running and count before it is paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // While it runs, the stack cannot be read; paused, it can.
    EXPECT_FALSE(dap.Call("stackTrace", {{"threadId", 1}})["success"]);
    EXPECT_TRUE(dap.Call("pause", {{"threadId", 1}})["success"]);
    Json stopped = dap.AwaitEvent("stopped");
    EXPECT_EQ(stopped["body"]["reason"], "pause") << stopped;
    EXPECT_GT(TopFrame(dap).second, 0);
    // After 200 ms of looping, n is no longer 0.
    EXPECT_NE(Scope(dap, "Globals")["g0"], "0");
    // terminate ends the program; the adapter itself still exits 0 after disconnect.
    EXPECT_TRUE(dap.Call("terminate")["success"]);
    dap.AwaitEvent("exited");
    dap.AwaitEvent("terminated");
    EXPECT_TRUE(dap.Call("disconnect")["success"]);
    EXPECT_EQ(dap.Wait(), 0);
}

TEST(Dap, AttachesToATerminalStartedWithDebugAndLetsItGo) {
    TempDir dir;
    fs::path errors = dir.path / "run.err";
    // A separate `vozur run --debug` runs with standard input and output on /dev/null. Its
    // standard error goes to a file, where it prints its port's address.
    pid_t run = fork();
    if (run == 0) {
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::string vozur = (fs::path(VOZUR_BIN_DIR) / "vozur").string();
        std::string program = Built("average.sb3").string();
        execl(vozur.c_str(), vozur.c_str(), "run", "--debug", "--timeout", "60", program.c_str(), nullptr);
        _exit(127);
    }
    std::string address;
    // Polled for about 20 s; the text between the lead and the next space is passed unchanged as
    // the attach address.
    for (int i = 0; i < 2000 && address.empty(); ++i) {
        std::string text = ReadText(errors.string());
        std::string lead = "vozur run: port 1 listens on ";
        if (size_t at = text.find(lead); at != std::string::npos)
            address = text.substr(at + lead.size(), text.find(' ', at + lead.size()) - at - lead.size());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(address.empty()) << ReadText(errors.string());
    {
        DapClient dap;
        Initialize(dap);
        Json attached = dap.Call("attach", {{"address", address}, {"program", Built("average.sb3").string()}});
        ASSERT_TRUE(attached["success"]) << attached;
        std::string source = (fs::path(VOZUR_SOURCE_DIR) / "examples" / "debug" / "average.s").string();
        dap.Call("setBreakpoints", {{"source", {{"path", source}}}, {"breakpoints", {{{"line", 23}}}}});
        dap.Call("configurationDone");
        ExpectStop(dap, "breakpoint", "module Main", 23);
        // The count is unchanged this time, so the total differs from the first test's 6.
        EXPECT_EQ(Scope(dap, "Globals")["total"], "10");
        // Leaving lets the program finish on its own terminal, without the debugger.
        EXPECT_TRUE(dap.Call("disconnect", {{"terminateDebuggee", false}})["success"]);
        EXPECT_EQ(dap.Wait(), 0);
    }
    int status = 0;
    // The terminal process is polled for up to about 20 s.
    for (int i = 0; i < 2000 && waitpid(run, &status, WNOHANG) != run; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(errors.string());
}

TEST(Dap, MalformedRequestsAreAnsweredAndTheSessionGoesOn) {
    DapClient dap;
    struct Case {
        const char* what;
        std::string body;
        const char* says;
    };
    // Some of these bodies have no seq to match, so each is answered by the next response. Each
    // case draws exactly one response.
    const Case cases[] = {
        {"not JSON", "{\"seq\": 1, \"type\": \"request\", ", "not JSON"},
        {"not an object", "[1, 2, 3]", "not a JSON object"},
        {"no command", R"({"seq": 2, "type": "request"})", "needs \"command\""},
        {"before initialize", R"({"seq": 3, "type": "request", "command": "threads"})", "must be 'initialize'"},
        {"initialize with a wrong type", R"({"seq": 4, "type": "request", "command": "initialize", "arguments": {"linesStartAt1": "yes"}})",
         "do not fit"},
        {"arguments not an object", R"({"seq": 5, "type": "request", "command": "initialize", "arguments": 7})", "must be an object"},
    };
    for (const Case& c : cases) {
        dap.SendBody(c.body);
        Json reply = dap.Await([](const Json& m) { return m["type"] == "response"; }, c.what);
        EXPECT_FALSE(reply["success"]) << c.what;
        EXPECT_NE(reply.value("message", "").find(c.says), std::string::npos) << c.what << ": " << reply;
    }
    // The second group needs an initialized session; "variables" is sent before any launch.
    Initialize(dap);
    const Case afterwards[] = {
        {"unknown request", R"({"seq": 10, "type": "request", "command": "frobnicate"})", "unknown request 'frobnicate'"},
        {"launch with a number", R"({"seq": 11, "type": "request", "command": "launch", "arguments": {"program": 42}})", "do not fit"},
        {"launch of nothing", R"({"seq": 12, "type": "request", "command": "launch", "arguments": {"program": "/no/such.sb3"}})",
         "/no/such.sb3"},
        {"breakpoints without a list", R"({"seq": 13, "type": "request", "command": "setBreakpoints", "arguments": {"source": 5}})",
         "must be an object"},
        {"variables with no program", R"({"seq": 14, "type": "request", "command": "variables", "arguments": {"variablesReference": 1}})",
         "no program is being debugged"},
    };
    for (const Case& c : afterwards) {
        dap.SendBody(c.body);
        Json reply = dap.Await([](const Json& m) { return m["type"] == "response"; }, c.what);
        EXPECT_FALSE(reply["success"]) << c.what;
        EXPECT_NE(reply.value("message", "").find(c.says), std::string::npos) << c.what << ": " << reply;
    }

    // A header that declares 100 MB: refused at once; the bytes that follow it are dropped as they
    // come, never held, and the next message is read as usual.
    long before = dap.PeakMemoryKb();
    dap.SendBytes("Content-Length: 104857600\r\n\r\n");
    Json refused = dap.Await([](const Json& m) { return m["type"] == "response"; }, "the refusal");
    EXPECT_NE(refused.value("message", "").find("104857600 bytes is refused"), std::string::npos) << refused;
    // Exactly the declared 100 MiB follows as 100 chunks of 1 MiB. The stream then sits at a
    // message boundary, so threads is framed as usual.
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 100; ++i)
        dap.SendBytes(chunk);
    EXPECT_TRUE(dap.Call("threads")["success"]);
    long peak = dap.PeakMemoryKb();
    EXPECT_GT(peak, 0);
    // Measured as growth over what the adapter already used (a sanitizer build starts far larger);
    // holding the message would take at least the 100 MB it declares.
    EXPECT_LT(peak - before, 20 * 1024) << "the adapter held the refused message (peak " << peak << " KB, "
                                        << before << " KB before it)";

    // A stream that is not framed cannot be followed: the adapter says so and leaves cleanly.
    dap.SendBytes("Content-Length: twelve\r\n\r\n{}");
    Json said = dap.AwaitEvent("output");
    EXPECT_NE(said["body"]["output"].get<std::string>().find("not a number of bytes"), std::string::npos) << said;
    EXPECT_EQ(dap.Wait(), 1);
}

TEST(Dap, TheFrameReaderTakesMessagesHoweverTheBytesArrive) {
    // This exercises the adapter's own reader. The second body holds a multi-byte value, so
    // Content-Length must count bytes.
    std::string two = vozur::dap::Encode(Json{{"a", 1}}) + vozur::dap::Encode(Json{{"b", "\xe3\x81\x82"}});
    // Pieces of 1 and 3 bytes split headers and bodies at many points; the whole size sends both
    // messages at once.
    for (size_t piece : {size_t{1}, size_t{3}, two.size()}) {
        vozur::dap::FrameReader reader;
        std::vector<std::string> bodies;
        for (size_t at = 0; at < two.size(); at += piece) {
            reader.Append(two.data() + at, std::min(piece, two.size() - at));
            // Every message ready after each piece is drained.
            while (auto frame = reader.Next()) {
                ASSERT_EQ(frame->kind, vozur::dap::FrameReader::Frame::Kind::Message);
                bodies.push_back(frame->body);
            }
        }
        ASSERT_EQ(bodies.size(), 2u) << piece;
        EXPECT_EQ(Json::parse(bodies[1])["b"], "\xe3\x81\x82");
    }
    // Header names in any case, other headers ignored; a header block with no end is given up on
    // once it is longer than any header.
    vozur::dap::FrameReader reader;
    // Lower-case names and an extra header still give a message.
    std::string mixed = "content-type: application/json\r\ncontent-length: 2\r\n\r\n{}";
    reader.Append(mixed.data(), mixed.size());
    auto frame = reader.Next();
    ASSERT_TRUE(frame && frame->kind == vozur::dap::FrameReader::Frame::Kind::Message);
    EXPECT_EQ(frame->body, "{}");
    // One byte more than kMaxHeaderBytes with no blank line yields a Broken frame. Held() of 0
    // shows those bytes were dropped, not kept.
    std::string endless(vozur::dap::kMaxHeaderBytes + 1, 'h');
    reader.Append(endless.data(), endless.size());
    frame = reader.Next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->kind, vozur::dap::FrameReader::Frame::Kind::Broken);
    EXPECT_EQ(reader.Held(), 0u);
}

TEST(Dap, ListensOnLoopbackForOneEditorAndHasHelp) {
    CommandResult help = RunVozur({"dap", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("docs/editors.md"), std::string::npos) << help.out;
    // An address that cannot be read ends with status 64.
    EXPECT_EQ(RunVozur({"dap", "--listen", "nowhere"}).status, 64);

    // Listen mode: the client connects over loopback, and the session runs and ends as it does on
    // standard input and output.
    DapClient dap(true);
    Initialize(dap);
    EXPECT_TRUE(dap.Call("disconnect")["success"]);
    EXPECT_EQ(dap.Wait(), 0);
}
