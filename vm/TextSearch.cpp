#include "vm/TextSearch.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VOZUR_TEXT_SEARCH_SIMD 1
#endif

namespace {

// After this many false starts (candidates whose first and last bytes matched but not the rest) the
// library's search, linear in the text, takes what is left: a text such as "abab...ab" searched for
// "abaab" would otherwise cost the needle's length at every other byte.
bool TooManyMisses(int misses, const char* at, const char* text) {
    return misses > 16 + static_cast<int>(at - text) / 16;
}

const char* LibrarySearch(const char* at, const char* textEnd, const char* needle, int needleLen) {
    return static_cast<const char*>(
        memmem(at, static_cast<size_t>(textEnd - at), needle, static_cast<size_t>(needleLen)));
}

// Candidates found one at a time by the first byte (the library's memchr), the rest compared there.
const char* ScanByFirstByte(const char* text, const char* at, const char* textEnd, const char* needle,
                            int needleLen, int misses) {
    const auto rest = static_cast<size_t>(needleLen - 1);
    const char* const end = textEnd - needleLen + 1; // candidates lie before end
    while (at < end) {
        at = static_cast<const char*>(std::memchr(at, needle[0], static_cast<size_t>(end - at)));
        if (at == nullptr) return nullptr;
        if (std::memcmp(at + 1, needle + 1, rest) == 0) return at;
        ++at;
        if (TooManyMisses(++misses, at, text)) return LibrarySearch(at, textEnd, needle, needleLen);
    }
    return nullptr;
}

#if defined(VOZUR_TEXT_SEARCH_SIMD)
// Many candidates at a time: a candidate is kept only where both the needle's first and its last byte
// are in place, which in ordinary text leaves almost none to compare in full. Both loads of a block stay
// inside the text (the second starts needleLen - 1 bytes after the first); what is left of the text
// after the last whole block goes to the byte-at-a-time scan. *at and *misses say where that starts
// (*at nullptr: the answer is final). The same loop is written twice, for 32-byte blocks where the
// processor has them and 16-byte ones everywhere else: the 32-byte instructions exist only in code
// compiled for them.
#define VOZUR_SCAN_BLOCKS(Block, width, splat, load, equal, mask)                                            \
    const Block first = splat(needle[0]);                                                                    \
    const Block last = splat(needle[needleLen - 1]);                                                         \
    const auto middle = static_cast<size_t>(needleLen - 2);                                                  \
    const char* p = *at;                                                                                     \
    while (textEnd - p >= needleLen - 1 + (width)) {                                                         \
        const Block heads = load(reinterpret_cast<const Block*>(p));                                         \
        const Block tails = load(reinterpret_cast<const Block*>(p + needleLen - 1));                         \
        auto hits = static_cast<unsigned>(mask(equal(heads, first) & equal(tails, last)));                   \
        while (hits != 0) {                                                                                  \
            const char* candidate = p + __builtin_ctz(hits);                                                 \
            if (std::memcmp(candidate + 1, needle + 1, middle) == 0) return candidate;                       \
            if (TooManyMisses(++*misses, candidate, text)) {                                                 \
                *at = nullptr;                                                                               \
                return LibrarySearch(candidate + 1, textEnd, needle, needleLen);                             \
            }                                                                                                \
            hits &= hits - 1;                                                                                \
        }                                                                                                    \
        p += (width);                                                                                        \
    }                                                                                                        \
    *at = p;                                                                                                 \
    return nullptr;

[[gnu::target("avx2")]] const char* ScanBlocks32(const char* text, const char** at, const char* textEnd,
                                                 const char* needle, int needleLen, int* misses) {
    VOZUR_SCAN_BLOCKS(__m256i, 32, _mm256_set1_epi8, _mm256_loadu_si256, _mm256_cmpeq_epi8,
                      _mm256_movemask_epi8)
}

const char* ScanBlocks16(const char* text, const char** at, const char* textEnd, const char* needle,
                         int needleLen, int* misses) {
    VOZUR_SCAN_BLOCKS(__m128i, 16, _mm_set1_epi8, _mm_loadu_si128, _mm_cmpeq_epi8, _mm_movemask_epi8)
}
#undef VOZUR_SCAN_BLOCKS

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

const char* FindText(const char* text, int textLen, const char* needle, int needleLen) {
    if (needleLen <= 0 || textLen < needleLen) return nullptr;
    const char* const textEnd = text + textLen;
    const char* at = text;
    int misses = 0;
#if defined(VOZUR_TEXT_SEARCH_SIMD)
    if (needleLen >= 2) {
        const char* found = kHasAvx2 ? ScanBlocks32(text, &at, textEnd, needle, needleLen, &misses)
                                     : ScanBlocks16(text, &at, textEnd, needle, needleLen, &misses);
        if (found != nullptr || at == nullptr) return found;
    }
#endif
    return ScanByFirstByte(text, at, textEnd, needle, needleLen, misses);
}

const char* FindTextBackwards(const char* text, int textLen, const char* needle, int needleLen, int lastEnd) {
    if (needleLen <= 0 || textLen < needleLen || lastEnd < needleLen - 1) return nullptr;
    if (lastEnd >= textLen) lastEnd = textLen - 1;
    const char last = needle[needleLen - 1];
    const auto rest = static_cast<size_t>(needleLen - 1);
    // Candidate ends lie from needleLen - 1 to lastEnd; each is found by its last byte, from the right.
    const char* const lowest = text + needleLen - 1;
    auto span = static_cast<size_t>(lastEnd - (needleLen - 1) + 1);
    while (span > 0) {
        const auto* at = static_cast<const char*>(memrchr(lowest, last, span));
        if (at == nullptr) return nullptr;
        if (std::memcmp(at - rest, needle, rest) == 0) return at - rest;
        span = static_cast<size_t>(at - lowest);
    }
    return nullptr;
}
