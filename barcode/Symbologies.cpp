// The symbology option classes (JAN, CODE39 ... Composite): one family over the reader's settings.
// Each class keeps its option values, translates them into its own field of the reader settings
// block and its bit of the enabled-symbologies mask (the apply step), and reads them back from that
// field (the load step). One table per class says, property by property, how it is set and how it
// translates; the routines below serve all fifteen.
// Postal (static index 16) has a member name but is not a class of the terminal: every access to it
// answers -1.
#include "barcode/BCR.h"

#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

// How a property takes an assignment.
enum class SetKind : uint8_t {
    StoredBool,    // False 0, anything else 1; reaches the reader with the next push
    PushedNumber,  // 16 bits; pushed when it changes
    PushedNumber8, // the same in 8 bits
    PushedBool,    // stored boolean, pushed on every assignment
    Separator,     // a number 1 to 255, stored without a push
    Unsettable,    // a number, or False for "unset" (NW7)
    SymbolType,    // "both" 1, "square" 0, pushed on every assignment (DataMatrix)
    ZeroOnly,      // only 0 is accepted, nothing stored (RSS.marginMode)
};

// How a property's slot goes into the class's field (and back).
enum class Translate : uint8_t {
    Bit,       // slot 1 sets the flag bit `arg`
    Margin,    // 0 nothing, 1 the flag 0x0004, another value fails
    Choice,    // 0 nothing, 1 the flag `arg`, another value fails
    AddOn,     // JAN: 0, 2, 5 or 7 into 0x0010 / 0x0020 by model group
    Raw,       // the slot ORed into the flags as it is (RSS.symbolType)
    Word,      // the slot as the u16 at field offset `arg`
    Byte,      // the slot as the byte at field offset `arg`
    Enable,    // the class's bit of the mask; `arg` a flag it also sets
    TypeOfCD,  // NW7: t gives (t * 16) + 1, unset nothing, 7 or more fails
    StartChar, // NW7: 0 gives 0x0100, 1 gives 0x0300, unset nothing, another value fails
    Nothing,
};

// One row per property; `index` is both the member index the script uses and the slot in
// SymbologyOptions, so it must stay below kMaxOptions, and `arg` is a flag mask for Bit, Choice
// and Enable but a byte offset into the field for Word and Byte.
struct OptionProperty {
    int16_t index;
    const char* name;
    SetKind set;
    Translate translate;
    uint16_t arg = 0;
};

// One row per class; `keep` and the bits the options contribute must not overlap the wrong way:
// the apply step clears every bit outside `keep` and then ORs in the option bits, so a bit outside
// `keep` that no option sets always ends up 0.
struct SymbologyClass {
    ClassOf cls;
    int fieldOffset; // in the reader settings block
    int fieldSize;
    int flagsOffset; // -1: the field has no flags word
    uint16_t keep;   // flag bits the apply step leaves as the reader reported them
    uint16_t enableBit;
    int32_t propertyId;
    std::span<const OptionProperty> options;
};

using S = SetKind;
using T = Translate;

// JAN's field is 4 bytes with its flags word at offset 0, so the two add-on gaps are the single
// bytes at offsets 2 and 3 that follow it.
constexpr OptionProperty kJanOptions[] = {
    {0, "prefix", S::StoredBool, T::Bit, 0x8000},
    {1, "addOn", S::PushedNumber, T::AddOn},
    {2, "addNS", S::StoredBool, T::Bit, 0x0200},
    {3, "enable", S::StoredBool, T::Enable},
    {4, "addOnOnly", S::StoredBool, T::Bit, 0x0040},
    {5, "gtin", S::StoredBool, T::Bit, 0x2000},
    {6, "maxAddOnGap", S::PushedNumber8, T::Byte, 3},
    {7, "minAddOnGap", S::PushedNumber8, T::Byte, 2},
    {8, "enableUPCE", S::StoredBool, T::Bit, QX_JAN_UPCE},
    {9, "enableJAN8", S::StoredBool, T::Bit, QX_JAN_JAN8},
    {10, "enableJAN13", S::StoredBool, T::Bit, QX_JAN_JAN13},
    {11, "useCD", S::StoredBool, T::Bit, QX_SYMBOL_USE_CD},
    {12, "marginMode", S::PushedNumber, T::Margin},
};
// CODE39's 8-byte field holds min at offset 0 and max at offset 2, both as words, with the flags
// word at offset 4.
constexpr OptionProperty kCode39Options[] = {
    {0, "useCD", S::StoredBool, T::Bit, QX_SYMBOL_USE_CD},
    {1, "includeCD", S::StoredBool, T::Bit, QX_SYMBOL_INCLUDE_CD},
    {2, "includeStartChar", S::StoredBool, T::Bit, 0x0100},
    {3, "min", S::PushedNumber, T::Word, 0},
    {4, "max", S::PushedNumber, T::Word, 2},
    {5, "enable", S::StoredBool, T::Enable},
    {6, "marginMode", S::PushedNumber, T::Margin},
};
// EAN128's enable also sets 0x8000 in its own flags; keep 0x7FF8 leaves that bit out, so disabling
// the class clears it again, and the separator is the byte at offset 6.
constexpr OptionProperty kEan128Options[] = {
    {0, "useCD", S::StoredBool, T::Bit, QX_SYMBOL_USE_CD},
    {1, "includeCD", S::StoredBool, T::Bit, QX_SYMBOL_INCLUDE_CD},
    {2, "separator", S::Separator, T::Byte, 6},
    {3, "min", S::PushedNumber, T::Word, 0},
    {4, "max", S::PushedNumber, T::Word, 2},
    {5, "enable", S::StoredBool, T::Enable, 0x8000},
    {6, "marginMode", S::PushedNumber, T::Margin},
};
constexpr OptionProperty kCode128Options[] = {
    {0, "useCD", S::StoredBool, T::Bit, QX_SYMBOL_USE_CD},
    {1, "includeCD", S::StoredBool, T::Bit, QX_SYMBOL_INCLUDE_CD},
    {2, "min", S::PushedNumber, T::Word, 0},
    {3, "max", S::PushedNumber, T::Word, 2},
    {4, "enable", S::StoredBool, T::Enable, 0x8000},
    {5, "marginMode", S::PushedNumber, T::Margin},
};
// ITF and CODE93.
constexpr OptionProperty kItfOptions[] = {
    {0, "useCD", S::StoredBool, T::Bit, QX_SYMBOL_USE_CD},
    {1, "includeCD", S::StoredBool, T::Bit, QX_SYMBOL_INCLUDE_CD},
    {2, "min", S::PushedNumber, T::Word, 0},
    {3, "max", S::PushedNumber, T::Word, 2},
    {4, "enable", S::StoredBool, T::Enable},
    {5, "marginMode", S::PushedNumber, T::Margin},
};
// NW7's keep 0xFC08 leaves bits 0x0071 (check-digit type) and 0x0300 (start character) out, so an
// unset typeofCD or includeStartChar writes those bits as 0.
constexpr OptionProperty kNw7Options[] = {
    {0, "typeofCD", S::Unsettable, T::TypeOfCD},
    {1, "includeCD", S::StoredBool, T::Bit, QX_SYMBOL_INCLUDE_CD},
    {2, "includeStartChar", S::Unsettable, T::StartChar},
    {3, "min", S::PushedNumber, T::Word, 0},
    {4, "max", S::PushedNumber, T::Word, 2},
    {5, "enable", S::StoredBool, T::Enable},
    {6, "marginMode", S::PushedNumber, T::Margin},
};
// TOF, COOP and Maxi.
constexpr OptionProperty kLengthOptions[] = {
    {0, "min", S::PushedNumber, T::Word, 0},
    {1, "max", S::PushedNumber, T::Word, 2},
    {2, "enable", S::StoredBool, T::Enable},
};
// QR's keep 0xFFFA clears exactly bits 0x0001 and 0x0004, the two bits enableMicro and
// scanDataSize produce.
constexpr OptionProperty kQrOptions[] = {
    {0, "min", S::PushedNumber, T::Word, 0},
    {1, "max", S::PushedNumber, T::Word, 2},
    {2, "enableMicro", S::PushedBool, T::Bit, 0x0001},
    {3, "enable", S::StoredBool, T::Enable},
    {4, "scanDataSize", S::PushedNumber, T::Choice, 0x0004},
};
// DataMatrix's keep 0xFFFC clears exactly 0x0001 (symbolType) and 0x0002 (scanDataSize).
constexpr OptionProperty kDataMatrixOptions[] = {
    {0, "min", S::PushedNumber, T::Word, 0},
    {1, "max", S::PushedNumber, T::Word, 2},
    {2, "symbolType", S::SymbolType, T::Bit, 0x0001},
    {3, "enable", S::StoredBool, T::Enable},
    {4, "scanDataSize", S::PushedNumber, T::Choice, 0x0002},
};
// PDF417's keep 0xFFFE clears only 0x0001, the enableMicro bit.
constexpr OptionProperty kPdf417Options[] = {
    {0, "min", S::PushedNumber, T::Word, 0},
    {1, "max", S::PushedNumber, T::Word, 2},
    {2, "enableMicro", S::PushedBool, T::Bit, 0x0001},
    {3, "enable", S::StoredBool, T::Enable},
};
// RSS symbolType is the flags word itself: keep 0xFCE0 holds the reader's upper bits and the slot
// is ORed in below them.
constexpr OptionProperty kRssOptions[] = {
    {0, "min", S::PushedNumber, T::Word, 0},     {1, "max", S::PushedNumber, T::Word, 2},
    {2, "symbolType", S::PushedNumber8, T::Raw}, {3, "enable", S::StoredBool, T::Enable},
    {4, "marginMode", S::ZeroOnly, T::Nothing},
};
// Composite's 4-byte field has its flags word at offset 0 and the separator byte at offset 2; keep
// 0xFFF8 clears the three prohibit bits before they are rebuilt.
constexpr OptionProperty kCompositeOptions[] = {
    {0, "separator", S::Separator, T::Byte, 2},
    {1, "prohibitJAN", S::StoredBool, T::Bit, 0x0001},
    {2, "prohibitEAN128", S::StoredBool, T::Bit, 0x0002},
    {3, "prohibitRSS", S::StoredBool, T::Bit, 0x0004},
    {4, "enable", S::StoredBool, T::Enable},
};

// Every fieldSize is at most 8, the size of the record buffer the load step reads a class into.
// TOF and COOP have no flags word, only min and max. Maxi's keep 0xFFFF rewrites its flags
// unchanged, because its options add no bits.
constexpr SymbologyClass kClasses[] = {
    {ClassOf::JAN, 24, 4, 0, 0x0C8A, QX_SYMBOL_JAN, QX_BCR_JAN, kJanOptions},
    {ClassOf::CODE39, 28, 8, 4, 0xFEF8, QX_SYMBOL_CODE39, QX_BCR_CODE39, kCode39Options},
    {ClassOf::EAN128, 44, 8, 4, 0x7FF8, QX_SYMBOL_EAN128, QX_BCR_EAN128, kEan128Options},
    {ClassOf::CODE128, 36, 8, 4, 0x7FF8, QX_SYMBOL_CODE128, QX_BCR_CODE128, kCode128Options},
    {ClassOf::ITF, 60, 8, 4, 0xFFF8, QX_SYMBOL_ITF, QX_BCR_ITF, kItfOptions},
    {ClassOf::NW7, 52, 8, 4, 0xFC08, QX_SYMBOL_NW7, QX_BCR_NW7, kNw7Options},
    {ClassOf::CODE93, 68, 8, 4, 0xFFF8, QX_SYMBOL_CODE93, QX_BCR_CODE93, kItfOptions},
    {ClassOf::TOF, 76, 4, -1, 0, QX_SYMBOL_TOF, QX_BCR_TOF, kLengthOptions},
    {ClassOf::COOP, 80, 4, -1, 0, QX_SYMBOL_COOP, QX_BCR_COOP, kLengthOptions},
    {ClassOf::QR, 84, 6, 4, 0xFFFA, QX_SYMBOL_QR, QX_BCR_QR, kQrOptions},
    {ClassOf::DataMatrix, 96, 6, 4, 0xFFFC, QX_SYMBOL_DATAMATRIX, QX_BCR_DATAMATRIX, kDataMatrixOptions},
    {ClassOf::PDF417, 90, 6, 4, 0xFFFE, QX_SYMBOL_PDF417, QX_BCR_PDF417, kPdf417Options},
    {ClassOf::Maxi, 102, 6, 4, 0xFFFF, QX_SYMBOL_MAXI, QX_BCR_MAXI, kLengthOptions},
    {ClassOf::RSS, 108, 6, 4, 0xFCE0, QX_SYMBOL_RSS, QX_BCR_RSS, kRssOptions},
    {ClassOf::Composite, 114, 4, 0, 0xFFF8, QX_SYMBOL_COMPOSITE, QX_BCR_COMPOSITE, kCompositeOptions},
};
// Fifteen classes, indexes 1 to 15.
constexpr int kSymbologyCount = static_cast<int>(std::size(kClasses));
// Entry i of kClasses is the class of index i + 1.
constexpr bool InIndexOrder() {
    // Runs at compile time through the static_assert below.
    for (int i = 0; i < kSymbologyCount; ++i)
        if (ClassIndex(kClasses[i].cls) != i + 1) return false;
    return true;
}
// Reordering or inserting a row without its matching class index stops the build, because
// SymbologyOf indexes kClasses by position.
static_assert(InIndexOrder(), "the symbologies are listed by class index, from 1");
// JAN has the most options, indexes 0 to 12.
constexpr int kMaxOptions = 13;

// Each class's option slots; NW7's typeofCD and includeStartChar also have an unset flag.
struct SymbologyOptions {
    // Zero-initialised: before any load every option reads as 0 or False.
    int16_t slot[kMaxOptions] = {};
    bool unset[kMaxOptions] = {};
};
// Indexed by class index 1 to 15, so entry 0 is never touched by the lookups here.
SymbologyOptions gOptions[kSymbologyCount + 1];

// Index 0, 16 (Postal) or anything past the table gives nullptr, which the handlers turn into -1.
const SymbologyClass* SymbologyOf(int index) {
    return index >= 1 && index <= kSymbologyCount ? &kClasses[index - 1] : nullptr;
}
// Linear search by property index; returns nullptr when the class has no such property.
const OptionProperty* OptionOf(const SymbologyClass& c, int index) {
    for (const OptionProperty& o : c.options)
        if (o.index == index) return &o;
    return nullptr;
}

// The field is addressed by raw byte offset into the settings block, so fieldOffset must match the
// block's layout.
uint8_t* FieldOf(ReaderSettingsBlock& block, const SymbologyClass& c) {
    return reinterpret_cast<uint8_t*>(&block) + c.fieldOffset;
}

// Model group A of the JAN add-on rule.
bool ModelGroupA() {
    // Asks the terminal for its model on every call; the listed numbers are the models for which
    // the JAN add-on value 5 uses both add-on bits.
    int model = qxGetModelType();
    return model == 3 || (model >= 10 && model <= 12) || (model >= 20 && model <= 25) ||
           (model >= 40 && model <= 42);
}

// The flag bits one property contributes; false when its value cannot be translated.
bool FlagBits(const OptionProperty& o, const SymbologyOptions& v, uint16_t* bits) {
    // Bits are ORed into *bits across all of a class's options, so the order of properties does
    // not matter; a false return aborts the whole apply step.
    int16_t slot = v.slot[o.index];
    switch (o.translate) {
    case T::Bit:
        if (slot != 0) *bits |= o.arg;
        return true;
    case T::Margin:
    case T::Choice: {
        // Margin always uses 0x0004 and ignores arg, while Choice uses arg: QR scanDataSize 1
        // gives 0x0004, and 2 fails.
        uint16_t flag = o.translate == T::Margin ? 0x0004 : o.arg;
        if (slot == 1) *bits |= flag;
        return slot == 0 || slot == 1;
    }
    // Example: addOn 5 gives 0x0030 on a group-A model, the same as 7, and 0x0020 elsewhere; 2
    // gives 0x0010.
    case T::AddOn:
        switch (slot) {
        case 0: return true;
        case 2: *bits |= 0x0010; return true;
        case 5: *bits |= ModelGroupA() ? 0x0030 : 0x0020; return true;
        case 7: *bits |= 0x0030; return true;
        default: return false;
        }
    // The slot goes in unmasked, so any bit it carries lands in the flags word.
    case T::Raw: *bits |= static_cast<uint16_t>(slot); return true;
    case T::TypeOfCD:
        if (v.unset[o.index]) return true;
        // Example: typeofCD 3 gives 3 * 16 + 1 = 0x31, and 6 gives 0x61; 7 or a negative value
        // fails the apply.
        if (slot < 0 || slot > 6) return false;
        *bits |= static_cast<uint16_t>(slot * 16 + 1);
        return true;
    case T::StartChar:
        if (v.unset[o.index]) return true;
        // 0 sets only 0x0100, 1 sets 0x0100 and 0x0200; unset contributes nothing, so both bits
        // read back as clear.
        if (slot != 0 && slot != 1) return false;
        *bits |= slot == 0 ? 0x0100 : 0x0300;
        return true;
    case T::Enable:
        // For most classes arg is 0, so only EAN128 and CODE128 get a flag from enable.
        if (slot != 0) *bits |= o.arg;
        return true;
    default: return true;
    }
}

// Works in two passes: all flag bits are computed first, so an untranslatable value returns -1
// before the field or the mask has been changed at all.
int Apply(const SymbologyClass& c, ReaderSettingsBlock& block, uint16_t* mask) {
    const SymbologyOptions& v = gOptions[ClassIndex(c.cls)];
    uint8_t* field = FieldOf(block, c);
    uint16_t bits = 0;
    for (const OptionProperty& o : c.options)
        if (!FlagBits(o, v, &bits)) return -1;
    // Bits in `keep` stay as the reader reported them; every other bit is replaced by what the
    // options produced.
    if (c.flagsOffset >= 0)
        SetFieldWord(field, c.flagsOffset,
                     static_cast<uint16_t>((FieldWord(field, c.flagsOffset) & c.keep) | bits));
    bool enabled = false;
    for (const OptionProperty& o : c.options) {
        int16_t slot = v.slot[o.index];
        // Word values are written as the slot's 16 bits; Byte keeps only the low 8, which is why
        // separators are limited to 1 to 255.
        if (o.translate == T::Word) SetFieldWord(field, o.arg, static_cast<uint16_t>(slot));
        if (o.translate == T::Byte) field[o.arg] = static_cast<uint8_t>(slot);
        if (o.translate == T::Enable) enabled = slot != 0;
    }
    *mask = static_cast<uint16_t>(enabled ? (*mask | c.enableBit) : (*mask & ~c.enableBit));
    return 0;
}

// Fills the class's field in the working block, either from the default block or from the record
// the reader reports, then decodes every option back into its slot.
void Load(const SymbologyClass& c, bool fromDefaults) {
    ReaderSettingsBlock& block = BcrWorkingBlock();
    uint8_t* field = FieldOf(block, c);
    // The current reader mask is used only for the enable slots; Load never writes it back.
    uint16_t mask = static_cast<uint16_t>(qxGetBcrSymbolMask());
    if (fromDefaults) {
        const ReaderSettingsBlock& defaults = BcrDefaultBlock();
        std::memcpy(field, reinterpret_cast<const uint8_t*>(&defaults) + c.fieldOffset, c.fieldSize);
        mask = defaults.enableSymbols;
    } else {
        // 8 bytes, the largest fieldSize; when the query fails, the field keeps its earlier
        // contents and the slots are decoded from those.
        uint8_t record[8] = {};
        if (qxGetBcrProperty(c.propertyId, record) == 0) std::memcpy(field, record, c.fieldSize);
    }
    SymbologyOptions& v = gOptions[ClassIndex(c.cls)];
    // Classes without a flags word decode every flag-based option as 0.
    uint16_t flags = c.flagsOffset >= 0 ? FieldWord(field, c.flagsOffset) : 0;
    bool groupA = ModelGroupA();
    for (const OptionProperty& o : c.options) {
        int16_t& slot = v.slot[o.index];
        switch (o.translate) {
        case T::Bit: slot = (flags & o.arg) ? 1 : 0; break;
        case T::Margin: slot = (flags & 0x0004) ? 1 : 0; break;
        case T::Choice: slot = (flags & o.arg) ? 1 : 0; break;
        case T::AddOn: {
            // Group A: both bits give 5 and only the low bit gives 2, while only the high bit
            // leaves the slot as it was. Elsewhere: both bits give 7, high gives 5, low gives 2.
            bool low = flags & 0x0010, high = flags & 0x0020;
            // Without add-on bits the reader says nothing about the add-on: the value stays.
            if (groupA) {
                if (low && high)
                    slot = 5;
                else if (low)
                    slot = 2;
            } else if (low || high) {
                slot = low && high ? 7 : high ? 5 : 2;
            }
            break;
        }
        case T::Raw:
            // Bits 0x0300 are dropped from the slot, and the field's flags word is rewritten
            // without them: flags 0x0307 give slot 0x0007 and a field word of 0x0007.
            slot = static_cast<int16_t>(flags & 0xFCFF);
            SetFieldWord(field, c.flagsOffset, static_cast<uint16_t>(slot));
            break;
        case T::Word: slot = static_cast<int16_t>(FieldWord(field, o.arg)); break;
        case T::Byte: slot = field[o.arg]; break;
        case T::Enable: slot = (mask & c.enableBit) ? 1 : 0; break;
        case T::TypeOfCD: {
            // Only bits 0x0071 matter: 0 means unset, and 0x31 gives 3. When the low bit is clear
            // or the type is 7, the slot is -1 but the flag stays set.
            int t = flags & 0x0071;
            v.unset[o.index] = t == 0;
            slot = t == 0 ? -1 : ((t & 1) && (t >> 4) <= 6) ? static_cast<int16_t>(t >> 4) : -1;
            break;
        }
        case T::StartChar:
            // Bit 0x0100 clear means unset; otherwise bit 0x0200 gives the value, so 0x0100 reads
            // as 0 and 0x0300 as 1, the inverse of FlagBits.
            v.unset[o.index] = (flags & 0x0100) == 0;
            slot = v.unset[o.index] ? -1 : static_cast<int16_t>((flags >> 9) & 1);
            break;
        // RSS marginMode always reads back as 0.
        case T::Nothing: slot = 0; break;
        }
    }
}

// ---- handlers ----

int GetOption(MemberCall& call) {
    // Postal (index 16) and any index outside the table give no class, and so -1.
    const SymbologyClass* c = SymbologyOf(call.Class().index);
    const OptionProperty* o = c ? OptionOf(*c, call.Index()) : nullptr;
    if (!o) return -1;
    const SymbologyOptions& v = gOptions[ClassIndex(c->cls)];
    int16_t slot = v.slot[o->index];
    switch (o->set) {
    // Only a slot of 1 sets the result; for 0 the result is left untouched and the call still
    // succeeds.
    case S::StoredBool:
    case S::PushedBool:
        if (slot == 1) ValueSetTrue(call.Result());
        return 0;
    // An unset value leaves the result untouched; otherwise it is the stored number.
    case S::Unsettable: return v.unset[o->index] ? 0 : ValueSetInt(call.Result(), slot);
    case S::SymbolType:
        // The slot only ever holds 0 or 1 after an assignment; anything else leaves the result
        // untouched.
        if (slot == 1 || slot == 0) return ValueSetString(call.Result(), slot == 1 ? "both" : "square");
        return 0;
    case S::ZeroOnly: return ValueSetInt(call.Result(), 0);
    // Numbers, separators and the RSS symbol bits come back as the stored slot.
    default: return ValueSetInt(call.Result(), slot);
    }
}

// Pushes the class's field after an assignment; a failed push raises with "Class:property" and the
// new value stays stored (every later push fails until it is corrected).
int Push(MemberCall& call, const SymbologyClass& c, const OptionProperty&) {
    // The whole class field is pushed, not just the changed property, so one bad stored value
    // makes every later assignment on that class fail its push.
    return BcrClassPush(ClassIndex(c.cls)) != 0 ? call.Fail(-1) : 0;
}

// Stores the new value in the class's slot, then for most kinds pushes the class; range checks of
// the pushed kinds happen only in FlagBits during the push.
int SetOption(MemberCall& call) {
    const SymbologyClass* c = SymbologyOf(call.Class().index);
    const OptionProperty* o = c ? OptionOf(*c, call.Index()) : nullptr;
    if (!o) return -1;
    SymbologyOptions& v = gOptions[ClassIndex(c->cls)];
    int16_t& slot = v.slot[o->index];
    const Value* assigned = call.Assigned();
    switch (o->set) {
    // The value waits in the slot until some other assignment or a full apply sends the class.
    case S::StoredBool: slot = ValueTruthy(assigned) ? 1 : 0; return 0;
    case S::PushedBool: slot = ValueTruthy(assigned) ? 1 : 0; return Push(call, *c, *o);
    case S::PushedNumber:
    case S::PushedNumber8: {
        // A failure to read an integer is returned as TryInt reports it, and the slot is left
        // unchanged.
        auto number = call.TryInt(0);
        if (!number) return number.Failure();
        // PushedNumber8 keeps the low byte (300 becomes 44); PushedNumber keeps the low 16 bits
        // (70000 becomes 4464).
        auto value = o->set == S::PushedNumber8 ? static_cast<int16_t>(static_cast<uint8_t>(*number))
                                                : static_cast<int16_t>(*number);
        // Re-assigning the stored value skips the push, so assigning the same value again does not
        // retry a push that failed.
        if (value == slot) return 0;
        slot = value;
        return Push(call, *c, *o);
    }
    case S::Separator: {
        auto number = call.TryInt(0);
        if (!number) return number.Failure();
        // Out-of-range values fail without changing the slot; valid ones wait for the next push.
        if (*number < 1 || *number > 255) return call.Fail(-1);
        slot = static_cast<int16_t>(*number);
        return 0;
    }
    case S::Unsettable: {
        // Assigning False again while already unset does nothing and skips the push.
        if (assigned->type == VT_FALSE) {
            if (v.unset[o->index]) return 0;
            v.unset[o->index] = true;
            slot = -1;
            return Push(call, *c, *o);
        }
        auto number = call.TryInt(0);
        if (!number) return number.Failure();
        // No range check here; NW7 typeofCD 9 is stored and then fails in the push, where FlagBits
        // rejects it.
        if (static_cast<int16_t>(*number) == slot) return 0;
        v.unset[o->index] = false;
        slot = static_cast<int16_t>(*number);
        return Push(call, *c, *o);
    }
    case S::SymbolType: {
        auto text = call.TryText(0);
        if (!text) return text.Failure();
        // Reported as the terminal spells it.
        if (*text != "both" && *text != "square") return call.Fail(3, "DataMatrix:symboltype");
        slot = *text == "both" ? 1 : 0;
        return Push(call, *c, *o);
    }
    case S::ZeroOnly: {
        auto number = call.TryInt(0);
        if (!number) return number.Failure();
        // Nonzero values return -1 without raising through call.Fail, and nothing is stored.
        return *number == 0 ? 0 : -1;
    }
    }
    // Reached only for a set kind not listed above.
    return -1;
}

// Copies the defaults into the working block and the slots, without pushing to the reader; for
// Postal nothing happens and the result is still 0.
int InitializeOptions(MemberCall& call) {
    if (const SymbologyClass* c = SymbologyOf(call.Class().index)) Load(*c, true);
    return 0;
}

// Every symbology property is an option of the reader's block; the ones most symbologies share are
// written once here, with their description.
constexpr Member Option(int16_t index, const char* name) {
    // Every symbology property goes through the same getter and setter, which find the class and
    // the option row by the call's class and member index.
    return Property(index, name, GetOption, SetOption);
}
constexpr Member UseCheckDigit(int16_t index) {
    return Option(index, "useCD").Doc("True or False", "Whether the check digit is checked.");
}
constexpr Member IncludeCheckDigit(int16_t index) {
    return Option(index, "includeCD").Doc("True or False", "Whether the check digit is kept in the data.");
}
constexpr Member MinLength(int16_t index) {
    return Option(index, "min").Doc("number", "The shortest code accepted, in characters.");
}
constexpr Member MaxLength(int16_t index) {
    return Option(index, "max").Doc("number", "The longest code accepted, in characters.");
}
constexpr Member Enable(int16_t index) {
    return Option(index, "enable")
        .Doc("True or False", "Whether the reader decodes this symbology; it takes effect at the next read.");
}
constexpr Member NarrowMargins(int16_t index) {
    return Option(index, "marginMode")
        .Doc("number 0 or 1", "1: codes with a narrow quiet zone are read too.");
}

// Member indexes must equal the OptionProperty indexes of the class's option table. The shared
// CODE128 layout works for ITF and CODE93 only because kItfOptions has the same index order.
constexpr Member kJanProperties[] = {
    Option(0, "prefix").Doc("True or False", "Whether the leading digit of UPC codes is kept."),
    Option(1, "addOn")
        .Doc("number 0, 2, 5 or 7", "Add-on digits read after the code: none, 2, 5, or either."),
    Option(2, "addNS").Doc("True or False", "Whether the number-system digit of UPC-E is added."),
    Enable(3),
    Option(4, "addOnOnly").Doc("True or False", "Whether only codes that carry an add-on are read."),
    Option(5, "gtin").Doc("True or False", "Whether codes are given in the 14-digit GTIN form."),
    Option(6, "maxAddOnGap").Doc("number 0-255", "The widest gap allowed before an add-on."),
    Option(7, "minAddOnGap").Doc("number 0-255", "The narrowest gap allowed before an add-on."),
    Option(8, "enableUPCE").Doc("True or False", "Whether UPC-E codes are read."),
    Option(9, "enableJAN8").Doc("True or False", "Whether 8-digit codes are read."),
    Option(10, "enableJAN13").Doc("True or False", "Whether 13-digit codes are read."),
    UseCheckDigit(11),
    NarrowMargins(12),
};
// Symbology option classes: each has only `Initialize`.
constexpr Member kInitializeOnly[] = {
    Method(0, "Initialize", 0, InitializeOptions)
        .Doc("", "False", "Puts this symbology's options back to their defaults."),
};
// Index 2 here is includeStartChar, a plain bit 0x0100 for CODE39, unlike NW7's three-way value.
constexpr Member kCode39Properties[] = {
    UseCheckDigit(0),
    IncludeCheckDigit(1),
    Option(2, "includeStartChar")
        .Doc("True or False", "Whether the start and stop characters are kept in the data."),
    MinLength(3),
    MaxLength(4),
    Enable(5),
    NarrowMargins(6),
};
constexpr Member kEan128Properties[] = {
    UseCheckDigit(0),
    IncludeCheckDigit(1),
    Option(2, "separator")
        .Doc("character code 1-255", "The character put in the data where a field separator (FNC1) stands."),
    MinLength(3),
    MaxLength(4),
    Enable(5),
    NarrowMargins(6),
};
// CODE128, ITF and CODE93 share one layout.
constexpr Member kCode128Properties[] = {
    UseCheckDigit(0), IncludeCheckDigit(1), MinLength(2), MaxLength(3), Enable(4), NarrowMargins(5),
};
// typeofCD and includeStartChar accept False, which clears the reader's bits for them (see
// StartChar and TypeOfCD in FlagBits).
constexpr Member kNw7Properties[] = {
    Option(0, "typeofCD")
        .Doc("number 0-6, or False", "Which check-digit method is checked (0-6); False: none."),
    IncludeCheckDigit(1),
    Option(2, "includeStartChar")
        .Doc("0, 1, or False", "Whether the start and stop characters are kept in the data (1) or not (0); "
                               "False: the reader's default."),
    MinLength(3),
    MaxLength(4),
    Enable(5),
    NarrowMargins(6),
};
// TOF, COOP and Maxi.
constexpr Member kLengthOnlyProperties[] = {
    MinLength(0),
    MaxLength(1),
    Enable(2),
};
// enableMicro and scanDataSize are sent as soon as they change; enable waits for the next push.
constexpr Member kQrProperties[] = {
    MinLength(0),
    MaxLength(1),
    Option(2, "enableMicro").Doc("True or False", "Whether Micro QR codes are read."),
    Enable(3),
    Option(4, "scanDataSize").Doc("number 0 or 1", "1: larger codes are decoded."),
};
// symbolType is sent on every assignment, even when it is unchanged.
constexpr Member kDataMatrixProperties[] = {
    MinLength(0),
    MaxLength(1),
    Option(2, "symbolType")
        .Doc("\"both\" or \"square\"",
             "Whether rectangular codes are read too (\"both\") or only square ones."),
    Enable(3),
    Option(4, "scanDataSize").Doc("number 0 or 1", "1: larger codes are decoded."),
};
constexpr Member kPdf417Properties[] = {
    MinLength(0),
    MaxLength(1),
    Option(2, "enableMicro").Doc("True or False", "Whether MicroPDF417 codes are read."),
    Enable(3),
};
// The value is truncated to 8 bits on assignment and ORed below the reader's kept upper bits.
constexpr Member kRssProperties[] = {
    MinLength(0),
    MaxLength(1),
    Option(2, "symbolType").Doc("number", "Which kinds of the symbology are read, as bits."),
    Enable(3),
    Option(4, "marginMode").Doc("0", "Only 0 is accepted."),
};
// The separator is sent only with the next push; the three prohibit flags also wait for one.
constexpr Member kCompositeProperties[] = {
    Option(0, "separator")
        .Doc("character code 1-255",
             "The character put between the linear and the 2D part of a composite code."),
    Option(1, "prohibitJAN")
        .Doc("True or False", "Whether composite codes with a JAN linear part are refused."),
    Option(2, "prohibitEAN128")
        .Doc("True or False", "Whether composite codes with an EAN128 linear part are refused."),
    Option(3, "prohibitRSS")
        .Doc("True or False", "Whether composite codes with an RSS linear part are refused."),
    Enable(4),
};
// Postal (static 16) has a property table but no registry row.
constexpr Member kPostalProperties[] = {
    Enable(0),
};

} // namespace

// -1 for an index with no row, including Postal.
int SymbologyApply(int classIndex, uint16_t* mask) {
    const SymbologyClass* c = SymbologyOf(classIndex);
    return c ? Apply(*c, BcrWorkingBlock(), mask) : -1;
}

// The full push's order is the classes' index order: JAN, CODE39, EAN128 ... Composite.
int SymbologyApplyAll(uint16_t* mask) {
    // Stops at the first class whose options cannot be translated; classes before it have already
    // been written into the working block and the mask.
    for (const SymbologyClass& c : kClasses)
        if (Apply(c, BcrWorkingBlock(), mask) != 0) return -1;
    return 0;
}

// Unknown indexes, Postal among them, are ignored.
void SymbologyLoad(int classIndex, bool fromDefaults) {
    if (const SymbologyClass* c = SymbologyOf(classIndex)) Load(*c, fromDefaults);
}

// Puts every slot back to 0 and every unset flag to false, without reading the reader or the
// defaults.
void ResetSymbologyOptions() {
    for (SymbologyOptions& options : gOptions)
        options = SymbologyOptions{};
}

// Loads each class in table order; a failing reader query for one class does not stop the others.
void SymbologyLoadAll(bool fromDefaults) {
    for (const SymbologyClass& c : kClasses)
        Load(c, fromDefaults);
}

// Each binding pairs a class with its property table and the shared Initialize method; unlisted
// methods are accepted rather than rejected.
extern const ClassBinding kJANClass =
    BindClass(ClassOf::JAN, kJanProperties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kCODE39Class =
    BindClass(ClassOf::CODE39, kCode39Properties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kEAN128Class =
    BindClass(ClassOf::EAN128, kEan128Properties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kCODE128Class =
    BindClass(ClassOf::CODE128, kCode128Properties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kITFClass =
    BindClass(ClassOf::ITF, kCode128Properties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kNW7Class =
    BindClass(ClassOf::NW7, kNw7Properties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kCODE93Class =
    BindClass(ClassOf::CODE93, kCode128Properties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kTOFClass =
    BindClass(ClassOf::TOF, kLengthOnlyProperties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kCOOPClass =
    BindClass(ClassOf::COOP, kLengthOnlyProperties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kQRClass =
    BindClass(ClassOf::QR, kQrProperties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kDataMatrixClass = BindClass(
    ClassOf::DataMatrix, kDataMatrixProperties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kPDF417Class =
    BindClass(ClassOf::PDF417, kPdf417Properties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kMaxiClass =
    BindClass(ClassOf::Maxi, kLengthOnlyProperties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kRSSClass =
    BindClass(ClassOf::RSS, kRssProperties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
extern const ClassBinding kCompositeClass = BindClass(
    ClassOf::Composite, kCompositeProperties, kInitializeOnly, {.unlistedMethods = Unlisted::Accepted});
// Postal gets only its enable property and no methods; the getter and setter find no row for its
// index.
extern const ClassBinding kPostalClass = BindClass(ClassOf::Postal, kPostalProperties, {});
