/*
 * Assembles text sources into a ProgramFile of module images. Parser reads each source line by
 * line, tokenizes it, and gathers each module's instructions, labels, globals, named constants and
 * program header directives into ModuleSource records; labels stay pending until the next
 * instruction or .bytes line claims them. Once all sources are read, each module's labels become
 * code offsets, ModuleBuilder encodes it into header, code, constant area and variable cells, and
 * the result is checked against CheckModuleImage and the stack size. Errors are thrown as AsmError
 * carrying file and line. QuoteText writes code page 932 bytes back in the quoted syntax
 * ReadString reads.
 */
#include "Assembler.h"

#include "classes/MemberCatalogue.h"
#include "platform/emulator.h"
#include "vm/Builtins.h"
#include "vm/ImageBuffer.h"
#include "vm/Opcodes.h"
#include "vm/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace vozur {

namespace {

// Kinds a source line splits into; Bits is the hexadecimal run after a '%', used to give a
// double's exact bit pattern.
enum class TokenKind { Word, Number, String, Comma, Colon, Equals, Bits };

struct Token {
    TokenKind kind;
    std::string text; // Word/Number: as written; String: code page 932 bytes; Bits: hex digits
};

// Where an error is reported; line counts from 1 once ParseFile has read a line and is 0 before
// that.
struct Location {
    std::string file;
    int line = 0;
};

// Every assembly check ends here on failure: the exception carries file and line, so no caller
// continues past a failed check.
[[noreturn]] void Fail(const Location& at, const std::string& message) {
    throw AsmError(at.file, at.line, message);
}

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    // The lead byte decides the length: 0x00–0x7F one byte, 0xC2–0xDF two, 0xE0–0xEF three,
    // 0xF0–0xF4 four; continuation bytes, 0xC0–0xC1 and 0xF5 upward give 0. For example the bytes
    // E2 82 AC give 3.
    size_t n = c < 0x80                   ? 1
               : (c >= 0xC2 && c <= 0xDF) ? 2
               : (c >= 0xE0 && c <= 0xEF) ? 3
               : (c >= 0xF0 && c <= 0xF4) ? 4
                                          : 0;
    // A sequence cut off by the end of the text is invalid, and each following byte must have the
    // form 10xxxxxx.
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (n == 3 && ((c == 0xE0 && byte(i + 1) < 0xA0) || (c == 0xED && byte(i + 1) >= 0xA0))) return 0;
    if (n == 4 && ((c == 0xF0 && byte(i + 1) < 0x90) || (c == 0xF4 && byte(i + 1) >= 0x90))) return 0;
    return n;
}

// A piece of the source as a message shows it: in quotes, at most kExcerptChars characters, control
// bytes and bytes that are not UTF-8 written as \xHH, so a stray binary file or a huge token gives a
// short, readable line.
constexpr size_t kExcerptChars = 40;

// Counts characters, not bytes, against kExcerptChars, so a line of 100 ASCII characters prints
// its first 40 and then "..." after the closing quote.
std::string Quoted(std::string_view text) {
    std::string out = "'";
    size_t chars = 0, i = 0;
    while (i < text.size() && chars < kExcerptChars) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = Utf8SequenceLength(text, i);
        // A byte that is not UTF-8, a C0 control or DEL becomes one \xHH escape counted as one
        // character; a tab, for example, shows as \x09.
        if (n == 0 || c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            n = 1;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
        ++chars;
    }
    out += "'";
    if (i < text.size()) out += "...";
    return out;
}

// Words may hold '.' and '$', so a directive such as .module or a member such as Class.member is
// one Word token; only the first character may not be a digit.
bool IsWordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of the UTF-8 character that starts with `lead` (1 for a byte that cannot start one).
size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Above 0xEF only 0xF0–0xF4 start a sequence; 0xF5–0xFF, continuation bytes and 0xC0–0xC1
    // count as single bytes.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// The one character of a text that does not convert: which it is and its column (1 for the first
// character of the line, counted in characters, as editors show it).
[[noreturn]] void FailUnconvertible(const std::string& line, size_t from, size_t to, const Location& at) {
    // The run as a whole failed in flush; converting it one character at a time narrows the
    // message to the first character that fails alone.
    for (size_t i = from; i < to;) {
        // Capped at the end of the run, so a cut-off sequence does not read past it.
        size_t n = std::min(Utf8Length(static_cast<unsigned char>(line[i])), to - i);
        std::string ch = line.substr(i, n);
        if (zivov::Utf8ToCp932(ch)) {
            i += n;
            continue;
        }
        // The column counts the bytes before i that are not continuation bytes: with 'a', 'b', C3,
        // A9 before the character, three are counted and the column is 4.
        size_t column = 1;
        for (size_t k = 0; k < i; ++k)
            column += (static_cast<unsigned char>(line[k]) & 0xC0) != 0x80;
        char text[96];
        // A single byte of 0x80 or above here is not a whole UTF-8 character, so it is reported as
        // a byte rather than as a character.
        if (n == 1 && static_cast<unsigned char>(ch[0]) >= 0x80) {
            std::snprintf(text, sizeof text, "byte 0x%02X at column %zu is not UTF-8",
                          static_cast<unsigned char>(ch[0]), column);
            Fail(at, text);
        }
        // The masks keep the lead byte's payload bits and each continuation byte adds six more: E2
        // 82 AC gives 0x2, then 0x82, then 0x20AC.
        char32_t code = static_cast<unsigned char>(ch[0]) & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < n; ++k)
            code = (code << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
        std::snprintf(text, sizeof text,
                      " (U+%04X) at column %zu has no form in the terminal's code page (932)",
                      static_cast<unsigned>(code), column);
        Fail(at, "the character '" + ch + "'" + text);
    }
    // Reached only when every character converts on its own although the run did not convert as a
    // whole.
    Fail(at, "text holds a character the terminal's code page cannot represent");
}

// A quoted text: escapes give bytes directly, everything else is UTF-8 converted to code page 932.
std::string ReadString(const std::string& line, size_t& i, const Location& at) {
    // On entry i is at the opening quote; on return it is just past the closing one. Unescaped
    // bytes gather in pendingUtf8 and are converted as one run, while escapes add bytes without
    // conversion, so \x81 or \0 give any byte value. For example "A\x41" gives the two bytes AA.
    std::string bytes, pendingUtf8;
    size_t pendingFrom = 0; // where the pending characters start in the line
    // Converts the gathered run; on failure FailUnconvertible finds the character, using
    // pendingFrom for its column.
    auto flush = [&]() {
        if (pendingUtf8.empty()) return;
        auto converted = zivov::Utf8ToCp932(pendingUtf8);
        if (!converted) FailUnconvertible(line, pendingFrom, pendingFrom + pendingUtf8.size(), at);
        bytes += *converted;
        pendingUtf8.clear();
    };
    ++i; // opening quote
    while (true) {
        if (i >= line.size()) Fail(at, "unterminated text");
        char c = line[i++];
        if (c == '"') break;
        if (c != '\\') {
            // Remembers where the run starts in the line, for the column in an error message.
            if (pendingUtf8.empty()) pendingFrom = i - 1;
            pendingUtf8 += c;
            continue;
        }
        if (i >= line.size()) Fail(at, "unterminated text");
        char e = line[i++];
        // The run before the escape is converted first, so its bytes keep their place ahead of the
        // escaped byte.
        flush();
        switch (e) {
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case '0': bytes += '\0'; break;
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'x': {
            // Exactly two digits are read: "\x4" followed by the quote or the line's end fails,
            // and "\x414" gives 'A' and then the character '4'.
            int hi = i < line.size() ? HexValue(line[i]) : -1;
            int lo = i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) Fail(at, "\\x needs two hexadecimal digits");
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: Fail(at, "unknown escape " + Quoted(std::string("\\") + e));
        }
    }
    // Text after the last escape is converted here.
    flush();
    return bytes;
}

// Splits one line into tokens and stops at a ';' outside quotes; a ';' inside a text is consumed
// by ReadString and kept.
std::vector<Token> Tokenize(const std::string& line, const Location& at) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';') break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '"') {
            tokens.push_back({TokenKind::String, ReadString(line, i, at)});
        } else if (c == ',') {
            tokens.push_back({TokenKind::Comma, ","}), ++i;
        } else if (c == ':') {
            tokens.push_back({TokenKind::Colon, ":"}), ++i;
        } else if (c == '=') {
            tokens.push_back({TokenKind::Equals, "="}), ++i;
        } else if (c == '%') {
            // The hex run may be empty ("%" alone gives an empty Bits token), which ParseBits
            // later refuses.
            size_t start = ++i;
            while (i < line.size() && HexValue(line[i]) >= 0)
                ++i;
            tokens.push_back({TokenKind::Bits, line.substr(start, i - start)});
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' ||
                   (c == '.' && i + 1 < line.size() &&
                    std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
            // A sign or digit starts a number and letters, digits and dots continue it, so "-",
            // "1.5" and "0x1F" each become one Number token whose value is checked only where it
            // is used.
            size_t start = i++;
            while (i < line.size()) {
                char d = line[i];
                // A sign right after e or E stays inside the number, so 1.5e-3 is one token; in a
                // literal starting 0x the e is a hex digit and a following sign starts a new
                // token.
                bool exponentSign = (d == '-' || d == '+') && (line[i - 1] == 'e' || line[i - 1] == 'E') &&
                                    line.compare(start, 2, "0x") != 0 && line.compare(start, 2, "0X") != 0;
                if (std::isalnum(static_cast<unsigned char>(d)) || d == '.' || exponentSign)
                    ++i;
                else
                    break;
            }
            tokens.push_back({TokenKind::Number, line.substr(start, i - start)});
        } else if (IsWordStart(c)) {
            size_t start = i;
            while (i < line.size() && IsWordChar(line[i]))
                ++i;
            tokens.push_back({TokenKind::Word, line.substr(start, i - start)});
        } else {
            // Shows the whole UTF-8 character when the bytes form one, otherwise the single byte.
            size_t n = Utf8SequenceLength(line, i);
            Fail(at, "unexpected character " + Quoted(std::string_view(line).substr(i, n ? n : 1)));
        }
    }
    return tokens;
}

// Accepts an optional sign, then decimal digits or 0x with hexadecimal digits, and nothing else:
// "", "-", "0x" and "1.5" give nullopt. Magnitudes above 2^40 give nullopt, which keeps the
// arithmetic far from int64 overflow and leaves each caller to check its own narrower range.
std::optional<int64_t> ParseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') negative = text[i++] == '-';
    int base = 10;
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        base = 16, i += 2;
    if (i >= text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        int d = HexValue(text[i]);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * base + d;
        // Checked after each digit, so parsing stops at the first digit that takes the value past
        // 2^40 = 1099511627776.
        if (value > (int64_t{1} << 40)) return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<double> ParseDouble(const std::string& text) {
    // Integer forms go through ParseInteger first, so "0x10" gives 16.0 exactly.
    if (auto integer = ParseInteger(text)) return static_cast<double>(*integer);
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(text.c_str(), &end);
    // strtod must have read the whole token; any x or X is refused, so strtod's hexadecimal
    // floating forms such as 0x1p4 are not taken here.
    if (end != text.c_str() + text.size() || text.find_first_of("xX") != std::string::npos)
        return std::nullopt;
    return d;
}

// The digits are hexadecimal because the tokenizer gathers only hex digits after '%'; at most 16
// of them fit 64 bits, and zero digits give nullopt.
std::optional<uint64_t> ParseBits(const std::string& hex) {
    if (hex.empty() || hex.size() > 16) return std::nullopt;
    uint64_t bits = 0;
    for (char c : hex)
        bits = bits * 16 + static_cast<uint64_t>(HexValue(c));
    return bits;
}

// Whitespace is skipped and digits pair up in order whatever the spacing, so "0a ff" and "0 aff"
// both give 0A FF; any other character fails, as does a lone last digit.
std::vector<uint8_t> ParseHexBytes(const std::string& text, const Location& at) {
    std::vector<uint8_t> bytes;
    int pending = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int d = HexValue(c);
        if (d < 0) Fail(at, "expected hexadecimal bytes");
        if (pending < 0) {
            pending = d;
        } else {
            bytes.push_back(static_cast<uint8_t>(pending * 16 + d));
            pending = -1;
        }
    }
    if (pending >= 0) Fail(at, "odd number of hexadecimal digits");
    return bytes;
}

// One line of a module's code: a decoded instruction whose operands are resolved at build time, or
// raw .bytes.
struct Instruction {
    Location at;
    // Null marks a .bytes line, whose length is raw.size(); otherwise it points into kOpcodeTable
    // and gives the encoded length.
    const OpcodeInfo* info = nullptr;
    uint8_t opcode = 0;
    std::vector<Token> operands;
    std::vector<uint8_t> raw; // .bytes
    // Set by ResolveLayout to the instruction's byte position in the module's code area.
    uint32_t offset = 0;
};

// The tokens after '=' are kept unparsed for EncodeGlobal; an empty list means no '=' was written.
struct GlobalDecl {
    Location at;
    std::string name;
    std::vector<Token> value;
};

struct ConstDecl {
    std::string name;
    std::string text;
};

// Everything one .module section gathers before ModuleBuilder encodes it.
struct ModuleSource {
    Location at;
    std::string name;
    std::vector<Instruction> code;
    // Holds instruction indexes while parsing and code offsets after ResolveLayout.
    std::map<std::string, uint32_t> labels;
    std::vector<GlobalDecl> globals;
    std::vector<ConstDecl> consts;
    std::map<std::string, size_t> constIndex; // name -> index into consts
    std::vector<uint8_t> rawImage;            // .image: the module given byte for byte
    bool hasRawImage = false;
    // When set, these replace the code-size and constant-size values written into the image
    // header; the areas themselves keep their real length.
    std::optional<int64_t> field8, field16;
};

// 1, 2 or 3 for OP1, OP2 and OP3; 0 for every other opcode.
int BuiltinOperands(uint8_t opcode) {
    switch (opcode) {
    case OP_OP1: return 1;
    case OP_OP2: return 2;
    case OP_OP3: return 3;
    default: return 0;
    }
}

bool IsMemberRole(const OpcodeInfo& info) {
    return info.role == OperandRole::StaticMember || info.role == OperandRole::InstanceMember;
}

// `Class.member` stands for the A and B operands of a native call or property access.
bool IsMemberName(const OpcodeInfo& info, const Token& t) {
    return IsMemberRole(info) && t.kind == TokenKind::Word && t.text.find('.') != std::string::npos;
}

// A class index and a member index that fill the A and B operands.
struct MemberOperands {
    int16_t classIndex;
    int16_t member;
};

// Looks `Class.member` up in the member catalogue: among static or instance classes by the
// opcode, among properties or methods by whether the opcode calls. A method's argument count
// must be the one the call instruction passes.
MemberOperands ResolveMember(const OpcodeInfo& info, const std::string& text, const Location& at) {
    size_t dot = text.find('.');
    std::string className = text.substr(0, dot), memberName = text.substr(dot + 1);
    bool instance = info.role == OperandRole::InstanceMember;
    const char* kind = instance ? "instance" : "static";
    int classIndex = instance ? CatalogueFindInstance(className) : CatalogueFindStatic(className);
    if (classIndex < 0) Fail(at, "unknown " + std::string(kind) + " class " + Quoted(className));
    const ClassBinding& entry =
        *(instance ? CatalogueInstanceClass(classIndex) : CatalogueStaticClass(classIndex));
    // A negative argCount marks an opcode that accesses a property rather than calling a method.
    if (info.argCount < 0) {
        const Member* property = CatalogueFindProperty(entry, memberName);
        if (!property) Fail(at, className + " has no property " + Quoted(memberName));
        return {static_cast<int16_t>(classIndex), static_cast<int16_t>(property->index)};
    }
    const Member* method = CatalogueFindMethod(entry, memberName);
    if (!method) Fail(at, className + " has no method " + Quoted(memberName));
    // A mismatch is reported with both counts, naming the member's count and the count the opcode
    // passes.
    if (method->argCount != info.argCount)
        Fail(at, text + " takes " + std::to_string(method->argCount) + " argument" +
                     (method->argCount == 1 ? "" : "s") + ", but " + info.name + " passes " +
                     std::to_string(info.argCount));
    return {static_cast<int16_t>(classIndex), method->index};
}

// Encodes one ModuleSource into an image. Build must run after Parser::ResolveLayout, because
// CodeTarget reads labels as code offsets. constArea_, constOffsets_ and pooled_ grow together as
// texts are added, and globalIndex_ is filled before any instruction is encoded.
class ModuleBuilder {
  public:
    explicit ModuleBuilder(ModuleSource& m) : m_(m) {}

    // Returns the .image bytes unchanged when given; otherwise lays out header, code, constant
    // area and variable cells in that order.
    std::vector<uint8_t> Build() {
        if (m_.hasRawImage) {
            if (!m_.code.empty() || !m_.globals.empty() || !m_.consts.empty())
                Fail(m_.at, "a module given with .image cannot also hold instructions, globals or constants");
            return m_.rawImage;
        }
        // The index is the declaration order, so the first .global is 0; a repeated name fails at
        // its second declaration.
        for (size_t g = 0; g < m_.globals.size(); ++g) {
            if (!globalIndex_.emplace(m_.globals[g].name, g).second)
                Fail(m_.globals[g].at, "global " + Quoted(m_.globals[g].name) + " declared twice");
        }
        // Named constants keep their order; texts written inline are pooled after them.
        for (const ConstDecl& c : m_.consts)
            AddConstant(c.text, true);
        // Instructions are encoded before globals, so inline texts from code are pooled before
        // texts in global values.
        std::vector<uint8_t> code;
        for (Instruction& ins : m_.code)
            EncodeInstruction(ins, code);
        std::vector<uint8_t> vars;
        for (const GlobalDecl& g : m_.globals)
            EncodeGlobal(g, vars);

        // The header is zero-filled first and its fields are then written at fixed positions;
        // every offset counts from the start of the image.
        std::vector<uint8_t> image(kImageHeaderBytes, 0);
        uint32_t codeOffset = kImageHeaderBytes;
        uint32_t constOffset = codeOffset + static_cast<uint32_t>(code.size());
        // The variable area holds 12-byte cells of 32-bit words: it starts on a 4-byte boundary.
        while ((constOffset + constArea_.size()) % 4 != 0)
            constArea_.push_back(0);
        // Example: with the constant area ending at image byte 37, three zero bytes were added and
        // varOffset is 40.
        uint32_t varOffset = constOffset + static_cast<uint32_t>(constArea_.size());
        image[0] = kImageMagic0;
        image[1] = kImageMagic1;
        Put(image, kImageVersionAt, 2, static_cast<uint16_t>(kImageVersion));
        Put(image, kImageCodeOffsetAt, 4, codeOffset);
        // A .field8 value replaces only this header value, not the code that follows.
        Put(image, kImageCodeSizeAt, 4,
            static_cast<uint32_t>(m_.field8.value_or(static_cast<int64_t>(code.size()))));
        Put(image, kImageConstOffsetAt, 4, constOffset);
        Put(image, kImageConstSizeAt, 4,
            static_cast<uint32_t>(m_.field16.value_or(static_cast<int64_t>(constArea_.size()))));
        Put(image, kImageVarOffsetAt, 4, varOffset);
        Put(image, kImageVarSizeAt, 4, static_cast<uint32_t>(vars.size()));
        // The areas follow the header directly, so codeOffset equals kImageHeaderBytes.
        image.insert(image.end(), code.begin(), code.end());
        image.insert(image.end(), constArea_.begin(), constArea_.end());
        image.insert(image.end(), vars.begin(), vars.end());
        return image;
    }

  private:
    // Little-endian: Put(out, 4, 2, 0x1234) writes 34 at out[4] and 12 at out[5]; out must already
    // be long enough.
    static void Put(std::vector<uint8_t>& out, size_t at, int bytes, uint64_t value) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    static void Append(std::vector<uint8_t>& out, int bytes, uint64_t value) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    // Each entry is a 2-byte little-endian length, the text bytes and a NUL, and the returned
    // offset counts from the start of the constant area. forceNew makes each named constant its
    // own entry even when two share a text; otherwise an equal text already in the area is reused.
    uint32_t AddConstant(const std::string& text, bool forceNew) {
        if (!forceNew) {
            auto found = pooled_.find(text);
            if (found != pooled_.end()) return found->second;
        }
        // Example: "AB" as the first entry sits at offset 0 and takes 5 bytes (02 00 'A' 'B' 00);
        // the next entry starts at 5.
        uint32_t offset = static_cast<uint32_t>(constArea_.size());
        Append(constArea_, 2, static_cast<uint16_t>(text.size()));
        constArea_.insert(constArea_.end(), text.begin(), text.end());
        constArea_.push_back(0);
        constOffsets_.push_back(offset);
        // emplace keeps the first offset for a text, so later inline uses point at the earliest
        // entry with those bytes.
        pooled_.emplace(text, offset);
        return offset;
    }

    // Accepts -32768 to 65535, so both signed and unsigned 16-bit values can be written; what
    // names the field in the error.
    int16_t Int16(const Token& t, const Location& at, const char* what) {
        auto v = t.kind == TokenKind::Number ? ParseInteger(t.text) : std::nullopt;
        if (!v || *v < -32768 || *v > 65535)
            Fail(at, std::string(what) + " must be a 16-bit integer, not " + Quoted(t.text));
        // The 16-bit pattern is kept: 65535 becomes -1, which Put writes back as FF FF.
        return static_cast<int16_t>(static_cast<uint16_t>(*v));
    }

    // A Word is a global's name and gives its declaration index; anything else must be a 16-bit
    // number.
    int16_t GlobalOrInt16(const Token& t, const Location& at) {
        if (t.kind == TokenKind::Word) {
            auto found = globalIndex_.find(t.text);
            if (found == globalIndex_.end()) Fail(at, "unknown global " + Quoted(t.text));
            return static_cast<int16_t>(found->second);
        }
        return Int16(t, at, "variable index");
    }

    // OP1, OP2 and OP3 take a built-in by number or by its name (OP2 DIV).
    int16_t BuiltinNumber(uint8_t opcode, const Token& t, const Location& at) {
        // A number is not checked against the table; only names are looked up.
        if (t.kind != TokenKind::Word) return Int16(t, at, "built-in number");
        int operands = BuiltinOperands(opcode);
        for (const BuiltinInfo& b : kBuiltinTable) {
            if (t.text != b.name) continue;
            // The name exists but belongs to another of OP1, OP2 and OP3, so the message names the
            // right one.
            if (b.operands != operands)
                Fail(at, t.text + " takes " + std::to_string(b.operands) + " operand" +
                             (b.operands == 1 ? "" : "s") + ": write OP" + std::to_string(b.operands) + " " +
                             t.text + ", not OP" + std::to_string(operands));
            return b.number;
        }
        Fail(at, "unknown built-in '" + t.text + "' (docs/assembler.md lists them)");
    }

    // The names map to 0, 1 and 2; any other number in 16-bit range is taken as given.
    int16_t VarKind(const Token& t, const Location& at) {
        if (t.kind == TokenKind::Word) {
            static const std::map<std::string, int16_t> kinds = {{"local", 0}, {"global", 1}, {"arg", 2}};
            auto found = kinds.find(t.text);
            if (found == kinds.end()) Fail(at, "variable kind must be local, global, arg or a number");
            return found->second;
        }
        return Int16(t, at, "variable kind");
    }

    // Labels already hold code offsets here. Numbers range from INT32_MIN to UINT32_MAX and
    // negatives keep their 32-bit pattern, so -4 is written FC FF FF FF.
    uint32_t CodeTarget(const Token& t, const Location& at) {
        if (t.kind == TokenKind::Word) {
            auto found = m_.labels.find(t.text);
            if (found == m_.labels.end()) Fail(at, "unknown label " + Quoted(t.text));
            return found->second;
        }
        auto v = t.kind == TokenKind::Number ? ParseInteger(t.text) : std::nullopt;
        if (!v || *v < INT32_MIN || *v > UINT32_MAX)
            Fail(at, "code offset must be a label or a 32-bit integer");
        return static_cast<uint32_t>(*v);
    }

    // A text is pooled and gives its offset, a Word names a .const, and a number is taken as an
    // offset as it stands, negatives wrapping as in CodeTarget.
    uint32_t ConstTarget(const Token& t, const Location& at) {
        if (t.kind == TokenKind::String) {
            if (t.text.size() > static_cast<size_t>(kTextMax)) Fail(at, "text longer than 8192 bytes");
            return AddConstant(t.text, false);
        }
        if (t.kind == TokenKind::Word) {
            auto found = m_.constIndex.find(t.text);
            if (found == m_.constIndex.end()) Fail(at, "unknown constant " + Quoted(t.text));
            // constOffsets_ begins with the named constants in declaration order, added first by
            // Build, so the index from constIndex selects the right offset.
            return constOffsets_[found->second];
        }
        auto v = t.kind == TokenKind::Number ? ParseInteger(t.text) : std::nullopt;
        if (!v || *v < INT32_MIN || *v > UINT32_MAX)
            Fail(at, "constant must be a text, a constant name or an offset");
        return static_cast<uint32_t>(*v);
    }

    // %bits gives the 64-bit pattern as written, the only way to get an infinity or a NaN; a
    // number is parsed and its IEEE 754 bits taken, so 1 gives 0x3FF0000000000000.
    uint64_t DoubleBits(const Token& t, const Location& at) {
        uint64_t bits;
        if (t.kind == TokenKind::Bits) {
            auto b = ParseBits(t.text);
            if (!b) Fail(at, "%bits needs 1 to 16 hexadecimal digits");
            return *b;
        }
        auto d = t.kind == TokenKind::Number ? ParseDouble(t.text) : std::nullopt;
        if (!d) Fail(at, "expected a number, not " + Quoted(t.text));
        // strtod turns a literal beyond the double range into infinity, and reads "inf" and "nan".
        if (!std::isfinite(*d))
            Fail(at, "number " + Quoted(t.text) +
                         " is beyond the range of a double (an infinity or a NaN is written %bits)");
        std::memcpy(&bits, &*d, sizeof bits);
        return bits;
    }

    // The opcode goes at byte 0; a 32-bit code or constant offset, a double, or A goes at 4, B at
    // 6 and K at 8, each little-endian, and bytes a form does not use stay zero. ParseLine has
    // already checked the operand count, so ops holds as many tokens as the form needs.
    void EncodeInstruction(Instruction& ins, std::vector<uint8_t>& code) {
        if (!ins.info) {
            // A .bytes line is copied as it stands.
            code.insert(code.end(), ins.raw.begin(), ins.raw.end());
            return;
        }
        std::vector<uint8_t> bytes(ins.info->length, 0);
        bytes[0] = ins.opcode;
        const auto& ops = ins.operands;
        switch (ins.info->form) {
        case OperandForm::None: break;
        case OperandForm::Double: Put(bytes, 4, 8, DoubleBits(ops[0], ins.at)); break;
        case OperandForm::Code: Put(bytes, 4, 4, CodeTarget(ops[0], ins.at)); break;
        case OperandForm::Const: Put(bytes, 4, 4, ConstTarget(ops[0], ins.at)); break;
        case OperandForm::A: {
            // Only LDGLB and STGLB take a global's name for A.
            bool global = ins.opcode == OP_LDGLB || ins.opcode == OP_STGLB;
            int16_t a = global                        ? GlobalOrInt16(ops[0], ins.at)
                        : BuiltinOperands(ins.opcode) ? BuiltinNumber(ins.opcode, ops[0], ins.at)
                                                      : Int16(ops[0], ins.at, "operand");
            Put(bytes, 4, 2, static_cast<uint16_t>(a));
            break;
        }
        case OperandForm::AB:
        case OperandForm::ABK: {
            int16_t a, b;
            // K is the third token, or the second when one Class.member token filled both A and B.
            size_t k = 2; // where K is written
            if (ins.info->role == OperandRole::VarKind) {
                a = VarKind(ops[0], ins.at);
                // The index may be a global's name only when the kind is global (1).
                b = a == 1 ? GlobalOrInt16(ops[1], ins.at) : Int16(ops[1], ins.at, "variable index");
            } else if (IsMemberName(*ins.info, ops[0])) {
                MemberOperands member = ResolveMember(*ins.info, ops[0].text, ins.at);
                a = member.classIndex;
                b = member.member;
                k = 1;
            } else {
                a = Int16(ops[0], ins.at, "operand A");
                b = Int16(ops[1], ins.at, "operand B");
            }
            Put(bytes, 4, 2, static_cast<uint16_t>(a));
            Put(bytes, 6, 2, static_cast<uint16_t>(b));
            if (ins.info->form == OperandForm::ABK)
                Put(bytes, 8, 2, static_cast<uint16_t>(Int16(ops[k], ins.at, "operand K")));
            break;
        }
        // CodeK and K put the count at byte 8 as ABK does; K leaves bytes 4 to 7 zero.
        case OperandForm::CodeK:
            Put(bytes, 4, 4, CodeTarget(ops[0], ins.at));
            Put(bytes, 8, 2, static_cast<uint16_t>(Int16(ops[1], ins.at, "argument count")));
            break;
        case OperandForm::K:
            Put(bytes, 8, 2, static_cast<uint16_t>(Int16(ops[0], ins.at, "argument count")));
            break;
        }
        code.insert(code.end(), bytes.begin(), bytes.end());
    }

    // A cell is 12 bytes with the value type in byte 0; a number keeps its 8 bytes of bits at 4, a
    // text its constant offset at 4 and its length at 8.
    void EncodeGlobal(const GlobalDecl& g, std::vector<uint8_t>& vars) {
        std::vector<uint8_t> cell(12, 0);
        const auto& v = g.value;
        // No value and False both give a False cell whose other bytes are zero.
        if (v.empty() || (v.size() == 1 && v[0].kind == TokenKind::Word && v[0].text == "False")) {
            cell[0] = VT_FALSE;
        } else if (v.size() == 1 && v[0].kind == TokenKind::Word && v[0].text == "True") {
            cell[0] = VT_TRUE;
        } else if (v.size() == 1 && (v[0].kind == TokenKind::Number || v[0].kind == TokenKind::Bits)) {
            cell[0] = VT_NUMBER;
            Put(cell, 4, 8, DoubleBits(v[0], g.at));
        } else if (v.size() == 1 && v[0].kind == TokenKind::String) {
            cell[0] = VT_STRING;
            const std::string& text = v[0].text;
            // An empty text is not pooled: its cell is the type byte and zeros.
            if (!text.empty()) {
                uint32_t at = ConstTarget(v[0], g.at);
                Put(cell, 4, 4, at + 2); // the cell refers to the text, after its length field
                // The length is stored negated: a 3-byte text gives -3, written FD FF.
                Put(cell, 8, 2, static_cast<uint16_t>(-static_cast<int>(text.size())));
            }
        } else if (v.size() == 2 && v[0].kind == TokenKind::Word && v[0].text == "cell" &&
                   v[1].kind == TokenKind::String) {
            // The text's bytes are read as hex, so cell takes 24 hex digits written as a text and
            // replaces the whole cell, type byte included.
            std::vector<uint8_t> raw = ParseHexBytes(v[1].text, g.at);
            if (raw.size() != 12) Fail(g.at, "a cell is 12 bytes");
            cell = raw;
        } else {
            Fail(g.at, "a global starts as False, True, a number, a text or cell \"<24 hex digits>\"");
        }
        vars.insert(vars.end(), cell.begin(), cell.end());
    }

    ModuleSource& m_;
    // The constant area being built, entry after entry; Build pads it so the variable area starts
    // on a 4-byte boundary.
    std::vector<uint8_t> constArea_;
    // Offset of each entry in order of addition, named constants first.
    std::vector<uint32_t> constOffsets_;
    // Each text's first offset, for reuse by inline texts.
    std::map<std::string, uint32_t> pooled_;
    // Global name to declaration index.
    std::map<std::string, size_t> globalIndex_;
};

// Operand tokens each form needs; ParseLine subtracts one when Class.member stands for A and B.
int ExpectedOperandCount(OperandForm form) {
    switch (form) {
    case OperandForm::None: return 0;
    case OperandForm::Double:
    case OperandForm::Code:
    case OperandForm::Const:
    case OperandForm::A:
    case OperandForm::K: return 1;
    case OperandForm::AB:
    case OperandForm::CodeK: return 2;
    case OperandForm::ABK: return 3;
    }
    return 0;
}

// Built once on first use from opcodes 1 through kOpcodeCount; opcode 0 gets no mnemonic, and if
// two entries share a name the lower opcode is kept.
const std::map<std::string, uint8_t>& MnemonicTable() {
    static const std::map<std::string, uint8_t> table = [] {
        std::map<std::string, uint8_t> t;
        for (int op = 1; op <= kOpcodeCount; ++op)
            t.emplace(kOpcodeTable[op].name, static_cast<uint8_t>(op));
        return t;
    }();
    return table;
}

// Operands separated by commas.
std::vector<Token> SplitOperands(const std::vector<Token>& tokens, size_t from, const Location& at) {
    std::vector<Token> operands;
    // Operands alternate with commas: "a, b" gives two and an empty list gives none, while "a,,b",
    // ",a", "a b" and "a," each fail.
    bool expectOperand = true;
    for (size_t i = from; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == TokenKind::Comma) {
            if (expectOperand) Fail(at, "missing operand before ','");
            expectOperand = true;
            continue;
        }
        if (!expectOperand) Fail(at, "expected ',' between operands");
        // A ':' or '=' can never be an operand.
        if (t.kind == TokenKind::Colon || t.kind == TokenKind::Equals)
            Fail(at, "unexpected " + Quoted(t.text));
        operands.push_back(t);
        expectOperand = false;
    }
    if (expectOperand && !operands.empty()) Fail(at, "missing operand after ','");
    return operands;
}

// Reads sources in order into header_ and modules_; a module stays current across source files
// until the next .module. Labels wait in pendingLabels_ until an instruction, .bytes or the
// module's end claims them.
class Parser {
  public:
    // Modules are built in source order. When listing is given, it receives for each module every
    // instruction's offset and source line, the labels that mark an ENTER instruction, and the
    // global names in order.
    ProgramFile Run(const std::vector<SourceText>& sources, std::vector<ModuleListing>* listing) {
        for (const SourceText& source : sources)
            ParseFile(source);
        // Reported at the last line read, so an input with no .module names its file.
        if (modules_.empty()) Fail(lastAt_, "no module: start one with .module NAME");
        ProgramFile program = header_;
        for (ModuleSource& m : modules_) {
            // Labels must be code offsets before Build encodes jumps.
            ResolveLayout(m);
            program.modules.push_back({m.name, ModuleBuilder(m).Build()});
            CheckRuntimeAccepts(m, program.modules.back());
            if (!listing) continue;
            ModuleListing& lines = listing->emplace_back(ModuleListing{m.name, {}});
            for (const Instruction& ins : m.code)
                lines.lines.push_back({ins.offset, ins.at.file, ins.at.line});
            // When several labels mark the same ENTER, the map is walked in name order and the
            // first name is kept.
            std::map<uint32_t, std::string> entries;
            for (const Instruction& ins : m.code)
                if (ins.info && ins.opcode == OP_ENTER)
                    for (const auto& [name, offset] : m.labels)
                        if (offset == ins.offset && !entries.count(offset)) entries[offset] = name;
            lines.functions.assign(entries.begin(), entries.end());
            for (const GlobalDecl& g : m.globals)
                lines.globals.push_back(g.name);
        }
        return program;
    }

  private:
    // What the program-file writer or the machine would refuse is refused here, at the module's line,
    // rather than assembled into a file that the terminal calls invalid.
    static void CheckRuntimeAccepts(const ModuleSource& m, const Module& module) {
        // A refusal from CheckModuleImage is reported at the module's .module line.
        try {
            CheckModuleImage(module);
        } catch (const ProgramFileError& e) {
            Fail(m.at, e.what());
        }
        if (m.hasRawImage) return; // a foreign image is kept byte for byte, as it is
        if (m.code.empty())
            Fail(m.at,
                 "module " + Quoted(m.name) + " has no code: the machine starts at its first instruction");
        // The variable offset is read back from the header in little-endian order.
        uint32_t varOffset = 0;
        for (int i = 0; i < 4; ++i)
            varOffset |= static_cast<uint32_t>(module.image[kImageVarOffsetAt + i]) << (8 * i);
        // The stack starts with the globals and needs two cells more to start the module.
        int64_t cells =
            std::min<int64_t>((kImageBufferBytes - varOffset) / sizeof(Value), kImageStackCellsMax);
        // Example: 10 cells give room 8; with 9 globals the error points at globals[8], the first
        // that does not fit.
        int64_t room = cells - 2;
        if (static_cast<int64_t>(m.globals.size()) > room)
            Fail(m.globals[static_cast<size_t>(std::max<int64_t>(room, 0))].at,
                 "module " + Quoted(m.name) + " has " + std::to_string(m.globals.size()) +
                     " globals; its stack can hold at most " + std::to_string(room) +
                     " besides the two cells that start it");
    }

    // Splits on '\n' and drops a trailing '\r', so CRLF and LF files read alike; a text ending in
    // a newline yields one more, empty, line, which parses to nothing.
    void ParseFile(const SourceText& source) {
        Location at{source.path, 0};
        size_t start = 0;
        while (start <= source.text.size()) {
            size_t end = source.text.find('\n', start);
            if (end == std::string::npos) end = source.text.size();
            std::string line = source.text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++at.line;
            lastAt_ = at;
            ParseLine(line, at);
            start = end + 1;
        }
    }

    // Fails when no .module has been seen yet; otherwise the module being filled is the last one
    // started.
    ModuleSource& Current(const Location& at) {
        if (modules_.empty()) Fail(at, "instructions and declarations belong inside a module (.module NAME)");
        return modules_.back();
    }

    void ParseLine(const std::string& line, const Location& at) {
        std::vector<Token> tokens = Tokenize(line, at);
        // A Word followed by ':' is a label unless it starts with '.', so a label may stand alone
        // or share its line with an instruction or directive, while ".x:" falls to the directive
        // check.
        size_t i = 0;
        if (tokens.size() >= 2 && tokens[0].kind == TokenKind::Word && tokens[1].kind == TokenKind::Colon &&
            tokens[0].text[0] != '.') {
            Current(at); // a label belongs inside a module
            pendingLabels_.push_back({tokens[0].text, at});
            i = 2;
        }
        if (i >= tokens.size()) return;
        const Token& head = tokens[i];
        if (head.kind != TokenKind::Word) Fail(at, "expected an instruction or a directive");
        // Directives get the raw line too, for those whose operands are hex bytes.
        if (head.text[0] == '.') return Directive(head.text, tokens, i + 1, line, at);
        auto found = MnemonicTable().find(head.text);
        if (found == MnemonicTable().end()) Fail(at, "unknown instruction " + Quoted(head.text));
        Instruction ins;
        ins.at = at;
        ins.opcode = found->second;
        ins.info = &kOpcodeTable[ins.opcode];
        ins.operands = SplitOperands(tokens, i + 1, at);
        int expected = ExpectedOperandCount(ins.info->form);
        // A Class.member first operand counts for two, so an ABK opcode then takes two tokens, the
        // member and K.
        bool byName = !ins.operands.empty() && IsMemberName(*ins.info, ins.operands[0]);
        if (byName) --expected; // Class.member stands for two operands
        if (static_cast<int>(ins.operands.size()) != expected)
            Fail(at, head.text + (byName ? " with Class.member" : "") + " takes " + std::to_string(expected) +
                         " operand" + (expected == 1 ? "" : "s") + ", not " +
                         std::to_string(ins.operands.size()));
        AddCode(std::move(ins), at);
    }

    // The new instruction claims all pending labels, at its index.
    void AddCode(Instruction ins, const Location& at) {
        ModuleSource& m = Current(at);
        FlushLabels(m);
        m.code.push_back(std::move(ins));
    }

    // Labels get the index of the next instruction; called from ResolveLayout or .module, that
    // index is one past the last, the module's end.
    void FlushLabels(ModuleSource& m) {
        for (auto& [name, where] : pendingLabels_) {
            if (m.labels.count(name)) Fail(where, "label " + Quoted(name) + " defined twice");
            // The label's offset is filled in once the module is complete.
            m.labels.emplace(name, static_cast<uint32_t>(m.code.size()));
        }
        pendingLabels_.clear();
    }

    // Labels were recorded as instruction indexes; turn them into code offsets.
    void ResolveLayout(ModuleSource& m) {
        FlushLabels(m);
        // One extra slot holds the total code length, for labels at the module's end. Example:
        // lengths 4, 12 and 10 give offsets 0, 4 and 16 and an end of 26.
        std::vector<uint32_t> offsets(m.code.size() + 1, 0);
        uint32_t offset = 0;
        for (size_t k = 0; k < m.code.size(); ++k) {
            offsets[k] = offset;
            m.code[k].offset = offset;
            offset += m.code[k].info ? m.code[k].info->length : static_cast<uint32_t>(m.code[k].raw.size());
        }
        offsets[m.code.size()] = offset;
        for (auto& [name, index] : m.labels)
            index = offsets[index];
    }

    // Accepts a Word or a quoted text, so a name may hold characters a Word cannot.
    std::string Name(const std::vector<Token>& tokens, size_t i, const Location& at, const char* what) {
        if (i >= tokens.size() || (tokens[i].kind != TokenKind::Word && tokens[i].kind != TokenKind::String))
            Fail(at, std::string("expected ") + what);
        return tokens[i].text;
    }

    // Hex operands come from the raw line after the directive's first occurrence, up to a ';',
    // because the tokenizer would split them into numbers and words.
    static std::string RestOfLine(const std::string& line, const std::string& directive) {
        size_t at = line.find(directive);
        std::string rest = line.substr(at + directive.size());
        size_t comment = rest.find(';');
        return comment == std::string::npos ? rest : rest.substr(0, comment);
    }

    // Handles one directive; module-level ones go through Current and so fail before the first
    // .module, while .title, .info, .version and .flag set program header fields and may appear
    // anywhere.
    void Directive(const std::string& name, const std::vector<Token>& tokens, size_t i,
                   const std::string& line, const Location& at) {
        if (name == ".module") {
            // Labels waiting at a new .module mark the end of the previous module.
            if (!pendingLabels_.empty() && !modules_.empty()) FlushLabels(modules_.back());
            if (!pendingLabels_.empty()) Fail(at, "label before the first module");
            ModuleSource m;
            m.at = at;
            m.name = Name(tokens, i, at, "a module name");
            if (m.name.empty() || m.name.size() > kModuleNameMax)
                Fail(at, "module name must be 1 to 31 bytes");
            if (m.name.find('\0') != std::string::npos) Fail(at, "module name contains a NUL byte");
            for (const ModuleSource& other : modules_)
                if (other.name == m.name) Fail(at, "module " + Quoted(m.name) + " defined twice");
            if (modules_.size() >= kModuleCountMax) Fail(at, "a program file holds at most 32767 modules");
            modules_.push_back(std::move(m));
        } else if (name == ".title") {
            // SetTitle's own refusals are turned into errors at this line.
            if (i + 1 != tokens.size() || tokens[i].kind != TokenKind::String)
                Fail(at, ".title takes one text");
            try {
                header_.SetTitle(tokens[i].text);
            } catch (const ProgramFileError& e) {
                Fail(at, e.what());
            }
        } else if (name == ".info") {
            // The rest of the line must give exactly kInfoBlockBytes bytes, copied into the
            // header's info block.
            std::vector<uint8_t> bytes = ParseHexBytes(RestOfLine(line, ".info"), at);
            if (bytes.size() != kInfoBlockBytes) Fail(at, ".info takes exactly 62 bytes in hexadecimal");
            std::copy(bytes.begin(), bytes.end(), header_.info.begin());
        } else if (name == ".version") {
            if (i + 1 != tokens.size() || tokens[i].kind != TokenKind::Number)
                Fail(at, ".version takes MAJOR.MINOR");
            const std::string& text = tokens[i].text;
            // The version is one Number token: "1.2" gives 1 and 2, "3" gives minor 0, and "1.2.3"
            // fails because "2.3" is not an integer.
            size_t dot = text.find('.');
            auto major = ParseInteger(text.substr(0, dot));
            auto minor =
                dot == std::string::npos ? std::optional<int64_t>(0) : ParseInteger(text.substr(dot + 1));
            if (!major || !minor || *major < 0 || *major > 255 || *minor < 0 || *minor > 255)
                Fail(at, ".version takes MAJOR.MINOR, each 0 to 255");
            header_.versionMajor = static_cast<uint8_t>(*major);
            header_.versionMinor = static_cast<uint8_t>(*minor);
        } else if (name == ".flag") {
            // The flag byte and optional 32-bit word are integers; an omitted word leaves flagWord
            // as it was.
            auto ops = SplitOperands(tokens, i, at);
            if (ops.empty() || ops.size() > 2)
                Fail(at, ".flag takes the flag byte and, optionally, its word");
            auto flag = ParseInteger(ops[0].text);
            if (!flag || *flag < 0 || *flag > 255) Fail(at, "the flag is a byte");
            header_.flag = static_cast<uint8_t>(*flag);
            if (ops.size() == 2) {
                auto word = ParseInteger(ops[1].text);
                if (!word || *word < 0 || *word > UINT32_MAX) Fail(at, "the flag word is 32-bit");
                header_.flagWord = static_cast<uint32_t>(*word);
            }
        } else if (name == ".global") {
            // Only the name and the value tokens are stored; EncodeGlobal reads the value when the
            // module is built.
            ModuleSource& m = Current(at);
            GlobalDecl g;
            g.at = at;
            g.name = Name(tokens, i, at, "a global name");
            if (i + 1 < tokens.size()) {
                if (tokens[i + 1].kind != TokenKind::Equals) Fail(at, "expected '=' after the global's name");
                g.value.assign(tokens.begin() + static_cast<long>(i) + 2, tokens.end());
            }
            m.globals.push_back(std::move(g));
        } else if (name == ".const") {
            ModuleSource& m = Current(at);
            if (i + 2 != tokens.size() || tokens[i].kind != TokenKind::Word ||
                tokens[i + 1].kind != TokenKind::String)
                Fail(at, ".const takes a name and a text");
            if (tokens[i + 1].text.size() > static_cast<size_t>(kTextMax))
                Fail(at, "text longer than 8192 bytes");
            // A duplicate name fails; constIndex records the position that constOffsets_ will
            // hold.
            if (!m.constIndex.emplace(tokens[i].text, m.consts.size()).second)
                Fail(at, "constant " + Quoted(tokens[i].text) + " defined twice");
            m.consts.push_back({tokens[i].text, tokens[i + 1].text});
        } else if (name == ".bytes") {
            // A .bytes line is an Instruction with no info, so it takes pending labels and adds
            // its length to later offsets.
            Instruction raw;
            raw.at = at;
            raw.raw = ParseHexBytes(RestOfLine(line, ".bytes"), at);
            if (raw.raw.empty()) Fail(at, ".bytes needs at least one byte");
            AddCode(std::move(raw), at);
        } else if (name == ".image") {
            // Several .image lines append to one image; Build refuses a module that also holds
            // code, globals or constants.
            ModuleSource& m = Current(at);
            std::vector<uint8_t> bytes = ParseHexBytes(RestOfLine(line, ".image"), at);
            m.rawImage.insert(m.rawImage.end(), bytes.begin(), bytes.end());
            m.hasRawImage = true;
        } else if (name == ".field8" || name == ".field16") {
            ModuleSource& m = Current(at);
            // Takes exactly one token; the size check comes before tokens[i] is read.
            auto v = i + 1 == tokens.size() ? ParseInteger(tokens[i].text) : std::nullopt;
            if (!v || *v < 0 || *v > UINT32_MAX) Fail(at, name + " takes a 32-bit number");
            (name == ".field8" ? m.field8 : m.field16) = *v;
        } else {
            Fail(at, "unknown directive " + Quoted(name));
        }
    }

    ProgramFile header_;
    std::vector<ModuleSource> modules_;
    // Labels seen but not yet bound to an instruction, each with its line for duplicate errors.
    std::vector<std::pair<std::string, Location>> pendingLabels_;
    // Last line read, where an input with no module is reported.
    Location lastAt_;
};

} // namespace

ProgramFile Assemble(const std::vector<SourceText>& sources) {
    // Each call uses a fresh Parser, so no state carries between calls.
    return Parser().Run(sources, nullptr);
}

ProgramFile Assemble(const std::vector<SourceText>& sources, std::vector<ModuleListing>* listing) {
    return Parser().Run(sources, listing);
}

// Printable ASCII is written as is with '"' and '\\' escaped; \n, \t and \r get their short
// escapes and other bytes below 0x80 become \xHH, each an escape ReadString reads back as the same
// byte.
std::string QuoteText(const std::string& cp932) {
    std::string out = "\"";
    auto escapeByte = [&](unsigned char c) {
        static const char* hex = "0123456789abcdef";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    size_t i = 0;
    while (i < cp932.size()) {
        unsigned char c = static_cast<unsigned char>(cp932[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n", ++i;
        } else if (c == '\t') {
            out += "\\t", ++i;
        } else if (c == '\r') {
            out += "\\r", ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c), ++i;
        } else if (c < 0x80) {
            escapeByte(c), ++i;
        } else {
            // A two-byte character is written as UTF-8 when it converts there and back unchanged.
            size_t n = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < cp932.size() ? 2 : 1;
            // A lead byte of 0x81–0x9F or 0xE0–0xFC takes the next byte with it; other bytes of
            // 0x80 or above, and a lead at the very end, are tried alone.
            std::string ch = cp932.substr(i, n);
            auto utf8 = zivov::Cp932ToUtf8(ch);
            auto back = utf8 ? zivov::Utf8ToCp932(*utf8) : std::nullopt;
            // Only characters that Utf8ToCp932 turns back into the same bytes are written as
            // UTF-8; anything else is written byte by byte as \xHH.
            if (utf8 && back && *back == ch) {
                out += *utf8;
            } else {
                for (char b : ch)
                    escapeByte(static_cast<unsigned char>(b));
            }
            i += n;
        }
    }
    return out + "\"";
}

} // namespace vozur
