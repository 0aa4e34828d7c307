/*
 * Turns a program file back into assembler text. Disassemble writes the file's header directives,
 * then each module through ModuleLister, falling back to raw .image bytes when the image fails the
 * layout, constant or global checks. ModuleLister reads the header offsets, the constant area of
 * length-prefixed zero-ended texts and the 12-byte global cells. It lists code in two passes,
 * first finding instruction boundaries so only jumps onto a boundary get labels, then writing one
 * line per instruction with its pc as a comment. A value is printed symbolically only when the
 * assembler would read it back to the same bytes; otherwise its bytes or numbers are shown.
 * InstructionAt uses the same lister for a single instruction.
 */
#include "Disassembler.h"

#include "Assembler.h"
#include "vm/Builtins.h"
#include "vm/ImageFormat.h"
#include "classes/MemberCatalogue.h"
#include "vm/Opcodes.h"
#include "vm/Value.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace vozur {

namespace {

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint64_t Le64(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint64_t>(Le32(b, at)) | (static_cast<uint64_t>(Le32(b, at + 4)) << 32);
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Bits 0x1 give "%0000000000000001": the fallback form when no decimal text reads back to the same
// double.
std::string BitsText(uint64_t bits) {
    char text[24];
    std::snprintf(text, sizeof text, "%%%016" PRIx64, bits);
    return text;
}

// Bytes of an instruction that carry nothing; a listing can only show them when they are zero.
bool UnusedBytesAreZero(const std::vector<uint8_t>& b, size_t at, const OpcodeInfo& info) {
    auto zero = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (b[at + i] != 0) return false;
        return true;
    };
    // Bytes 1 to 3 follow the opcode in every form; a nonzero byte among those checked makes the
    // caller list the instruction as .bytes, so reassembly reproduces it.
    if (!zero(1, 4)) return false;
    switch (info.form) {
    case OperandForm::A: return zero(6, 8);
    case OperandForm::ABK:
    case OperandForm::CodeK: return zero(10, 12);
    // The K operand sits at bytes 8 and 9, as Instruction reads it, so 4 to 7 and 10 to 11 must be
    // zero.
    case OperandForm::K: return zero(4, 8) && zero(10, 12);
    default: return true;
    }
}

// `Class.member` for the A and B operands of a native call or property access, when the member
// catalogue names them and the assembler would read the name back to the same numbers (a method
// named only when its argument count is the instruction's). Empty otherwise.
std::string MemberName(const OpcodeInfo& info, int16_t classIndex, int16_t member) {
    bool instance = info.role == OperandRole::InstanceMember;
    const ClassBinding* entry =
        instance ? CatalogueInstanceClass(classIndex) : CatalogueStaticClass(classIndex);
    if (!entry) return "";
    const char* name = nullptr;
    // A negative argCount selects the property table; a method is named only when its argument
    // count equals the instruction's, so the name reads back to the same numbers.
    if (info.argCount < 0) {
        if (const Member* p = CataloguePropertyAt(*entry, member)) name = p->name;
    } else if (const Member* m = CatalogueMethodAt(*entry, member);
               m && m->argCount == info.argCount) {
        name = m->name;
    }
    return name ? std::string(entry->name) + "." + name : "";
}

struct Constant {
    uint32_t offset;
    std::string text;
};

class ModuleLister {
  public:
    explicit ModuleLister(const std::vector<uint8_t>& image) : b_(image) {}

    // Empty when the image is not in the layout the assembler writes; the caller lists it raw.
    bool List(std::ostringstream& out) {
        if (!ReadLayout() || !ReadConstants()) return false;
        std::vector<std::string> globals;
        if (!ListGlobals(globals)) return false;
        // The .field8 and .field16 lines appear only when the header words at 8 and 16 differ from
        // what the layout implies (code size, constant area size), so such an image is still
        // reproduced.
        if (Le32(b_, 8) != codeSize_) out << ".field8 " << Le32(b_, 8) << "\n";
        if (Le32(b_, 16) != varOffset_ - constOffset_) out << ".field16 " << Le32(b_, 16) << "\n";
        for (const std::string& g : globals)
            out << g << "\n";
        for (size_t k = 0; k < constants_.size(); ++k)
            out << ".const c" << k << " " << QuoteText(constants_[k].text) << "\n";
        ListCode(out);
        return true;
    }

  private:
    bool ReadLayout() {
        if (b_.size() < kImageHeaderBytes || b_[0] != kImageMagic0 || b_[1] != kImageMagic1 ||
            static_cast<int16_t>(Le16(b_, kImageVersionAt)) != kImageVersion)
            return false;
        if (Le32(b_, kImageCodeOffsetAt) != kImageHeaderBytes) return false;
        constOffset_ = Le32(b_, kImageConstOffsetAt);
        varOffset_ = Le32(b_, kImageVarOffsetAt);
        uint32_t varSize = Le32(b_, kImageVarSizeAt);
        // Global cells are 12 bytes each, and the variable area must end exactly at the end of the
        // image.
        if (constOffset_ < kImageHeaderBytes || varOffset_ < constOffset_ || varSize % 12 != 0) return false;
        if (static_cast<uint64_t>(varOffset_) + varSize != b_.size()) return false;
        if (varOffset_ % 4 != 0) return false;
        // Code starts right after the header, so its size is the gap up to the constants.
        codeSize_ = constOffset_ - kImageHeaderBytes;
        return true;
    }

    bool ReadConstants() {
        size_t at = constOffset_;
        while (at < varOffset_) {
            // The zero bytes that bring the variable area to a 4-byte boundary.
            if (varOffset_ - at < 4 &&
                std::all_of(&b_[at], &b_[varOffset_], [](uint8_t x) { return x == 0; }))
                break;
            if (at + 2 > varOffset_) return false;
            size_t length = Le16(b_, at);
            // A constant is a 16-bit length, the text and a zero byte; "hi" takes 2+2+1 = 5 bytes,
            // and the next constant starts 5 bytes on.
            if (length > static_cast<size_t>(kTextMax) || at + 2 + length + 1 > varOffset_) return false;
            if (b_[at + 2 + length] != 0) return false;
            Constant c{static_cast<uint32_t>(at - constOffset_),
                       std::string(reinterpret_cast<const char*>(&b_[at + 2]), length)};
            // Keys are offsets from the constant area's start, as instructions carry them; emplace
            // never overwrites, so firstWithText_ keeps the first index for each text.
            byOffset_.emplace(c.offset, constants_.size());
            firstWithText_.emplace(c.text, constants_.size());
            constants_.push_back(std::move(c));
            at += 2 + length + 1;
        }
        return true;
    }

    bool ListGlobals(std::vector<std::string>& lines) {
        size_t count = (b_.size() - varOffset_) / 12;
        globalCount_ = count;
        for (size_t g = 0; g < count; ++g) {
            size_t at = varOffset_ + 12 * g;
            std::string value = CellText(at);
            std::string line = ".global g" + std::to_string(g);
            if (!value.empty()) line += " = " + value;
            lines.push_back(line);
        }
        return true;
    }

    std::string CellText(size_t at) {
        uint8_t type = b_[at];
        // A cell is a type byte, three padding bytes and two 32-bit words; any nonzero padding
        // sends it to the raw hex form.
        bool padZero = b_[at + 1] == 0 && b_[at + 2] == 0 && b_[at + 3] == 0;
        uint32_t w1 = Le32(b_, at + 4), w2 = Le32(b_, at + 8);
        // False with zero words gets a .global line without an initializer.
        if (padZero && type == VT_FALSE && w1 == 0 && w2 == 0) return "";
        if (padZero && type == VT_TRUE && w1 == 0 && w2 == 0) return "True";
        if (padZero && type == VT_NUMBER) {
            double d;
            uint64_t bits = Le64(b_, at + 4);
            std::memcpy(&d, &bits, sizeof d);
            return FormatDouble(d);
        }
        if (padZero && type == VT_STRING && (w2 >> 16) == 0) {
            int16_t length = static_cast<int16_t>(w2 & 0xFFFF);
            if (length == 0 && w1 == 0) return "\"\"";
            // The assembler points a text global at the first constant with that text.
            auto found = byOffset_.find(w1 - 2);
            if (length < 0 && w1 >= 2 && found != byOffset_.end()) {
                const Constant& c = constants_[found->second];
                if (static_cast<int>(c.text.size()) == -length && firstWithText_[c.text] == found->second)
                    return QuoteText(c.text);
            }
        }
        // Every other cell is written as its 12 bytes in hex.
        std::string hex;
        for (int i = 0; i < 12; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b_[at + i]);
            hex += two;
        }
        return "cell \"" + hex + "\"";
    }

    void ListCode(std::ostringstream& out) {
        // First pass: instruction boundaries and jump targets.
        std::vector<std::pair<uint32_t, const OpcodeInfo*>> items; // offset, info (null: raw bytes)
        std::set<uint32_t> starts;
        // An unknown opcode, an instruction running past the code, or nonzero unused bytes becomes
        // a raw item of up to 4 bytes, and decoding resumes after it.
        for (uint32_t pc = 0; pc < codeSize_;) {
            const OpcodeInfo* info = OpcodeLookup(b_[kImageHeaderBytes + pc]);
            if (info && pc + info->length <= codeSize_ &&
                UnusedBytesAreZero(b_, kImageHeaderBytes + pc, *info)) {
                items.push_back({pc, info});
                starts.insert(pc);
                pc += info->length;
            } else {
                items.push_back({pc, nullptr});
                pc += std::min<uint32_t>(4, codeSize_ - pc);
            }
        }
        // The end of the code counts as a boundary, so a jump just past the last instruction still
        // gets a label.
        starts.insert(codeSize_);
        std::set<uint32_t> targets;
        for (auto& [pc, info] : items) {
            if (info && (info->form == OperandForm::Code || info->form == OperandForm::CodeK)) {
                uint32_t t = Le32(b_, kImageHeaderBytes + pc + kOperandWordAt);
                // A target off any boundary gets no label and stays a number in the operand.
                if (starts.count(t)) targets.insert(t);
            }
        }
        for (size_t k = 0; k < items.size(); ++k) {
            uint32_t pc = items[k].first;
            const OpcodeInfo* info = items[k].second;
            if (targets.count(pc)) out << Label(pc) << ":\n";
            // A raw item's bytes run up to where the next item begins.
            uint32_t end = k + 1 < items.size() ? items[k + 1].first : codeSize_;
            std::string note;
            std::string text = info ? Instruction(pc, *info, targets, &note)
                                    : ".bytes " + Hex(&b_[kImageHeaderBytes + pc], end - pc);
            out << WithComment("    " + text, "pc " + std::to_string(pc) + (note.empty() ? "" : ", " + note))
                << "\n";
        }
        if (targets.count(codeSize_)) out << Label(codeSize_) << ":\n";
    }

    // Labels carry the offset in decimal, as the comments and the run-time error reports write it.
    static std::string Label(uint32_t pc) { return "L" + std::to_string(pc); }

  public:
    // One instruction as the listing writes it; `note` receives what its comment adds (a constant's
    // text). With builtinNumbers, OP1/OP2/OP3 keep the number and the note names what it computes.
    std::string Instruction(uint32_t pc, const OpcodeInfo& info, const std::set<uint32_t>& targets,
                            std::string* note, bool builtinNumbers = false) {
        size_t at = kImageHeaderBytes + pc;
        auto i16 = [&](size_t off) { return std::to_string(static_cast<int16_t>(Le16(b_, at + off))); };
        auto code = [&]() {
            uint32_t t = Le32(b_, at + kOperandWordAt);
            // A target without a label is printed as a signed decimal.
            return targets.count(t) ? Label(t) : std::to_string(static_cast<int32_t>(t));
        };
        std::string text = info.name;
        switch (info.form) {
        case OperandForm::None: break;
        case OperandForm::Double: {
            double d;
            uint64_t bits = Le64(b_, at + kOperandDoubleAt);
            std::memcpy(&d, &bits, sizeof d);
            text += " " + FormatDouble(d);
            break;
        }
        case OperandForm::Code: text += " " + code(); break;
        case OperandForm::Const: {
            uint32_t c = Le32(b_, at + kOperandWordAt);
            auto found = byOffset_.find(c);
            // A constant operand is named cN only when it is the offset of a constant found by
            // ReadConstants; otherwise it is the plain signed number.
            text += " " + (found != byOffset_.end() ? "c" + std::to_string(found->second)
                                                    : std::to_string(static_cast<int32_t>(c)));
            if (found != byOffset_.end()) *note = QuoteText(constants_[found->second].text);
            break;
        }
        case OperandForm::A: {
            int16_t a = static_cast<int16_t>(Le16(b_, at + kOperandAAt));
            // The opcode number comes from the entry's position in kOpcodeTable, so info must be
            // an element of that table.
            auto op = static_cast<uint8_t>(&info - kOpcodeTable);
            int operands = op == OP_OP1 ? 1 : op == OP_OP2 ? 2 : op == OP_OP3 ? 3 : 0;
            // The builtin is looked up by its operand count (1, 2 or 3 for OP1, OP2, OP3) together
            // with A.
            const BuiltinInfo* builtin = operands ? BuiltinLookup(operands, a) : nullptr;
            bool global = op == OP_LDGLB || op == OP_STGLB;
            if (builtin && builtinNumbers) {
                // The meaning's first words, up to its details: "divide", "numbers equal".
                std::string meaning = builtin->meaning;
                text += " " + std::to_string(a);
                *note = meaning.substr(0, meaning.find_first_of(":("));
                while (!note->empty() && note->back() == ' ')
                    note->pop_back();
            } else if (builtin) {
                text += " " + std::string(builtin->name);
            } else {
                text += " " + (global ? GlobalName(a) : std::to_string(a));
            }
            break;
        }
        case OperandForm::AB:
        case OperandForm::ABK: {
            std::string member;
            if (info.role == OperandRole::StaticMember || info.role == OperandRole::InstanceMember)
                member = MemberName(info, static_cast<int16_t>(Le16(b_, at + kOperandAAt)),
                                    static_cast<int16_t>(Le16(b_, at + kOperandBAt)));
            int16_t a = static_cast<int16_t>(Le16(b_, at + kOperandAAt));
            int16_t b = static_cast<int16_t>(Le16(b_, at + kOperandBAt));
            // For a VarKind operand, an A of 1 turns the pair into "global, gN".
            if (info.role == OperandRole::VarKind && a == 1) member = "global, " + GlobalName(b);
            text += " " + (member.empty() ? i16(kOperandAAt) + ", " + i16(kOperandBAt) : member);
            if (info.form == OperandForm::ABK) text += ", " + i16(kOperandKAt);
            break;
        }
        case OperandForm::CodeK: text += " " + code() + ", " + i16(kOperandCodeKAt); break;
        case OperandForm::K: text += " " + i16(8); break;
        }
        return text;
    }

    // A global by the name its .global line gives it, when there is one.
    std::string GlobalName(int16_t index) const {
        // An index outside the module's globals stays a number, so no .global name is invented.
        return index >= 0 && static_cast<size_t>(index) < globalCount_ ? "g" + std::to_string(index)
                                                                       : std::to_string(index);
    }

    static std::string WithComment(const std::string& text, const std::string& comment) {
        constexpr size_t kCommentColumn = 36;
        std::string line = text;
        // Pads to column 36, or one space when the text is already longer.
        line.append(line.size() < kCommentColumn ? kCommentColumn - line.size() : 1, ' ');
        return line + "; " + comment;
    }

  public:
    // Only counts globals instead of listing them, since a single instruction needs nothing but
    // their count for GlobalName.
    bool ReadForInstructions() { return ReadLayout() && ReadConstants() && CountGlobals(); }
    uint32_t CodeSize() const { return codeSize_; }

  private:
    bool CountGlobals() {
        globalCount_ = (b_.size() - varOffset_) / 12;
        return true;
    }

    const std::vector<uint8_t>& b_;
    size_t globalCount_ = 0;
    uint32_t constOffset_ = 0, varOffset_ = 0, codeSize_ = 0;
    std::vector<Constant> constants_;
    std::map<uint32_t, size_t> byOffset_;
    std::map<std::string, size_t> firstWithText_;
};

} // namespace

std::string FormatDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Keeps the shortest of 15, 16 and 17 significant digits whose text reads back to the very
    // same bits; when none does, the value falls back to the bit form.
    for (int precision : {15, 16, 17}) {
        char text[48];
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        char first = text[0];
        // Infinities and NaNs print as letters, which the assembler cannot read as a number, so
        // they go to the bit form.
        if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-')) break; // inf, nan
        if (std::strchr(text, 'n') || std::strchr(text, 'i')) break;
        // Read back as the assembler will: integers through the integer path, the rest by strtod.
        double back = std::strtod(text, nullptr);
        bool integral = !std::strpbrk(text, ".eE");
        // "100" goes back through strtoll like an integer literal, and "0.1" through strtod.
        if (integral) back = static_cast<double>(std::strtoll(text, nullptr, 10));
        uint64_t backBits;
        std::memcpy(&backBits, &back, sizeof backBits);
        if (backBits == bits) return text;
    }
    return BitsText(bits);
}

std::string InstructionAt(const std::vector<uint8_t>& image, uint32_t pc) {
    ModuleLister lister(image);
    // A pc past the code, or an image the lister cannot read, gives "".
    if (!lister.ReadForInstructions() || pc >= lister.CodeSize()) return "";
    const OpcodeInfo* info = OpcodeLookup(image[kImageHeaderBytes + pc]);
    if (!info || pc + info->length > lister.CodeSize()) return "";
    std::string note;
    std::string text = lister.Instruction(pc, *info, {}, &note, true);
    return note.empty() ? text : text + " ; " + note;
}

std::string Disassemble(const ProgramFile& program) {
    std::ostringstream out;
    out << "; program file listing (vozur dis)\n";
    std::string title = program.Title();
    // The title is written as .title only when setting it on an empty ProgramFile gives exactly
    // the same info bytes; otherwise the info is written in hex.
    ProgramFile titleOnly;
    titleOnly.SetTitle(title);
    if (titleOnly.info == program.info)
        out << ".title " << QuoteText(title) << "\n";
    else
        out << ".info " << Hex(program.info.data(), program.info.size()) << "\n";
    out << ".version " << int(program.versionMajor) << "." << int(program.versionMinor) << "\n";
    if (program.flag != 0 || program.flagWord != 0) {
        out << ".flag " << int(program.flag);
        // Only flag 1 carries the extra word.
        if (program.flag == 1) out << ", " << program.flagWord;
        out << "\n";
    }
    for (const Module& module : program.modules) {
        out << "\n.module " << QuoteText(module.name) << "\n";
        std::ostringstream body;
        if (ModuleLister(module.image).List(body)) {
            out << body.str();
            continue;
        }
        out << "; this image is not in the assembler's layout; it is given byte for byte\n";
        // An empty image still gets one .image line, so the module's image is stated as empty.
        if (module.image.empty()) out << ".image\n";
        // 32 bytes per .image line; the last line takes whatever remains.
        for (size_t at = 0; at < module.image.size(); at += 32)
            out << ".image " << Hex(&module.image[at], std::min<size_t>(32, module.image.size() - at))
                << "\n";
    }
    return out.str();
}

} // namespace vozur
