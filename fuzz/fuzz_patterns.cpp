// The wildcard and regular-expression matchers on arbitrary pattern/text pairs; and the text searches
// that skip ahead to candidates (find, find backwards, and extraction for short texts) checked against
// their plain definitions, which abort the run when they differ.
#include "vm/Builtins.h"
#include "vm/MbText.h"
#include "vm/RtHeap.h"
#include "vm/Value.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs the three-argument builtin of this number on a, b and a numeric third argument, and returns
// its number result, or -1 when the result is not a number; a builtin that reports an error aborts
// the run.
double Number(int number, const Value& a, const Value& b, double third) {
    Value c{};
    (void)ValueSetDouble(&c, third);
    Value result{};
    if (EvalBuiltin3(number, &result, &a, &b, &c) != 0) std::abort();
    double x = result.type == VT_NUMBER ? ValueNumber(&result) : -1;
    ValueRelease(&result);
    return x;
}

// Builtin 36 must equal std::string::find from each start; builtin 37 must give the end index of
// the last match ending at or before the start. Example: text "abcabc", pattern "bc", from 3 gives
// 4 and 2.
void CheckFind(const Value& t, const Value& p, const std::string& text, const std::string& pattern) {
    for (size_t from : {size_t{0}, text.size() / 2, text.size() - 1}) {
        size_t first = text.find(pattern, from);
        if (Number(36, t, p, static_cast<double>(from)) !=
            (first == std::string::npos ? -1 : static_cast<double>(first)))
            std::abort();
        double lastEnd = -1;
        // end counts down from `from` to 0, and a match there would cover end + 1 - pattern.size()
        // through end.
        for (size_t end = from + 1; end-- > 0;)
            if (end + 1 >= pattern.size() &&
                text.compare(end + 1 - pattern.size(), pattern.size(), pattern) == 0) {
                lastEnd = static_cast<double>(end);
                break;
            }
        if (Number(37, t, p, static_cast<double>(from)) != lastEnd) std::abort();
    }
}

// Extraction is the longest match from the first character start that has one.
void CheckExtract(const Value& t, const Value& p, const std::string& text, const std::string& pattern) {
    Value result{};
    if (EvalBuiltin2(38, &result, &t, &p) != 0) return; // a malformed expression
    // A piece matches when builtin 31 on it and the pattern gives true.
    auto matches = [&](size_t start, size_t end) {
        Value piece{};
        (void)ValueSetStringN(&piece, text.data() + start, static_cast<int16_t>(end - start));
        Value answer{};
        bool yes = EvalBuiltin2(31, &answer, &piece, &p) == 0 && answer.type == VT_TRUE;
        ValueRelease(&answer);
        ValueRelease(&piece);
        return yes;
    };
    std::string expected;
    bool found = false;
    // Starts move a character at a time, and each start tries its longest end first, so the first
    // hit is the leftmost start's longest match.
    for (size_t start = 0; start <= text.size() && !found;) {
        for (size_t end = text.size() + 1; end-- > start;)
            if (matches(start, end)) {
                expected = text.substr(start, end - start);
                found = true;
                break;
            }
        // A start given no positive length moves one byte, so the loop always ends.
        int length = MbCharLength(text.data(), static_cast<int>(text.size()), static_cast<int>(start));
        start += length > 0 ? static_cast<size_t>(length) : 1;
    }
    int length = 0;
    const char* got = result.type == VT_STRING ? ValueGetString(&result, &length) : nullptr;
    if (found != (got != nullptr) || (found && std::string(got, static_cast<size_t>(length)) != expected))
        std::abort();
    ValueRelease(&result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
        return true;
    }();
    (void)ready;
    // The first NUL separates the pattern from the text.
    const char* bytes = reinterpret_cast<const char*>(data);
    // strlen on a NUL-ended copy finds the first NUL, or gives size when there is none.
    size_t split = std::strlen(std::string(bytes, size).c_str());
    std::string pattern(bytes, split);
    std::string text = split < size ? std::string(bytes + split + 1, size - split - 1) : std::string();
    // The text also ends at its own first NUL, as a script text does.
    text = text.c_str();
    if (pattern.size() > 8192 || text.size() > 8192) return 0;

    Value p{}, t{}, result{};
    (void)ValueSetString(&p, pattern.c_str());
    (void)ValueSetString(&t, text.c_str());
    // Builtins 30, 31 and 38 are only run here; their results are released unchecked.
    for (int number : {30, 31, 38}) {
        (void)EvalBuiltin2(number, &result, &t, &p);
        ValueRelease(&result);
    }
    if (!pattern.empty() && !text.empty()) {
        CheckFind(t, p, text, pattern);
        // The reference extraction calls builtin 31 for every start and end pair, so it runs only
        // on short texts.
        if (text.size() <= 48) CheckExtract(t, p, text, pattern);
    }
    ValueRelease(&p);
    ValueRelease(&t);
    return 0;
}
