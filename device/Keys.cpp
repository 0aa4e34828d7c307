/*
 * Looks up key names and codes, maps cancel-key names to masks, and splits menu texts. Each lookup
 * is a linear, case-sensitive search of a constant table, and the first match wins. SplitMenuItems
 * walks the text one character at a time, using CharLength for the given character set. It splits
 * only on a '|' that is a whole character, never on one that is the trail byte of a multibyte
 * character. The items it returns point into the caller's text, so that text must outlive them.
 */
#include "device/Keys.h"

#include <cstddef>

namespace {

struct KeyName {
    int code;
    const char* name;
};
// Searched in order, first match: code 26 reads as "F3", while the name "F3" gives 19.
constexpr KeyName kKeyNames[] = {
    {17, "F1"},  {18, "F2"}, {19, "F3"}, {46, "."},   {45, "-"},    {48, "0"},    {49, "1"},
    {50, "2"},   {51, "3"},  {52, "4"},  {53, "5"},   {54, "6"},    {55, "7"},    {56, "8"},
    {57, "9"},   {24, "C"},  {25, "BS"}, {20, "UP"},  {21, "DOWN"}, {22, "LEFT"}, {23, "RIGHT"},
    {16, "TRG"}, {14, "L"},  {15, "R"},  {13, "ENT"}, {26, "F3"},   {27, "F4"},   {28, "SFT"},
};

struct CancelKey {
    const char* name;
    int32_t mask;
};
constexpr CancelKey kCancelKeys[] = {
    {"C", 0x8000}, {"ENT", 0x800000}, {"F1", 0x1},        {"F2", 0x2},
    {"F3", 0x4},   {"F4", 0x2000000}, {"SFT", 0x4000000}, {"ANY", 0xFFFFFFF},
};

bool In(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

// The length of the character at `at`: 2 or 4 for a valid multibyte sequence, else 1 (a single-byte
// character, or an invalid sequence, which is taken byte by byte).
size_t CharLength(std::string_view text, size_t at, int charset) {
    // Returns -1 for positions past the end, so a lead byte in the last position counts as one
    // byte.
    auto byte = [&](size_t i) -> int { return i < text.size() ? static_cast<unsigned char>(text[i]) : -1; };
    int lead = byte(at), trail = byte(at + 1);
    if (trail < 0) return 1;
    auto c = static_cast<unsigned char>(lead), t = static_cast<unsigned char>(trail);
    switch (charset) {
    case 0:
    case 1:
        // Shift_JIS: for example, 0x83 followed by 0x7C ('|') is one two-byte character, so that
        // '|' does not split a menu.
        if ((In(c, 0x81, 0x9F) || In(c, 0xE0, 0xFC)) && (In(t, 0x40, 0x7E) || In(t, 0x80, 0xFC))) return 2;
        return 1;
    case 3:
        if (In(c, 0xA1, 0xF9) && (In(t, 0x40, 0x7E) || In(t, 0xA1, 0xFE))) return 2;
        return 1;
    case 2: {
        if (!In(c, 0x81, 0xFE)) return 1;
        int third = byte(at + 2), fourth = byte(at + 3);
        // A four-byte GB18030 sequence has a digit (0x30 to 0x39) as its second byte. That byte is
        // not a valid two-byte trail, so this check must come before the two-byte test.
        if (In(t, 0x30, 0x39) && third >= 0 && fourth >= 0 &&
            In(static_cast<unsigned char>(third), 0x81, 0xFE) &&
            In(static_cast<unsigned char>(fourth), 0x30, 0x39))
            return 4;
        if (In(t, 0x40, 0x7E) || In(t, 0x80, 0xFE)) return 2;
        return 1;
    }
    default: return 1;
    }
}

} // namespace

const char* KeyNameOfCode(int code) {
    for (const KeyName& k : kKeyNames)
        if (k.code == code) return k.name;
    return "";
}

int KeyCodeOfName(std::string_view name) {
    for (const KeyName& k : kKeyNames)
        if (name == k.name) return k.code;
    return 0;
}

int32_t KeyNameToMask(std::string_view name) {
    for (const CancelKey& k : kCancelKeys)
        if (name == k.name) return k.mask;
    return -1;
}

// "A|B" gives the items "A" and "B" with a count of 2. A trailing '|' adds an empty last item, and
// empty text gives one empty item.
int SplitMenuItems(std::string_view text, int charset, MenuItem* items, int maxItems, int maxLength) {
    int count = 0;
    size_t begin = 0;
    auto add = [&](size_t end) {
        // Checked before writing, so items[] is never written past maxItems. If maxItems is 0,
        // every call fails.
        if (count == maxItems || end - begin > static_cast<size_t>(maxLength)) return false;
        items[count++] = {text.data() + begin, static_cast<int>(end - begin)};
        return true;
    };
    for (size_t at = 0; at < text.size();) {
        size_t length = CharLength(text, at, charset);
        if (length == 1 && text[at] == '|') {
            if (!add(at)) return -1;
            begin = at + 1;
        }
        at += length;
    }
    // The text after the last '|' is added here; it counts toward maxItems and maxLength like the
    // others.
    return add(text.size()) ? count : -1;
}
