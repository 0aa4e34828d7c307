// Character classes of the terminal's Japanese code page (932): a lead byte starts a two-byte
// character and the byte after it is its second byte.
#include "zivov.h"

namespace {
bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
} // namespace

extern "C" int qxCharType(const char* text, int index) {
    if (!text || index < 0) return 0;
    // Walk from the start: whether a byte is a second byte depends on what came before it.
    int i = 0;
    while (i < index) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) return 0;
        if (IsLeadByte(c) && text[i + 1] != 0) {
            if (i + 1 == index) return QX_CHAR_TRAIL;
            i += 2;
        } else {
            i += 1;
        }
    }
    unsigned char c = static_cast<unsigned char>(text[index]);
    if (c == 0) return 0;
    return IsLeadByte(c) ? QX_CHAR_LEAD : QX_CHAR_SINGLE;
}
