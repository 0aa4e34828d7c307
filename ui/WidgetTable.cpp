// The widget record table: 1026 fixed records, a name index of 256 hash buckets, and the tree of
// parents, children and siblings kept in the records themselves. Records 0 to 1023 hold the script's
// widgets; 1024 and 1025 the two built-in windows, which are found by name without the index.
#include "ui/WidgetTable.h"

#include "ui/WidgetRecords.h"

#include <cstring>

namespace {

// All 1026 records, addressed by record number. A record is free while its handle is 0. The two
// built-in windows sit at 1024 and 1025 and are never entered in the name index.
WidgetRecord gRecords[kWidgetRecords];
int32_t gBuckets[kWidgetNameBuckets]; // first record of each chain, -1 empty

constexpr int16_t kNone = -1;

// A record is in use when it lies inside 0 to 1025 and holds a nonzero handle. WidgetRecordName,
// WidgetRecordKind and DeleteWidgetRecords rely on this for their range check on numbers passed in
// from outside.
bool Used(int r) {
    return r >= 0 && r < kWidgetRecords && gRecords[r].handle != 0;
}

// Compares the stored NUL-terminated name exactly and case-sensitively against a view that need
// not be terminated. The lengths are compared first, so "Btn" never matches "Btn1".
bool NameIs(const WidgetRecord& record, std::string_view name) {
    return std::strlen(record.name) == name.size() && std::memcmp(record.name, name.data(), name.size()) == 0;
}

// Puts a record back in its free state. The handlers are released first, because the zeroing that
// follows would lose the values. Every link becomes -1 rather than 0, since 0 is a valid record
// number, and the scan mode goes back to 1.
void ClearRecord(WidgetRecord& record, bool release) {
    if (release)
        for (Value& handler : record.handlers)
            ValueRelease(&handler);
    std::memset(&record, 0, sizeof record);
    record.scanMode = 1;
    record.firstChild = record.nextSibling = record.prevSibling = kNone;
    record.nextInBucket = kNone;
}

} // namespace

// Each character is added as a signed byte, so bytes of 128 and above count as negative. The
// running value is kept to 16 bits and the bucket is its low 8 bits. For "AB": 65, then 65 * 137 +
// 66 = 8971, and 8971 & 255 = 11, so the bucket is 11. The empty name lands in bucket 0.
int WidgetNameBucket(std::string_view name) {
    uint32_t h = 0;
    for (char c : name)
        h = (h * 137 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)))) & 0xFFFF;
    return static_cast<int>(h & 255);
}

WidgetRecord* WidgetRecordAt(int record) {
    return record >= 0 && record < kWidgetRecords ? &gRecords[record] : nullptr;
}

// Only the chain of the name's bucket is walked, so the built-in windows, which are not indexed,
// are never found here; callers test their names first.
int FindWidgetRecord(std::string_view name) {
    for (int32_t r = gBuckets[WidgetNameBucket(name)]; r != kNone; r = gRecords[r].nextInBucket)
        if (NameIs(gRecords[r], name)) return r;
    return -1;
}

// The lowest free record comes first, so records freed by a deletion are reused before higher
// ones. The built-in windows' records are never handed out.
int FreeWidgetRecord() {
    for (int r = 0; r < kScriptWidgetRecords; ++r)
        if (gRecords[r].handle == 0) return r;
    return -1;
}

// The built-in names are tested before the index is searched, because their records are not in it.
int WidgetHandleByName(std::string_view name) {
    if (name == "ROOT_WINDOW") return kRootWindowHandle;
    if (name == "EMULATE_WINDOW") return kEmulateWindowHandle;
    int r = FindWidgetRecord(name);
    return r < 0 ? 0 : gRecords[r].handle;
}

// A linear scan of the script records, since the index is keyed by name rather than handle.
// Handles of 0 and below never match, so a free record, whose handle is 0, is never returned.
int WidgetRecordOfHandle(int handle) {
    if (handle == kRootWindowHandle) return kRootWindowRecord;
    if (handle == kEmulateWindowHandle) return kEmulateWindowRecord;
    if (handle <= 0) return -1;
    for (int r = 0; r < kScriptWidgetRecords; ++r)
        if (gRecords[r].handle == handle) return r;
    return -1;
}

const char* WidgetRecordName(int record) {
    return Used(record) ? gRecords[record].name : nullptr;
}

int WidgetRecordKind(int record) {
    return Used(record) ? gRecords[record].kind : -1;
}

bool WidgetArea(int handle, QxRect* area) {
    return area != nullptr && qxWidgetGetRect(handle, area) >= 0;
}

// Preconditions: the record is free, parentRecord is in use (0 to 1025), and the name is shorter
// than kWidgetNameMax, because the copy and its terminator are not bounded here. The handle and
// the kind are narrowed to 16 bits.
void FillWidgetRecord(int record, int handle, int kind, int parentRecord, std::string_view name) {
    WidgetRecord& r = gRecords[record];
    r.handle = static_cast<int16_t>(handle);
    r.kind = static_cast<int16_t>(kind);
    // The new widget becomes the parent's first child.
    WidgetRecord& parent = gRecords[parentRecord];
    r.prevSibling = kNone;
    r.nextSibling = parent.firstChild;
    if (parent.firstChild != kNone) gRecords[parent.firstChild].prevSibling = static_cast<int16_t>(record);
    parent.firstChild = static_cast<int16_t>(record);
    std::memcpy(r.name, name.data(), name.size());
    r.name[name.size()] = '\0';
    // New records go to the end of their chain.
    r.nextInBucket = kNone;
    // Walks to the chain's tail link and stores the record there; for an empty bucket the head
    // itself is the tail.
    int32_t* link = &gBuckets[WidgetNameBucket(name)];
    while (*link != kNone)
        link = &gRecords[*link].nextInBucket;
    *link = record;
}

namespace {

// Splices the record out of its bucket chain by pointing whichever link held it at its successor.
// A record that is not in the chain leaves the index unchanged.
void Unindex(int record) {
    int32_t* link = &gBuckets[WidgetNameBucket(gRecords[record].name)];
    while (*link != kNone && *link != record)
        link = &gRecords[*link].nextInBucket;
    if (*link == record) *link = gRecords[record].nextInBucket;
}

} // namespace

// Free records and the built-in windows are left alone. The parent comes from the platform's own
// tree, so the platform widget must still exist when this runs. Each child's own call unlinks it
// from this record's firstChild, which moves the loop on to the next child.
void DeleteWidgetRecords(int record, bool withSiblings) {
    if (!Used(record) || record >= kScriptWidgetRecords) return;
    WidgetRecord& r = gRecords[record];
    int parentRecord = WidgetRecordOfHandle(qxWidgetGetParent(r.handle));
    if (parentRecord >= 0 && gRecords[parentRecord].firstChild == record) gRecords[parentRecord].firstChild = r.nextSibling;
    if (r.prevSibling != kNone) gRecords[r.prevSibling].nextSibling = r.nextSibling;
    if (r.nextSibling != kNone) gRecords[r.nextSibling].prevSibling = r.prevSibling;
    // The links are read before the children go, as deleting them rewrites this record's links.
    int16_t next = r.nextSibling;
    while (r.firstChild != kNone) {
        int16_t child = r.firstChild;
        DeleteWidgetRecords(child, false);
        if (r.firstChild == child) break; // the platform no longer named this record as the parent
    }
    // With the flag set, the rest of the sibling chain, starting from the saved next record, is
    // deleted too, each call recursing further along the chain. This happens after this record's
    // children are gone and before this record is unindexed and cleared.
    if (withSiblings && next != kNone) DeleteWidgetRecords(next, true);
    Unindex(record);
    ClearRecord(r, true);
}

void DropWidgetHandlers() {
    // The heap these values lived in is laid out anew: they are dropped, not released.
    for (WidgetRecord& record : gRecords)
        for (Value& handler : record.handlers)
            handler = Value{};
}

namespace {

// Clears every record without releasing its handlers and empties every bucket. It then rebuilds
// the two built-in windows as Window records with their fixed handles and names, kept outside the
// index.
void ClearTable() {
    for (WidgetRecord& record : gRecords)
        ClearRecord(record, false);
    for (int32_t& bucket : gBuckets)
        bucket = kNone;
    gRecords[kRootWindowRecord].handle = kRootWindowHandle;
    gRecords[kRootWindowRecord].kind = static_cast<int16_t>(WidgetKind::Window);
    std::strcpy(gRecords[kRootWindowRecord].name, "ROOT_WINDOW");
    gRecords[kEmulateWindowRecord].handle = kEmulateWindowHandle;
    gRecords[kEmulateWindowRecord].kind = static_cast<int16_t>(WidgetKind::Window);
    std::strcpy(gRecords[kEmulateWindowRecord].name, "EMULATE_WINDOW");
}

// The table is whole before anything is started: the links of zeroed records would lead nowhere.
[[maybe_unused]] const bool gTableReady = (ClearTable(), true);

} // namespace

// The root window's platform deletion comes first and its result is ignored; the table is rebuilt
// whether or not the platform call succeeded.
void ResetWidgetTable() {
    (void)qxWidgetDelete(kRootWindowHandle);
    ClearTable();
}

// The first pass walks every bucket chain and counts how often each record appears; the step count
// stops a cyclic chain. The second pass checks every record, both its index membership and its
// tree links. The first mismatch found is the answer.
std::string_view CheckWidgetTable() {
    int indexed[kScriptWidgetRecords] = {};
    for (int b = 0; b < kWidgetNameBuckets; ++b) {
        int steps = 0;
        for (int32_t r = gBuckets[b]; r != kNone; r = gRecords[r].nextInBucket) {
            if (r < 0 || r >= kScriptWidgetRecords) return "the index holds a record out of range";
            if (!Used(r)) return "the index holds a free record";
            if (WidgetNameBucket(gRecords[r].name) != b) return "a record is indexed in the wrong bucket";
            if (++indexed[r] > 1 || ++steps > kScriptWidgetRecords) return "a record is indexed twice";
        }
    }
    for (int r = 0; r < kWidgetRecords; ++r) {
        const WidgetRecord& record = gRecords[r];
        // Checked in both directions: a used script record must appear in the index exactly once,
        // and a free one not at all.
        if (r < kScriptWidgetRecords && Used(r) != (indexed[r] == 1)) return "a used record is not indexed";
        if (!Used(r)) {
            if (record.firstChild != kNone || record.nextSibling != kNone || record.prevSibling != kNone)
                return "a free record keeps links";
            continue;
        }
        int parent = WidgetRecordOfHandle(qxWidgetGetParent(record.handle));
        if (r < kScriptWidgetRecords) {
            // The record is reached from its parent's first child along the siblings.
            if (parent < 0) return "a widget's parent has no record";
            int steps = 0;
            int16_t at = gRecords[parent].firstChild;
            // The walk is bounded by kWidgetRecords steps, so a cycle in the sibling links ends as
            // a failure instead of looping forever.
            while (at != kNone && at != r && ++steps <= kWidgetRecords)
                at = gRecords[at].nextSibling;
            if (at != r) return "a widget is not among its parent's children";
        }
        if (record.nextSibling != kNone && gRecords[record.nextSibling].prevSibling != r)
            return "sibling links disagree";
        if (record.prevSibling != kNone && gRecords[record.prevSibling].nextSibling != r)
            return "sibling links disagree";
        if (record.firstChild != kNone && gRecords[record.firstChild].prevSibling != kNone)
            return "a first child has a previous sibling";
    }
    return "";
}
