// LogRecord: one record of a log file kept by the terminal, held in memory as its header and up to 32
// data fields. The object builds the record text it hands to the terminal and splits the text it gets
// back; the terminal stores the records, numbers them and writes the header when a record is appended.
//
// A record: header characters 0-7 S 8-11 S 12-13 S terminal field S field 1 S ... S field n. The
// terminal field is the five characters of a terminal id, or the four bytes of an IPv4 address, whose
// header form is twelve digits (three a byte).
#include "files/FileObjects.h"
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kNameSize = 260;
constexpr int kFieldSlots = 32;
constexpr int kDataMax = 8192; // a record's data part, and one field of a record read
constexpr int kTermidType = QX_LOG_HEADER_TERMID;
constexpr int kAddressType = QX_LOG_HEADER_ADDRESS;

struct HeaderShape {
    int headerLength; // of the header text
    int endIndex;     // of the separator that ends the header in a record
    int terminalLength;
};
// By header type; 0 may come from the terminal and is read as the address type.
constexpr HeaderShape kShapes[] = {{26, QX_LOG_ADDRESS_HEADER_END, 4},
                                   {19, QX_LOG_TERMID_HEADER_END, 5},
                                   {26, QX_LOG_ADDRESS_HEADER_END, 4}};

struct Slot {
    std::string text;
    bool empty = true;
};

struct LogState {
    char name[kNameSize] = {};
    bool nameUnset = true;
    int16_t drive = 3;
    std::string fileName;
    char separator = ',';
    std::string header;
    bool headerUnset = true;
    int16_t fieldNum = 0;
    int16_t headerType = kTermidType;
    Slot slots[kFieldSlots];
    // The last Read held only part of its record (more fields than the slots, a field longer than
    // kDataMax): writing it back would drop the rest, so Modify refuses until a record is read whole.
    bool partial = false;
};

LogState gLog;

const HeaderShape& Shape() {
    int type = gLog.headerType;
    return kShapes[type >= 0 && type <= 2 ? type : kAddressType];
}

bool IsAddressType() {
    return gLog.headerType != kTermidType;
}

void EmptySlots() {
    for (Slot& slot : gLog.slots)
        slot = Slot{};
}

void Reset() {
    EmptySlots();
    gLog = LogState{};
    gLog.drive = 3;
    gLog.headerType = static_cast<int16_t>(qxLogGetHeaderType());
}

bool GoodSeparator(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
}

// ---- properties ----

int GetName(MemberCall& call) {
    if (gLog.nameUnset) return 0;
    return ValueSetString(call.Result(), gLog.name);
}

int SetName(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        gLog.name[0] = '\0';
        gLog.fileName.clear();
        gLog.nameUnset = true;
        gLog.drive = 0;
        return 0;
    }
    auto given = call.Text(0);
    if (!given) return given.Failure();
    std::string_view name = *given;
    size_t n = name.size() < kNameSize - 1 ? name.size() : kNameSize - 1;
    std::memcpy(gLog.name, name.data(), n);
    gLog.name[n] = '\0';
    gLog.nameUnset = false;
    bool prefixed = n >= 2 && gLog.name[1] == ':';
    gLog.fileName = prefixed ? gLog.name + 2 : gLog.name;
    // The default drive goes as 0. A name on another drive keeps that drive: sending "1:LOG.TXT" to
    // the default drive would write the records somewhere the script never named.
    char d = prefixed ? gLog.name[0] : '2';
    gLog.drive = static_cast<int16_t>(d == '2' ? 0 : (d >= '0' && d <= '9') ? d - '0' : 0);
    if (prefixed && !(d >= '0' && d <= '9')) gLog.fileName = gLog.name; // the terminal refuses the name
    return 0;
}

int GetSeparator(MemberCall& call) {
    return ValueSetStringN(call.Result(), &gLog.separator, gLog.separator == '\0' ? 0 : 1);
}

int SetSeparator(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    gLog.separator = text->empty() ? '\0' : (*text)[0];
    return 0;
}

int GetRecordCount(MemberCall& call) {
    int count = qxLogCount(gLog.drive, gLog.fileName.c_str());
    return ValueSetInt(call.Result(), count < 0 ? 0 : count);
}

int GetFieldNum(MemberCall& call) {
    return ValueSetInt(call.Result(), gLog.fieldNum);
}

int SetFieldNum(MemberCall& call) {
    auto n = call.Int(0);
    if (!n) return n.Failure();
    if (*n < 0 || *n > kFieldSlots) return call.Fail(-1);
    gLog.fieldNum = static_cast<int16_t>(*n);
    return 0;
}

int GetHeader(MemberCall& call) {
    if (gLog.headerUnset) return 0;
    return ValueSetStringN(call.Result(), gLog.header.data(), static_cast<int16_t>(gLog.header.size()));
}

int SetHeader(MemberCall& call) {
    if (!ValueTruthy(call.Assigned())) {
        gLog.header.clear();
        gLog.headerUnset = true;
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    if (static_cast<int>(text->size()) != Shape().headerLength) return call.Fail(-1);
    gLog.header.assign(*text);
    gLog.headerUnset = false;
    return 0;
}

// ---- building and splitting records ----

// The data part: fields 1 to fieldNum joined by the separator. False when it is longer than a
// record may be.
bool BuildData(std::string& out) {
    for (int i = 0; i < gLog.fieldNum; ++i) {
        if (i > 0) out += gLog.separator;
        out += gLog.slots[i].text;
        if (out.size() > kDataMax) return false;
    }
    return true;
}

// The header of a record from the header text. False when an address's digits are not an address.
bool BuildHeader(std::string& out) {
    const std::string& h = gLog.header;
    char s = gLog.separator;
    out = h.substr(0, 8) + s + h.substr(8, 4) + s + h.substr(12, 2) + s;
    if (!IsAddressType()) {
        out += h.substr(14, 5);
    } else {
        for (int i = 0; i < 4; ++i) {
            int value = 0;
            for (int j = 0; j < 3; ++j) {
                char c = h[14 + 3 * i + j];
                if (c < '0' || c > '9') return false;
                value = value * 10 + (c - '0');
            }
            if (value > 255) return false;
            out += static_cast<char>(value);
        }
    }
    out += s;
    return true;
}

// Loads the object from a record text. False when the text is not a record of the current type.
bool Split(const char* record, int length) {
    if (length <= 8) return false;
    char s = record[8];
    const HeaderShape& shape = Shape();
    auto nextFrom = [&](int from) {
        const void* at = std::memchr(record + from, s, static_cast<size_t>(length - from));
        return at ? static_cast<int>(static_cast<const char*>(at) - record) : -1;
    };
    if (length <= shape.endIndex || record[shape.endIndex] != s) return false;
    if (nextFrom(0) != 8 || nextFrom(9) != 13 || nextFrom(14) != 16) return false;
    gLog.separator = s;
    std::string header(record, 8);
    header.append(record + 9, 4);
    header.append(record + 14, 2);
    if (!IsAddressType()) {
        header.append(record + 17, 5);
    } else {
        char digits[4];
        for (int i = 0; i < 4; ++i) {
            std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned char>(record[17 + i]));
            header += digits;
        }
    }
    gLog.header = header;
    gLog.headerUnset = false;
    int taken = 0;
    int at = shape.endIndex;
    for (; at >= 0 && at < length && taken < kFieldSlots; ++taken) {
        int next = nextFrom(at + 1);
        int end = next < 0 ? length : next;
        int size = end - (at + 1);
        if (size > kDataMax) gLog.partial = true;
        gLog.slots[taken].text.assign(record + at + 1, static_cast<size_t>(size < kDataMax ? size : kDataMax));
        gLog.slots[taken].empty = false;
        at = next;
    }
    if (at >= 0 && at < length) gLog.partial = true; // fields beyond the slots
    gLog.fieldNum = static_cast<int16_t>(taken);
    return true;
}

// ---- methods ----

int Initialize(MemberCall&) {
    Reset();
    return 0;
}

int Read(MemberCall& call) {
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    gLog.header.clear();
    EmptySlots();
    gLog.fieldNum = 0;
    gLog.partial = false;
    static char buffer[QX_LOG_RECORD_SIZE];
    int length = 0;
    if (qxLogRead(gLog.drive, gLog.fileName.c_str(), 1, *n, &length, buffer) != 0) return 0;
    if (length < 0 || length >= QX_LOG_RECORD_SIZE || !Split(buffer, length)) return 0;
    return ValueSetInt(call.Result(), length);
}

int CheckSeparator(MemberCall& call) {
    return GoodSeparator(gLog.separator) ? 0 : call.Fail(-1);
}

int Append(MemberCall& call) {
    if (int code = CheckSeparator(call)) return code;
    std::string data;
    if (!BuildData(data) || data.find('\0') != std::string::npos) return 0;
    if (qxLogAppend(gLog.drive, gLog.fileName.c_str(), data.c_str(), static_cast<unsigned char>(gLog.separator)) < 0)
        return 0;
    ValueSetTrue(call.Result());
    return 0;
}

int Delete(MemberCall& call) {
    if (int code = CheckSeparator(call)) return code;
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    if (qxLogUpdate(gLog.drive, gLog.fileName.c_str(), 1, *n, nullptr, static_cast<unsigned char>(gLog.separator)) < 0)
        return 0;
    ValueSetTrue(call.Result());
    return 0;
}

int Modify(MemberCall& call) {
    if (int code = CheckSeparator(call)) return code;
    auto n = call.TryInt(0);
    if (!n) return n.Failure();
    std::string record;
    // An address header whose digits are no address would be written as some other address.
    if (static_cast<int>(gLog.header.size()) != Shape().headerLength ||
        gLog.header.find(gLog.separator) != std::string::npos || !BuildHeader(record))
        return call.Fail(-1);
    std::string data;
    if (gLog.partial || !BuildData(data)) return 0;
    record += data;
    // The terminal takes the record as C text: a NUL byte would cut it there.
    if (record.find('\0') != std::string::npos) return 0;
    if (qxLogUpdate(gLog.drive, gLog.fileName.c_str(), 2, *n, record.c_str(),
                    static_cast<unsigned char>(gLog.separator)) < 0)
        return 0;
    ValueSetTrue(call.Result());
    return 0;
}

int GetData(MemberCall& call) {
    auto i = call.TryInt(0);
    if (!i) return i.Failure();
    if (*i < 1 || *i > kFieldSlots) return -1;
    if (*i > gLog.fieldNum) return 0;
    const std::string& text = gLog.slots[*i - 1].text;
    return ValueSetStringN(call.Result(), text.data(), static_cast<int16_t>(text.size()));
}

int SetData(MemberCall& call) {
    auto i = call.TryInt(0);
    if (!i) return i.Failure();
    if (*i < 1 || *i > kFieldSlots) return -1;
    auto text = call.TryText(1);
    if (!text) return text.Failure();
    Slot& slot = gLog.slots[*i - 1];
    slot.text.assign(*text);
    slot.empty = text->empty();
    ValueSetTrue(call.Result());
    return 0;
}

int SetLogHeaderType(MemberCall& call) {
    auto text = call.Text(0);
    if (!text) return text.Failure();
    int type = *text == "termid" ? kTermidType : *text == "ip" ? kAddressType : 0;
    if (type == 0) return call.Fail(-1);
    if (qxLogSetHeaderType(type) < 0) return 0;
    // Type 0 from the terminal is the address type: choosing "ip" then changes nothing.
    bool wasAddress = IsAddressType();
    if (wasAddress != (type == kAddressType)) {
        gLog.header.clear();
        gLog.headerUnset = true;
    }
    gLog.headerType = static_cast<int16_t>(type);
    ValueSetTrue(call.Result());
    return 0;
}

constexpr Member kLogRecordProperties[] = {
    Property(0, "name", GetName, SetName).Doc("file name, or False", "The log file; False: none."),
    Property(1, "separator", GetSeparator, SetSeparator)
        .Doc("one character", "The character between the fields of a record."),
    ReadOnlyProperty(2, "recordCount", GetRecordCount).Doc("number", "How many records the log holds."),
    Property(3, "fieldNum", GetFieldNum, SetFieldNum)
        .Doc("number 0-32", "How many data fields a record has."),
    Property(4, "header", GetHeader, SetHeader)
        .Doc("text, or False", "The record header: exactly as long as the header type needs (26 characters, "
                               "19 for \"termid\")."),
};
constexpr Member kLogRecordMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Clears name, header and fields."),
    Method(1, "Read", 1, Read)
        .Doc("number", "the record's length, or False when there is none",
             "Loads record number (from 1) into header and the fields."),
    Method(2, "Append", 0, Append)
        .Doc("", "True, or False when it failed", "Adds the header and the fields as a new record."),
    Method(3, "Delete", 1, Delete).Doc("number", "True, or False when it failed", "Deletes record number."),
    Method(4, "Modify", 1, Modify)
        .Doc("number", "True, or False when it failed",
             "Replaces record number with the header and the fields."),
    Method(5, "GetData", 1, GetData)
        .Doc("field", "text", "Data field number field (from 1) of the loaded record."),
    Method(6, "SetData", 2, SetData)
        .Doc("field, text", "True, or False when refused", "Sets data field number field."),
    Method(7, "SetLogHeaderType", 1, SetLogHeaderType)
        .Doc("type", "True, or False when refused",
             "The header type: \"termid\" (the terminal id) or \"ip\" (the terminal's address)."),
};

} // namespace

void ResetLogRecord() {
    Reset();
}

extern const ClassBinding kLogRecordClass =
    BindClass(ClassOf::LogRecord, kLogRecordProperties, kLogRecordMethods,
              {.lifecycle = {.start = ResetLogRecord, .load = ResetLogRecord}});
