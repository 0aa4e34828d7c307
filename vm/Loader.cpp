#include "vm/Loader.h"

#include "vm/ImageBuffer.h"
#include "vm/ZeroRun.h"
#include "zivov.h"

#include <cstring>

namespace {

constexpr int kChecksumBlock = 2048;
constexpr int kModuleNameField = 32;

uint8_t gInfoCopy[kProgramInfoBytes];
uint16_t gVersionWord;
uint32_t gLoadedBytes;

int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
int16_t ModuleCount(const uint8_t* header) {
    return static_cast<int16_t>(header[4] | (header[5] << 8));
}

// Closes the handle when the scope ends, on every path.
struct FileHandle {
    int handle;
    explicit FileHandle(int h) : handle(h) {}
    ~FileHandle() {
        if (handle > 0) qxFileClose(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

// The checksum pass reads the whole file, so it also tells how long the file is.
bool ChecksumIsGood(int handle, int64_t* fileBytes) {
    if (qxFileSeek(handle, 0, 0) < 0) return false;
    uint8_t block[kChecksumBlock];
    uint16_t sum = 0;
    *fileBytes = 0;
    while (true) {
        int got = qxFileRead(handle, block, kChecksumBlock);
        if (got < 0) return false;
        sum = XorWords(block, static_cast<size_t>(got), sum);
        *fileBytes += got;
        if (got < kChecksumBlock) break;
    }
    return sum == 0xFFFF;
}

bool EntryNameIs(const uint8_t* entry, const char* name) {
    const char* stored = reinterpret_cast<const char*>(entry);
    size_t length = strnlen(stored, kModuleNameField);
    // A name field without its terminator matches nothing.
    return length < kModuleNameField && std::strcmp(stored, name) == 0;
}

// Decodes the module's blocks into the image buffer; false when the data does not fit or is cut short.
bool DecodeModule(int handle, int32_t storedSize, uint32_t* decoded) {
    uint8_t* image = ImageBuffer();
    uint32_t out = 0;
    int32_t remaining = storedSize;
    uint8_t block[kZeroRunBlock];
    auto fetchOperand = [handle]() -> int {
        uint8_t b;
        return qxFileRead(handle, &b, 1) == 1 ? b : -1;
    };
    while (true) {
        int want = remaining < kZeroRunBlock ? (remaining > 0 ? remaining : 0) : kZeroRunBlock;
        int got = want > 0 ? qxFileRead(handle, block, want) : 0;
        // The file ending before the stored size is consumed is damage: the zero runs decoded so far
        // may already reach the stored size, and the rest of the image would be whatever the buffer held.
        if (got < 0 || got < want) return false;
        // The image must stay shorter than the buffer: decoding stops before its last byte.
        if (ZeroRunDecodeBlock(block, got, image, kImageBufferBytes - 1, &out, fetchOperand) !=
            ZeroRunStatus::Ok)
            return false;
        remaining -= got;
        if (got < kZeroRunBlock || remaining < 1) break;
    }
    *decoded = out;
    return static_cast<int64_t>(out) >= storedSize;
}

} // namespace

int CheckProgramFile(const char* path, uint8_t* header, uint8_t* entry) {
    FileHandle file(qxFileOpen(path, "r"));
    if (file.handle <= 0) return -2;
    if (qxFileRead(file.handle, header, kProgramHeaderBytes) != kProgramHeaderBytes) return -1;
    if (header[0] != 'S' || header[1] != 'C' || header[2] != 'B') return -1;
    // A file without a single module cannot be started; its first entry would be whatever follows.
    if (ModuleCount(header) < 1) return -1;
    if (qxFileRead(file.handle, entry, kModuleEntryBytes) != kModuleEntryBytes) return -1;
    if (header[3] == 1) {
        uint8_t ignored[4];
        int32_t after = kProgramHeaderBytes + kModuleEntryBytes * ModuleCount(header);
        if (qxFileSeek(file.handle, after, 0) >= 0) qxFileRead(file.handle, ignored, sizeof ignored);
    }
    int64_t fileBytes = 0;
    if (!ChecksumIsGood(file.handle, &fileBytes)) return -1;
    // The module table (and the word the flag announces) must lie inside the file: otherwise a later
    // lookup would take whatever follows as entries.
    int64_t tableEnd =
        kProgramHeaderBytes + int64_t{kModuleEntryBytes} * ModuleCount(header) + (header[3] == 1 ? 4 : 0);
    if (tableEnd > fileBytes) return -1;
    std::memcpy(gInfoCopy, header + 8, kProgramInfoBytes);
    gVersionWord = static_cast<uint16_t>(header[70] * 256 + header[71]);
    return 0;
}

int LoadModule(const char* path, const char* moduleName) {
    if (!moduleName || !moduleName[0]) return kLoadModuleNoProgram;
    FileHandle file(qxFileOpen(path, "r"));
    if (file.handle <= 0) return kLoadModuleNoProgram;

    uint8_t header[kProgramHeaderBytes];
    if (qxFileRead(file.handle, header, kProgramHeaderBytes) != kProgramHeaderBytes)
        return kLoadModuleMissing;
    int count = ModuleCount(header);
    uint8_t entry[kModuleEntryBytes];
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        if (qxFileRead(file.handle, entry, kModuleEntryBytes) != kModuleEntryBytes) break;
        found = EntryNameIs(entry, moduleName);
    }
    if (!found) return kLoadModuleMissing;
    int32_t storedSize = Le32(entry + 32);
    int32_t offset = Le32(entry + 36);
    uint32_t decoded = 0;
    if (storedSize < 0 || offset < 0 || qxFileSeek(file.handle, offset, 0) < 0 ||
        !DecodeModule(file.handle, storedSize, &decoded))
        return kLoadModuleBadLength;
    gLoadedBytes = decoded;
    return kLoadModuleOk;
}

const uint8_t* ProgramInfoBlock() {
    return gInfoCopy;
}
uint16_t ProgramVersionWord() {
    return gVersionWord;
}
uint32_t LoadedImageBytes() {
    return gLoadedBytes;
}
