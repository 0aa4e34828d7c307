// `vozur dap`'s adapter: requests of the Debug Adapter Protocol turned into the remote debugger's
// commands on a terminal's debug port, and what the terminal says turned into the protocol's events.
// Source lines, function and global names come from the listing map of `vozur asm --listing`; a
// program without one is shown as its disassembly (a source the editor asks the adapter for), one
// instruction per line. The adapter does no input or output of its own: the process around it hands
// it the editor's bytes and the terminal's output, and starts and stops the terminal for it.
#pragma once
#include "DapWire.h"
#include "DebugClient.h"
#include "ListingMap.h"
#include "ProgramFile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vozur::dap {

// What a launch request asks for, as `vozur run` takes it.
struct LaunchPlan {
    std::string program;
    std::vector<std::string> runOptions; // --terminal, --script and the request's own arguments
};

class Environment {
  public:
    virtual ~Environment() = default;
    // Bytes for the editor, one framed message at a time.
    virtual void Write(const std::string& framed) = 0;
    // Starts a terminal for a launch request; *address: where its debug port listens.
    virtual bool StartTerminal(const LaunchPlan& plan, std::string* address, std::string* error) = 0;
    // Switches off the terminal StartTerminal started (its end is reported through TerminalEnded).
    virtual void StopTerminal() = 0;
    // Connects to a terminal's debug port (HOST:PORT or a pseudo-terminal).
    virtual bool Connect(DebugClient& client, const std::string& address, std::string* error) {
        return client.Open(address, 5000, error);
    }
};

class Adapter {
  public:
    Adapter(Environment& environment, int waitMs);

    // Bytes from the editor.
    void Feed(const char* bytes, size_t count);
    // The editor's stream ended.
    void InputClosed();
    // The debug port has bytes (or went away).
    void TerminalReadable();
    // A line the launched terminal wrote.
    void TerminalLine(const std::string& line);
    // The launched terminal ended with this exit status.
    void TerminalEnded(int status);

    // The debug port's connection, -1 while there is none.
    int TerminalFd() const { return client_.IsOpen() && !client_.Gone() ? client_.Fd() : -1; }
    bool Finished() const { return finished_; }
    // Bytes of the editor's stream held for a message still incomplete.
    size_t HeldInput() const { return reader_.Held(); }
    // 0 after a disconnect; 1 when the editor's stream was broken or ended without one.
    int ExitStatus() const { return exitStatus_; }

  private:
    struct RequestError {
        std::string message;
    };
    struct Frame {
        int32_t position = 0;
        int32_t function = -1; // the ENTER's offset, -1 outside any function
        int skip = 0;          // inner frames of the same function (for recursion)
    };
    struct Container {
        enum class Kind { Globals, Locals, Arguments, Array } kind;
        size_t frame = 0;
        std::string arrayKind; // Array: "pra", "ata" or "aga"
        int32_t a = 0, c = 0, d = -1;
    };
    struct Shown {
        std::string text;  // as the editor shows it
        int reference = 0; // children (an array), 0 for none
        int count = 0;     // the array's elements
    };

    // ---- the editor's side ----
    void Handle(const std::string& body);
    void Dispatch(const Incoming& in);
    void Respond(const Incoming& in, const Json& body);
    void Fail(int64_t seq, const std::string& command, const std::string& message);
    void Event(const std::string& name, const Json& body);
    void Output(const std::string& category, const std::string& text);

    Json Initialize(const Json& args);
    Json Launch(const Json& args);
    Json Attach(const Json& args);
    Json SetBreakpoints(const Json& args);
    Json DataBreakpointInfo(const Json& args);
    Json SetDataBreakpoints(const Json& args);
    Json ConfigurationDone();
    Json StackTrace(const Json& args);
    Json Scopes(const Json& args);
    Json Variables(const Json& args);
    Json SetVariable(const Json& args);
    Json Evaluate(const Json& args);
    Json Go(const std::string& command, const std::string& reply);
    Json Step(bool into);
    Json Pause();
    Json Source(const Json& args);
    Json ExceptionInfo();
    Json Disconnect(const Json& args);
    Json Terminate();

    // ---- the program ----
    void LoadProgram(const std::string& path, const std::string& listing);
    void Connect(const std::string& address);
    const ListingMap::Module* Module() const;
    std::string RawModuleName(const ListingMap::Module& module) const;
    const SourceLine* LineAt(int32_t offset) const;
    const std::pair<uint32_t, std::string>* FunctionAt(int32_t offset) const;
    std::optional<int32_t> NextLine() const;
    std::pair<int, int> FrameSize(uint32_t function) const; // locals, arguments
    const std::vector<uint8_t>* Image(size_t* code) const;
    std::vector<int32_t> CallTargets() const;
    void ClearStepBreaks();
    Json SourceOf(const std::string& file) const;
    bool SameSource(const std::string& mapFile, const Json& source) const;
    std::string Place(int32_t offset) const;

    // ---- the terminal's side ----
    void RequireTerminal() const;
    void RequireStopped() const;
    std::string Ask(const std::string& command, const std::string& replies);
    std::string Await(const std::string& replies);
    void TakeBacklog();
    void TerminalMessage(const std::string& message);
    void Stopped(const std::string& reason, const std::string& description, const std::string& text = "",
                 int32_t breakpoint = -1);
    void RefreshStack();
    Shown Read(const std::string& variable, const std::string& kind, int32_t a, int32_t c, int32_t d);
    std::string Variable(const std::string& kind, int32_t a, const std::string& b, int32_t c, int32_t d) const;
    int Reference(const Container& container);
    const Container& ContainerOf(int reference) const;
    std::optional<std::string> VariableNamed(const Container& container, const std::string& name) const;
    std::string ValueCommand(const std::string& value) const;
    void Ended(std::optional<int> status);
    void TerminalGone();

    Environment& env_;
    int waitMs_;
    FrameReader reader_;
    int64_t seq_ = 0;
    bool initialized_ = false;
    int lineBase_ = 1; // the editor counts lines from 1 (or 0)
    bool finished_ = false;
    int exitStatus_ = 1;

    // the program
    std::string programPath_;
    std::optional<ProgramFile> program_;
    std::optional<ListingMap> map_;
    std::string disassembly_;     // the source shown when there is no listing map
    std::string disassemblyName_; // its name as a source
    std::string module_;          // the module that runs (the terminal's name for it)

    // the terminal
    DebugClient client_;
    bool launched_ = false;
    bool connected_ = false;
    bool configured_ = false;
    bool stopOnEntry_ = false;
    int32_t startsAtBreakpoint_ = -1;
    bool stopped_ = false;
    bool ended_ = false;           // the program ended (halt or exception)
    bool exceptionStop_ = false;   // stopped at an exception: the program ended there
    bool exitReported_ = false;
    std::optional<int> heldExit_;  // the terminal's exit status, kept while the exception is shown
    bool releaseExit_ = false;
    int32_t exceptionPc_ = -1;
    int exceptionCode_ = 0;
    std::string exceptionText_;
    std::vector<std::string> backlog_;
    bool inRequest_ = false;

    // per stop
    std::vector<Frame> frames_;
    std::vector<Container> containers_;

    // breakpoints: per source, the instructions they are set on (offset, module)
    std::map<std::string, std::set<std::pair<int32_t, std::string>>> breakpoints_;
    std::map<std::pair<int32_t, std::string>, int> breakpointIds_;
    int nextBreakpointId_ = 1;
    std::set<int32_t> stepBreaks_; // set by a step into a call, cleared at the next stop
};

} // namespace vozur::dap
