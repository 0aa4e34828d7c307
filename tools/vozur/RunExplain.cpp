/*
 * Turns a run's failure into a one-line explanation of what went wrong and where. ExplainBox
 * accepts a host message box only when it starts with the heading formatted from the run's error
 * record. It then rereads the module image from the program file on the terminal and joins the
 * error's meaning, its place and a call trace. Place names the source line and instruction, trying
 * the disassembler first, then a raw decode of the code bytes, then an end-of-code note.
 * ExplainErrorLoop and ExplainDamage explain handler-less restart loops and unreadable program
 * files in the same style.
 */
#include "RunExplain.h"

#include "Disassembler.h"
#include "MemberErrors.h"
#include "ProgramFile.h"
#include "RunErrors.h"
#include "host/Messages.h"
#include "vm/ImageFormat.h"
#include "vm/Interpreter.h"
#include "vm/Opcodes.h"
#include "vm/RunContext.h"
#include "vm/RuntimeErrors.h"
#include "vm/Value.h"

#include <cstdio>
#include <cstring>

namespace vozur {

namespace {

// A call trace names this many calls; deeper ones are counted.
constexpr int kTraceShown = 8;

// Little-endian: the byte at `at` is the lowest, so bytes 10 00 00 00 give 16. There is no bounds
// check, so the caller must guarantee at + 3 lies inside b.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// With pos 0 this compare never throws: text shorter than prefix simply differs. An empty prefix
// always matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The exception box's first line as the host formats it from the error record.
std::string Heading(const char* format, const ErrorRecord& record) {
    char text[128];
    // The format receives code, pc, sp and fp in that order, so its conversions must follow that
    // order; output beyond 127 characters is cut.
    std::snprintf(text, sizeof text, format, record.code, record.pc, record.sp, record.fp);
    return text;
}

// The program file behind a terminal name, read as the tools read it.
ProgramFile ReadTerminalProgram(const std::string& terminalName) {
    zivov::HostName host = zivov::ResolveName(terminalName);
    // Every resolve failure becomes a ProgramFileError, so callers catch a single type.
    if (host.code != 0) throw ProgramFileError("no such file on the terminal");
    return ReadProgramFile(ReadWholeFile(host.path.string()));
}

int16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    // Read as signed: bytes FF FF give -1.
    return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

// Where the code area of a module image lies; false when the header does not say so sensibly.
bool CodeArea(const std::vector<uint8_t>& image, uint32_t& offset, uint32_t& size) {
    // The header must be fully present before its offset and size fields are read.
    if (image.size() < kImageHeaderBytes) return false;
    offset = Le32(image, kImageCodeOffsetAt);
    size = Le32(image, kImageCodeSizeAt);
    // Written as a subtraction, not offset + size, so a huge 32-bit size cannot wrap; offset is
    // checked first so the subtraction cannot underflow. With a 100-byte image and offset 40, size
    // 60 passes and 61 fails.
    return offset <= image.size() && size <= image.size() - offset;
}

// pc at or after the end of the module's code: the program ran off its last instruction.
bool PastTheEnd(const std::vector<uint8_t>& image, int pc) {
    uint32_t offset = 0, size = 0;
    // pc counts from the start of the code area, so pc equal to size is the first byte past it.
    return pc >= 0 && CodeArea(image, offset, size) && static_cast<uint32_t>(pc) >= size;
}

// The instruction at pc read straight from the code area, with its operands as numbers: for images
// the disassembler cannot list (not laid out by the assembler), so a report still names it.
std::string RawInstructionAt(const std::vector<uint8_t>& image, int pc) {
    uint32_t offset = 0, size = 0;
    // An empty result means nothing could be read, which lets Place fall through to its next way
    // of naming the spot.
    if (pc < 0 || !CodeArea(image, offset, size) || static_cast<uint32_t>(pc) >= size) return "";
    size_t at = offset + static_cast<size_t>(pc);
    const OpcodeInfo* info = OpcodeLookup(image[at]);
    char byte[48];
    std::snprintf(byte, sizeof byte, "byte 0x%02X, which is no instruction", image[at]);
    if (!info) return byte;
    // Summed in 64 bits so pc + length cannot overflow; an instruction that straddles the end is
    // named without reading its operands.
    if (pc + static_cast<uint64_t>(info->length) > size) return std::string(info->name) + " (cut off by the end of the code)";
    std::string text = info->name;
    // Text still as long as the bare name means no operand has been added yet, so the first gets a
    // space and later ones a comma: AB operands 3 and -1 give "NAME 3, -1".
    auto number = [&](int64_t n) { text += (text.size() == std::strlen(info->name) ? " " : ", ") + std::to_string(n); };
    switch (info->form) {
    case OperandForm::None: break;
    case OperandForm::Double: {
        double value = 0;
        // memcpy reads the possibly unaligned eight bytes without aliasing trouble; the value is
        // taken in host byte order.
        std::memcpy(&value, &image[at + kOperandDoubleAt], sizeof value);
        text += " " + FormatDouble(value);
        break;
    }
    case OperandForm::Code:
    // Both forms carry one unsigned 32-bit word at the same operand offset.
    case OperandForm::Const: number(Le32(image, at + kOperandWordAt)); break;
    case OperandForm::A: number(Le16(image, at + kOperandAAt)); break;
    case OperandForm::AB:
        number(Le16(image, at + kOperandAAt));
        number(Le16(image, at + kOperandBAt));
        break;
    case OperandForm::ABK:
        number(Le16(image, at + kOperandAAt));
        number(Le16(image, at + kOperandBAt));
        number(Le16(image, at + kOperandKAt));
        break;
    case OperandForm::CodeK:
        number(Le32(image, at + kOperandWordAt));
        number(Le16(image, at + kOperandCodeKAt));
        break;
    case OperandForm::K: number(Le16(image, at + kOperandKAt)); break;
    }
    return text;
}

} // namespace

// The class member an instruction at pc reads, writes or calls, when it is one that is listed but not
// built: error -1 there means exactly that, not a member that does not exist.
static std::string UnbuiltMemberAt(const std::vector<uint8_t>& image, int pc) {
    // Unlike RawInstructionAt this checks pc only against the image end, not the code size.
    if (pc < 0 || image.size() < kImageHeaderBytes) return "";
    // Summed in 64 bits so a large offset plus pc cannot wrap.
    uint64_t at = static_cast<uint64_t>(Le32(image, kImageCodeOffsetAt)) + static_cast<uint64_t>(pc);
    if (at >= image.size()) return "";
    const OpcodeInfo* info = OpcodeLookup(image[at]);
    if (!info || at + info->length > image.size()) return "";
    bool instance = info->role == OperandRole::InstanceMember;
    if (!instance && info->role != OperandRole::StaticMember) return "";
    // Class and member indexes are unsigned 16-bit fields at bytes 4-5 and 6-7 of the instruction.
    int classIndex = image[at + 4] | image[at + 5] << 8;
    int member = image[at + 6] | image[at + 7] << 8;
    return UnbuiltMemberNotice(instance, classIndex, info->argCount >= 0, member);
}

RunExplainer::Where RunExplainer::CurrentModule() {
    // Rereads the program file from the terminal on every call; nothing is cached.
    return ModuleNamed(view_.programPath(), view_.moduleName());
}

std::string RunExplainer::DescribePlace(const std::string& program, const std::string& module, int pc) {
    return Place(ModuleNamed(program, module), pc);
}

RunExplainer::Where RunExplainer::ModuleNamed(const std::string& path, const std::string& name) {
    // The image stays empty when the file cannot be read or no module has the name. Later lookups
    // then find no instruction. With duplicate names the last match wins, because the loop does
    // not stop.
    Where where{name, {}};
    try {
        ProgramFile program = ReadTerminalProgram(path);
        for (const Module& module : program.modules)
            if (module.name == where.module) where.image = module.image;
    } catch (const ProgramFileError&) {
        // Without the image the report names no instruction.
    }
    return where;
}

std::string RunExplainer::SourceOf(const Where& where, int pc) {
    if (!listing_ || pc < 0) return "";
    // The listing is optional; without it, or for negative pc, no source position is added.
    const SourceLine* line = listing_->Find(where.module, where.image, static_cast<uint32_t>(pc));
    return line ? " (" + line->file + ":" + std::to_string(line->line) + ")" : "";
}

std::string RunExplainer::Place(const Where& where, int pc) {
    std::string text =
        "in module " + QuoteText(where.module) + " at pc " + std::to_string(pc) + SourceOf(where, pc);
    // Three fallbacks in order: disassembler, raw byte decode, end-of-code note. Only when all are
    // empty does the place stand alone.
    std::string instruction = pc >= 0 ? InstructionAt(where.image, static_cast<uint32_t>(pc)) : "";
    if (instruction.empty()) instruction = RawInstructionAt(where.image, pc);
    if (instruction.empty() && PastTheEnd(where.image, pc)) instruction = "the end of the module's code";
    return instruction.empty() ? text : text + ": " + instruction;
}

// Fatal errors leave the stack as it was: every return address on it is a call in progress,
// innermost first. A call site is the CALL (8 bytes) or CALLREF (12 bytes) before its return offset.
std::string RunExplainer::CallTrace(const Where& where, const RunContext& context, bool fatal) {
    // Adjacent equal call sites share one entry whose count grows.
    std::vector<std::pair<std::string, int>> calls; // call site, how many times in a row
    int hidden = 0;
    if (fatal && context.stack && context.sp) {
        // A header too short to read leaves offset 0, so opcodeAt returns -1 for anything past the
        // image.
        uint32_t code = where.image.size() >= kImageHeaderBytes ? Le32(where.image, kImageCodeOffsetAt) : 0;
        auto opcodeAt = [&](int32_t pc) -> int {
            return pc >= 0 && code + static_cast<uint64_t>(pc) < where.image.size() ? where.image[code + pc]
                                                                                    : -1;
        };
        // Walks from the top-of-stack index down to 1, so the innermost call comes first; slot 0
        // is never examined.
        for (int k = *context.sp; k >= 1; --k) {
            const Value& cell = context.stack[k];
            if (cell.type != VT_RETADDR) continue;
            std::string call;
            if (cell.w1 == kNestedReturn) {
                call = "a call from the runtime (an event)";
            } else if (cell.w1 < 0) {
                continue; // the program's own start
            } else {
                // CALL is tried before CALLREF. With return offset 120, an OP_CALL at 112 gives
                // site 112, else an OP_CALLREF at 108 gives 108, else the bare return offset is
                // shown.
                int32_t site = opcodeAt(cell.w1 - 8) == OP_CALL       ? cell.w1 - 8
                               : opcodeAt(cell.w1 - 12) == OP_CALLREF ? cell.w1 - 12
                                                                      : -1;
                call = site >= 0 ? "pc " + std::to_string(site) + SourceOf(where, site)
                                 : "the call returning to pc " + std::to_string(cell.w1);
            }
            // A recursion shows as one call site with its count.
            if (!calls.empty() && calls.back().first == call)
                ++calls.back().second;
            else if (static_cast<int>(calls.size()) < kTraceShown)
                calls.push_back({call, 1});
            else
                ++hidden;
        }
        // Reached when no return address was found or each one was the program-start marker.
        if (calls.empty()) return ". No call was in progress (top level).";
        std::string text = ". Called from ";
        for (size_t i = 0; i < calls.size(); ++i) {
            text += (i ? ", from " : "") + calls[i].first;
            if (calls[i].second > 1) text += " (" + std::to_string(calls[i].second) + " times)";
        }
        if (hidden) text += " and " + std::to_string(hidden) + " more";
        return text + ".";
    }
    // Pending, not fatal: ExplainBox has already checked that the record is non-null before
    // calling here.
    const ErrorRecord* record = context.out.error.errorRecord;
    // Clamped to [0, kTraceEntries] so a bad count cannot read past trace; -3 becomes 0.
    int count = record->traceCount < 0               ? 0
                : record->traceCount > kTraceEntries ? kTraceEntries
                                                     : record->traceCount;
    std::string text = ". It was still pending when the program ended (no CLEARERR)";
    if (count == 0) return text + ".";
    text += "; the RETs executed meanwhile, innermost first: ";
    for (int i = 0; i < count && i < kTraceShown; ++i)
        text += (i ? ", " : "") + std::string("pc ") + std::to_string(record->trace[i]) +
                SourceOf(where, record->trace[i]);
    if (count > kTraceShown) text += " and " + std::to_string(count - kTraceShown) + " more";
    return text + ".";
}

std::string RunExplainer::ExplainBox(const zivov::MessageBox& box) {
    // Until the run view is complete there is no context or record to read.
    if (!view_.Complete()) return "";
    // Only the first non-empty damage explanation is kept; later boxes cannot replace it.
    if (damage_.empty()) damage_ = ExplainDamage(box.textCp932);
    const RunContext& context = *view_.context();
    bool fatal = context.result == kResultFatal;
    // Pending means the program ended normally while an error was still flagged.
    bool pending = context.result == kResultEnded && context.errorPending && *context.errorPending != 0;
    if (!fatal && !pending) return "";
    const ErrorRecord* record = context.out.error.errorRecord;
    // The box must begin with exactly the heading the host would print for this record; any other
    // box concerns something else and gets no explanation.
    if (!record ||
        !StartsWith(box.textCp932, Heading(fatal ? kMsgFatalHeading : kMsgExceptionHeading, *record)))
        return "";
    Where where = CurrentModule();
    std::string meaning = DescribeError(record->code, fatal);
    // Error -1 is reworded only when the instruction at pc names a listed but unbuilt member.
    if (record->code == -1)
        if (std::string unbuilt = UnbuiltMemberAt(where.image, record->pc); !unbuilt.empty())
            meaning = "error -1 (" + unbuilt + ")";
    if (fatal && record->code == kErrBadCode && PastTheEnd(where.image, record->pc))
        meaning = "fatal error " + std::to_string(kErrBadCode) +
                  " (the program ran off the end of the module: its last instruction is not a RET or a JMP)";
    std::string line = "vozur run: " + meaning + " " + Place(where, record->pc);
    // The detail is added only when the member left a number in errorInf1.
    if (IsMemberErrorNumber(record->code) && context.errorInf1 && context.errorInf1->type == VT_NUMBER) {
        int detail = static_cast<int>(ValueNumber(context.errorInf1));
        line += ". The member reported " + std::to_string(detail) + ": " + MemberDetailMeaning(detail);
    }
    return line + CallTrace(where, context, fatal);
}

std::string RunExplainer::ExplainErrorLoop(int pendingCode, int pendingPc, int code, int pc) {
    if (!view_.Complete()) return "";
    Where where = CurrentModule();
    // The pending error and its pc describe the first failure; code and pc describe what the
    // restart met next.
    std::string line = "vozur run: " + DescribeError(pendingCode, false) + " " + Place(where, pendingPc) +
                       ". No ONERROR handler is set, so the module starts again at offset 0 with the error "
                       "still pending";
    // The same code at the same pc means the restart immediately raises the same error again.
    if (code != pendingCode || pc != pendingPc)
        line += ", then met error " + std::to_string(code) + " at pc " + std::to_string(pc);
    else
        line += " and raises it again";
    return line;
}

std::string RunExplainer::ExplainDamage(const std::string& text) {
    std::string path = view_.programPath();
    std::string module = view_.moduleName();
    // These messages need no file read, so they are answered first.
    if (text == kMsgNoProgram || text == kMsgNoProgramReset) return "no W_Apl.sb3 on drive 1 or drive 2";
    // Keeps kMsgInvalidFormat up to and including its first '(' as a prefix to match; this relies
    // on the message containing a '('.
    std::string invalid(kMsgInvalidFormat, std::strchr(kMsgInvalidFormat, '(') + 1);
    std::string missingSuffix = kMsgModuleMissingSuffix;
    bool corrupt = text == kMsgCorrupt;
    bool badLength = StartsWith(text, kMsgBadLengthPrefix);
    // Requires at least one character before the suffix, namely the module name cut out below.
    bool missing = text.size() > missingSuffix.size() &&
                   text.compare(text.size() - missingSuffix.size(), missingSuffix.size(), missingSuffix) == 0;
    bool badImage = StartsWith(text, invalid);
    if (!corrupt && !badLength && !missing && !badImage) return "";
    ProgramFile program;
    try {
        // A file that cannot be read is reported with its path and the reader's own reason.
        program = ReadTerminalProgram(path);
    } catch (const ProgramFileError& e) {
        return path + ": " + e.what();
    }
    if (missing) {
        std::string names;
        for (const Module& m : program.modules)
            names += (names.empty() ? "" : ", ") + QuoteText(m.name);
        return path + ": no module " + QuoteText(text.substr(0, text.size() - missingSuffix.size())) +
               " in its module table (it holds " + names + ")";
    }
    // A corrupt file or a bad length gets no further detail here.
    if (!badImage) return "";
    for (const Module& m : program.modules) {
        if (m.name != module) continue;
        const std::vector<uint8_t>& image = m.image;
        std::string who = path + ": module " + QuoteText(module);
        // Checked in order: the two magic bytes, then the version, then a generic message for
        // anything else.
        if (image.size() < 2 || image[0] != kImageMagic0 || image[1] != kImageMagic1)
            return who + ": its image does not start with \"WL\"";
        // The version is a signed 16-bit field at bytes 2-3, or -1 when the image is too short to
        // hold it.
        int version = image.size() >= 4 ? static_cast<int16_t>(image[2] | image[3] << 8) : -1;
        if (version != kImageVersion)
            return who + ": its image is version " + std::to_string(version) + "; the machine runs " +
                   std::to_string(kImageVersion);
        return who + ": the machine cannot start its image: the code, constant and variable areas do not "
                     "fit the image, or a global holds a value the machine refuses";
    }
    // The current module is not in the file, so there is nothing to add.
    return "";
}

} // namespace vozur
