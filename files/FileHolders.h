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

// An object that may hold a file open: answers true when it held `name` (any file when name is null)
// and has closed it.
using FileHolderRelease = bool (*)(const char* name);
enum class FileHolder { File = 0, File2 = 1, Search = 2, Search2 = 3 };
// Every holder is known from the start; a test may put another in a slot.
void SetFileHolder(FileHolder which, FileHolderRelease release);
// Asks File, File2, Search and Search2 in that order; the first that holds the file lets it go. At
// most one holder is released. Callers retry their open once after a -12.
void ReleaseFileHolder(const char* name);

// Each reload of the application starts with every file object closed and cleared.
void ResetFileObjects();
