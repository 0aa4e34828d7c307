// The matcher follows the terminal's backtracking walk: every "!" tries the rest of the pattern at
// each character of the text in turn. Done naively that takes exponential time on patterns such as
// "!a!a!a...b", so each "!" remembers the lowest text position from which its search has already
// failed; since the positions it tries from any start are all the later character starts, a later
// arrival at or beyond that position must fail as well. Every ("!", position) pair is tried at most
// once, the results are those of the plain walk (errors included), and the work is bounded by
// pattern length times text length.
//
// Characters are stepped with the platform's classifier. A "[x-y]" consumes one byte, which can
// leave the text position inside a character; stepping from there is an invalid character, as the
// classifier reports a trail byte for it.
#include "vm/Wildcard.h"

#include "vm/MbText.h"
#include "vm/RuntimeErrors.h"
#include "vm/Value.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int16_t kNotFailed = INT16_MAX;
constexpr int kRangeFormBytes = 5; // "[x-y]"

enum class Step { Matched, Failed, Star, Error, Consumed };

struct StarFrame {
    int16_t patternPos; // the "!"
    int16_t textStart;  // where the search of this "!" began
    int16_t textPos;    // the position being tried
};

// 1 where a character of the text starts, walking from its first byte.
uint8_t gCharStart[kTextMax + 1];
// Per pattern position of a "!": lowest character start from which its search failed.
int16_t gFailedFrom[kTextMax + 1];
// Open "!" searches, innermost last; their pattern positions strictly increase.
StarFrame gStars[kTextMax];

class Matcher {
  public:
    Matcher(const char* text, int textLen, const char* pattern, int patternLen)
        : t_(text), tn_(textLen), p_(pattern), pn_(patternLen) {}

    int Run(bool* matched) {
        MarkCharacterStarts();
        for (int i = 0; i < pn_; ++i)
            gFailedFrom[i] = kNotFailed;
        int pp = 0;
        int tp = 0;
        int depth = 0;
        for (;;) {
            Step step = Advance(&pp, &tp);
            if (step == Step::Matched) return Answer(matched, true);
            if (step == Step::Error) return kErrBadWildcard;
            if (step == Step::Star && CanStartSearch(pp, tp)) {
                gStars[depth++] = {static_cast<int16_t>(pp), static_cast<int16_t>(tp),
                                   static_cast<int16_t>(tp)};
                pp += 1;
                continue;
            }
            step = Backtrack(&depth, &pp, &tp);
            if (step == Step::Error) return kErrBadWildcard;
            if (step == Step::Failed) return Answer(matched, false);
        }
    }

  private:
    static int Answer(bool* matched, bool value) {
        *matched = value;
        return 0;
    }

    void MarkCharacterStarts() {
        std::memset(gCharStart, 0, static_cast<size_t>(tn_) + 1);
        int k = 0;
        while (k < tn_) {
            gCharStart[k] = 1;
            int length = MbCharLength(t_, tn_, k);
            if (length == 0) return;
            k += length;
        }
        gCharStart[tn_] = 1;
    }

    // Length of the text character at tp, or 0 when none can be stepped over there.
    int TextCharLength(int tp) const { return gCharStart[tp] ? MbCharLength(t_, tn_, tp) : 0; }

    // A "!" with text left; positions at or beyond an earlier failure of the same "!" cannot match.
    bool CanStartSearch(int pp, int tp) const {
        if (tp >= tn_) return false;
        return !(gCharStart[tp] && tp >= gFailedFrom[pp]);
    }

    // Moves the innermost open "!" to its next character; closes the searches that are exhausted.
    Step Backtrack(int* depth, int* pp, int* tp) {
        while (*depth > 0) {
            StarFrame& frame = gStars[*depth - 1];
            int length = TextCharLength(frame.textPos);
            if (length == 0) return Step::Error;
            int next = frame.textPos + length;
            if (next < tn_ && next < gFailedFrom[frame.patternPos]) {
                frame.textPos = static_cast<int16_t>(next);
                *pp = frame.patternPos + 1;
                *tp = next;
                return Step::Star;
            }
            gFailedFrom[frame.patternPos] = frame.textStart;
            --*depth;
        }
        return Step::Failed;
    }

    // Walks pattern and text together until the end of the pattern, a mismatch, an error or a "!"
    // that is not the last pattern byte (left at *pp).
    Step Advance(int* pp, int* tp) const {
        while (*pp < pn_) {
            char c = p_[*pp];
            if (c == '!') return *pp == pn_ - 1 ? Step::Matched : Step::Star;
            if (c == ']') return Step::Error;
            Step step = c == '?' ? AnyCharacter(pp, tp) : c == '[' ? ByteRange(pp, tp) : Literal(pp, tp);
            if (step != Step::Consumed) return step;
        }
        return *tp == tn_ ? Step::Matched : Step::Failed;
    }

    Step AnyCharacter(int* pp, int* tp) const {
        if (*tp == tn_) return Step::Failed;
        int length = TextCharLength(*tp);
        if (length == 0) return Step::Error;
        *tp += length;
        *pp += 1;
        return Step::Consumed;
    }

    Step ByteRange(int* pp, int* tp) const {
        int at = *pp;
        bool wellFormed = at + kRangeFormBytes <= pn_ && MbCharLength(p_, pn_, at + 1) == 1 &&
                          p_[at + 2] == '-' && MbCharLength(p_, pn_, at + 3) == 1 && p_[at + 4] == ']';
        if (!wellFormed) return Step::Error;
        if (*tp == tn_) return Step::Failed;
        auto byte = static_cast<unsigned char>(t_[*tp]);
        auto low = static_cast<unsigned char>(p_[at + 1]);
        auto high = static_cast<unsigned char>(p_[at + 3]);
        if (byte < low || byte > high) return Step::Failed;
        *tp += 1;
        *pp += kRangeFormBytes;
        return Step::Consumed;
    }

    Step Literal(int* pp, int* tp) const {
        int length = MbCharLength(p_, pn_, *pp);
        if (length == 0) return Step::Error;
        if (tn_ - *tp < length || std::memcmp(t_ + *tp, p_ + *pp, static_cast<size_t>(length)) != 0)
            return Step::Failed;
        *tp += length;
        *pp += length;
        return Step::Consumed;
    }

    const char* t_;
    int tn_;
    const char* p_;
    int pn_;
};

} // namespace

int WildcardMatch(const char* text, int textLen, const char* pattern, int patternLen, bool* matched) {
    // The work tables hold one script text each; longer texts cannot come from the script.
    if (textLen < 0 || textLen > kTextMax || patternLen < 0 || patternLen > kTextMax) return kErrBadWildcard;
    return Matcher(text, textLen, pattern, patternLen).Run(matched);
}
