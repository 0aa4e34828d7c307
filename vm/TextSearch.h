// Finding one text in another, byte for byte. Script texts are searched all the time (find, remove,
// split), so these run at the speed of memchr and memcmp, as a C library's own searches do.
#pragma once

// The first occurrence of needle (needleLen > 0) in text, or nullptr.
const char* FindText(const char* text, int textLen, const char* needle, int needleLen);

// The last occurrence of needle (needleLen > 0) in text that ends at or before byte `lastEnd` (its last
// byte's position), or nullptr.
const char* FindTextBackwards(const char* text, int textLen, const char* needle, int needleLen, int lastEnd);
