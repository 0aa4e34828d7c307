/*
 * Reads and writes the terminal's program files: a header, a table of named modules, and each
 * module's image coded with the zero-run scheme, with the whole file balanced so its 16-bit words
 * XOR to a fixed target. WriteProgramFile codes each module through CheckModuleImage and
 * ZeroRunEncode, lays the data after the table, and sets the balance word last. ReadProgramFile
 * checks the magic and the checksum first, then decodes each module with DecodeModuleData, which
 * walks the coded data in blocks as the loader does. The stored size in each table entry leaves
 * out operands fetched past a block's end, so the encoder and the decoder must walk the blocks the
 * same way. ReadWholeFile and WriteWholeFile move whole files between disk and memory, the latter
 * through a temporary name and a rename.
 */
#include "ProgramFile.h"

#include "vm/ImageBuffer.h"
#include "vm/ZeroRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vozur {

namespace {

uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// True for bytes the decoder would read as an escape or a run code, so a literal byte with one of
// these values must be preceded by kZeroRunEscape.
bool NeedsEscape(uint8_t b) {
    return b == kZeroRunEscape || (b >= kZeroRunFirst && b <= kZeroRunCounted);
}

// Whether a block of the coded stream ends on an escape or counted-run byte whose operand lies
// beyond the block.
bool BlockEndsOnOperator(const std::vector<uint8_t>& coded, size_t start, size_t length) {
    // The walk starts at the block's start because a byte's role depends on what came before it:
    // an escape or counted-run byte consumes the next byte as its operand, so an escaped literal
    // equal to a code is skipped, not taken as an operator; single-byte run codes take no operand.
    size_t i = start, end = start + length;
    bool operatorAtEnd = false;
    while (i < end) {
        uint8_t b = coded[i];
        if (b == kZeroRunEscape || b == kZeroRunCounted) {
            if (i + 1 >= end) {
                operatorAtEnd = true;
                break;
            }
            i += 2;
        } else {
            i += 1;
        }
    }
    return operatorAtEnd;
}

std::string Quote(const std::string& name) {
    return "'" + name + "'";
}

// Closes a descriptor when the scope ends.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Returns close's result so the caller can see a failed close, and sets fd to -1 so the
    // destructor does not close it again; on an fd already at -1 it returns 0.
    int Close() {
        int result = fd >= 0 ? close(fd) : 0;
        fd = -1;
        return result;
    }
};

} // namespace

std::string ProgramFile::Title() const {
    // strnlen bounds the read by info's size, so an info with no NUL yields all of its bytes as
    // the title.
    const char* p = reinterpret_cast<const char*>(info.data());
    return std::string(p, strnlen(p, info.size()));
}

void ProgramFile::SetTitle(const std::string& title) {
    // The title must be shorter than info so at least one NUL follows it; zero-filling first
    // clears any longer earlier title.
    if (title.size() >= info.size()) throw ProgramFileError("title longer than 61 bytes");
    if (title.find('\0') != std::string::npos) throw ProgramFileError("title contains a NUL byte");
    std::fill(info.begin(), info.end(), 0);
    std::copy(title.begin(), title.end(), info.begin());
}

uint16_t ChecksumWords(const uint8_t* data, size_t size) {
    return XorWords(data, size);
}

std::vector<uint8_t> ZeroRunEncode(const std::vector<uint8_t>& image, uint32_t* storedSize) {
    std::vector<uint8_t> coded;
    coded.reserve(image.size());
    for (size_t i = 0; i < image.size();) {
        uint8_t b = image[i];
        if (b != 0) {
            // A literal that collides with a code takes two coded bytes, which is how the coded
            // form can come out longer than the image.
            if (NeedsEscape(b)) coded.push_back(kZeroRunEscape);
            coded.push_back(b);
            ++i;
            continue;
        }
        // A run is capped at 255 so its length fits the counted form's one operand byte; a longer
        // run continues as a new run on the next pass. Runs of 1 to 9 take one byte (kZeroRunFirst
        // for 1, kZeroRunFirst + 8 for 9), and 10 to 255 take kZeroRunCounted plus the length, so
        // 300 zeros become a counted 255 and a counted 45.
        size_t run = 0;
        while (i + run < image.size() && image[i + run] == 0 && run < 255)
            ++run;
        if (run <= 9) {
            coded.push_back(static_cast<uint8_t>(kZeroRunFirst + run - 1));
        } else {
            coded.push_back(kZeroRunCounted);
            coded.push_back(static_cast<uint8_t>(run));
        }
        i += run;
    }
    // Walk the blocks as the loader will: an operand fetched past a block's end is not counted.
    uint32_t counted = 0;
    // When a block's last byte is an escape or counted-run byte, the loader fetches its operand
    // from beyond the block. All the block's bytes are counted, but that operand is not, and the
    // next block starts one byte later. The stored size is therefore the coded length minus one
    // for each such block.
    for (size_t pos = 0; pos < coded.size();) {
        size_t length = std::min<size_t>(kZeroRunBlock, coded.size() - pos);
        bool extra = BlockEndsOnOperator(coded, pos, length);
        counted += static_cast<uint32_t>(length);
        pos += length + (extra ? 1 : 0);
    }
    *storedSize = counted;
    return coded;
}

std::vector<uint8_t> DecodeModuleData(const std::vector<uint8_t>& file, uint32_t offset, int32_t storedSize,
                                      const std::string& moduleName) {
    if (storedSize < 0) throw ProgramFileError("module " + Quote(moduleName) + ": negative stored size");
    if (offset > file.size() ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(storedSize) > file.size())
        throw ProgramFileError("module " + Quote(moduleName) + ": data at offset " + std::to_string(offset) +
                               " of " + std::to_string(storedSize) +
                               " bytes lies beyond the end of the file (" + std::to_string(file.size()) +
                               " bytes)");
    // The decoder writes every byte it produces, so the buffer is not cleared first: a module is
    // usually a small part of the largest image, and clearing all of it touched most of a megabyte.
    std::unique_ptr<uint8_t[]> decoded(new uint8_t[kImageBufferBytes]);
    // outPos is advanced by the decoder. filePos tracks the read position in the file, including
    // any operand the fetch callback takes past a block's end, so the next block begins after it.
    uint32_t outPos = 0;
    size_t filePos = offset;
    int64_t remaining = storedSize;
    while (remaining > 0) {
        // Each pass hands the decoder at most one block; got can fall short of want only where the
        // file ends, which is refused after the block is decoded.
        size_t want = static_cast<size_t>(std::min<int64_t>(kZeroRunBlock, remaining));
        size_t got = std::min(want, file.size() - filePos);
        const uint8_t* block = file.data() + filePos;
        filePos += got;
        // fetch gives -1 once the file is exhausted instead of reading past its end.
        auto fetch = [&]() -> int { return filePos < file.size() ? file[filePos++] : -1; };
        // The capacity is one less than the buffer, matching CheckModuleImage, which refuses
        // images of kImageBufferBytes bytes or more.
        ZeroRunStatus status = ZeroRunDecodeBlock(block, static_cast<int>(got), decoded.get(),
                                                  kImageBufferBytes - 1, &outPos, fetch);
        if (status == ZeroRunStatus::Overflow)
            throw ProgramFileError("module " + Quote(moduleName) + ": decoded image reaches " +
                                   std::to_string(kImageBufferBytes) + " bytes");
        if (status == ZeroRunStatus::MissingOperand)
            throw ProgramFileError("module " + Quote(moduleName) + ": coded data ends inside an escape");
        // Operands fetched past a block's end push the data beyond offset + stored size; the file
        // ending before the stored size is consumed is damage, as for the terminal's loader.
        if (got < want)
            throw ProgramFileError("module " + Quote(moduleName) +
                                   ": coded data ends before its stored size (" + std::to_string(storedSize) +
                                   " bytes) is read");
        remaining -= static_cast<int64_t>(got);
        // A block shorter than kZeroRunBlock can only be the last one, since remaining was smaller
        // than a block.
        if (got < static_cast<size_t>(kZeroRunBlock)) break;
    }
    // The decoded image must be at least as long as the stored size; on the writing side,
    // CheckModuleImage refuses any module that would fail this.
    if (outPos < static_cast<uint32_t>(storedSize))
        throw ProgramFileError("module " + Quote(moduleName) + ": decoded image (" + std::to_string(outPos) +
                               " bytes) is shorter than its stored size (" + std::to_string(storedSize) +
                               ")");
    return std::vector<uint8_t>(decoded.get(), decoded.get() + outPos);
}

std::vector<uint8_t> CheckModuleImage(const Module& module, uint32_t* storedSize) {
    // An image of kImageBufferBytes bytes or more could not fit the decoder's capacity of
    // kImageBufferBytes - 1 bytes.
    if (module.image.size() >= kImageBufferBytes)
        throw ProgramFileError("module " + Quote(module.name) + " is too large (" +
                               std::to_string(module.image.size()) + " bytes; the limit is " +
                               std::to_string(kImageBufferBytes - 1) + ")");
    uint32_t stored = 0;
    std::vector<uint8_t> coded = ZeroRunEncode(module.image, &stored);
    // The loader refuses a module that decodes to fewer bytes than its stored size.
    if (module.image.size() < stored)
        throw ProgramFileError("module " + Quote(module.name) +
                               ": its coded form is longer than the image, which the terminal refuses");
    // storedSize may be null when a caller wants only the coded bytes or the checks.
    if (storedSize) *storedSize = stored;
    return coded;
}

std::vector<uint8_t> WriteProgramFile(const ProgramFile& program) {
    if (program.modules.empty()) throw ProgramFileError("a program file needs at least one module");
    if (program.modules.size() > kModuleCountMax) throw ProgramFileError("too many modules");
    // The file holds the header, then one table entry per module, then a 32-bit word for flag 1
    // only, then each module's coded data.
    size_t tableEnd = kFileHeaderBytes + kTableEntryBytes * program.modules.size();
    size_t dataStart = tableEnd + (program.flag == 1 ? 4 : 0);
    std::vector<uint8_t> out(dataStart, 0);
    out[0] = 'S';
    out[1] = 'C';
    out[2] = 'B';
    out[3] = program.flag;
    PutLe16(out, 4, static_cast<uint16_t>(program.modules.size()));
    // The header holds the magic 'SCB', the flag, the module count at 4, info from 8 and the
    // version at 70 and 71; bytes 6-7 stay zero until the checksum is set.
    std::copy(program.info.begin(), program.info.end(), out.begin() + 8);
    out[70] = program.versionMajor;
    out[71] = program.versionMinor;
    if (program.flag == 1) PutLe32(out, tableEnd, program.flagWord);

    for (size_t m = 0; m < program.modules.size(); ++m) {
        const Module& module = program.modules[m];
        if (module.name.empty() || module.name.size() > kModuleNameMax)
            throw ProgramFileError("module name " + Quote(module.name) + " must be 1 to 31 bytes");
        uint32_t stored = 0;
        std::vector<uint8_t> coded = CheckModuleImage(module, &stored);
        size_t entry = kFileHeaderBytes + kTableEntryBytes * m;
        // The name is copied without its NUL: out was created zero-filled and names are at most
        // kModuleNameMax bytes, so a terminator is left in the 32-byte name field.
        std::copy(module.name.begin(), module.name.end(), out.begin() + entry);
        PutLe32(out, entry + 32, stored);
        // Each module's offset is the current end of out, so the data lie back to back in table
        // order after the table and the optional word.
        PutLe32(out, entry + 36, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), coded.begin(), coded.end());
    }
    // Header bytes 6-7 are not read by the terminal: they balance the checksum.
    PutLe16(out, 6, 0);
    // With bytes 6-7 at zero, rest is the XOR of every other word; storing rest ^ kChecksumTarget
    // there makes the whole file XOR to kChecksumTarget, which ReadProgramFile checks.
    uint16_t rest = ChecksumWords(out.data(), out.size());
    PutLe16(out, 6, static_cast<uint16_t>(rest ^ kChecksumTarget));
    return out;
}

ProgramFile ReadProgramFile(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kFileHeaderBytes)
        throw ProgramFileError("truncated header: " + std::to_string(bytes.size()) + " bytes, 72 needed");
    if (bytes[0] != 'S' || bytes[1] != 'C' || bytes[2] != 'B')
        throw ProgramFileError("bad magic: not a program file");
    // The checksum is checked before any field is parsed, so a damaged file is refused with the
    // checksum message, whichever field the damage happens to hit.
    uint16_t sum = ChecksumWords(bytes.data(), bytes.size());
    if (sum != kChecksumTarget) {
        char text[96];
        std::snprintf(text, sizeof text, "bad checksum: the words XOR to 0x%04X, not 0xFFFF", sum);
        throw ProgramFileError(text);
    }
    ProgramFile program;
    program.flag = bytes[3];
    // The count is read as signed: 0x8000 or more becomes negative and is refused as a bad count
    // below.
    int16_t count = static_cast<int16_t>(ReadLe16(bytes.data() + 4));
    program.unusedWord = ReadLe16(bytes.data() + 6);
    std::copy(bytes.begin() + 8, bytes.begin() + 70, program.info.begin());
    program.versionMajor = bytes[70];
    program.versionMinor = bytes[71];
    if (count < 1) throw ProgramFileError("bad module count " + std::to_string(count));
    size_t tableEnd = kFileHeaderBytes + kTableEntryBytes * static_cast<size_t>(count);
    if (tableEnd > bytes.size())
        throw ProgramFileError("truncated module table: " + std::to_string(count) + " entries need " +
                               std::to_string(tableEnd) + " bytes, the file has " +
                               std::to_string(bytes.size()));
    if (program.flag == 1) {
        if (tableEnd + 4 > bytes.size())
            throw ProgramFileError("truncated: the word after the module table is missing");
        program.flagWord = ReadLe32(bytes.data() + tableEnd);
    }
    for (int m = 0; m < count; ++m) {
        const uint8_t* entry = bytes.data() + kFileHeaderBytes + kTableEntryBytes * m;
        const char* name = reinterpret_cast<const char*>(entry);
        // A name that fills all 32 bytes without a NUL is refused, so names read back are at most
        // 31 bytes, as WriteProgramFile requires.
        size_t nameLength = strnlen(name, 32);
        if (nameLength == 32)
            throw ProgramFileError("module table entry " + std::to_string(m) + ": name is not terminated");
        Module module;
        module.name.assign(name, nameLength);
        // The stored size is read as signed, so a value with its top bit set reaches
        // DecodeModuleData as negative and is refused there.
        int32_t stored = static_cast<int32_t>(ReadLe32(entry + 32));
        uint32_t offset = ReadLe32(entry + 36);
        module.image = DecodeModuleData(bytes, offset, stored, module.name);
        program.modules.push_back(std::move(module));
    }
    return program;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    // The message carries the reason only: callers put the file's name before it. Without O_NONBLOCK a FIFO
    // would wait for a writer that never comes.
    Descriptor in(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.fd < 0) throw ProgramFileError(std::string("cannot read it: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(in.fd, &st) != 0)
        throw ProgramFileError(std::string("cannot read it: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw ProgramFileError(std::string("cannot read it: ") + std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) throw ProgramFileError("cannot read it: not a regular file");
    // Checking the size from fstat refuses an oversized file before allocating for it; the loop
    // checks again because the file can grow while it is read.
    if (st.st_size > kInputFileMax)
        throw ProgramFileError("cannot read it: larger than any program file can be (" +
                               std::to_string(st.st_size) + " bytes; the terminal's files end at " +
                               std::to_string(kInputFileMax) + ")");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (true) {
        // When the buffer is full, reading continues into 4096 more bytes; a read of 0 then marks
        // the end, and the final resize drops the unused part.
        if (done == bytes.size()) bytes.resize(done + 4096); // the file may have grown meanwhile
        ssize_t n = read(in.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ProgramFileError(std::string("cannot read it: ") + std::strerror(errno));
        if (n == 0) break;
        done += static_cast<size_t>(n);
        if (done > static_cast<size_t>(kInputFileMax))
            throw ProgramFileError("cannot read it: larger than any program file can be");
    }
    bytes.resize(done);
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary name is created anew (O_EXCL refuses an existing name and does not follow a link),
    // and the rename replaces whatever `path` is, a link included, instead of writing through it.
    std::string temp;
    Descriptor out(-1);
    // Tries names ending in -0 through -100. An existing name moves on to the next one, while any
    // other error, or the last try also existing, is reported.
    for (int attempt = 0; out.fd < 0; ++attempt) {
        temp = path + ".partial-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        out.fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out.fd < 0 && (errno != EEXIST || attempt >= 100))
            throw ProgramFileError("cannot write " + path + ": " + std::strerror(errno));
    }
    // fail closes the descriptor and removes the temporary file before throwing, so neither is
    // left behind; it never returns.
    auto fail = [&](int error) {
        out.Close();
        unlink(temp.c_str());
        throw ProgramFileError("cannot write " + path + ": " + std::strerror(error));
    };
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(out.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes would otherwise loop forever, so it is reported as EIO.
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    // A failed close can report a deferred write error, so it is checked before the rename makes
    // the file visible under path.
    if (out.Close() != 0) fail(errno);
    if (std::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
}

} // namespace vozur
