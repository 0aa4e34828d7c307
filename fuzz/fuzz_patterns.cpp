// The wildcard and regular-expression matchers on arbitrary pattern/text pairs.
#include "vm/Builtins.h"
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
        return true;
    }();
    (void)ready;
    // The first NUL separates the pattern from the text.
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t split = std::strlen(std::string(bytes, size).c_str());
    std::string pattern(bytes, split);
    std::string text = split < size ? std::string(bytes + split + 1, size - split - 1) : std::string();
    text = text.c_str();
    if (pattern.size() > 8192 || text.size() > 8192) return 0;

    Value p{}, t{}, result{};
    (void)ValueSetString(&p, pattern.c_str());
    (void)ValueSetString(&t, text.c_str());
    for (int number : {30, 31, 38}) {
        (void)EvalBuiltin2(number, &result, &t, &p);
        ValueRelease(&result);
    }
    ValueRelease(&p);
    ValueRelease(&t);
    return 0;
}
