// A Thompson automaton over bytes. Each state is 40 bytes: the set of bytes it accepts (256 bits)
// and two successor links; a state whose set is empty consumes nothing and branches to its links.
// The compiler is a recursive descent over a copy of the expression; a counted repetition lays the
// repeated piece down again by parsing its text once more, so every copy gets states of its own.
// The simulation keeps two state lists and adds every state at most once per text position, which
// also ends the epsilon cycles of nested stars such as "(a*)*".
#include "vm/Regex.h"

#include "vm/MbText.h"
#include "vm/RuntimeErrors.h"
#include "vm/Value.h"
#include "zivov.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

constexpr int kMaxStates = 256;
constexpr int kNoLink = -1;
// Repetition counts beyond this cannot fit the automaton anyway; capping keeps the arithmetic small.
constexpr int kCountCap = 100000;
// Groups nest no deeper than the automaton has states, so a hostile "((((..." cannot exhaust the stack.
constexpr int kMaxGroupDepth = kMaxStates;

struct ByteSet {
    uint8_t bits[32];
};

struct RegexState {
    ByteSet set;
    int32_t next[2];
};
static_assert(sizeof(RegexState) == 40, "an automaton state is 40 bytes");

// The fixed work area: the automaton and the copy of the expression it is compiled from.
RegexState gStates[kMaxStates];
// Whether a state consumes a character (a non-empty set) or only branches: asked of every state the
// simulation adds, so it is worked out once when the state is made.
bool gConsumes[kMaxStates];
int gStateCount = 0;
char gExpression[kTextMax + 1];
// Scripts mostly match against the same expression over and over. After a successful compile the
// work area holds the automaton of the gCompiledLength bytes in gExpression; an identical expression
// reuses it, anything else compiles afresh (0 = nothing reusable, as after a malformed expression).
int gCompiledLength = 0;
int gCompiledStart = 0;
int gCompiledAccept = 0;
// Whole-text matches (built-in 31) walk the state sets of the compiled automaton as a table: each set
// met is numbered once, with its successor for every byte worked out when first needed, so a text
// already seen costs one look-up a byte. kDfaStates sets at most per compiled expression; an
// expression that needs more takes the state-list simulation for the rest of that text.
constexpr int kDfaStates = 64;
constexpr int16_t kDfaUnknown = -1;
constexpr int16_t kDfaDead = -2; // no state left: no match whatever follows
struct StateSet {
    uint64_t bits[kMaxStates / 64]; // the consuming states
    bool accepting;                 // the accepting state was reached
};
StateSet gDfaSets[kDfaStates];
int16_t gDfaNext[kDfaStates][256];
int gDfaCount = 0;

// What a match of the compiled automaton can begin with: the bytes its first consuming states accept,
// and whether it can match the empty text (then it matches at every start and nothing may be skipped).
ByteSet gFirstBytes{};
int gSingleFirstByte = -1; // the byte when exactly one can begin a match
bool gMatchesEmpty = false;

struct EscapeClass {
    char letter;
    const char* members; // written as the inside of a bracketed set
};
constexpr EscapeClass kEscapeClasses[] = {
    {'s', " \t\n"}, {'S', "^ \t\n"}, {'w', "a-z_A-Z0-9"}, {'W', "^a-z_A-Z0-9"}, {'d', "0-9"},
    {'D', "^0-9"},  {'t', "\t"},     {'n', "\n"},         {'e', "\x1b"},
};
constexpr char kAnyButLineFeed[] = "^\n";

const char* EscapeMembers(char letter) {
    for (const EscapeClass& e : kEscapeClasses)
        if (e.letter == letter) return e.members;
    return nullptr;
}

void Add(ByteSet* set, unsigned char b) {
    set->bits[b >> 3] = static_cast<uint8_t>(set->bits[b >> 3] | (1u << (b & 7)));
}
bool Contains(const ByteSet& set, unsigned char b) {
    return (set.bits[b >> 3] >> (b & 7)) & 1u;
}
bool IsEmpty(const ByteSet& set) {
    // Four 64-bit words rather than 32 bytes: the simulation asks this of every state it adds.
    uint64_t words[sizeof set.bits / sizeof(uint64_t)];
    std::memcpy(words, set.bits, sizeof words);
    return (words[0] | words[1] | words[2] | words[3]) == 0;
}
void Unite(ByteSet* set, const ByteSet& other) {
    for (size_t i = 0; i < sizeof set->bits; ++i)
        set->bits[i] = static_cast<uint8_t>(set->bits[i] | other.bits[i]);
}
void Complement(ByteSet* set) {
    for (uint8_t& word : set->bits)
        word = static_cast<uint8_t>(~word);
}

// ---- Bracketed sets -------------------------------------------------------------------------

// One member of a bracketed set: a single byte (usable as a range end) or a set of bytes (an
// escape class, or the bytes of a multibyte character, which the byte automaton can only hold
// byte by byte).
struct ClassItem {
    bool isByte = false;
    bool plainMinus = false;
    unsigned char byte = 0;
    ByteSet set{};
};

bool ParseSetBody(const char* body, int n, ByteSet* set);

bool ParseClassItem(const char* body, int n, int pos, ClassItem* item, int* next) {
    *item = ClassItem{};
    int at = pos;
    if (body[pos] == '\\') {
        if (pos + 1 >= n) return false;
        if (const char* members = EscapeMembers(body[pos + 1])) {
            *next = pos + 2;
            return ParseSetBody(members, static_cast<int>(std::strlen(members)), &item->set);
        }
        at = pos + 1;
    }
    int length = MbCharLength(body, n, at);
    if (length == 0) return false;
    *next = at + length;
    if (length > 1) {
        for (int i = 0; i < length; ++i)
            Add(&item->set, static_cast<unsigned char>(body[at + i]));
        return true;
    }
    item->isByte = true;
    item->byte = static_cast<unsigned char>(body[at]);
    item->plainMinus = at == pos && body[at] == '-';
    return true;
}

void AddItem(ByteSet* set, const ClassItem& item) {
    if (item.isByte)
        Add(set, item.byte);
    else
        Unite(set, item.set);
}

// The inside of "[...]": a leading "^" complements; "a-z" is a range; a "-" at either end is
// literal; a range running backwards, a range directly followed by another "-", or an empty set
// is malformed.
bool ParseSetBody(const char* body, int n, ByteSet* set) {
    *set = ByteSet{};
    int pos = 0;
    bool complement = n > 0 && body[0] == '^';
    if (complement) ++pos;
    if (pos >= n) return false;
    bool first = true;
    while (pos < n) {
        ClassItem item;
        int after = 0;
        if (!ParseClassItem(body, n, pos, &item, &after)) return false;
        bool atEdge = first || after == n;
        first = false;
        bool startsRange = !(item.plainMinus && atEdge) && after + 1 < n && body[after] == '-';
        if (!startsRange) {
            AddItem(set, item);
            pos = after;
            continue;
        }
        ClassItem high;
        int end = 0;
        if (!ParseClassItem(body, n, after + 1, &high, &end)) return false;
        if (!item.isByte || !high.isByte || item.byte > high.byte) return false;
        if (end < n && body[end] == '-') return false;
        for (int b = item.byte; b <= high.byte; ++b)
            Add(set, static_cast<unsigned char>(b));
        pos = end;
    }
    if (complement) Complement(set);
    return true;
}

// ---- Compiler ---------------------------------------------------------------------------------

// A piece of automaton under construction: its entry state and the list of links still to be
// pointed at whatever follows. The list is threaded through those links themselves; an entry is
// state * 2 + link index.
struct Fragment {
    int start;
    int outs;
};

int LinkRef(int state, int link) {
    return state * 2 + link;
}

void Patch(int outs, int target) {
    while (outs != kNoLink) {
        int32_t& link = gStates[outs / 2].next[outs % 2];
        outs = link;
        link = target;
    }
}

int Join(int first, int second) {
    if (first == kNoLink) return second;
    int last = first;
    while (gStates[last / 2].next[last % 2] != kNoLink)
        last = gStates[last / 2].next[last % 2];
    gStates[last / 2].next[last % 2] = second;
    return first;
}

// A new state, or kNoLink when the automaton is full.
int NewState(const ByteSet& set, int next0) {
    if (gStateCount == kMaxStates) return kNoLink;
    gStates[gStateCount] = {set, {next0, kNoLink}};
    gConsumes[gStateCount] = !IsEmpty(set);
    return gStateCount++;
}

int NewBranch(int next0) {
    return NewState(ByteSet{}, next0);
}

bool IsPostfix(char c) {
    return c == '*' || c == '+' || c == '?' || c == '{';
}

class Compiler {
  public:
    Compiler(const char* src, int n) : src_(src), n_(n) {}

    // The whole expression; false when it is malformed or needs too many states.
    bool CompileAll(Fragment* out) {
        int pos = 0;
        return ParseAlternatives(&pos, out) && pos == n_;
    }

  private:
    bool ParseAlternatives(int* pos, Fragment* out) {
        Fragment whole;
        if (!ParseSequence(pos, &whole)) return false;
        while (*pos < n_ && src_[*pos] == '|') {
            ++*pos;
            Fragment other;
            if (!ParseSequence(pos, &other)) return false;
            int branch = NewBranch(whole.start);
            if (branch == kNoLink) return false;
            gStates[branch].next[1] = other.start;
            whole = {branch, Join(whole.outs, other.outs)};
        }
        *out = whole;
        return true;
    }

    // One or more pieces up to "|", ")" or the end; an empty alternative is malformed.
    bool ParseSequence(int* pos, Fragment* out) {
        bool any = false;
        Fragment sequence{};
        while (*pos < n_ && src_[*pos] != '|' && src_[*pos] != ')') {
            Fragment piece;
            if (!ParsePiece(*pos, INT32_MAX, &piece, pos)) return false;
            if (any) {
                Patch(sequence.outs, piece.start);
                sequence.outs = piece.outs;
            } else {
                sequence = piece;
            }
            any = true;
        }
        *out = sequence;
        return any;
    }

    // An atom and up to maxPostfixes of the postfix operators after it. A count re-parses the atom
    // with the postfixes before it (and only those) for each further copy.
    bool ParsePiece(int start, int maxPostfixes, Fragment* out, int* end) {
        int pos = start;
        Fragment piece;
        if (!ParseAtom(&pos, &piece)) return false;
        for (int k = 0; k < maxPostfixes && pos < n_ && IsPostfix(src_[pos]); ++k) {
            char op = src_[pos];
            bool ok = false;
            if (op == '{') {
                int m = 0;
                int n = 0;
                ok = ParseCount(&pos, &m, &n) && ExpandCount(start, k, m, n, &piece);
            } else {
                ++pos;
                ok = ApplyPostfix(op, &piece);
            }
            if (!ok) return false;
        }
        *out = piece;
        *end = pos;
        return true;
    }

    bool ApplyPostfix(char op, Fragment* piece) {
        int branch = NewBranch(piece->start);
        if (branch == kNoLink) return false;
        int exit = LinkRef(branch, 1);
        if (op == '?') {
            *piece = {branch, Join(piece->outs, exit)};
            return true;
        }
        Patch(piece->outs, branch);
        *piece = {op == '*' ? branch : piece->start, exit};
        return true;
    }

    // "{m,n}", "{m}", with either number omitted (0); anything else inside is malformed.
    bool ParseCount(int* pos, int* m, int* n) {
        int at = *pos + 1;
        *m = ReadNumber(&at);
        *n = *m;
        if (at < n_ && src_[at] == ',') {
            ++at;
            *n = ReadNumber(&at);
        }
        if (at >= n_ || src_[at] != '}') return false;
        *pos = at + 1;
        return true;
    }

    int ReadNumber(int* at) const {
        int value = 0;
        for (; *at < n_ && src_[*at] >= '0' && src_[*at] <= '9'; ++*at)
            value = std::min(value * 10 + (src_[*at] - '0'), kCountCap);
        return value;
    }

    // The atom is laid down max(m, 1) times. n = 0 loops back to the last copy (no upper limit);
    // a larger n adds n - max(m, 1) optional copies; otherwise nothing more (exactly m). For m = 0
    // a skip branch makes the whole optional.
    bool ExpandCount(int start, int postfixesBefore, int m, int n, Fragment* piece) {
        int copies = std::max(m, 1);
        Fragment whole = *piece;
        int lastCopy = piece->start;
        for (int i = 1; i < copies; ++i) {
            Fragment copy;
            if (!ParseCopy(start, postfixesBefore, &copy)) return false;
            Patch(whole.outs, copy.start);
            whole.outs = copy.outs;
            lastCopy = copy.start;
        }
        if (n == 0) {
            int loop = NewBranch(lastCopy);
            if (loop == kNoLink) return false;
            Patch(whole.outs, loop);
            whole.outs = LinkRef(loop, 1);
        }
        for (int i = copies; i < n; ++i) {
            Fragment copy;
            if (!ParseCopy(start, postfixesBefore, &copy)) return false;
            int skip = NewBranch(copy.start);
            if (skip == kNoLink) return false;
            Patch(whole.outs, skip);
            whole.outs = Join(copy.outs, LinkRef(skip, 1));
        }
        if (m == 0) {
            int skip = NewBranch(whole.start);
            if (skip == kNoLink) return false;
            whole = {skip, Join(whole.outs, LinkRef(skip, 1))};
        }
        *piece = whole;
        return true;
    }

    bool ParseCopy(int start, int postfixes, Fragment* copy) {
        int end = 0;
        return ParsePiece(start, postfixes, copy, &end);
    }

    bool ParseAtom(int* pos, Fragment* out) {
        char c = src_[*pos];
        switch (c) {
        case '(': return ParseGroup(pos, out);
        case '[': return ParseBracket(pos, out);
        case '.': ++*pos; return SetAtom(kAnyButLineFeed, out);
        case '\\': return ParseEscape(pos, out);
        case '*':
        case '+':
        case '?':
        case '{':
        case '}':
        case ']': return false;
        default: return LiteralAtom(pos, *pos, out);
        }
    }

    bool ParseGroup(int* pos, Fragment* out) {
        if (depth_ >= kMaxGroupDepth) return false;
        ++depth_;
        ++*pos;
        bool ok = ParseAlternatives(pos, out) && *pos < n_ && src_[*pos] == ')';
        --depth_;
        if (ok) ++*pos;
        return ok;
    }

    bool ParseBracket(int* pos, Fragment* out) {
        int i = *pos + 1;
        while (i < n_ && src_[i] != ']') {
            int at = src_[i] == '\\' ? i + 1 : i;
            int length = MbCharLength(src_, n_, at);
            if (length == 0) return false;
            i = at + length;
        }
        if (i >= n_) return false;
        ByteSet set;
        if (!ParseSetBody(src_ + *pos + 1, i - *pos - 1, &set)) return false;
        *pos = i + 1;
        return SetFragment(set, out);
    }

    bool ParseEscape(int* pos, Fragment* out) {
        if (*pos + 1 >= n_) return false;
        if (const char* members = EscapeMembers(src_[*pos + 1])) {
            *pos += 2;
            return SetAtom(members, out);
        }
        ++*pos;
        return LiteralAtom(pos, *pos, out);
    }

    bool SetAtom(const char* members, Fragment* out) {
        ByteSet set;
        return ParseSetBody(members, static_cast<int>(std::strlen(members)), &set) && SetFragment(set, out);
    }

    // A set that accepts no byte at all must not read as a branch: it becomes a dead end.
    static bool SetFragment(const ByteSet& set, Fragment* out) {
        int state = NewState(set, kNoLink);
        if (state == kNoLink) return false;
        *out = {state, IsEmpty(set) ? kNoLink : LinkRef(state, 0)};
        return true;
    }

    // One character, multibyte ones as a chain of byte states, so that a postfix repeats it whole.
    bool LiteralAtom(int* pos, int at, Fragment* out) {
        int length = MbCharLength(src_, n_, at);
        if (length == 0) return false;
        int previous = kNoLink;
        for (int i = 0; i < length; ++i) {
            ByteSet set{};
            Add(&set, static_cast<unsigned char>(src_[at + i]));
            int state = NewState(set, kNoLink);
            if (state == kNoLink) return false;
            if (previous == kNoLink)
                out->start = state;
            else
                gStates[previous].next[0] = state;
            previous = state;
        }
        out->outs = LinkRef(previous, 0);
        *pos = at + length;
        return true;
    }

    const char* src_;
    int n_;
    int depth_ = 0;
};

// The bytes a match can begin with, from the states reachable from the start without consuming.
void FindFirstBytes(int start, int accept) {
    gFirstBytes = ByteSet{};
    gMatchesEmpty = false;
    bool seen[kMaxStates] = {};
    int pending[kMaxStates];
    int count = 0;
    auto visit = [&](int state) {
        if (state == kNoLink || seen[state]) return;
        seen[state] = true;
        pending[count++] = state;
    };
    visit(start);
    while (count > 0) {
        int state = pending[--count];
        if (state == accept) {
            gMatchesEmpty = true;
        } else if (gConsumes[state]) {
            Unite(&gFirstBytes, gStates[state].set);
        } else {
            visit(gStates[state].next[0]);
            visit(gStates[state].next[1]);
        }
    }
    gSingleFirstByte = -1;
    for (int b = 0; b < 256; ++b) {
        if (!Contains(gFirstBytes, static_cast<unsigned char>(b))) continue;
        if (gSingleFirstByte >= 0) {
            gSingleFirstByte = -1;
            break;
        }
        gSingleFirstByte = b;
    }
}

// The copy of the expression, with its characters checked; then the automaton. Returns the start
// state and the accepting state, or false for a malformed expression.
bool Compile(const char* expr, int n, int* start, int* accept) {
    if (n <= 0 || n > kTextMax) return false;
    if (n == gCompiledLength && std::memcmp(gExpression, expr, static_cast<size_t>(n)) == 0) {
        *start = gCompiledStart;
        *accept = gCompiledAccept;
        return true;
    }
    gCompiledLength = 0;
    gDfaCount = 0;
    std::memcpy(gExpression, expr, static_cast<size_t>(n));
    gExpression[n] = '\0';
    for (int i = 0; i < n;) {
        int at = gExpression[i] == '\\' && i + 1 < n ? i + 1 : i;
        int length = MbCharLength(gExpression, n, at);
        if (length == 0) return false;
        i = at + length;
    }
    gStateCount = 0;
    Fragment whole;
    if (!Compiler(gExpression, n).CompileAll(&whole)) return false;
    *accept = NewBranch(kNoLink);
    if (*accept == kNoLink) return false;
    Patch(whole.outs, *accept);
    *start = whole.start;
    FindFirstBytes(*start, *accept);
    gCompiledLength = n;
    gCompiledStart = *start;
    gCompiledAccept = *accept;
    return true;
}

// ---- Simulation -----------------------------------------------------------------------------

struct Thread {
    int32_t state;
    int32_t start; // text position where this attempt began
};

Thread gListA[kMaxStates];
Thread gListB[kMaxStates];
int32_t gOnList[kMaxStates]; // position stamp of the list a state was last added to

// Runs the automaton over the text. Every attempt carries its start; when two reach the same state
// at the same position only the earlier start is kept, since both have the same future. So one pass
// finds, for the leftmost start that reaches the accepting state, its last accepting position.
class Simulator {
  public:
    Simulator(const char* text, int n, int start, int accept)
        : t_(text), n_(n), start_(start), accept_(accept) {}

    // everyStart: try each character position as a start (extract); otherwise position 0 only.
    void Run(bool everyStart) {
        std::fill(std::begin(gOnList), std::end(gOnList), -1);
        Thread* current = gListA;
        Thread* next = gListB;
        int currentCount = 0;
        int nextStart = 0;
        for (int pos = 0;; ++pos) {
            if (pos == nextStart && bestStart_ < 0 && (everyStart || pos == 0)) {
                // With nothing under way, a start whose byte no match can begin with ends at once: go
                // straight to the next start that can begin one (or the end).
                if (everyStart && currentCount == 0 && !gMatchesEmpty) pos = NextCandidate(pos);
                AddState(current, &currentCount, start_, pos, pos);
                int length = MbCharLength(t_, n_, pos);
                nextStart = pos + (length > 0 ? length : 1);
            }
            if (pos == n_) break;
            if (currentCount == 0 && (bestStart_ >= 0 || !everyStart)) break;
            int nextCount = 0;
            auto byte = static_cast<unsigned char>(t_[pos]);
            for (int i = 0; i < currentCount; ++i) {
                const Thread& thread = current[i];
                if (bestStart_ >= 0 && thread.start > bestStart_) continue;
                const RegexState& state = gStates[thread.state];
                if (Contains(state.set, byte))
                    AddState(next, &nextCount, state.next[0], thread.start, pos + 1);
            }
            std::swap(current, next);
            currentCount = nextCount;
        }
    }

    int bestStart() const { return bestStart_; }
    int bestEnd() const { return bestEnd_; }

  private:
    // The first start at or after `from` (itself a start) whose byte a match can begin with, or the
    // end of the text.
    int NextCandidate(int from) const {
        for (int at = from; at < n_;) {
            int candidate = at;
            if (gSingleFirstByte >= 0) {
                const void* found = std::memchr(t_ + at, gSingleFirstByte, static_cast<size_t>(n_ - at));
                if (found == nullptr) return n_;
                candidate = static_cast<int>(static_cast<const char*>(found) - t_);
            } else {
                while (candidate < n_ && !Contains(gFirstBytes, static_cast<unsigned char>(t_[candidate])))
                    ++candidate;
                if (candidate == n_) return n_;
            }
            int next = StartAtOrAfter(from, candidate);
            if (next == candidate) return candidate;
            // The candidate is inside a character: the search goes on from the start after it, which
            // is also the nearest known start for the next candidate's walk.
            from = at = next;
        }
        return n_;
    }

    // The first character start at or after `at`, walking from the start `from` (at or before it).
    // Only a lead byte can make the next byte part of its character; any other byte ends a character
    // (a single byte, a trail byte, or an invalid byte stepped over alone; the classifier makes no
    // four-byte characters). So the walk need only begin at the first of the lead bytes that stand
    // right before `at`, and text without them (all of ASCII) needs no walk at all.
    int StartAtOrAfter(int from, int at) const {
        int walk = at;
        while (walk > from && IsLeadByte(walk - 1))
            --walk;
        while (walk < at) {
            int length = MbCharLength(t_, n_, walk);
            walk += length > 0 ? length : 1;
        }
        return walk;
    }

    bool IsLeadByte(int pos) const {
        // Code page 932 leads with bytes from 0x81 up: anything below is a character of its own.
        return static_cast<unsigned char>(t_[pos]) >= 0x80 && qxCharType(t_ + pos, 0) == QX_CHAR_LEAD;
    }

    void AddState(Thread* list, int* count, int state, int start, int pos) {
        if (state == kNoLink || gOnList[state] == pos) return;
        gOnList[state] = pos;
        if (state == accept_) {
            Record(start, pos);
            return;
        }
        if (gConsumes[state]) {
            list[(*count)++] = {state, start};
            return;
        }
        const RegexState& s = gStates[state];
        AddState(list, count, s.next[0], start, pos);
        AddState(list, count, s.next[1], start, pos);
    }

    void Record(int start, int end) {
        if (bestStart_ < 0 || start < bestStart_) {
            bestStart_ = start;
            bestEnd_ = end;
        } else if (start == bestStart_) {
            bestEnd_ = std::max(bestEnd_, end);
        }
    }

    const char* t_;
    int n_;
    int start_;
    int accept_;
    int bestStart_ = -1;
    int bestEnd_ = -1;
};

} // namespace

namespace {

// The states reached from `state` without consuming, added to *set (the consuming ones) or marking it
// accepting; as the simulation's AddState does it.
void Close(StateSet* set, int state, int accept) {
    while (state != kNoLink) {
        auto word = static_cast<size_t>(state / 64);
        uint64_t bit = uint64_t{1} << (state % 64);
        if (state == accept) {
            set->accepting = true;
            return;
        }
        if (gConsumes[state]) {
            set->bits[word] |= bit;
            return;
        }
        // A branch: marked as visited in the same bits (a branch is never taken for a consuming
        // state), so a cycle of branches ends.
        if (set->bits[word] & bit) return;
        set->bits[word] |= bit;
        Close(set, gStates[state].next[1], accept);
        state = gStates[state].next[0];
    }
}

// The number of a set, made when first met; -1 when the table is full.
int NumberOfSet(const StateSet& set) {
    for (int i = 0; i < gDfaCount; ++i)
        if (gDfaSets[i].accepting == set.accepting &&
            std::memcmp(gDfaSets[i].bits, set.bits, sizeof set.bits) == 0)
            return i;
    if (gDfaCount == kDfaStates) return -1;
    gDfaSets[gDfaCount] = set;
    std::fill(std::begin(gDfaNext[gDfaCount]), std::end(gDfaNext[gDfaCount]), kDfaUnknown);
    return gDfaCount++;
}

// Only consuming states are kept in a set; the branches Close visited are cleared out again.
StateSet Consuming(StateSet set) {
    for (int state = 0; state < gStateCount; ++state)
        if (!gConsumes[state]) set.bits[state / 64] &= ~(uint64_t{1} << (state % 64));
    return set;
}

// The set after `byte`, or kDfaDead; -1 when the table is full.
int Successor(int from, unsigned char byte, int accept) {
    StateSet next{};
    const StateSet& current = gDfaSets[from];
    for (int state = 0; state < gStateCount; ++state)
        if ((current.bits[state / 64] >> (state % 64)) & 1u && Contains(gStates[state].set, byte))
            Close(&next, gStates[state].next[0], accept);
    next = Consuming(next);
    bool empty = !next.accepting;
    for (uint64_t word : next.bits)
        empty = empty && word == 0;
    return empty ? kDfaDead : NumberOfSet(next);
}

// 1 or 0: whether the whole text matches; -1: the table filled up on the way.
int MatchByTable(const char* text, int textLen, int start, int accept) {
    StateSet first{};
    Close(&first, start, accept);
    int current = NumberOfSet(Consuming(first));
    if (current < 0) return -1;
    for (int pos = 0; pos < textLen; ++pos) {
        auto byte = static_cast<unsigned char>(text[pos]);
        int next = gDfaNext[current][byte];
        if (next == kDfaUnknown) {
            next = Successor(current, byte, accept);
            if (next == -1) return -1;
            gDfaNext[current][byte] = static_cast<int16_t>(next);
        }
        if (next == kDfaDead) return 0;
        current = next;
    }
    return gDfaSets[current].accepting ? 1 : 0;
}

} // namespace

int RegexMatch(const char* text, int textLen, const char* expr, int exprLen, bool* matched) {
    int start = 0;
    int accept = 0;
    if (!Compile(expr, exprLen, &start, &accept)) return kErrBadRegex;
    if (int answer = MatchByTable(text, textLen, start, accept); answer >= 0) {
        *matched = answer == 1;
        return 0;
    }
    Simulator simulator(text, textLen, start, accept);
    simulator.Run(false);
    *matched = simulator.bestStart() == 0 && simulator.bestEnd() == textLen;
    return 0;
}

int RegexExtract(const char* text, int textLen, const char* expr, int exprLen, bool* found, int* start,
                 int* length) {
    int first = 0;
    int accept = 0;
    if (!Compile(expr, exprLen, &first, &accept)) return kErrBadRegex;
    Simulator simulator(text, textLen, first, accept);
    simulator.Run(true);
    *found = simulator.bestStart() >= 0;
    *start = *found ? simulator.bestStart() : 0;
    *length = *found ? simulator.bestEnd() - simulator.bestStart() : 0;
    return 0;
}
