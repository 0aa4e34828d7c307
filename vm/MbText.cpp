#include "vm/MbText.h"

#include "zivov.h"

namespace {
// Classes of the byte after a lead byte that make a four-byte character.
bool IsFourByteFollower(int type) {
    return type >= 4 && type <= 6;
}
} // namespace

int MbCharLength(const char* text, int len, int pos) {
    if (pos < 0 || pos >= len) return 0;
    const char* start = text + pos;
    int first = qxCharType(start, 0);
    if (first == QX_CHAR_SINGLE) return 1;
    if (first != QX_CHAR_LEAD || pos + 1 >= len) return 0;
    int second = qxCharType(start, 1);
    if (second == QX_CHAR_TRAIL) return 2;
    if (IsFourByteFollower(second) && pos + 4 <= len) return 4;
    return 0;
}
