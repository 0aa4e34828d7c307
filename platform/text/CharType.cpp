// Character classes of the terminal's Japanese code page (932): a lead byte followed by a valid second
// byte is one two-byte character. A lead byte is always class 2, even when no valid second byte follows
// (at the end of the text, before the terminating NUL, or before a byte that cannot be a second byte):
// callers check that the next byte is class 3, and a lead byte without one is an invalid character.
// The byte after such a lone lead byte is classed on its own. The terminator itself, an index beyond
// it and a bad argument give 0.
#include "text/TextConvert.h"
#include "zivov.h"

namespace {

using zivov::detail::IsCp932LeadByte;
using zivov::detail::IsCp932TrailByte;

unsigned char ByteAt(const char* text, int index) {
    return static_cast<unsigned char>(text[index]);
}

bool StartsPair(const char* text, int index) {
    return IsCp932LeadByte(ByteAt(text, index)) && IsCp932TrailByte(ByteAt(text, index + 1));
}

} // namespace

extern "C" int qxCharType(const char* text, int index) {
    if (!text || index < 0) return 0;
    // Whether a byte is a second byte depends on everything before it, so walk from the start.
    int i = 0;
    while (i < index) {
        if (ByteAt(text, i) == 0) return 0;
        if (!StartsPair(text, i)) {
            i += 1;
            continue;
        }
        if (i + 1 == index) return QX_CHAR_TRAIL;
        i += 2;
    }
    if (ByteAt(text, index) == 0) return 0;
    return IsCp932LeadByte(ByteAt(text, index)) ? QX_CHAR_LEAD : QX_CHAR_SINGLE;
}
