// What the file calls share beyond names: open-file bookkeeping, drive space, and writing files so that
// a power cut never leaves one half replaced. Internal to the platform library.
#ifndef ZIVOV_FILE_OPS_H
#define ZIVOV_FILE_OPS_H

#include "session/EmulatorState.h"
#include "storage/FileNames.h"

#include <algorithm>
#include <cstdint>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace zivov::detail {

// Files.cpp
// True when a handle of the file calls or the SQL engine holds the file.
bool IsOpen(const FileId& id);
FileId IdOf(const struct stat& st);
int FromErrno(int error);
// The whole content of an open file, read from its start (a file over 2 GiB is refused).
int ReadWholeFile(int fd, std::string& out);
// The text of a file the terminal keeps for itself (its settings, the user dictionary) or was given
// to read: false when it cannot be opened; a file that opens but cannot be read is empty text.
bool ReadTextFile(const std::filesystem::path& path, std::string& text);
// Calls `take` with each line of `text`, without its line feed, as std::getline would give them.
template <class Take> void ForEachLine(std::string_view text, Take&& take) {
    for (size_t next = 0; next < text.size();) {
        size_t end = std::min(text.find('\n', next), text.size());
        take(text.substr(next, end - next));
        next = end + 1;
    }
}
// The one open of an existing or new file of the drives (`flags` as for open(2), O_CREAT among them):
// a link inside the drive is followed to its target, the last step never follows a link planted since,
// a FIFO never blocks, anything but a regular file is refused. Answers the descriptor (its status in
// `st`) or a platform code.
int OpenResolved(const ResolvedName& resolved, int flags, struct stat& st);
// A file of the drives read whole through OpenResolved: -12 when it is held open, -18 above `limit`.
int ReadNamedFile(const char* name, std::string& out, size_t limit = SIZE_MAX);
// A file of the drives written whole or not at all: -12 when it is held open, the drive's room
// checked first, the new content put in place by one rename (ReplaceFile).
int WriteNamedFile(const char* name, std::string_view bytes);
// Writes all of `bytes` at the descriptor's position: 0 or a platform code.
int WriteFully(int fd, std::string_view bytes);
// Parses and resolves a name without wildcards.
int LocateFile(const char* name, ParsedName& parsed, ResolvedName& resolved);
int Delete(const char* name);
// Closes every file open on the drive; their handles never work again (see slotGenerations).
void CloseFilesOnDrive(int drive);
// How many times slot `slot` (0-based) has been taken from its holder.
uint32_t SlotGeneration(int slot);
// The file search's pattern match ('*', '?', "*.*"), on code page 932 names.
bool PatternMatches(std::string_view pattern, std::string_view name);
bool FilesOpenOnDrive(int drive);
// The open-file table for the platform's own services (the text search holds its file through it, so
// that no other handle can take the file meanwhile): qxFileOpen's work without its log entry, giving
// the opening a serial number. The slot may be closed under the service (a card taken out, a reset)
// and opened again for someone else; the serial tells. HandleDescriptor answers the host descriptor
// (kMemoryFd for the memory file), or kFreeSlot when the slot no longer holds that opening.
int OpenHandle(const char* name, const char* mode, uint64_t* serial);
int CloseHandle(int handle, uint64_t serial);
int HandleDescriptor(int handle, uint64_t serial);

// Sql.cpp
// True while the SQL engine holds the file open (a database, its journal).
bool SqlHoldsFile(const FileId& id);

// FileSystem.cpp
// Temporary files of the emulator start with this; the listings never show them and switching the
// terminal on removes any that a power cut left behind.
inline constexpr char kTempPrefix[] = ".~zivov-";
bool IsTempName(const std::string& name);
// A temporary name that qxWorkFileName handed out (the host path of the entry).
bool IsWorkFile(const std::filesystem::path& path);
uint64_t DriveCapacity(int drive);
// Bytes the files on the drive take (temporary files included) and how many there are (without them).
uint64_t DriveUsed(int drive, int* fileCount = nullptr);
// True when `bytes` more fit on the drive.
bool RoomOnDrive(int drive, uint64_t bytes);
// Makes a new name, or a removal, in the folder survive a power cut.
void SyncFolder(const std::filesystem::path& folder);
// Writes `destination` whole or not at all: `fill` writes the new content into a temporary file in the
// same folder (answering 0 or a platform code); it is synced and renamed over the destination. Any
// failure removes the temporary file and leaves the destination as it was.
int ReplaceFile(const std::filesystem::path& destination, const std::function<int(int fd)>& fill);
// Zip.cpp
// The plan an unpacking writes into its staging folder before it moves anything into place.
inline constexpr char kUnpackPlan[] = "plan";
// Moves what an unpacking cut short had staged to the places its committed plan names.
void FinishUnpacking(const std::filesystem::path& staging, const std::filesystem::path& drive);

// A fresh temporary name in `folder` (nothing created).
std::filesystem::path TempPath(const std::filesystem::path& folder);

} // namespace zivov::detail

#endif
