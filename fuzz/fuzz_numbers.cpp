// Text-to-number conversions and number-to-text printing on arbitrary input.
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <cstdint>
#include <cstring>
#include <string>

// Feeds the input to the number parsers and printers in two ways: as text, cut to 8192 bytes and
// at its first NUL, through ParseNumber and a string Value turned into an integer, a double and
// text; and, when at least eight bytes arrive, those bytes as a double that is printed and turned
// into an integer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.size() > 8192) text.resize(8192);
    text = text.c_str(); // script texts end at their NUL

    double d = 0;
    (void)ParseNumber(text.c_str(), &d);
    Value v{};
    if (ValueSetString(&v, text.c_str()) == 0) {
        int32_t i = 0;
        (void)ValueToNumber(&v, &i);
        (void)ValueToDouble(&v, &d);
        const char* out = nullptr;
        (void)ValueToString(0, &v, &out);
        ValueRelease(&v);
    }
    if (size >= sizeof(double)) {
        double x;
        std::memcpy(&x, data, sizeof x);
        Value n{};
        ValueSetDouble(&n, x);
        const char* out = nullptr;
        (void)ValueToString(1, &n, &out);
        int32_t i = 0;
        (void)ValueToNumber(&n, &i);
    }
    return 0;
}
