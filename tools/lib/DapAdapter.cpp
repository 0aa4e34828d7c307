/*
 * Bridges an editor speaking the Debug Adapter Protocol and a terminal speaking a line-based text
 * protocol. Editor frames arrive through Feed and are dispatched to one handler per request;
 * responses and events go out through the Environment, all numbered by one shared sequence
 * counter. Handlers talk to the terminal through Ask, which sends a command and waits in Await for
 * a reply with one of the listed prefixes; messages the terminal sends on its own meanwhile are
 * queued in backlog_ and turned into stopped, output, exited and terminated events by TakeBacklog
 * once no request is in progress. Source lines, function names and globals come from a listing
 * map: one read beside the program or named by the user, or one made by disassembling the program
 * and assembling that text again. Variable references index containers_, which each stop rebuilds
 * with the globals first.
 */
#include "DapAdapter.h"

#include "Assembler.h"
#include "Disassembler.h"
#include "RunErrors.h"
#include "platform/emulator.h"
#include "vm/ImageFormat.h"
#include "vm/Opcodes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace vozur::dap {

namespace {

namespace fs = std::filesystem;

// The one thread the protocol shows: the script machine runs one program at a time.
constexpr int kThreadId = 1;
// Variable references: the globals, then two per stack frame (locals, arguments), then arrays.
constexpr int kGlobalsReference = 1;
// Children shown at most for one array; an editor pages through larger ones with start and count.
constexpr int kMaxShownElements = 1000;

// Falls back to the raw bytes when they do not convert, so showing a value never fails on an odd
// character.
std::string ToUtf8(const std::string& cp932) {
    std::optional<std::string> utf8 = zivov::Cp932ToUtf8(cp932);
    return utf8 ? *utf8 : cp932;
}

// A number as the terminal writes it ("%f"), without the trailing zeros.
std::string ShortNumber(const std::string& text) {
    // Text without a point is returned as it is, so the zeros of "100" stay; "2.500000" becomes
    // "2.5" and "3.000000" becomes "3".
    if (text.find('.') == std::string::npos) return text;
    std::string out = text;
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// Accepts only text that is wholly a base-10 integer fitting in 32 bits: "12" gives 12, while
// "12a", "" and "3000000000" give nothing.
std::optional<long> WholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // errno is cleared first so that an ERANGE seen afterwards can only come from this strtol.
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return value;
}

std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    // All-blank text gives an empty string.
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// The assembler's quoted form of a module name back to its bytes.
std::string Unquote(const std::string& quoted) {
    // Text not wrapped in quotes is taken as already raw.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return quoted;
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        // A backslash just before the closing quote is kept as an ordinary character.
        if (c != '\\' || i + 2 >= quoted.size()) {
            out += c;
            continue;
        }
        char e = quoted[++i];
        if (e == 'n')
            out += '\n';
        else if (e == 't')
            out += '\t';
        else if (e == 'r')
            out += '\r';
        else if (e == 'x' && i + 2 < quoted.size()) {
            // \x takes exactly the next two characters as hexadecimal: "\x41" gives byte 0x41.
            out += static_cast<char>(std::strtol(quoted.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += e;
    }
    return out;
}

// Reads a little-endian value of `bytes` bytes (at most 4) starting at `at`, building it from the
// highest byte down; bytes past the image's end count as zero. For example, bytes 34 12 read as
// 0x1234.
uint32_t Le(const std::vector<uint8_t>& image, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | (at + i < image.size() ? image[at + i] : 0);
    return value;
}

bool Starts(const std::string& text, const std::string& lead) {
    // rfind anchored at position 0 tests only for a prefix.
    return text.rfind(lead, 0) == 0;
}

} // namespace

// waitMs_ bounds every single wait for a terminal answer in Await.
Adapter::Adapter(Environment& environment, int waitMs) : env_(environment), waitMs_(waitMs) {}

// ---- the editor's side ----

void Adapter::Feed(const char* bytes, size_t count) {
    // Bytes may arrive split anywhere. The reader keeps them and yields only complete frames, so
    // one call can handle several requests or none.
    reader_.Append(bytes, count);
    // After a disconnect has finished the session, frames still buffered are left unhandled.
    while (!finished_) {
        std::optional<FrameReader::Frame> frame = reader_.Next();
        if (!frame) break;
        switch (frame->kind) {
        case FrameReader::Frame::Kind::Message: Handle(frame->body); break;
        // An oversized frame is refused under request seq 0 with no command, and reading goes on
        // with the next frame.
        case FrameReader::Frame::Kind::TooLarge: Fail(0, "", frame->error); break;
        case FrameReader::Frame::Kind::Broken:
            // Nothing after a broken header can be found again: say why, and leave.
            Output("important", "vozur dap: the editor's stream is broken: " + frame->error + "\n");
            InputClosed();
            return;
        }
    }
}

// Losing the editor stops a terminal that this adapter launched, but leaves an attached one
// running. Exit status 1 marks the session as ended abnormally.
void Adapter::InputClosed() {
    if (finished_) return;
    if (launched_) env_.StopTerminal();
    finished_ = true;
    exitStatus_ = 1;
}

void Adapter::Handle(const std::string& body) {
    // A request that cannot be parsed is refused without dispatch.
    Incoming in = ParseRequest(body);
    if (!in.error.empty()) {
        Fail(in.seq, in.command, in.error);
        return;
    }
    // While this flag is set, TakeBacklog holds back terminal messages, so a handler's own
    // exchange with the terminal is not interleaved with stop reports.
    inRequest_ = true;
    try {
        Dispatch(in);
    } catch (const RequestError& e) {
        Fail(in.seq, in.command, e.message);
    } catch (const Json::exception& e) {
        // A field of the wrong type or missing: the request is refused, the session goes on.
        Fail(in.seq, in.command, std::string("the arguments do not fit the request: ") + e.what());
    } catch (const std::exception& e) {
        Fail(in.seq, in.command, e.what());
    }
    inRequest_ = false;
    // An exit held back during an exception stop is released by the continue or step that
    // dismissed the stop. It is reported only after that response, so the editor sees the response
    // before exited and terminated.
    if (releaseExit_) {
        releaseExit_ = false;
        Ended(heldExit_);
    }
    // Terminal messages that waited during the request are reported now, after its response.
    TakeBacklog();
}

void Adapter::Dispatch(const Incoming& in) {
    const std::string& c = in.command;
    const Json& args = in.arguments;
    if (c == "initialize") {
        Respond(in, Initialize(args));
        return;
    }
    // Every request other than initialize is refused until initialize has been handled.
    if (!initialized_) throw RequestError{"the first request must be 'initialize'"};
    if (c == "launch" || c == "attach") {
        // One session debugs one program: a second launch or attach is refused.
        if (connected_ || launched_) throw RequestError{"a program is being debugged already"};
        Respond(in, c == "launch" ? Launch(args) : Attach(args));
        // The initialized event comes after the launch or attach response. The editor then sends
        // its breakpoints, ending with configurationDone.
        Event("initialized", Json::object());
    } else if (c == "setBreakpoints") {
        Respond(in, SetBreakpoints(args));
    } else if (c == "setExceptionBreakpoints") {
        Respond(in, Json{{"breakpoints", Json::array()}});
    } else if (c == "dataBreakpointInfo") {
        Respond(in, DataBreakpointInfo(args));
    } else if (c == "setDataBreakpoints") {
        Respond(in, SetDataBreakpoints(args));
    } else if (c == "configurationDone") {
        Json body = ConfigurationDone();
        Respond(in, body);
        // With stopOnEntry, ConfigurationDone leaves the terminal suspended where Connect found
        // it, and the entry stop is reported only after that response.
        if (stopOnEntry_ && stopped_) Stopped("entry", "stopped at the start of " + module_);
        // startsAtBreakpoint_ is set by ConfigurationDone when the first instruction holds a
        // breakpoint; the stop is reported after the response.
        if (startsAtBreakpoint_ >= 0)
            Stopped("breakpoint", "stopped at a breakpoint, " + Place(startsAtBreakpoint_), "", startsAtBreakpoint_);
    } else if (c == "threads") {
        Respond(in, Json{{"threads", Json::array({Json{{"id", kThreadId}, {"name", "program"}}})}});
    } else if (c == "stackTrace") {
        Respond(in, StackTrace(args));
    } else if (c == "scopes") {
        Respond(in, Scopes(args));
    } else if (c == "variables") {
        Respond(in, Variables(args));
    } else if (c == "setVariable") {
        Respond(in, SetVariable(args));
    } else if (c == "evaluate") {
        Respond(in, Evaluate(args));
    } else if (c == "continue") {
        Respond(in, Go("resume", "resumed client"));
    } else if (c == "next" || c == "stepIn") {
        Respond(in, Step(c == "stepIn"));
    } else if (c == "stepOut") {
        Respond(in, Go("step out", "resumed stepout"));
    } else if (c == "pause") {
        Respond(in, Pause());
    } else if (c == "source") {
        Respond(in, Source(args));
    } else if (c == "exceptionInfo") {
        Respond(in, ExceptionInfo());
    } else if (c == "disconnect") {
        Respond(in, Disconnect(args));
        // Marking the session finished makes Feed ignore any further frames; status 0 means a
        // normal end.
        finished_ = true;
        exitStatus_ = 0;
    } else if (c == "terminate") {
        Respond(in, Terminate());
    } else {
        throw RequestError{"unknown request '" + c + "'"};
    }
}

void Adapter::Respond(const Incoming& in, const Json& body) {
    // Responses and events take their seq from the same counter, so the editor sees one increasing
    // sequence.
    Json message = {{"seq", ++seq_},   {"type", "response"}, {"request_seq", in.seq},
                    {"success", true}, {"command", in.command}};
    // A null or empty body is left out of the message.
    if (!body.is_null() && !body.empty()) message["body"] = body;
    env_.Write(Encode(message));
}

// Also used for errors found before a request could be read, with seq 0 and an empty command.
void Adapter::Fail(int64_t seq, const std::string& command, const std::string& text) {
    Json message = {{"seq", ++seq_},    {"type", "response"}, {"request_seq", seq},
                    {"success", false}, {"command", command}, {"message", text},
                    {"body", {{"error", {{"id", 1}, {"format", text}, {"showUser", true}}}}}};
    env_.Write(Encode(message));
}

void Adapter::Event(const std::string& name, const Json& body) {
    Json message = {{"seq", ++seq_}, {"type", "event"}, {"event", name}};
    if (!body.empty()) message["body"] = body;
    env_.Write(Encode(message));
}

void Adapter::Output(const std::string& category, const std::string& text) {
    Event("output", {{"category", category}, {"output", text}});
}

Json Adapter::Initialize(const Json& args) {
    // lineBase_ converts between the editor's line numbers and the map's 1-based ones. It is 0
    // when the editor counts from zero.
    if (args.contains("linesStartAt1")) lineBase_ = args.at("linesStartAt1").get<bool>() ? 1 : 0;
    initialized_ = true;
    // Only what the adapter does: no conditions, hit counts or log points (the terminal's breakpoints
    // are plain), no function breakpoints, no stepping back, no restart.
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsSetVariable", true},
            {"supportsEvaluateForHovers", true},
            {"supportsDataBreakpoints", true},
            {"supportsTerminateRequest", true},
            {"supportTerminateDebuggee", true},
            {"supportsExceptionInfoRequest", true},
            {"supportsConditionalBreakpoints", false},
            {"supportsHitConditionalBreakpoints", false},
            {"supportsLogPoints", false},
            {"supportsFunctionBreakpoints", false},
            {"supportsStepBack", false},
            {"supportsRestartRequest", false},
            {"supportsSteppingGranularity", false},
            {"supportsExceptionOptions", false},
            {"exceptionBreakpointFilters", Json::array()}};
}

// A text argument, or nothing when it is absent or empty; any other type is refused.
static std::string TextArgument(const Json& args, const char* name) {
    // A null counts as absent. A number or other non-text value makes get throw a Json exception,
    // which Handle turns into a refusal.
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return "";
    return it->get<std::string>();
}

Json Adapter::Launch(const Json& args) {
    std::string program = TextArgument(args, "program");
    if (program.empty()) throw RequestError{"launch needs \"program\": the program file (.sb3) to run"};
    // The program and its map are loaded before anything starts, so a bad path is refused without
    // starting a terminal.
    LoadProgram(program, TextArgument(args, "listing"));
    LaunchPlan plan{program, {}};
    if (std::string terminal = TextArgument(args, "terminal"); !terminal.empty())
        plan.runOptions.insert(plan.runOptions.end(), {"--terminal", terminal});
    if (std::string script = TextArgument(args, "script"); !script.empty())
        plan.runOptions.insert(plan.runOptions.end(), {"--script", script});
    bool peerWait = false;
    if (args.contains("args"))
        for (const Json& a : args.at("args")) {
            plan.runOptions.push_back(a.get<std::string>());
            // peerWait notes that the user passed their own --peer-wait; theirs then replaces the
            // default below.
            peerWait |= plan.runOptions.back() == "--peer-wait";
        }
    // A developer looking at variables sends the terminal nothing for minutes: the terminal must not
    // take that for a peer that went away.
    if (!peerWait) plan.runOptions.insert(plan.runOptions.end(), {"--peer-wait", "86400"});
    if (args.contains("stopOnEntry")) stopOnEntry_ = args.at("stopOnEntry").get<bool>();
    std::string address, error;
    // StartTerminal fills in the address at which the started terminal can be reached, or an error
    // text on failure.
    if (!env_.StartTerminal(plan, &address, &error)) throw RequestError{error};
    // launched_ is set before Connect, so a terminal started here is still stopped by InputClosed,
    // Disconnect or Terminate if the connection fails.
    launched_ = true;
    Connect(address);
    return Json::object();
}

Json Adapter::Attach(const Json& args) {
    std::string address = TextArgument(args, "address");
    if (address.empty())
        throw RequestError{"attach needs \"address\": HOST:PORT or the pseudo-terminal of 'vozur run --debug'"};
    std::string program = TextArgument(args, "program");
    std::string listing = TextArgument(args, "listing");
    // With a program file, the map is found as in a launch. A listing alone gives lines and names
    // but no image, so call targets and frame sizes stay unknown.
    if (!program.empty())
        LoadProgram(program, listing);
    else if (!listing.empty()) {
        std::error_code regular;
        // The listing is checked to be a regular file first, so a device or a pipe is never read.
        if (!fs::is_regular_file(listing, regular)) throw RequestError{listing + ": no such listing map"};
        std::vector<uint8_t> bytes = ReadWholeFile(listing);
        map_ = ParseListingMap(std::string(bytes.begin(), bytes.end()));
        if (!map_) throw RequestError{listing + ": not a listing map of 'vozur asm --listing'"};
    }
    if (args.contains("stopOnEntry")) stopOnEntry_ = args.at("stopOnEntry").get<bool>();
    Connect(address);
    return Json::object();
}

void Adapter::LoadProgram(const std::string& path, const std::string& listing) {
    std::error_code regular;
    // A device or a pipe named as the program would be read without end.
    if (!fs::is_regular_file(path, regular)) throw RequestError{path + ": no such program file"};
    try {
        // Any error while reading the program is refused with the file's path in front.
        program_ = ReadProgramFile(ReadWholeFile(path));
    } catch (const std::exception& e) {
        throw RequestError{path + ": " + e.what()};
    }
    programPath_ = path;
    // Without a listing argument, the map is looked for beside the program with the extension
    // .map: game.sb3 gives game.map.
    fs::path mapPath = listing.empty() ? fs::path(path).replace_extension(".map") : fs::path(listing);
    std::error_code error;
    if (fs::is_regular_file(mapPath, error)) {
        try {
            std::vector<uint8_t> bytes = ReadWholeFile(mapPath.string());
            map_ = ParseListingMap(std::string(bytes.begin(), bytes.end()));
        } catch (const std::exception&) {
            map_.reset();
        }
        // Describes checks the map against the loaded program; a map from another build would
        // place breakpoints at the wrong offsets.
        if (map_ && !map_->Describes(*program_)) {
            Output("console", "vozur dap: " + mapPath.string() +
                                  " was written for another build of the program; showing the disassembly\n");
            map_.reset();
        }
    } else if (!listing.empty()) {
        throw RequestError{listing + ": no such listing map"};
    }
    if (map_) return;
    // No map: the disassembly is the source. Assembled again it gives the same modules byte for byte,
    // and its listing says which line of it holds each instruction.
    disassembly_ = Disassemble(*program_);
    // The disassembly has a name of its own that no file on disk has: game.sb3 gives game.dis,
    // served as sourceReference 1.
    disassemblyName_ = fs::path(path).stem().string() + ".dis";
    std::vector<ModuleListing> listingOfIt;
    try {
        // Assembling the disassembly yields its line listing. FormatListingMap and ParseListingMap
        // turn that listing into the same kind of map a .map file holds.
        ProgramFile again = Assemble({SourceText{disassemblyName_, disassembly_}}, &listingOfIt);
        map_ = ParseListingMap(FormatListingMap(again, listingOfIt));
    } catch (const std::exception&) {
        map_.reset();
    }
    // The round trip must describe the running program; otherwise the disassembly's offsets would
    // not match the code.
    if (map_ && !map_->Describes(*program_)) map_.reset();
    if (!map_) Output("console", "vozur dap: the program cannot be shown as source; it runs without breakpoints\n");
}

void Adapter::Connect(const std::string& address) {
    std::string error;
    if (!env_.Connect(client_, address, &error)) throw RequestError{error};
    connected_ = true;
    // The first reply is expected to start with "ready"; what follows the first six characters is
    // the module name, so "ready MAIN" gives "MAIN".
    std::string ready = Ask("debug", "ready");
    module_ = ready.size() > 6 ? ready.substr(6) : "";
    // The terminal waits, suspended, until configuration is done.
    stopped_ = true;
}

Json Adapter::ConfigurationDone() {
    configured_ = true;
    // There is nothing to resume when no terminal is connected or the program has ended. Under
    // stopOnEntry, Dispatch reports the entry stop after the response.
    if (!connected_ || stopOnEntry_ || ended_) return Json::object();
    // The terminal lets a program go past the instruction it resumes at, so a breakpoint on the very
    // first one is reported here.
    RefreshStack();
    if (!frames_.empty())
        for (const auto& [source, set] : breakpoints_)
            if (set.count({frames_[0].position, module_})) {
                // The terminal stays suspended; Dispatch reports the breakpoint stop after the
                // response.
                startsAtBreakpoint_ = frames_[0].position;
                return Json::object();
            }
    // No breakpoint on the first instruction: the program is let go, and any later stop arrives as
    // a terminal message.
    Ask("resume", "resumed client");
    stopped_ = false;
    return Json::object();
}

// ---- places ----

const ListingMap::Module* Adapter::Module() const {
    // Finds the map's entry for the running module by comparing module_, quoted the way the map
    // stores names. Gives null without a map or without a match.
    if (!map_) return nullptr;
    std::string quoted = QuoteText(module_);
    for (const ListingMap::Module& m : map_->modules)
        if (m.quotedName == quoted) return &m;
    return nullptr;
}

std::string Adapter::RawModuleName(const ListingMap::Module& module) const {
    // The inverse of QuoteText, giving the name in the form the terminal's break commands take.
    return Unquote(module.quotedName);
}

const SourceLine* Adapter::LineAt(int32_t offset) const {
    const ListingMap::Module* m = Module();
    return m ? m->LineAt(offset) : nullptr;
}

const std::pair<uint32_t, std::string>* Adapter::FunctionAt(int32_t offset) const {
    const ListingMap::Module* m = Module();
    return m ? m->FunctionAt(offset) : nullptr;
}

// The offset of the first instruction of the next source line after the top frame's position.
// Gives nothing at the end of the code, with no frame, or without a map.
std::optional<int32_t> Adapter::NextLine() const {
    const ListingMap::Module* m = Module();
    if (!m || frames_.empty()) return std::nullopt;
    if (std::optional<uint32_t> next = m->NextLineAfter(frames_[0].position)) return static_cast<int32_t>(*next);
    return std::nullopt;
}

// The decoded image of the module that runs, and where its code starts in it; null without the
// program file.
const std::vector<uint8_t>* Adapter::Image(size_t* code) const {
    const ListingMap::Module* m = Module();
    if (!program_ || !m) return nullptr;
    // The program's module is matched to the map's by quoted name. It must hold at least a whole
    // image header, so that the code offset can be read from it.
    for (const vozur::Module& pm : program_->modules)
        if (QuoteText(pm.name) == m->quotedName && pm.image.size() >= kImageHeaderBytes) {
            *code = Le(pm.image, kImageCodeOffsetAt, 4);
            return &pm.image;
        }
    return nullptr;
}

// Where the calls of the current line, from the current instruction on, lead: the terminal's own
// "step in" stops only at an error handler, so stepping into a call is a breakpoint at its target.
std::vector<int32_t> Adapter::CallTargets() const {
    // Call targets are found by reading the module's code. Without the program file, or when the
    // current position has no source line, the result is empty.
    std::vector<int32_t> targets;
    size_t code = 0;
    const std::vector<uint8_t>* image = Image(&code);
    const ListingMap::Module* m = Module();
    const SourceLine* here = frames_.empty() ? nullptr : LineAt(frames_[0].position);
    if (!image || !m || !here) return targets;
    // The map's lines are in code order. The scan skips lines before the current instruction and
    // stops at the first instruction of another source line; each CALL in between contributes its
    // operand word as a target offset.
    for (const SourceLine& line : m->lines) {
        if (static_cast<int32_t>(line.offset) < frames_[0].position) continue;
        if (line.line != here->line || line.file != here->file) break;
        size_t at = code + line.offset;
        // The bounds test keeps the opcode and operand reads inside the image.
        if (at + 8 <= image->size() && (*image)[at] == OP_CALL)
            targets.push_back(static_cast<int32_t>(Le(*image, at + kOperandWordAt, 4)));
    }
    return targets;
}

// How many locals (the function's ENTER) and arguments (what its RET takes off) a frame has, read from
// the module's code; nothing known without the program file.
std::pair<int, int> Adapter::FrameSize(uint32_t function) const {
    // Without the module's image or map entry, a frame shows no locals and no arguments.
    const ListingMap::Module* m = Module();
    size_t code = 0;
    const std::vector<uint8_t>* image = Image(&code);
    if (!image || !m) return {0, 0};
    auto at = [&](uint32_t offset) { return code + offset; };
    int locals = 0, arguments = 0;
    // The local count is the ENTER operand at the function's own offset, read as a signed 16-bit
    // value.
    if (at(function) < image->size() && (*image)[at(function)] == OP_ENTER)
        locals = static_cast<int16_t>(Le(*image, at(function) + kOperandAAt, 2));
    // A function extends to the next function label in code order; the last one extends to the end
    // of the code.
    uint32_t end = UINT32_MAX;
    for (const auto& f : m->functions)
        if (f.first > function) {
            end = f.first;
            break;
        }
    // The first RET within that range gives the argument count.
    for (const SourceLine& line : m->lines) {
        if (line.offset < function || line.offset >= end) continue;
        if (at(line.offset) < image->size() && (*image)[at(line.offset)] == OP_RET) {
            arguments = static_cast<int16_t>(Le(*image, at(line.offset) + kOperandAAt, 2));
            break;
        }
    }
    // Negative operands count as zero.
    return {std::max(locals, 0), std::max(arguments, 0)};
}

// The disassembly exists only in memory, so it is offered as sourceReference 1 for the editor to
// fetch through the source request. A real file gets an absolute path, or the mapped name when
// making it absolute fails.
Json Adapter::SourceOf(const std::string& file) const {
    if (!disassemblyName_.empty() && file == disassemblyName_)
        return {{"name", disassemblyName_}, {"sourceReference", 1}, {"presentationHint", "deemphasize"}};
    std::error_code error;
    fs::path path = fs::absolute(file, error);
    return {{"name", fs::path(file).filename().string()}, {"path", error ? file : path.string()}};
}

bool Adapter::SameSource(const std::string& mapFile, const Json& source) const {
    if (!disassemblyName_.empty() && mapFile == disassemblyName_) {
        auto ref = source.find("sourceReference");
        // The editor may identify the disassembly by its reference or only by its name.
        if (ref != source.end() && ref->is_number_integer() && ref->get<int64_t>() == 1) return true;
        auto name = source.find("name");
        return name != source.end() && name->is_string() && *name == disassemblyName_;
    }
    auto pathIt = source.find("path");
    if (pathIt == source.end() || !pathIt->is_string()) return false;
    std::string path = pathIt->get<std::string>();
    // The exact text is tried first, then canonical forms, which resolve relative parts and links
    // as far as the path exists.
    if (path == mapFile) return true;
    std::error_code e1, e2;
    fs::path a = fs::weakly_canonical(path, e1), b = fs::weakly_canonical(mapFile, e2);
    if (!e1 && !e2 && a == b) return true;
    // A map written from another folder names the file as it was given: the name alone decides then.
    return fs::path(path).filename() == fs::path(mapFile).filename();
}

// Gives, for example, "main.txt:12 (offset 340) in Loop", or just "offset 340 in Loop" when the
// map has no line there.
std::string Adapter::Place(int32_t offset) const {
    std::string where;
    if (const SourceLine* line = LineAt(offset))
        where = fs::path(line->file).filename().string() + ":" + std::to_string(line->line) + " (offset " +
                std::to_string(offset) + ")";
    else
        where = "offset " + std::to_string(offset);
    if (const auto* f = FunctionAt(offset)) where += " in " + f->second;
    return where;
}

// ---- breakpoints ----

Json Adapter::SetBreakpoints(const Json& args) {
    const Json& source = args.at("source");
    if (!source.is_object()) throw RequestError{"\"source\" must be an object"};
    std::vector<int> lines;
    // Both the breakpoints array and the older lines array are accepted; breakpoints wins when
    // both are present.
    if (args.contains("breakpoints"))
        for (const Json& b : args.at("breakpoints"))
            lines.push_back(b.at("line").get<int>());
    else if (args.contains("lines"))
        for (const Json& l : args.at("lines"))
            lines.push_back(l.get<int>());
    // The key identifies a source across requests, so a later request for the same source replaces
    // its whole set. It is the path, else "#" with the source reference, else the name.
    std::string key = source.contains("path") ? source.at("path").get<std::string>()
                      : source.contains("sourceReference") ? "#" + std::to_string(source.at("sourceReference").get<int64_t>())
                                                            : source.value("name", std::string());

    Json result = Json::array();
    std::set<std::pair<int32_t, std::string>> wanted;
    std::vector<std::pair<size_t, std::pair<int32_t, std::string>>> placed; // result index, instruction
    for (int requested : lines) {
        int line = requested - lineBase_ + 1;
        Json b = {{"verified", false}, {"line", requested}};
        std::optional<std::pair<int32_t, std::string>> at;
        if (!map_) {
            b["message"] = "no listing map: set breakpoints in the disassembly";
        } else {
            // The first mapped instruction on that line, in any module, becomes the breakpoint. It
            // is keyed by offset and the module's raw name, as the terminal's break commands take
            // them.
            for (const ListingMap::Module& m : map_->modules) {
                for (const SourceLine& l : m.lines)
                    if (l.line == line && SameSource(l.file, source)) {
                        at = {static_cast<int32_t>(l.offset), RawModuleName(m)};
                        break;
                    }
                if (at) break;
            }
            if (!at) b["message"] = "no code on line " + std::to_string(requested) + " of this source";
        }
        if (at) {
            wanted.insert(*at);
            placed.emplace_back(result.size(), *at);
        }
        result.push_back(b);
    }
    // operator[] creates an empty set the first time a source is seen.
    std::set<std::pair<int32_t, std::string>>& had = breakpoints_[key];
    std::set<std::pair<int32_t, std::string>> refused;
    // Only a live terminal is told. Without one, the stored set for this source is left as it was,
    // and every placed breakpoint is reported unverified below.
    if (connected_ && !client_.Gone()) {
        // Only the difference is sent: clears for dropped breakpoints first, then sets for new
        // ones, so breakpoints that stay are not sent again.
        for (const auto& old : had)
            if (!wanted.count(old))
                Ask("break clear " + std::to_string(old.first) + "," + old.second, "ok breakclear|ng breakclear");
        for (const auto& now : wanted) {
            if (had.count(now)) continue;
            std::string reply = Ask("break set " + std::to_string(now.first) + "," + now.second, "ok breakset|ng breakset");
            // A refused breakpoint stays out of the stored set, so it is never cleared later and
            // never taken for a user's breakpoint at a stop.
            if (Starts(reply, "ng")) refused.insert(now);
        }
        had.clear();
        for (const auto& now : wanted)
            if (!refused.count(now)) had.insert(now);
    }
    for (const auto& [index, at] : placed) {
        Json& b = result[index];
        if (!connected_) {
            b["message"] = "the program has not started";
        } else if (refused.count(at)) {
            b["message"] = "the terminal keeps 20 breakpoints at most";
        } else {
            // An id belongs to an instruction for the whole session: the same offset and module
            // always get the id they were first given, so hitBreakpointIds in a stopped event
            // matches what the editor holds.
            auto [it, fresh] = breakpointIds_.emplace(at, nextBreakpointId_);
            if (fresh) ++nextBreakpointId_;
            b["verified"] = true;
            b["id"] = it->second;
        }
        b["source"] = source;
    }
    return {{"breakpoints", result}};
}

Json Adapter::DataBreakpointInfo(const Json& args) {
    std::string name = args.at("name").get<std::string>();
    if (!args.contains("variablesReference")) {
        // An expression: a variable the evaluator knows.
        return {{"dataId", nullptr}, {"description", "watch a variable from the Variables view"}};
    }
    int reference = args.at("variablesReference").get<int>();
    std::optional<std::string> variable;
    // Only a reference handed out at this stop names a container; any other gives no data id.
    if (reference > 0 && reference <= static_cast<int>(containers_.size()))
        variable = VariableNamed(containers_[reference - 1], name);
    if (!variable) return {{"dataId", nullptr}, {"description", "the terminal cannot watch '" + name + "'"}};
    // The data id is the terminal's variable text itself, so SetDataBreakpoints can send it as it
    // is.
    return {{"dataId", *variable},
            {"description", name},
            {"accessTypes", Json::array({"read", "write", "readWrite"})},
            {"canPersist", false}};
}

Json Adapter::SetDataBreakpoints(const Json& args) {
    RequireTerminal();
    Json result = Json::array();
    const Json& wanted = args.at("breakpoints");
    if (!wanted.is_array()) throw RequestError{"\"breakpoints\" must be an array"};
    // The editor always sends its full set of watches, so the terminal's watches are cleared first
    // and all of them set again.
    Ask("watch clearall", "ok watchclearall|ng watchclearall");
    for (const Json& b : wanted) {
        std::string variable = b.at("dataId").get<std::string>();
        std::string access = b.value("accessType", std::string("write"));
        // Any access type other than read or readWrite watches writes.
        std::string mode = access == "read" ? "r" : access == "readWrite" ? "rw" : "w";
        // A data id is a variable text this adapter made: nothing else may reach the command line.
        bool plain = !variable.empty() && variable.size() < 40 && variable.front() == '{' && variable.back() == '}' &&
                     variable.find_first_of("\r\n:") == std::string::npos;
        // Each watch is tied to the module that runs when it is set.
        std::string reply = plain ? Ask("watch set " + variable + " " + mode + "," + module_, "ok watchset|ng watchset")
                                  : "ng";
        // The watch is verified only when the terminal answers "ok".
        Json entry = {{"verified", Starts(reply, "ok")}};
        if (!plain)
            entry["message"] = "not a variable of this adapter";
        else if (!Starts(reply, "ok"))
            entry["message"] = "the terminal keeps 5 watches at most";
        result.push_back(entry);
    }
    return {{"breakpoints", result}};
}

// ---- running ----

void Adapter::RequireTerminal() const {
    if (!connected_) throw RequestError{"no program is being debugged (launch or attach first)"};
    if (client_.Gone()) throw RequestError{"the terminal went away"};
}

void Adapter::RequireStopped() const {
    RequireTerminal();
    // Stack, variable and step requests are refused while the program runs.
    if (!stopped_) throw RequestError{"the program is running; pause it first"};
}

Json Adapter::Go(const std::string& command, const std::string& reply) {
    // After an exception stop, the terminal has nothing to resume. The stop is only dismissed, and
    // an exit status kept by TerminalEnded or TerminalGone is reported by Handle after this
    // response.
    if (exceptionStop_) {
        // The program ended at the exception: what is left is the terminal's end.
        exceptionStop_ = false;
        stopped_ = false;
        releaseExit_ = heldExit_.has_value(); // reported after this response
        return {{"allThreadsContinued", true}};
    }
    RequireStopped();
    if (ended_) throw RequestError{"the program has ended"};
    // "ng " is added to the accepted replies, so a refusal ends the wait at once instead of
    // running into the time limit.
    std::string answer = Ask(command, reply + "|ng ");
    if (Starts(answer, "ng ")) throw RequestError{"the terminal refused: " + answer};
    stopped_ = false;
    // Variable references of this stop lose their meaning once the program runs; the next stop
    // rebuilds them.
    containers_.clear();
    return {{"allThreadsContinued", true}};
}

Json Adapter::Step(bool into) {
    // With exceptionStop_ set, Go takes only its exception branch, so the empty command is never
    // sent.
    if (exceptionStop_) return Go("", "");
    RequireStopped();
    // The stack may not have been asked for since the stop, and the step needs the top frame's
    // position.
    if (frames_.empty()) RefreshStack();
    // The last line of the code, or a place the map does not know: only a jump, call or return stops
    // the step then.
    int32_t target = NextLine().value_or(-1);
    // A step compares frames, and the ENTER under the program makes a new one: the next line is
    // reached through a breakpoint of the step's own instead.
    size_t code = 0;
    const std::vector<uint8_t>* image = Image(&code);
    // enter is true when the instruction the program stands on is an ENTER.
    bool enter = image && code + frames_[0].position < image->size() && (*image)[code + frames_[0].position] == OP_ENTER;
    // Each offset gets a step breakpoint only once. stepBreaks_ records the breakpoints this
    // adapter set for itself, so that ClearStepBreaks removes them at the next stop.
    if (enter && target >= 0 && !stepBreaks_.count(target))
        if (Starts(Ask("break set " + std::to_string(target) + "," + module_, "ok breakset|ng breakset"), "ok"))
            stepBreaks_.insert(target);
    if (into)
        for (int32_t call : CallTargets()) {
            bool users = false;
            for (const auto& [source, set] : breakpoints_)
                users |= set.count({call, module_}) > 0;
            // Skipping offsets that hold a user breakpoint keeps ClearStepBreaks from removing the
            // user's own breakpoint.
            if (users || stepBreaks_.count(call)) continue;
            if (Starts(Ask("break set " + std::to_string(call) + "," + module_, "ok breakset|ng breakset"), "ok"))
                stepBreaks_.insert(call);
        }
    // The target line's offset, or -1, goes with the command, as in "step over 120".
    return Go(std::string(into ? "step in " : "step over ") + std::to_string(target),
              into ? "resumed stepin" : "resumed stepover");
}

Json Adapter::Pause() {
    RequireTerminal();
    // The stop comes as an event ("suspended client"); a program that has stopped already stays so.
    if (!stopped_ && !client_.Send("suspend\n")) throw RequestError{"the terminal went away"};
    return Json::object();
}

// ---- the stack and variables ----

void Adapter::RefreshStack() {
    frames_.clear();
    // The answer is "stacklist " followed by positions separated by '#'. For example, "stacklist
    // 40#12" gives frames at 40 and 12, and the first position becomes frame 0, the current one.
    std::string list = Ask("stack", "stacklist|ng stack");
    if (!Starts(list, "stacklist ")) throw RequestError{"the terminal cannot list the stack here"};
    std::vector<int32_t> positions;
    std::stringstream items(list.substr(10));
    for (std::string item; std::getline(items, item, '#');)
        positions.push_back(static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10)));
    // skip counts the earlier frames of the same function in the list, so the frames of a
    // recursion are told apart: frames in F, G and F get skip 0, 0 and 1.
    std::map<int32_t, int> seen;
    for (int32_t position : positions) {
        Frame f;
        f.position = position;
        // A position outside every known function keeps the Frame defaults.
        if (const auto* fn = FunctionAt(position)) {
            f.function = static_cast<int32_t>(fn->first);
            f.skip = seen[f.function]++;
        }
        frames_.push_back(f);
    }
}

Json Adapter::StackTrace(const Json& args) {
    // At an exception only the failing instruction is shown, as a single frame outside any
    // function, because the program has ended.
    if (exceptionStop_) {
        frames_ = {Frame{exceptionPc_, -1, 0}};
    } else {
        RequireStopped();
        RefreshStack();
    }
    size_t start = args.contains("startFrame") ? args.at("startFrame").get<size_t>() : 0;
    size_t levels = args.contains("levels") ? args.at("levels").get<size_t>() : 0;
    Json result = Json::array();
    // levels 0 means every frame from start on.
    for (size_t i = start; i < frames_.size() && (levels == 0 || i < start + levels); ++i) {
        const Frame& f = frames_[i];
        const auto* fn = FunctionAt(f.position);
        // Frame ids are indexes into frames_, and Scopes and Evaluate take them back as frameId.
        Json frame = {{"id", i},
                      {"name", fn ? fn->second : "module " + module_},
                      {"line", 0},
                      {"column", 0},
                      {"instructionPointerReference", std::to_string(f.position)}};
        if (const SourceLine* line = LineAt(f.position)) {
            frame["source"] = SourceOf(line->file);
            frame["line"] = line->line - 1 + lineBase_;
            frame["column"] = lineBase_;
        } else {
            // Frames without a source line are shown de-emphasized.
            frame["presentationHint"] = "subtle";
        }
        result.push_back(frame);
    }
    return {{"stackFrames", result}, {"totalFrames", frames_.size()}};
}

// References are 1-based positions in containers_. Stopped always puts the globals first, so the
// globals are reference 1.
int Adapter::Reference(const Container& container) {
    containers_.push_back(container);
    return static_cast<int>(containers_.size());
}

const Adapter::Container& Adapter::ContainerOf(int reference) const {
    if (reference < 1 || reference > static_cast<int>(containers_.size()))
        throw RequestError{"no variables of reference " + std::to_string(reference) + " at this stop"};
    return containers_[static_cast<size_t>(reference - 1)];
}

Json Adapter::Scopes(const Json& args) {
    if (exceptionStop_) throw RequestError{"the program has ended; its variables are gone"};
    RequireStopped();
    size_t frame = args.at("frameId").get<size_t>();
    if (frames_.empty()) RefreshStack();
    if (frame >= frames_.size()) throw RequestError{"no frame " + std::to_string(frame)};
    Json scopes = Json::array();
    const Frame& f = frames_[frame];
    // Locals and arguments exist only for a frame inside a known function; code outside functions
    // shows only the globals.
    if (f.function >= 0) {
        auto [locals, arguments] = FrameSize(static_cast<uint32_t>(f.function));
        scopes.push_back({{"name", "Locals"},
                          {"presentationHint", "locals"},
                          {"variablesReference", Reference(Container{Container::Kind::Locals, frame})},
                          {"namedVariables", locals},
                          {"expensive", false}});
        scopes.push_back({{"name", "Arguments"},
                          {"presentationHint", "arguments"},
                          {"variablesReference", Reference(Container{Container::Kind::Arguments, frame})},
                          {"namedVariables", arguments},
                          {"expensive", false}});
    }
    const ListingMap::Module* m = Module();
    scopes.push_back({{"name", "Globals"},
                      {"variablesReference", kGlobalsReference},
                      {"namedVariables", m ? m->globals.size() : 0},
                      {"expensive", false}});
    return {{"scopes", scopes}};
}

// Builds the terminal's variable text: kind, a, b and c, comma-separated in braces, with d added
// only when it is positive. For example, ("at", 2, "*", 120, 1) gives "{at,2,*,120,1}" and ("pr",
// 3, "*", 0, -1) gives "{pr,3,*,0}".
std::string Adapter::Variable(const std::string& kind, int32_t a, const std::string& b, int32_t c, int32_t d) const {
    std::string text = "{" + kind + "," + std::to_string(a) + "," + b + "," + std::to_string(c);
    if (d > 0) text += "," + std::to_string(d);
    return text + "}";
}

// A variable's value as the editor shows it; arrays get a reference for their elements.
Adapter::Shown Adapter::Read(const std::string& variable, const std::string& kind, int32_t a, int32_t c, int32_t d) {
    // The terminal answers "var " followed by a type digit and, for most types, a comma and the
    // value, or it answers "ng varget". Each branch below renders one type.
    std::string reply = Ask("var get " + variable, "var |ng varget");
    Shown shown;
    if (Starts(reply, "ng")) {
        shown.text = "(not available here)";
    } else if (reply == "var 0") {
        shown.text = "False";
    } else if (reply == "var 1") {
        shown.text = "True";
    } else if (Starts(reply, "var 2,")) {
        // "var 2,1.500000" shows as 1.5.
        shown.text = ShortNumber(reply.substr(6));
    } else if (Starts(reply, "var 3,")) {
        // The bytes from index 11 of the reply on are shown as the text, converted from code page
        // 932 for display.
        shown.text = "\"" + ToUtf8(reply.size() > 11 ? reply.substr(11) : "") + "\"";
    } else if (reply == "var 4" || reply == "var 5") {
        // Types 4 and 5 are arrays; their element count takes a second question.
        std::string count = Ask("var arraynum " + variable, "arraynum|ng arraynum");
        shown.count = Starts(count, "arraynum ") ? std::atoi(count.c_str() + 9) : 0;
        shown.text = "array of " + std::to_string(shown.count);
        // Only a variable read with a kind gets a reference for its elements. Elements are
        // addressed with "a" appended to the kind, so "pr" becomes "pra".
        if (!kind.empty() && shown.count > 0)
            shown.reference = Reference(Container{Container::Kind::Array, 0, kind + "a", a, c, d});
    } else if (Starts(reply, "var 6,")) {
        shown.text = "return address " + reply.substr(6);
    } else if (Starts(reply, "var 9,")) {
        shown.text = "function at " + reply.substr(6);
    } else {
        // Any other reply is shown as the terminal wrote it, without "var ".
        shown.text = reply.substr(4);
    }
    return shown;
}

Json Adapter::Variables(const Json& args) {
    if (exceptionStop_) return {{"variables", Json::array()}};
    RequireStopped();
    int reference = args.at("variablesReference").get<int>();
    Container container = ContainerOf(reference); // a copy: reading adds containers
    Json result = Json::array();
    // Reads one variable and appends it. An array also gets indexedVariables, so the editor can
    // page through its elements.
    auto add = [&](const std::string& name, const std::string& variable, const std::string& kind, int32_t a,
                   int32_t c, int32_t d, const std::string& evaluateName) {
        Shown shown = Read(variable, kind, a, c, d);
        Json v = {{"name", name}, {"value", shown.text}, {"variablesReference", shown.reference}};
        if (!evaluateName.empty()) v["evaluateName"] = evaluateName;
        if (shown.reference) v["indexedVariables"] = shown.count;
        result.push_back(v);
    };
    switch (container.kind) {
    case Container::Kind::Globals: {
        const ListingMap::Module* m = Module();
        size_t count = m ? m->globals.size() : 0;
        for (size_t g = 0; g < count; ++g) {
            int32_t a = static_cast<int32_t>(g);
            // Globals are addressed as "pr" with their index. The map's name serves as the
            // evaluate name, which Evaluate resolves by name.
            add(m->globals[g], Variable("pr", a, "*", 0, -1), "pr", a, 0, -1, m->globals[g]);
        }
        break;
    }
    case Container::Kind::Locals:
    case Container::Kind::Arguments: {
        const Frame& f = frames_.at(container.frame);
        auto [locals, arguments] = FrameSize(static_cast<uint32_t>(f.function));
        bool local = container.kind == Container::Kind::Locals;
        std::string kind = local ? "at" : "ag";
        // Locals and arguments are numbered from 1 and named "local N" or "arg N". They are
        // addressed by function offset and skip, so the right frame of a recursion is read.
        for (int i = 1; i <= (local ? locals : arguments); ++i) {
            std::string name = std::string(local ? "local " : "arg ") + std::to_string(i);
            add(name, Variable(kind, i, "*", f.function, f.skip), kind, i, f.function, f.skip,
                container.frame == 0 ? name : "");
        }
        break;
    }
    case Container::Kind::Array: {
        std::string count = Ask("var arraynum " + Variable(container.arrayKind, container.a, "*", container.c, container.d),
                                "arraynum|ng arraynum");
        int elements = Starts(count, "arraynum ") ? std::atoi(count.c_str() + 9) : 0;
        int64_t start = args.contains("start") ? args.at("start").get<int64_t>() : 0;
        // An absent or zero count means every element, capped at kMaxShownElements per request.
        // For an array of 2500 elements, start 2000 shows [2000] to [2499], while start 0 shows
        // only [0] to [999].
        int64_t shown = args.contains("count") ? args.at("count").get<int64_t>() : elements;
        start = std::clamp<int64_t>(start, 0, elements);
        int64_t end = std::min<int64_t>(elements, start + std::clamp<int64_t>(shown == 0 ? elements : shown, 0, kMaxShownElements));
        for (int64_t i = start; i < end; ++i)
            add("[" + std::to_string(i) + "]", Variable(container.arrayKind, container.a, std::to_string(i), container.c, container.d),
                "", 0, 0, 0, "");
        break;
    }
    }
    return {{"variables", result}};
}

// The variable a container shows under `name`, as the terminal's variable text.
std::optional<std::string> Adapter::VariableNamed(const Container& container, const std::string& name) const {
    // Reverses the names that Variables hands out: a global's name, "local N" or "arg N" in a
    // frame, and "[N]" in an array.
    switch (container.kind) {
    case Container::Kind::Globals:
        if (const ListingMap::Module* m = Module())
            for (size_t g = 0; g < m->globals.size(); ++g)
                if (m->globals[g] == name) return Variable("pr", static_cast<int32_t>(g), "*", 0, -1);
        return std::nullopt;
    case Container::Kind::Locals:
    case Container::Kind::Arguments: {
        bool local = container.kind == Container::Kind::Locals;
        std::string lead = local ? "local " : "arg ";
        // A frame index from an older stack is refused rather than read out of range.
        if (!Starts(name, lead) || container.frame >= frames_.size()) return std::nullopt;
        std::optional<long> i = WholeNumber(name.substr(lead.size()));
        if (!i || *i < 1) return std::nullopt;
        const Frame& f = frames_[container.frame];
        return Variable(local ? "at" : "ag", static_cast<int32_t>(*i), "*", f.function, f.skip);
    }
    case Container::Kind::Array: {
        if (name.size() < 3 || name.front() != '[' || name.back() != ']') return std::nullopt;
        std::optional<long> i = WholeNumber(name.substr(1, name.size() - 2));
        if (!i || *i < 0) return std::nullopt;
        return Variable(container.arrayKind, container.a, std::to_string(*i), container.c, container.d);
    }
    }
    return std::nullopt;
}

// A value typed in the editor as the terminal's value text: a number, true, false, or a text (in
// quotes, or anything else as it is).
std::string Adapter::ValueCommand(const std::string& typed) const {
    // Surrounding blanks are ignored, so " true " sets the value 1.
    std::string value = Trim(typed);
    if (value == "true" || value == "True") return "1\n";
    if (value == "false" || value == "False") return "0\n";
    char* end = nullptr;
    double d = std::strtod(value.c_str(), &end);
    // Only text that is wholly a finite number counts as a number: "12", "1e3" and "-0.5" are
    // numbers, while "12px" and "inf" are texts.
    if (!value.empty() && *end == '\0' && std::isfinite(d)) {
        char text[64];
        // %.17g keeps every digit of the double, so 0.1 is sent as "2,0.10000000000000001".
        std::snprintf(text, sizeof text, "2,%.17g\n", d);
        return text;
    }
    std::string text = value;
    // Inside quotes, a backslash makes the next character literal: "a\"b" gives a"b.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        text.clear();
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            text += value[i];
        }
    }
    std::optional<std::string> cp932 = zivov::Utf8ToCp932(text);
    if (!cp932) throw RequestError{"the text has a character the terminal cannot show"};
    if (cp932->empty() || cp932->size() > 8192) throw RequestError{"a text is 1 to 8192 bytes"};
    // The text is sent after its byte length in code page 932, so abc gives "3,3:abc".
    return "3," + std::to_string(cp932->size()) + ":" + *cp932;
}

Json Adapter::SetVariable(const Json& args) {
    if (exceptionStop_) throw RequestError{"the program has ended"};
    RequireStopped();
    // A copy is taken, like in Variables, because Read may add containers.
    Container container = ContainerOf(args.at("variablesReference").get<int>());
    std::string name = args.at("name").get<std::string>();
    std::string value = args.at("value").get<std::string>();
    std::optional<std::string> variable = VariableNamed(container, name);
    if (!variable) throw RequestError{"no variable '" + name + "' here"};
    std::string command = ValueCommand(value);
    if (!client_.Send("var set " + *variable + " " + command)) throw RequestError{"the terminal went away"};
    if (Starts(Await("ok varset|ng varset"), "ng"))
        throw RequestError{"the terminal did not take the value for " + name};
    // The value is read back, so the editor shows it as the terminal stored it: 1.50 typed comes
    // back as 1.5.
    Shown shown = Read(*variable, "", 0, 0, 0);
    return {{"value", shown.text}, {"variablesReference", 0}};
}

Json Adapter::Evaluate(const Json& args) {
    std::string expression = Trim(args.at("expression").get<std::string>());
    if (exceptionStop_) throw RequestError{"the program has ended"};
    RequireStopped();
    // Without a frameId, names are resolved against the top frame.
    size_t frame = args.contains("frameId") ? args.at("frameId").get<size_t>() : 0;
    if (frames_.empty()) RefreshStack();
    if (frame >= frames_.size()) throw RequestError{"no frame " + std::to_string(frame)};
    std::string text = expression, index;
    // NAME[INDEX] addresses an element, where INDEX is a whole number or *, meaning the whole
    // array: "score[3]" splits into "score" and "3".
    if (size_t open = text.find('['); open != std::string::npos && text.back() == ']') {
        index = Trim(text.substr(open + 1, text.size() - open - 2));
        text = Trim(text.substr(0, open));
        if (index != "*" && !WholeNumber(index)) throw RequestError{"an element is NAME[NUMBER]"};
    }
    std::string kind;
    int32_t a = -1, c = 0, d = -1;
    const Frame& f = frames_[frame];
    // "local N" and "arg N" resolve only in a frame inside a function, against that frame's
    // function and skip.
    if ((Starts(text, "local ") || Starts(text, "arg ")) && f.function >= 0) {
        bool local = Starts(text, "local ");
        std::optional<long> i = WholeNumber(Trim(text.substr(local ? 6 : 4)));
        if (i && *i >= 1) {
            kind = local ? "at" : "ag";
            a = static_cast<int32_t>(*i);
            c = f.function;
            d = f.skip;
        }
    } else if (text.size() > 1 && text[0] == 'g' && WholeNumber(text.substr(1))) {
        kind = "pr";
        a = static_cast<int32_t>(*WholeNumber(text.substr(1)));
    } else if (const ListingMap::Module* m = Module()) {
        // Globals are searched by name; when two share a name, the last one wins.
        for (size_t g = 0; g < m->globals.size(); ++g)
            if (m->globals[g] == text) {
                kind = "pr";
                a = static_cast<int32_t>(g);
            }
    }
    if (kind.empty() || a < 0)
        throw RequestError{"'" + expression + "' is not a variable here (a global's name, gN, 'local N' or 'arg N')"};
    std::string b = "*";
    std::string readKind = kind;
    if (!index.empty()) {
        kind += "a";
        b = index;
        // Only NAME[*] keeps a read kind, so the array it names gets a reference for its elements;
        // a single element is read without one.
        readKind = index == "*" ? kind.substr(0, kind.size() - 1) : "";
    }
    Shown shown = Read(Variable(kind, a, b, c, d), readKind, a, c, d);
    Json body = {{"result", shown.text}, {"variablesReference", shown.reference}};
    if (shown.reference) body["indexedVariables"] = shown.count;
    return body;
}

Json Adapter::Source(const Json& args) {
    int64_t reference = args.contains("sourceReference") ? args.at("sourceReference").get<int64_t>() : 0;
    if (reference == 0 && args.contains("source") && args.at("source").contains("sourceReference"))
        reference = args.at("source").at("sourceReference").get<int64_t>();
    // Only reference 1, the disassembly, exists.
    if (reference != 1 || disassembly_.empty()) throw RequestError{"no such source"};
    return {{"content", disassembly_}, {"mimeType", "text/x-asm"}};
}

Json Adapter::ExceptionInfo() {
    if (!exceptionStop_) throw RequestError{"the program did not stop at an exception"};
    return {{"exceptionId", "error " + std::to_string(exceptionCode_)},
            {"description", exceptionText_},
            {"breakMode", "always"}};
}

Json Adapter::Disconnect(const Json& args) {
    // By default a launched terminal is stopped and an attached one is released. terminateDebuggee
    // false releases a launched one instead.
    bool terminate = launched_;
    if (args.contains("terminateDebuggee")) terminate = args.at("terminateDebuggee").get<bool>();
    if (launched_ && terminate) {
        env_.StopTerminal();
    } else if (connected_ && !client_.Gone() && !ended_) {
        // The terminal acts on "run" only while stopped: a running program is stopped first, then let
        // go without the debugger.
        try {
            if (!stopped_) Ask("suspend", "suspended client");
            // Breakpoints and watches are cleared, so nothing stops the program once no debugger
            // listens.
            Ask("break clearall", "ok breakclearall|ng breakclearall");
            Ask("watch clearall", "ok watchclearall|ng watchclearall");
            Ask("run", "ok run");
        } catch (const RequestError&) {
            // Leaving anyway: the terminal goes on however it can.
        }
        // What the terminal said during the release is dropped; no stop is reported after a
        // disconnect.
        backlog_.clear();
    }
    client_.Close();
    return Json::object();
}

Json Adapter::Terminate() {
    // An attached terminal is not this adapter's to switch off.
    if (!launched_) throw RequestError{"only a terminal this adapter started can be switched off; disconnect instead"};
    env_.StopTerminal();
    return Json::object();
}

// ---- the terminal's side ----

std::string Adapter::Ask(const std::string& command, const std::string& replies) {
    if (!client_.Send(command + "\n")) {
        // A failed send counts as the terminal being gone, which may end the session before the
        // request is refused.
        TerminalGone();
        throw RequestError{"the terminal went away"};
    }
    return Await(replies);
}

// What the terminal says on its own meanwhile waits in the backlog, to be reported once the answer
// is in: reporting a stop asks the terminal where the program is, which must not cross this exchange.
std::string Adapter::Await(const std::string& replies) {
    for (;;) {
        // Every wait is bounded by waitMs_, so a silent terminal makes the request fail instead of
        // hanging the adapter.
        std::optional<std::string> message = client_.Next(waitMs_);
        if (!message) {
            if (client_.Gone()) {
                TerminalGone();
                throw RequestError{"the terminal went away"};
            }
            throw RequestError{"the terminal did not answer within the wait"};
        }
        std::stringstream choices(replies);
        // replies is a '|'-separated list of prefixes, such as "ok breakset|ng breakset". The
        // first message that starts with any of them is the answer; a short prefix such as "var "
        // matches a whole family of replies.
        for (std::string reply; std::getline(choices, reply, '|');)
            if (Starts(*message, reply)) return *message;
        // A message that is not the answer is kept, in order, for TakeBacklog.
        backlog_.push_back(*message);
    }
}

void Adapter::TakeBacklog() {
    // During a request the backlog waits; Handle calls this again once the response is written.
    if (inRequest_) return;
    for (;;) {
        // An exchange may have read more than its answer off the connection: those messages wait in
        // the client, where waiting on the connection would never see them.
        if (client_.IsOpen())
            while (auto message = client_.Next(0))
                backlog_.push_back(*message);
        if (backlog_.empty()) return;
        std::string message = backlog_.front();
        backlog_.erase(backlog_.begin());
        // Handling a message may itself ask the terminal something and add new backlog, which
        // later turns of this loop take too.
        TerminalMessage(message);
    }
}

// Called when the connection has data. Everything already read is queued first, then a short wait
// catches a message still arriving.
void Adapter::TerminalReadable() {
    if (!client_.IsOpen()) return;
    while (auto message = client_.Next(0))
        backlog_.push_back(*message);
    // Next(0) reads nothing new: take what the connection holds now.
    if (auto message = client_.Next(5)) {
        backlog_.push_back(*message);
        while (auto more = client_.Next(0))
            backlog_.push_back(*more);
    }
    TakeBacklog();
    // A closed connection is noticed only after the messages read before it are reported.
    if (client_.Gone()) TerminalGone();
}

void Adapter::TerminalMessage(const std::string& m) {
    if (Starts(m, "print ")) {
        // The bytes from index 11 of the message on are the program's printed text, in code page
        // 932.
        Output("stdout", ToUtf8(m.size() > 11 ? m.substr(11) : "") + "\n");
    } else if (Starts(m, "load ")) {
        // Map lookups and breakpoint keys use module_, so a load switches them to the new module.
        module_ = m.substr(5);
    } else if (m == "halt") {
        ended_ = true;
        Output("console", "the program ended\n");
    } else if (Starts(m, "exception ")) {
        int pc = 0, code = 0;
        // The message is "exception PC,CODE": "exception 340,7" gives pc 340 and code 7; a missing
        // number stays 0.
        std::sscanf(m.c_str() + 10, "%d,%d", &pc, &code);
        const RunErrorInfo* info = FindRunError(code);
        ended_ = true;
        exceptionPc_ = pc;
        exceptionCode_ = code;
        // FindRunError may find no entry; the error is then described as not fatal.
        exceptionText_ = DescribeError(code, info && info->fatal) + " at " + Place(pc);
        // exceptionStop_ makes the next continue or step dismiss this stop and holds back the exit
        // until then.
        exceptionStop_ = true;
        Stopped("exception", "exception: " + exceptionText_, exceptionText_);
    } else if (m == "suspended load") {
        // The first stop is the program's start, reported once configuration is done; a module the
        // program loads later runs on without a stop (breakpoints in it still stop it).
        if (configured_ && !stopped_) {
            try {
                Ask("resume", "resumed client");
            } catch (const RequestError&) {
            }
        }
    } else if (Starts(m, "suspended break ")) {
        int32_t at = static_cast<int32_t>(std::strtol(m.c_str() + 16, nullptr, 10));
        // A stop at a step breakpoint counts as a step unless a user breakpoint is at the same
        // place. Step breakpoints are cleared either way.
        bool stepped = stepBreaks_.count(at) > 0;
        ClearStepBreaks();
        bool users = false;
        for (const auto& [source, set] : breakpoints_)
            users |= set.count({at, module_}) > 0;
        if (stepped && !users) {
            Stopped("step", "");
            return;
        }
        Stopped("breakpoint", "stopped at a breakpoint, " + Place(at), "", at);
    } else if (m == "suspended step") {
        ClearStepBreaks();
        Stopped("step", "");
    } else if (m == "suspended client") {
        ClearStepBreaks();
        Stopped("pause", "");
    } else if (Starts(m, "suspended watch")) {
        ClearStepBreaks();
        // The text after "suspended watch" names the variable.
        Stopped("data breakpoint", "a watched variable " + Trim(m.substr(15)) + " is accessed");
    } else if (Starts(m, "suspended")) {
        ClearStepBreaks();
        // Other stop reasons are shown as the terminal worded them.
        Stopped("pause", m);
    } else {
        // Anything else is passed on to the console with a "terminal:" mark.
        Output("console", "terminal: " + m + "\n");
    }
}

// The breakpoints a step into a call set are gone at the next stop, wherever it is.
void Adapter::ClearStepBreaks() {
    // The set is taken out before the clears, so each breakpoint is cleared once. If the terminal
    // stops answering, the remaining ones are given up.
    std::set<int32_t> set;
    set.swap(stepBreaks_);
    for (int32_t at : set)
        try {
            Ask("break clear " + std::to_string(at) + "," + module_, "ok breakclear|ng breakclear");
        } catch (const RequestError&) {
            return;
        }
}

void Adapter::Stopped(const std::string& reason, const std::string& description, const std::string& text,
                      int32_t breakpoint) {
    // frames_ is emptied, so the next stack, scope or step request asks the terminal anew.
    stopped_ = true;
    frames_.clear();
    containers_ = {Container{Container::Kind::Globals}}; // kGlobalsReference at every stop
    Json body = {{"reason", reason}, {"threadId", kThreadId}, {"allThreadsStopped", true}};
    if (!description.empty()) body["description"] = description;
    if (!text.empty()) body["text"] = text;
    // The editor marks the breakpoint that was hit.
    if (auto it = breakpointIds_.find({breakpoint, module_}); breakpoint >= 0 && it != breakpointIds_.end())
        body["hitBreakpointIds"] = Json::array({it->second});
    Event("stopped", body);
}

// Lines the terminal process writes, apart from its protocol messages, reach the editor as output.
void Adapter::TerminalLine(const std::string& line) {
    // The terminal's own notes ("vozur run: ...") are the console's; the rest is what the program
    // showed (message boxes, menus).
    Output(Starts(line, "vozur run: ") ? "console" : "stdout", line + "\n");
}

void Adapter::TerminalEnded(int status) {
    // What the terminal said before it ended comes first.
    if (client_.IsOpen()) {
        // Messages still in flight are collected with a short wait each before the end is
        // reported.
        while (auto message = client_.Next(50))
            backlog_.push_back(*message);
        TakeBacklog();
    }
    // At an exception stop, the exit is held until the user continues, so the exception can still
    // be inspected.
    if (exceptionStop_) {
        heldExit_ = status;
        return;
    }
    Ended(status);
}

// An attached terminal's exit code is inferred: 1 after an exception with a nonzero code, 0 after
// any other end, and none when the program had not ended.
void Adapter::TerminalGone() {
    if (launched_) return; // the process's end says how the session ended
    client_.Close();
    if (exceptionStop_) {
        heldExit_ = 1;
        return;
    }
    // A terminal attached to: its exit status is not ours to see; what the debugger saw says it.
    Ended(ended_ ? std::optional<int>(exceptionCode_ != 0 ? 1 : 0) : std::nullopt);
}

// Reported at most once, whichever of the terminal's exit, its disappearance or a released
// exception comes first. exited is sent only with a known status; terminated is always sent.
void Adapter::Ended(std::optional<int> status) {
    if (exitReported_) return;
    exitReported_ = true;
    stopped_ = false;
    ended_ = true;
    client_.Close();
    if (status) Event("exited", {{"exitCode", *status}});
    Event("terminated", Json::object());
}

} // namespace vozur::dap
