/*
 * Turns the debugger tool's command lines into DebugCommand records, formats the variable text
 * used in replies, and gathers received bytes into lines through DebugInput. ParseDebugCommand
 * matches the start of a line against kCommandWords in table order, then ParseArguments reads that
 * command's arguments through a bounded Cursor using the Take helpers. Each helper returns false
 * at the first byte it does not expect, and ParseArguments turns that into the negated command
 * code. DebugInput shifts the bytes it has used to the front of its buffer after every TakeLine or
 * TakeRaw, so Tail() always points just past the unused bytes.
 */
#include "runtime/DebugProtocol.h"

#include "zivov.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Commands by their leading bytes, in the order they are tried: "break clearall" before "break clear".
struct CommandWord {
    const char* word;
    int code;
};
// Matching is by prefix and the first hit wins, so a word that is a prefix of another must come
// after it. What follows the word is not checked for a boundary: "runx" still reads as run.
constexpr CommandWord kCommandWords[] = {
    {"debug", kCmdDebug},
    {"suspend", kCmdSuspend},
    {"resume", kCmdResume},
    {"break set", kCmdBreakSet},
    {"break clearall", kCmdBreakClearAll},
    {"break clear", kCmdBreakClear},
    {"watch set", kCmdWatchSet},
    {"watch clearall", kCmdWatchClearAll},
    {"watch clear", kCmdWatchClear},
    {"step over", kCmdStepOver},
    {"step in", kCmdStepIn},
    {"step out", kCmdStepOut},
    {"stack", kCmdStack},
    {"var get", kCmdVarGet},
    {"var set", kCmdVarSet},
    {"var arraynum", kCmdVarArrayNum},
    {"listen", kCmdListen},
    {"run", kCmdRun},
    {"reset", kCmdReset},
    {"db start", kCmdLogStart},
    {"db out", kCmdLogOut},
};

// The position in this table is the DebugVarKind value, from "at" at 0 to "pra" at 5.
constexpr const char* kKindWords[] = {"at", "ata", "ag", "aga", "pr", "pra"};
// Indexed by watch mode: 1 is "r", 2 is "w" and 3 is "rw". Mode 0 prints an empty word.
constexpr const char* kModeWords[] = {"", "r", "w", "rw"};

// A cursor over the line; never reads past its end.
struct Cursor {
    const char* at;
    const char* end;
    bool Done() const { return at >= end; }
    char Peek() const { return Done() ? '\0' : *at; }
    bool Take(char c) {
        // Peek returns '\0' when Done(), so the extra Done() check keeps Take('\0') from
        // succeeding at the end of the line.
        if (Peek() != c || Done()) return false;
        ++at;
        return true;
    }
    void SkipSpaces() {
        while (!Done() && *at == ' ')
            ++at;
    }
};

// A decimal integer up to one of `stops` (or the end), read as the terminal reads numbers.
bool TakeInt(Cursor& c, const char* stops, int32_t* value) {
    char token[16];
    int n = 0;
    while (!c.Done() && !std::strchr(stops, *c.at)) {
        // At most 15 bytes fit in the token. A longer run fails instead of being cut. The stop
        // byte itself is left for the caller to Take.
        if (n == static_cast<int>(sizeof token) - 1) return false;
        token[n++] = *c.at++;
    }
    token[n] = '\0';
    // An empty token fails, as does any text qxStrToInt answers nonzero for.
    return n > 0 && qxStrToInt(token, value) == 0;
}

// "{KIND,A,B|*,C[,D]}"
bool TakeVariable(Cursor& c, DebugCommand* out) {
    if (!c.Take('{')) return false;
    char kind[4];
    int n = 0;
    // The kind is up to three lowercase letters. A fourth letter fails before the lookup, so
    // "prax" is refused.
    while (!c.Done() && *c.at >= 'a' && *c.at <= 'z') {
        if (n == 3) return false;
        kind[n++] = *c.at++;
    }
    kind[n] = '\0';
    out->varKind = -1;
    for (int k = 0; k < 6; ++k)
        if (std::strcmp(kind, kKindWords[k]) == 0) out->varKind = k;
    if (out->varKind < 0 || !c.Take(',')) return false;
    if (!TakeInt(c, ",}", &out->varA) || !c.Take(',')) return false;
    // '*' names the whole array and is stored as -1.
    if (c.Take('*'))
        out->varB = -1;
    else if (!TakeInt(c, ",}", &out->varB))
        return false;
    if (!c.Take(',') || !TakeInt(c, ",}", &out->varC)) return false;
    out->varD = -1;
    // The fourth number is optional: without its comma varD stays -1. For example, "{pr,3,*,0}"
    // gives kind 4, a 3, b -1, c 0 and d -1.
    if (c.Take(',') && !TakeInt(c, "}", &out->varD)) return false;
    return c.Take('}');
}

bool TakeMode(Cursor& c, int32_t* mode) {
    // 'r' followed by 'w' gives 3, 'r' alone gives 1 and 'w' alone gives 2. "wr" reads as 2 and
    // leaves the 'r' unread, so the comma that TakeFileName needs is missing and the command
    // fails.
    if (c.Take('r')) {
        *mode = c.Take('w') ? 3 : 1;
        return true;
    }
    if (c.Take('w')) {
        *mode = 2;
        return true;
    }
    return false;
}

// "," then the file name up to CR, LF or 31 bytes. False without a name.
bool TakeFileName(Cursor& c, DebugCommand* out) {
    if (!c.Take(',')) return false;
    int n = 0;
    // Copying stops after 31 bytes. A longer name is cut there, not refused.
    while (!c.Done() && *c.at != '\r' && *c.at != '\n' && n < kDebugFileNameBytes - 1)
        out->fileName[n++] = *c.at++;
    out->fileName[n] = '\0';
    return n > 0;
}

// The value text of "var set": "0", "1", "2,NUMBER" or "3,COUNT".
bool TakeValue(Cursor& c, DebugCommand* out) {
    char type = c.Peek();
    if (type < '0' || type > '3') return false;
    ++c.at;
    if (type == '0' || type == '1') {
        out->value.type = type == '0' ? VT_FALSE : VT_TRUE;
        return true;
    }
    if (!c.Take(',')) return false;
    // For type 3 only the byte count is on the line. The text bytes follow separately.
    if (type == '3') {
        out->value.type = VT_STRING;
        return TakeInt(c, "\r", &out->position);
    }
    char number[64];
    int n = 0;
    while (!c.Done() && *c.at != '\r' && n < static_cast<int>(sizeof number) - 1)
        number[n++] = *c.at++;
    number[n] = '\0';
    char* end = nullptr;
    double d = std::strtod(number, &end);
    // The whole token must parse: with "2,1.5x" the end pointer stops short of number + n and the
    // value fails. A token past 63 bytes is cut before parsing.
    if (n == 0 || end != number + n) return false;
    ValueSetDouble(&out->value, d);
    return true;
}

int ParseArguments(int code, Cursor& c, DebugCommand* out) {
    c.SkipSpaces();
    switch (code) {
    case kCmdBreakSet:
    case kCmdBreakClear:
        // Both commands take "NUMBER,FILE". For example, " 12,app.sb3" gives position 12 and
        // fileName "app.sb3", because the leading spaces were skipped above.
        return TakeInt(c, ",", &out->position) && TakeFileName(c, out) ? code : -code;
    case kCmdWatchSet:
        if (!TakeVariable(c, out) || !c.Take(' ') || !TakeMode(c, &out->watchMode)) return -code;
        return TakeFileName(c, out) ? code : -code;
    case kCmdWatchClear:
        if (!TakeVariable(c, out)) return -code;
        // The mode is optional here. Without a space, watchMode keeps the 0 that the memset gave
        // it.
        if (c.Take(' ') && !TakeMode(c, &out->watchMode)) return -code;
        return TakeFileName(c, out) ? code : -code;
    case kCmdStepOver:
    case kCmdStepIn:
        // A target that does not read is no target: position 0, which is refused.
        if (!TakeInt(c, " \r", &out->position)) out->position = 0;
        return code;
    case kCmdVarGet:
    case kCmdVarArrayNum: return TakeVariable(c, out) ? code : -code;
    case kCmdVarSet:
        if (!TakeVariable(c, out) || !c.Take(' ')) return -code;
        return TakeValue(c, out) ? code : -code;
    // Commands without arguments answer their code whatever text follows the word.
    default: return code;
    }
}

} // namespace

int ParseDebugCommand(const char* line, int length, DebugCommand* out) {
    // The record is zeroed and varB and varD are set to -1 before any early return, so every
    // caller gets a defined record.
    std::memset(out, 0, sizeof *out);
    out->varB = -1;
    out->varD = -1;
    if (!line || length <= 0) return kCmdNone;
    for (const CommandWord& command : kCommandWords) {
        int n = static_cast<int>(std::strlen(command.word));
        // A line shorter than the word cannot match, so memcmp never reads past length.
        if (length < n || std::memcmp(line, command.word, static_cast<size_t>(n)) != 0) continue;
        Cursor c{line + n, line + length};
        return ParseArguments(command.code, c, out);
    }
    return kCmdNone;
}

int FormatDebugVariable(char* out, int size, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t mode,
                        const char* fileName) {
    // An out-of-range kind or mode prints as an empty word instead of failing.
    const char* kindWord = kind >= 0 && kind < 6 ? kKindWords[kind] : "";
    const char* modeWord = mode >= 0 && mode <= 3 ? kModeWords[mode] : "";
    int n = b == -1 ? std::snprintf(out, static_cast<size_t>(size), " {%s,%d,*,%d},%s", kindWord, a, c, modeWord)
                    : std::snprintf(out, static_cast<size_t>(size), " {%s,%d,%d,%d},%s", kindWord, a, b, c, modeWord);
    // On truncation the result is capped at size - 1, the bytes actually in out. This keeps the
    // append below, and any caller adding to the length, inside the buffer.
    if (n < 0 || n >= size) return size - 1;
    if (fileName && *fileName) {
        int m = std::snprintf(out + n, static_cast<size_t>(size - n), ",%s", fileName);
        n = m < 0 || m >= size - n ? size - 1 : n + m;
    }
    return n;
}

void DebugInput::Received(int n) {
    // The count is capped at Room(), so received_ never passes the buffer size even if n claims
    // more than fits.
    if (n > 0) received_ += n < Room() ? n : Room();
}

// Consumes bytes only up to and including the terminator. A partial line stays in line_ across
// calls until its terminator arrives.
bool DebugInput::TakeLine() {
    int used = 0;
    bool complete = false;
    while (used < received_) {
        char byte = buffer_[used++];
        if (byte == '\n' || byte == ':') {
            complete = true;
            break;
        }
        line_[lineLength_++] = byte;
        if (lineLength_ == kDebugLineBytes) lineLength_ = 0; // no terminator in 60 bytes: not a command
    }
    // Moves the unused bytes down so Tail() stays right after them.
    std::memmove(buffer_, buffer_ + used, static_cast<size_t>(received_ - used));
    received_ -= used;
    if (!complete) return false;
    // The finished line is copied apart from line_, so Line() stays valid while the next line
    // starts to assemble.
    std::memcpy(completed_, line_, static_cast<size_t>(lineLength_));
    completedLength_ = lineLength_;
    lineLength_ = 0;
    return true;
}

int DebugInput::TakeRaw(char* out, int n) {
    // Takes what is there, up to n. Returns 0 when nothing is received or n is 0 or less.
    int taken = n < received_ ? n : received_;
    if (taken <= 0) return 0;
    if (out) std::memcpy(out, buffer_, static_cast<size_t>(taken));
    std::memmove(buffer_, buffer_ + taken, static_cast<size_t>(received_ - taken));
    received_ -= taken;
    return taken;
}

void DebugInput::Clear() {
    // Only the counts are reset. The stale bytes left in the buffers are never read, because every
    // read goes by the counts.
    received_ = 0;
    lineLength_ = 0;
    completedLength_ = 0;
}
