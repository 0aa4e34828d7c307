// What the file objects share: one normal form of file names, and the release of a file that another
// object keeps open (the platform lets one handle at a time hold a file).
#pragma once

// The longest normalized name: "2:" before a name of up to 259 bytes, and the terminator.
constexpr int kNormalizedNameSize = 262;

// `name` with the default drive made explicit ("2:" when its second character is not ':') and ASCII
// letters in upper case, written to out (kNormalizedNameSize bytes; longer names are cut).
void NormalizeFileName(const char* name, char* out);
// 0 when both names denote the same file, else non-zero.
int SameFileName(const char* a, const char* b);

// Asks the classes that may hold a file open (their `lifecycle.releaseFile`) in class-list order:
// File, File2, Search and Search2. The first that holds the file lets it go; at most one holder is
// released. Callers retry their open once after a -12.
void ReleaseFileHolder(const char* name);

// Every file object closed and cleared at once, as a start leaves them (each class's own start hook
// does its part).
void ResetFileObjects();
