// The wildcard match of the script language: "?" is one character, "!" any run of characters,
// "[x-y]" one byte between two single-byte characters; everything else stands for itself.
#pragma once

// Matches the whole of `text` against `pattern` (byte strings of the given lengths, at most 8192
// bytes each). Returns 0 with *matched set, or 12 for a malformed pattern or an invalid character.
[[nodiscard]] int WildcardMatch(const char* text, int textLen, const char* pattern, int patternLen,
                                bool* matched);
