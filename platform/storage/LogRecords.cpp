// Log record files: one record a line, plain text that any tool reads. A record starts with the header
// the terminal writes when it is appended:
//   YYYYMMDD S HHMM S SS S TERMINAL S data
// (S the record's separator, the date and time from the terminal's clock, TERMINAL the terminal id as
// five digits or the terminal's IPv4 address as twelve digits, three a byte). The runtime sees an
// address as its four bytes; the file keeps the digits, so a byte 10 or 13 of an address can never
// break a line. Records are numbered from 1 in file order.
//
// Every change (append, modify, delete) rewrites the file through ReplaceFile: the new content goes to a
// temporary file in the same folder, is synced and renamed over the old one, so a power cut at any
// point leaves the old file or the new one. Appending in place would be cheaper, but a cut in the middle
// of the line would leave half a record that nothing could tell from a file another tool wrote without
// a last newline; a log on a terminal is small and appends come at the pace of scans, so the copy is
// affordable.
#include "session/EmulatorState.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"
#include "session/TimeAndInput.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zivov::detail {

namespace {

namespace fs = std::filesystem;


// Where each kind of header ends (the separator after the terminal field), in the file and in the
// record text the runtime sees.
constexpr size_t kTermidEnd = QX_LOG_TERMID_HEADER_END; // both
constexpr size_t kAddressFileEnd = 29;                  // 12 digits
constexpr size_t kAddressRecordEnd = QX_LOG_ADDRESS_HEADER_END; // 4 bytes

bool GoodSeparator(int separator) {
    return separator == '\t' || (separator >= 32 && separator <= 126);
}

int EffectiveType(int type) {
    return type == QX_LOG_HEADER_TERMID ? QX_LOG_HEADER_TERMID : QX_LOG_HEADER_ADDRESS;
}

// The log file a drive code and name denote: drive code 0 is the default drive.
std::string TerminalName(int drive, const char* fileName) {
    return std::to_string(drive == 0 ? 2 : drive) + ":" + fileName;
}

struct LogFile {
    fs::path path;
    int drive = 0;
    bool exists = false;
    std::vector<std::string> lines; // each with its line end, as the file has it (the last may lack one)
    std::string newline = "\r\n";   // what new lines end with: the file's own convention
};

// Finds and reads the log file. A missing file reads as empty (exists false); a file open elsewhere
// answers -12, as every file call does.
int LoadLog(int drive, const char* fileName, LogFile& log) {
    if (!fileName || fileName[0] == '\0') return QX_ERR_FILE_NONAME;
    if (drive < 0 || drive > 9) return QX_ERR_FILE_DRIVENAME;
    ParsedName parsed;
    ResolvedName resolved;
    std::string name = TerminalName(drive, fileName);
    if (int code = LocateFile(name.c_str(), parsed, resolved)) return code;
    log.path = resolved.Path();
    log.drive = parsed.drive;
    if (resolved.match.empty()) return 0;
    struct stat st {};
    if (stat(log.path.c_str(), &st) != 0) return FromErrno(errno);
    if (S_ISDIR(st.st_mode)) return kErrDirectoryName;
    if (!S_ISREG(st.st_mode)) return QX_ERR_FILE_FILENAME;
    if (IsOpen(IdOf(st))) return QX_ERR_FILE_ALREADY_OPEN;
    int fd = OpenResolved(resolved, O_RDONLY, st);
    if (fd < 0) return fd;
    std::string text;
    int code = ReadWholeFile(fd, text);
    if (code != 0) {
        close(fd);
        return code;
    }
    close(fd);
    log.exists = true;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        log.lines.push_back(text.substr(start, end - start));
        start = end;
    }
    if (!log.lines.empty() && log.lines[0].size() >= 1 && log.lines[0].back() == '\n' &&
        (log.lines[0].size() < 2 || log.lines[0][log.lines[0].size() - 2] != '\r'))
        log.newline = "\n";
    return 0;
}

// A line without its line end.
std::string_view Content(const std::string& line) {
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

bool HasLineEnd(const std::string& line) {
    return !line.empty() && line.back() == '\n';
}

// Writes the lines, with `changed` in place of the line at `at` (or appended when at is the count,
// or left out when changed is null), whole or not at all. The power cut of a test can strike before
// the change is written and once the temporary file is complete but not yet in place.
int WriteLog(LogFile& log, size_t at, const std::string* changed) {
    uint64_t size = 0;
    for (const std::string& line : log.lines)
        size += line.size() + log.newline.size();
    if (changed) size += changed->size() + log.newline.size();
    // The old file and its replacement stand side by side until the rename.
    if (!RoomOnDrive(log.drive, size)) return kErrNoSpace;
    auto put = [](int fd, std::string_view text) {
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? FromErrno(errno) : kErrNoSpace;
            done += static_cast<size_t>(n);
        }
        return 0;
    };
    return ReplaceFile(log.path, [&](int fd) {
        for (size_t i = 0; i < at && i < log.lines.size(); ++i) {
            const std::string& line = log.lines[i];
            if (int code = put(fd, line)) return code;
            // A last line that another tool left without its end gets one before anything follows.
            if (!HasLineEnd(line)) {
                if (int code = put(fd, log.newline)) return code;
            }
        }
        PowerOffPoint();
        if (changed) {
            if (int code = put(fd, *changed)) return code;
            if (int code = put(fd, log.newline)) return code;
        }
        for (size_t i = at + 1; i < log.lines.size(); ++i) {
            if (int code = put(fd, log.lines[i])) return code;
            if (i + 1 < log.lines.size() && !HasLineEnd(log.lines[i])) {
                if (int code = put(fd, log.newline)) return code;
            }
        }
        PowerOffPoint();
        return 0;
    });
}

// A record's data must stay on its line.
bool FitsOnALine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

std::array<unsigned, 4> AddressBytes();

// The header of a record appended now, its fields ended by the separator.
std::string NewHeader(char separator) {
    DateTime now = TerminalDate();
    const TerminalSettings& terminal = GetState().terminal;
    char text[64];
    if (EffectiveType(terminal.logHeaderType) == QX_LOG_HEADER_TERMID) {
        std::snprintf(text, sizeof text, "%04d%02d%02d%c%02d%02d%c%02d%c%05d%c", now.year, now.month, now.day,
                      separator, now.hour, now.minute, separator, now.second, separator, terminal.terminalId,
                      separator);
    } else {
        auto a = AddressBytes();
        std::snprintf(text, sizeof text, "%04d%02d%02d%c%02d%02d%c%02d%c%03u%03u%03u%03u%c", now.year, now.month,
                      now.day, separator, now.hour, now.minute, separator, now.second, separator, a[0], a[1],
                      a[2], a[3], separator);
    }
    return text;
}

// The terminal's address as four bytes; a setting that does not read as an address gives 0.0.0.0.
std::array<unsigned, 4> AddressBytes() {
    std::array<unsigned, 4> bytes{};
    unsigned a, b, c, d;
    char rest;
    const std::string& text = GetState().terminal.ipAddress;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &rest) == 4 && a < 256 && b < 256 &&
        c < 256 && d < 256)
        bytes = {a, b, c, d};
    return bytes;
}

int Append(int drive, const char* fileName, const char* data, int separator) {
    if (!data || !GoodSeparator(separator) || !FitsOnALine(data)) return kErrArgRange;
    LogFile log;
    if (int code = LoadLog(drive, fileName, log)) return code;
    size_t count = log.lines.size();
    if (count >= INT_MAX) return kErrFileSize;
    std::string line = NewHeader(static_cast<char>(separator)) + data;
    if (int code = WriteLog(log, count, &line)) return code;
    return static_cast<int>(count + 1);
}

// The terminal field's form in the file, found from where the header's last separator is: the
// current header type is tried first, since a digit may be a record's separator.
size_t FileHeaderEnd(std::string_view line) {
    if (line.size() <= 8) return 0;
    char s = line[8];
    auto termid = [&] { return line.size() > kTermidEnd && line[kTermidEnd] == s; };
    auto address = [&] {
        if (line.size() <= kAddressFileEnd || line[kAddressFileEnd] != s) return false;
        for (size_t i = 17; i < kAddressFileEnd; i += 3) {
            for (size_t j = i; j < i + 3; ++j)
                if (line[j] < '0' || line[j] > '9') return false;
            if (std::string_view(line.substr(i, 3)) > "255") return false; // no byte
        }
        return true;
    };
    if (EffectiveType(GetState().terminal.logHeaderType) == QX_LOG_HEADER_TERMID) {
        if (termid()) return kTermidEnd;
        if (address()) return kAddressFileEnd;
    } else {
        if (address()) return kAddressFileEnd;
        if (termid()) return kTermidEnd;
    }
    return 0;
}

// The record text the runtime sees: an address's twelve digits become its four bytes.
std::string RecordText(std::string_view line) {
    if (FileHeaderEnd(line) != kAddressFileEnd) return std::string(line);
    std::string record(line.substr(0, 17));
    for (size_t i = 0; i < 4; ++i) {
        int value = (line[17 + 3 * i] - '0') * 100 + (line[18 + 3 * i] - '0') * 10 + (line[19 + 3 * i] - '0');
        record += static_cast<char>(value & 0xFF);
    }
    record += line.substr(kAddressFileEnd);
    return record;
}

// The line the file keeps for a record text of the current header type: the four address bytes
// become twelve digits. False when the text is not a record of that type.
bool FileLine(std::string_view record, int separator, std::string& line) {
    char s = static_cast<char>(separator);
    bool termid = EffectiveType(GetState().terminal.logHeaderType) == QX_LOG_HEADER_TERMID;
    size_t end = termid ? kTermidEnd : kAddressRecordEnd;
    if (record.size() <= end || record[8] != s || record[13] != s || record[16] != s || record[end] != s)
        return false;
    // The address bytes may be anything; they are written as digits.
    if (!FitsOnALine(record.substr(0, 17)) || !FitsOnALine(record.substr(end))) return false;
    if (termid) {
        line = std::string(record);
        return true;
    }
    line = std::string(record.substr(0, 17));
    char digits[4];
    for (size_t i = 0; i < 4; ++i) {
        std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned char>(record[17 + i]));
        line += digits;
    }
    line += record.substr(end);
    return true;
}

int Count(int drive, const char* fileName) {
    LogFile log;
    if (int code = LoadLog(drive, fileName, log)) return code;
    if (!log.exists) return QX_ERR_FILE_NOT_EXIST;
    return log.lines.size() > INT_MAX ? INT_MAX : static_cast<int>(log.lines.size());
}

int ReadRecord(int drive, const char* fileName, int mode, int number, int* length, char* buffer) {
    if (!length || !buffer || mode != 1) return kErrArgRange;
    *length = 0;
    buffer[0] = '\0';
    LogFile log;
    if (int code = LoadLog(drive, fileName, log)) return code;
    if (!log.exists) return QX_ERR_FILE_NOT_EXIST;
    if (number < 1 || static_cast<size_t>(number) > log.lines.size()) return kErrArgRange;
    std::string record = RecordText(Content(log.lines[static_cast<size_t>(number) - 1]));
    // A record that does not fit the buffer is refused rather than handed out cut: whoever reads it
    // would write the cut record back as if it were the whole one.
    if (record.size() >= QX_LOG_RECORD_SIZE) return kErrFileSize;
    size_t n = record.size();
    std::memcpy(buffer, record.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int>(n);
    return 0;
}

int Update(int drive, const char* fileName, int operation, int number, const char* record, int separator) {
    if (operation != QX_LOG_DELETE && operation != QX_LOG_MODIFY) return kErrArgRange;
    if (!GoodSeparator(separator)) return kErrArgRange;
    std::string line;
    if (operation == QX_LOG_MODIFY && (!record || !FileLine(record, separator, line))) return kErrArgRange;
    LogFile log;
    if (int code = LoadLog(drive, fileName, log)) return code;
    if (!log.exists) return QX_ERR_FILE_NOT_EXIST;
    if (number < 1 || static_cast<size_t>(number) > log.lines.size()) return kErrArgRange;
    return WriteLog(log, static_cast<size_t>(number) - 1, operation == QX_LOG_MODIFY ? &line : nullptr);
}

} // namespace

} // namespace zivov::detail

extern "C" {

int qxLogAppend(int drive, const char* fileName, const char* record, int separator) {
    QX_ENTER(drive, fileName, record, separator);
    return qxCall.Return(zivov::detail::Append(drive, fileName, record, separator));
}

int qxLogCount(int drive, const char* fileName) {
    QX_ENTER(drive, fileName);
    return qxCall.Return(zivov::detail::Count(drive, fileName));
}

int qxLogRead(int drive, const char* fileName, int mode, int number, int* length, char* buffer) {
    QX_ENTER(drive, fileName, mode, number);
    return qxCall.Return(zivov::detail::ReadRecord(drive, fileName, mode, number, length, buffer));
}

int qxLogUpdate(int drive, const char* fileName, int operation, int number, const char* record, int separator) {
    QX_ENTER(drive, fileName, operation, number, record ? zivov::detail::QuoteText(record) : std::string("NULL"),
             separator);
    return qxCall.Return(zivov::detail::Update(drive, fileName, operation, number, record, separator));
}

int qxLogSetHeaderType(int type) {
    QX_ENTER(type);
    if (type != 1 && type != 2) return qxCall.Return(zivov::detail::kErrArgRange);
    zivov::detail::GetState().terminal.logHeaderType = type;
    zivov::detail::SaveTerminalSettings();
    return qxCall.Return(0);
}

int qxLogGetHeaderType(void) {
    QX_ENTER();
    return qxCall.Return(zivov::detail::GetState().terminal.logHeaderType);
}

} // extern "C"
