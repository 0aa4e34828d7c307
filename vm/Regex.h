// The regular expressions of the script language: literals, ".", bracketed sets with ranges and
// "^", the escapes \s \S \w \W \d \D \t \n \e, postfix "*", "+", "?" and "{m,n}", groups and "|".
// Expressions compile into a byte automaton of at most 256 states in a static work area.
#pragma once

// True in *matched when the whole text matches. Returns 0, or 13 for a malformed expression
// (including one that needs more than 256 states).
[[nodiscard]] int RegexMatch(const char* text, int textLen, const char* expr, int exprLen, bool* matched);

// The leftmost, longest part of the text that matches: *found, and when found its first byte and
// length. Returns 0 or 13 as RegexMatch.
[[nodiscard]] int RegexExtract(const char* text, int textLen, const char* expr, int exprLen, bool* found,
                               int* start, int* length);
