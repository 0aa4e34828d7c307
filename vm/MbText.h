// Stepping over the characters of a script text. Texts are code page 932 byte strings whose
// characters are 1, 2 or 4 bytes long; the platform's classifier decides which.
#pragma once

// Byte length (1, 2 or 4) of the character that starts at byte `pos` of a text of `len` bytes, or 0
// when no valid character starts there (a lone lead byte, a NUL, a character cut by the end).
// `pos` must be the start of a character: the classifier is asked relative to it, which keeps a
// walk over a whole text linear.
int MbCharLength(const char* text, int len, int pos);
