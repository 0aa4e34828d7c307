// What the file objects share: one normal form of file names, and the release of a file that another
// object keeps open (the platform lets one handle at a time hold a file).
#pragma once
#include "zivov.h"

#include <cstdint>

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

// A file an object keeps open between its calls (File, File2, Search, Search2): the handle and the
// name it was opened under. The name is kept whole: a cut one would never compare equal to the name
// again, and the file could not be released for another object. `close` is the platform's close for
// the object's kind of handle.
struct HeldFile {
    static constexpr int kNameSize = 260; // 259 bytes and the terminator
    using CloseFn = int (*)(int handle);

    int16_t handle = 0;
    char openName[kNameSize] = {};

    bool Holds() const { return handle > 0; }
    // Closes the handle, if any, and forgets the name.
    void Close(CloseFn close);
    // Lets the file go when it holds `name` (any file when null); answers whether it did.
    bool Release(const char* name, CloseFn close);
    // Opens `name` through `open` (answering a handle from 1, or the platform's failure); a file
    // another object holds is released once and the open tried again. The handle and the name are
    // kept on success. Answers what the platform answered.
    template <class Open> int OpenFile(const char* name, Open open) {
        int result = open(name);
        if (result == QX_ERR_FILE_ALREADY_OPEN) {
            ReleaseFileHolder(name);
            result = open(name);
        }
        if (result >= 1) Keep(result, name);
        return result;
    }

  private:
    void Keep(int opened, const char* name);
};

// Every file object closed and cleared at once, as a start leaves them (each class's own start hook
// does its part).
void ResetFileObjects();
