/*
 * Turns a file name into one normal form so that two spellings of the same file compare equal, and
 * releases a file that one object keeps open when another caller needs it. NormalizeFileName
 * writes the default drive when none is given, upper-cases ASCII letters and leaves two-byte code
 * page 932 characters whole; SameFileName compares two normalized copies. HeldFile closes, keeps
 * or releases a handle together with its name. ReleaseFileHolder walks the installed statics, then
 * instances, and stops at the first releaseFile hook that answers true.
 */
#include "files/FileHolders.h"

#include "files/FileObjects.h"
#include "vm/Registry.h"

#include <cstring>

namespace {

// Bytes that start a two-byte character of code page 932: its second byte is not a letter of its own.
bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

} // namespace

void NormalizeFileName(const char* name, char* out) {
    int n = 0;
    // Only a name whose second byte is ':' already names its drive; any other, the empty name
    // included, gets "2:" first, so "a.txt" becomes "2:A.TXT".
    if (!(name[0] != '\0' && name[1] == ':')) {
        out[n++] = '2';
        out[n++] = ':';
    }
    for (const char* p = name; *p != '\0' && n < kNormalizedNameSize - 1; ++p) {
        auto c = static_cast<unsigned char>(*p);
        // Both bytes of a pair are copied untouched, even a trail byte in 'a' to 'z', and only
        // when both fit before the terminator.
        if (IsLeadByte(c) && p[1] != '\0' && n < kNormalizedNameSize - 2) {
            out[n++] = *p++;
            out[n++] = *p;
            continue;
        }
        out[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    }
    out[n] = '\0';
}

int SameFileName(const char* a, const char* b) {
    char na[kNormalizedNameSize];
    char nb[kNormalizedNameSize];
    NormalizeFileName(a, na);
    NormalizeFileName(b, nb);
    return std::strcmp(na, nb);
}

// The terminal asks File, File2, Search and Search2 in that order: the class list keeps them so.
static_assert(ClassIndex(ClassOf::File) < ClassIndex(ClassOf::File2) &&
                  ClassIndex(ClassOf::File2) < ClassIndex(ClassOf::Search) &&
                  ClassIndex(ClassOf::Search) < ClassIndex(ClassOf::Search2),
              "file holders are asked in class-list order");

void HeldFile::Close(CloseFn close) {
    if (handle > 0) (void)close(handle);
    handle = 0;
    openName[0] = '\0';
}

bool HeldFile::Release(const char* name, CloseFn close) {
    if (handle <= 0) return false;
    if (name != nullptr && SameFileName(openName, name) != 0) return false;
    Close(close);
    return true;
}

void HeldFile::Keep(int opened, const char* name) {
    handle = static_cast<int16_t>(opened);
    size_t n = strnlen(name, kNameSize - 1);
    std::memcpy(openName, name, n);
    openName[n] = '\0';
}

void ReleaseFileHolder(const char* name) {
    const ClassTable& table = InstalledClassTable();
    for (auto classes : {table.statics, table.instances})
        for (const ClassBinding* c : classes)
            if (c != nullptr && c->lifecycle.releaseFile != nullptr && c->lifecycle.releaseFile(name)) return;
}

void ResetFileObjects() {
    ResetFileRecords();
    ResetFileStreams();
    ResetFileSystem();
    ResetLogRecord();
    ResetSearchObjects();
    ResetMaster();
}
