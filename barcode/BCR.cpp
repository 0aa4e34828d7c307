// BCR: the barcode reader object. It keeps the script's reader settings and the last result, mirrors
// the settings into the reader settings block and pushes the block to the reader (only what changed),
// starts and stops reading, fetches results, and offers the reader's further services (check
// digits, full detection, notification actions, header, terminator and replacement tables).
#include "barcode/BCR.h"

#include "device/Signals.h"
#include "files/FileHolders.h"
#include "runtime/ClassServices.h"
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "vm/ErrorReport.h"
#include "zivov.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Keeps the script's reader settings and the last result in one state record, translates them to
// and from a byte-addressed reader settings block, and sends that block to the reader. Each row of
// the map below gives a property id, the byte offset and width of its field in the block, and the
// label used in the settings dump, and every walk stops at the end row. A push refills the working
// block from the reader, copies it as the backup, overlays the script's settings, and sends the
// block only if the overlay altered it. Many other settings skip the block and go straight to
// their own reader property as a two-byte word. Results enter the object through BcrFetchResult,
// called by the GetData and Input methods and by the hook that runs before onScanComplete.
const ReaderPropertyEntry kReaderPropertyMap[kReaderPropertyCount + 1] = {
    {QX_BCR_TRIGGER_MODE, 0, 2, "TRIGGER_MODE"},   {QX_BCR_SCAN_TIMEOUT, 2, 2, "SCAN_TIMEOUT"},
    {QX_BCR_DECODE_TIMEOUT, 4, 2, "DECODE_TIMEOUT"}, {QX_BCR_CONTINUOUS_TIME, 6, 2, "CONTINUOUS_TIME"},
    {QX_BCR_SUCCESS_TIMES, 8, 2, "SUCCESS_TIMES"},  {QX_BCR_SCAN_RANGE, 10, 2, "SCAN_RANGE"},
    {QX_BCR_SCAN_TYPE, 12, 2, "SCAN_TYPE"},        {QX_BCR_FILTER_LEVEL, 14, 2, "FILTER_LEVEL"},
    {QX_BCR_INVERSE, 16, 2, "INVERSE"},            {QX_BCR_AGC, 18, 2, "AGC"},
    {QX_BCR_REINFORCEMENT, 20, 2, "REINFORCEMENT"}, {QX_BCR_ENABLE_SYMBOLS, 22, 2, "ENABLE_SYMBOLS"},
    {QX_BCR_JAN, 24, 4, "JAN"},                    {QX_BCR_CODE39, 28, 8, "CODE39"},
    {QX_BCR_CODE128, 36, 8, "CODE128"},            {QX_BCR_EAN128, 44, 8, "EAN128"},
    {QX_BCR_NW7, 52, 8, "NW7"},                    {QX_BCR_ITF, 60, 8, "ITF"},
    {QX_BCR_CODE93, 68, 8, "CODE93"},              {QX_BCR_TOF, 76, 4, "TOF"},
    {QX_BCR_COOP, 80, 4, "COOP"},                  {QX_BCR_QR, 84, 6, "QR"},
    {QX_BCR_PDF417, 90, 6, "PDF"},                 {QX_BCR_DATAMATRIX, 96, 6, "DM"},
    {QX_BCR_MAXI, 102, 6, "MC"},                   {QX_BCR_RSS, 108, 6, "RSS"},
    {QX_BCR_COMPOSITE, 114, 4, "COMPOSITE"},       {QX_BCR_SCAN_ILLUMINATION, 118, 2, "SCANILLUMINATION"},
    {QX_BCR_KZV, 120, 2, "KZV"},                   {0xFFFF, 0, 0, nullptr},
};

namespace {

// Aliases of reader property ids and limits; kResultMax bounds every copy into the result buffer,
// which has one more byte for the terminator.
constexpr int kResultMax = QX_BCR_DATA_MAX;
constexpr uint32_t kStatusReading = QX_STATUS_READING;
constexpr int kCodeLinkProperty = QX_BCR_CODE_LINK;
constexpr int kKzvProperty = QX_BCR_KZV;
constexpr int kAffixSwitches = QX_BCR_AFFIX_SWITCHES;
constexpr int kHeaderProperty = QX_BCR_HEADER;
constexpr int kTerminatorProperty = QX_BCR_TERMINATOR;
constexpr int kReplaceProperty = QX_BCR_REPLACE;
constexpr int kFullDetectionProperty = QX_BCR_FULL_DETECTION;
constexpr int kParamImageSize = QX_BCR_PARAM_IMAGE_SIZE;

// The script's view of the reader: the settings that StateToBlock and SettingsFromBlock translate
// to and from the block, plus the fields of the last fetched result. A value-initialised record,
// as ResetReaderObjects makes, has noData 1, so data reads as absent until a fetch succeeds.
struct BcrState {
    int16_t compareCount = 0;
    int16_t timeOut = 0;
    int16_t ignoreIdentical = 0;
    int16_t scanWidth = 0;
    int16_t scanTimeOut = 0;
    int16_t filterLevel = 0; // also scanMode2D
    int16_t rinforcement = 0;
    int16_t kzv = 0;
    int16_t reverse = 0; // 0 positive, 1 negative, 2 both
    int16_t inverse = 0; // 0 normal, 1 mirror
    int16_t scanType2D = 0;
    int16_t scanIllumination = 0;
    // The last result.
    int16_t codeType = 0;
    // 1 marks a linked pair; isCodeLink tests for exactly 1.
    uint8_t codeLink = 0;
    // Bytes of data in use; data may hold NUL bytes, so this count, not the terminator, marks the
    // text's end.
    int16_t length = 0;
    // Nonzero when the last fetch found nothing; GetData then leaves the result untouched.
    int16_t noData = 1;
    int16_t composite = 0;
    int16_t quality = 0;
    int16_t extraType = 0;
    char data[kResultMax + 1] = {};
    // Filled by qxBcrInput and by BcrSetReadStatus.
    int16_t readStatus = 0;
    uint16_t enableMask = 0; // ENABLE_SYMBOLS of the last full push
};

// The single reader object's state; every handler and push works on this one record.
BcrState gBcr;
// Working copy that the pushes refill from the reader and then overlay with the script's settings.
ReaderSettingsBlock gWorking{};
// The block as last read from the reader; WriteChanged compares the working copy against it byte
// for byte.
ReaderSettingsBlock gBackup{};
// Snapshot taken by BcrInitialize(0) and restored by BcrInitialize(1).
ReaderSettingsBlock gDefaults{};
// The trigger mode a full push writes; set from other classes through SetBcrTriggerMode and
// checked only by BcrFullPush.
int gTriggerMode = 1;

// Byte view of a block, so map offsets can address any field whatever its declared type.
uint8_t* BlockBytes(ReaderSettingsBlock& block) {
    return reinterpret_cast<uint8_t*>(&block);
}

// ---- keyword tables ----

struct Keyword {
    const char* name;
    int value;
};
// Symbology names and numbers; 15 has no name, and OCR is refused by CodeTypeOf, so it can only be
// reported.
constexpr Keyword kCodeTypes[] = {
    {"JAN", 1},         {"CODE39", 2}, {"EAN128", 3},     {"CODE128", 4}, {"ITF", 5}, {"NW7", 6},
    {"CODE93", 7},      {"2of5", 8},   {"COOP", 9},       {"RSS", 10},    {"QR", 11}, {"PDF417", 12},
    {"DataMatrix", 13}, {"Maxi", 14},  {"Composite", 16}, {"OCR", 99},
};
// StateToBlock turns these values 0, 1 and 2 into the low-bit values 1, 2 and 3 of the block's
// inverse field.
constexpr Keyword kReverseWords[] = {{"positive", 0}, {"negative", 1}, {"both", 2}};
// 0 has no name here, so a block value of 0 reads back as nothing.
constexpr Keyword kScanType2DWords[] = {
    {"first", 1}, {"center", 2}, {"full", 3}, {"line", 4}, {"limited", 5}};
// StateToBlock turns these values into 4 and 8 in the block's inverse field.
constexpr Keyword kInverseWords[] = {{"normal", 0}, {"mirror", 1}};
// Single-bit values, one per linear symbology; written to the reader's own code-link property, not
// to the block.
constexpr Keyword kCodeLink[] = {{"JAN", 1},  {"CODE39", 2}, {"EAN128", 4}, {"CODE128", 8},
                                 {"ITF", 16}, {"NW7", 32},   {"CODE93", 64}};
// Names for filterLevel values; a value such as 8 or 10 has no name and reads as nothing under
// scanMode2D.
constexpr Keyword kScanMode2DWords[] = {
    {"speed", 0},  {"balance", 1}, {"hard", 2},  {"blackErosion", 3}, {"blackDilation", 4},
    {"smooth", 5}, {"high1", 6},   {"high2", 7}, {"distance", 9},     {"dpm", 29}};
// Composite kinds of a result; an unnamed kind reads as not_linked.
constexpr Keyword kComposite[] = {{"not_linked", 0},  {"linked_c128", 1}, {"linked_rss", 2},
                                  {"linked_cc_a", 3}, {"linked_cc_b", 4}, {"linked_cc_c", 5}};
// Keyword tables of settings written straight to their own reader property on each assignment.
constexpr Keyword kFocusModeWords[] = {{"auto", 0}, {"fixed", 1}};
constexpr Keyword kLaserModeWords[] = {{"wide", 1}, {"narrow", 2}, {"auto", 3}};
// GetThreeD spells these names out itself and shows both for any value other than 1 or 2.
constexpr Keyword kThreeD[] = {{"recessed", 1}, {"raised", 2}, {"both", 3}};

// Linear search where the first entry holding the value wins; null when none does, which
// ResultName turns into an untouched result.
template <size_t N> const char* NameOf(const Keyword (&table)[N], int value) {
    for (const Keyword& k : table)
        if (k.value == value) return k.name;
    return nullptr;
}
// Exact, case-sensitive match of the whole name; *value is written only on a hit.
template <size_t N> bool ValueOf(const Keyword (&table)[N], std::string_view name, int* value) {
    for (const Keyword& k : table) {
        if (name == k.name) {
            *value = k.value;
            return true;
        }
    }
    return false;
}

// A code type named by the script, codes 1 to 16 (OCR is reported, never taken); 0 for none.
int CodeTypeOf(std::string_view name) {
    int code = 0;
    // Example: "QR" gives 11, while "OCR" gives 0 just like an unknown name.
    return ValueOf(kCodeTypes, name, &code) && code != 99 ? code : 0;
}

// Leaves a name in the result; nothing (the result stays as it was) when there is none.
int ResultName(MemberCall& call, const char* name) {
    return name ? ValueSetString(call.Result(), name) : 0;
}
// Sets True or False and always answers success.
int ResultBool(MemberCall& call, bool value) {
    if (value)
        ValueSetTrue(call.Result());
    else
        ValueSetFalse(call.Result());
    return 0;
}

// ---- the block and the reader ----

void ReadAll(ReaderSettingsBlock& block) {
    // Each record lands in a 16-byte scratch, wider than any map width, and only the field's own
    // width is copied at its offset; a property the reader refuses leaves its field as the block
    // held it.
    uint8_t record[16];
    for (const ReaderPropertyEntry* e = kReaderPropertyMap; e->id != 0xFFFF; ++e)
        if (qxGetBcrProperty(e->id, record) == 0)
            std::memcpy(BlockBytes(block) + e->offset, record, e->width);
}

// Used by BcrInitialize: every property is sent whether changed or not and the reader's answers
// are dropped, so one refusal does not stop the rest.
void WriteAllIgnoringResults(ReaderSettingsBlock& block) {
    for (const ReaderPropertyEntry* e = kReaderPropertyMap; e->id != 0xFFFF; ++e)
        (void)qxSetBcrProperty(e->id, BlockBytes(block) + e->offset);
}

// Writes every property when the block changed; 0, or the error of the first refused write.
int WriteChanged() {
    // Equal blocks mean the overlay changed nothing, so nothing is sent; otherwise every mapped
    // property goes out, changed or not, and the loop stops at the first answer not listed below.
    if (std::memcmp(&gWorking, &gBackup, sizeof gWorking) == 0) return 0;
    for (const ReaderPropertyEntry* e = kReaderPropertyMap; e->id != 0xFFFF; ++e) {
        int r = qxSetBcrProperty(e->id, BlockBytes(gWorking) + e->offset);
        // -101 and -60 are answers of settings the reader keeps as they are.
        if (r != 0 && r != -101 && r != -60) return ReportError(r, "qxSetBcrProperty", 1);
    }
    return 0;
}

// Copies the script settings into their block fields and packs reverse and inverse into the one
// inverse field: reverse 0, 1, 2 become 1, 2, 3 in bits 0-1, inverse 0, 1, 2 become 4, 8, 12 in
// bits 2-3. Example: reverse both (2) with inverse normal (0) gives 3 | 4 = 7.
void StateToBlock(ReaderSettingsBlock& block) {
    block.successTimes = gBcr.compareCount;
    block.decodeTimeout = gBcr.timeOut;
    block.continuousTime = gBcr.ignoreIdentical;
    block.scanRange = gBcr.scanWidth;
    block.scanTimeout = gBcr.scanTimeOut;
    block.scanType = gBcr.scanType2D;
    block.filterLevel = gBcr.filterLevel;
    block.reinforcement = gBcr.rinforcement;
    block.scanIllumination = gBcr.scanIllumination;
    block.kzv = gBcr.kzv;
    int reverse = gBcr.reverse == 0 ? 1 : gBcr.reverse == 1 ? 2 : 3;
    int mirror = gBcr.inverse == 0 ? 4 : gBcr.inverse == 1 ? 8 : 12;
    block.inverse = static_cast<int16_t>(reverse | mirror);
}

// Reverses StateToBlock: bits 0-1 give reverse (3 both, 2 negative, anything else positive) and
// bits 2-3 give inverse the same way. Example: 7 has low bits 3 and high bits 1, so reverse 2 and
// inverse 0, the values that produced it.
void SettingsFromBlock(const ReaderSettingsBlock& block) {
    gBcr.compareCount = block.successTimes;
    gBcr.timeOut = block.decodeTimeout;
    gBcr.ignoreIdentical = block.continuousTime;
    gBcr.scanWidth = block.scanRange;
    gBcr.scanTimeOut = block.scanTimeout;
    gBcr.scanType2D = block.scanType;
    gBcr.filterLevel = block.filterLevel;
    gBcr.rinforcement = block.reinforcement;
    gBcr.scanIllumination = block.scanIllumination;
    gBcr.kzv = block.kzv;
    int r = block.inverse & 3, m = (block.inverse >> 2) & 3;
    gBcr.reverse = static_cast<int16_t>(r == 3 ? 2 : r == 2 ? 1 : 0);
    gBcr.inverse = static_cast<int16_t>(m == 3 ? 2 : m == 2 ? 1 : 0);
}

// Zeroes the whole buffer, so no bytes of an earlier result survive past a later, shorter one.
void ClearResult() {
    std::memset(gBcr.data, 0, sizeof gBcr.data);
    gBcr.length = 0;
    gBcr.noData = 1;
}

// Immediate writes report a refusal without raising: the script goes on.
int WriteWordNoted(MemberCall& call, int id, int value) {
    // WriteReaderWord sends only the low 16 bits of value; the handler answers 0 whatever the
    // reader says.
    int r = WriteReaderWord(id, value);
    if (r < 0) call.Note(r, "qxSetBcrProperty");
    return 0;
}

// ---- property handlers ----

enum BcrProperty {
    // Property indices as bound in kBcrProperties; shared handlers switch on call.Index(), so
    // these values must match the binding.
    kLastType = 0,
    kCompareCount,
    kTimeOut,
    kIgnoreIdentical,
    kReverse,
    kScanWidth,
    kTrigger,
    kData,
    kScanType2DProp,
    kCount,
    kInverseProp,
    kQuality,
    kExtraType,
    kFilterLevel,
    kRinforcement,
    kScanTimeOut,
    kAutoScanMode,
    // Resumes after 17 to 19, the indices of onScanComplete, onScanTimeout and onScanError.
    kCodeLinkProp = 20,
    kIsCodeLink,
    kScanMode2DProp,
    kScanIllumination,
    kKzv,
    kScanFilterMode,
    kScanFilterParameter,
    kConvertedData,
    // header, terminator and replace must stay consecutive: AffixBit derives bits 0-2 from their
    // distance to kHeader.
    kHeader,
    kTerminator,
    kReplace,
    kCompositeProp,
    kFocusMode,
    kFocusPosAF,
    kFocusPosFixed,
    kLaserMode,
    kLiveViewDecoding,
    kDistanceLed,
    kScanExtIllumination,
    kScanExtTargetBrightness,
    kExtAttachment,
    kThreeDMode,
    kScanExtLowDirection,
};

// Slot of each plain number setting, null for any other index; GetNumber and SetNumber are bound
// only to these seven properties, so they never meet null.
int16_t* NumberSlot(int property) {
    switch (property) {
    case kCompareCount: return &gBcr.compareCount;
    case kTimeOut: return &gBcr.timeOut;
    case kIgnoreIdentical: return &gBcr.ignoreIdentical;
    case kScanWidth: return &gBcr.scanWidth;
    case kScanTimeOut: return &gBcr.scanTimeOut;
    case kFilterLevel: return &gBcr.filterLevel;
    case kRinforcement: return &gBcr.rinforcement;
    default: return nullptr;
    }
}
// Two settings are reported under the terminal's own spelling of their names.
const char* NumberContext(const MemberCall& call) {
    switch (call.Index()) {
    case kCompareCount: return "BCR:compareCnt";
    case kIgnoreIdentical: return "BCR:ignoreIdential";
    default: return call.Context();
    }
}

// Reads the cached setting, not the reader.
int GetNumber(MemberCall& call) {
    return ValueSetInt(call.Result(), *NumberSlot(call.Index()));
}

// Most settings reach the reader only when they change; filterLevel on every assignment;
// rinforcement waits for the next push of any kind.
int SetNumber(MemberCall& call) {
    // A non-number argument fails before anything is stored.
    auto number = call.TryInt(0);
    if (!number) return number.Failure();
    int16_t* slot = NumberSlot(call.Index());
    // Truncated to 16 bits: 70000 is stored as 4464.
    auto value = static_cast<int16_t>(*number);
    bool changed = *slot != value;
    *slot = value;
    if (call.Index() == kRinforcement) return 0;
    // An unchanged value skips the push, except filterLevel, which pushes every time.
    if (!changed && call.Index() != kFilterLevel) return 0;
    // A failed push raises under the setting's name, with the terminal spellings supplied by
    // NumberContext.
    if (BcrClassPush(kBcrClassIndex) != 0) return call.Fail(-1, NumberContext(call));
    return 0;
}

// The keyword settings pushed on every assignment.
struct KeywordSetting {
    int property;
    const Keyword* table;
    size_t size;
    // The state field that holds the value; scanMode2D shares filterLevel's, so either property
    // changes the other.
    int16_t* slot;
};
// Lookup table for the keyword handlers, keyed by property index.
const KeywordSetting kKeywordSettings[] = {
    {kReverse, kReverseWords, std::size(kReverseWords), &gBcr.reverse},
    {kScanType2DProp, kScanType2DWords, std::size(kScanType2DWords), &gBcr.scanType2D},
    {kInverseProp, kInverseWords, std::size(kInverseWords), &gBcr.inverse},
    {kScanMode2DProp, kScanMode2DWords, std::size(kScanMode2DWords), &gBcr.filterLevel},
};
// Falls back to the reverse entry for an index not in the table.
const KeywordSetting& KeywordSettingOf(int property) {
    for (const KeywordSetting& k : kKeywordSettings)
        if (k.property == property) return k;
    return kKeywordSettings[0];
}

int GetKeywordSetting(MemberCall& call) {
    const KeywordSetting& k = KeywordSettingOf(call.Index());
    // Only the first name holding the slot's value is returned.
    for (size_t i = 0; i < k.size; ++i)
        if (k.table[i].value == *k.slot) return ValueSetString(call.Result(), k.table[i].name);
    // reverse and scanMode2D read False for a value without a name; the others read nothing.
    return 0;
}

int SetKeywordSetting(MemberCall& call) {
    const KeywordSetting& k = KeywordSettingOf(call.Index());
    auto text = call.TryText(0);
    if (!text) return text.Failure();
    size_t i = 0;
    while (i < k.size && *text != k.table[i].name)
        ++i;
    // An unknown word fails with error 3 and leaves the slot as it was.
    if (i == k.size) return call.Fail(3);
    *k.slot = static_cast<int16_t>(k.table[i].value);
    if (BcrClassPush(kBcrClassIndex) != 0) return call.Fail(-1);
    return 0;
}

int GetLastType(MemberCall& call) {
    return ResultName(call, NameOf(kCodeTypes, gBcr.codeType));
}

int SetLastType(MemberCall& call) {
    // False clears the type without any text check.
    if (call.Assigned()->type == VT_FALSE) {
        gBcr.codeType = 0;
        return 0;
    }
    auto text = call.TryText(0);
    if (!text) return text.Failure();
    int code = 0;
    // An empty text also clears; a name CodeTypeOf refuses, OCR included, fails with error 3.
    if (text->empty())
        gBcr.codeType = 0;
    else if ((code = CodeTypeOf(*text)) != 0)
        gBcr.codeType = static_cast<int16_t>(code);
    else
        return call.Fail(3);
    return 0;
}

int GetTrigger(MemberCall& call) {
    // True while the terminal status shows the reading bit, however the read was started.
    return ResultBool(call, (qxGetTerminalStatus(0) & kStatusReading) != 0);
}

// Starting to read always succeeds for the script: a push that fails stays recorded in the error
// detail, and the reader reads with the settings it has.
int SetTrigger(MemberCall& call) {
    // Any false value stops the reader without a push.
    if (!ValueTruthy(call.Assigned())) {
        (void)qxBcrTrigger(0);
        return 0;
    }
    (void)BcrFullPush();
    (void)qxBcrTrigger(1);
    return 0;
}

int GetData(MemberCall& call) {
    // When the last fetch found no data nothing is set, so the result keeps its prior value.
    if (gBcr.noData) return 0;
    // Uses the stored length, so embedded NUL bytes are returned too.
    return ValueSetStringN(call.Result(), gBcr.data, gBcr.length);
}

int SetData(MemberCall& call) {
    if (call.Assigned()->type == VT_FALSE) {
        ClearResult();
        return 0;
    }
    auto text = call.TryText(0);
    if (!text) return text.Failure();
    // Longer texts are cut to kResultMax bytes; the copy may include NUL bytes, and the terminator
    // goes after them.
    size_t n = std::min<size_t>(text->size(), kResultMax);
    std::memcpy(gBcr.data, text->data(), n);
    gBcr.data[n] = '\0';
    gBcr.length = static_cast<int16_t>(n);
    gBcr.noData = 0;
    return 0;
}

int GetCount(MemberCall& call) {
    QxScanResultInfo info;
    int n = 0;
    // Probes result indices from 0 upward until the reader has no info for one, stopping at 16;
    // the info itself is discarded.
    while (n < 16 && qxBcrGetDataInfo(n, &info) == 0)
        ++n;
    return ValueSetInt(call.Result(), n);
}

// One getter for the result fields that need no reader call; an index it does not serve answers
// -1.
int GetResultField(MemberCall& call) {
    switch (call.Index()) {
    case kQuality: return ValueSetInt(call.Result(), gBcr.quality);
    case kExtraType: return ValueSetInt(call.Result(), gBcr.extraType);
    case kIsCodeLink:
        // Only exactly 1 reads True; any other value leaves the result untouched.
        if (gBcr.codeLink == 1) ValueSetTrue(call.Result());
        return 0;
    case kCompositeProp: {
        const char* name = NameOf(kComposite, gBcr.composite);
        return ValueSetString(call.Result(), name ? name : "not_linked");
    }
    default: return -1;
    }
}

// autoScanMode, scanFilterMode and scanFilterParameter: accepted and ignored.
int Ignored(MemberCall&) {
    return 0;
}

int GetCodeLink(MemberCall& call) {
    int16_t value = 0;
    // Reads the reader's property, not a cached value; a failed read or an unnamed value leaves
    // the result untouched.
    if (!ReadReaderWord(kCodeLinkProperty, &value)) return 0;
    return ResultName(call, NameOf(kCodeLink, value));
}

int SetCodeLink(MemberCall& call) {
    int value = 0;
    // False writes 0, switching linking off; any other value must be one of kCodeLink's names.
    if (call.Assigned()->type != VT_FALSE) {
        auto text = call.TryText(0);
        if (!text) return text.Failure();
        if (!ValueOf(kCodeLink, *text, &value)) return call.Fail(3);
    }
    return WriteWordNoted(call, kCodeLinkProperty, value);
}

int GetScanIllumination(MemberCall& call) {
    // True only for exactly 1; otherwise the result is left untouched.
    if (gBcr.scanIllumination == 1) ValueSetTrue(call.Result());
    return 0;
}
int SetScanIllumination(MemberCall& call) {
    // Stored in the state only; the reader gets it with the next push that runs StateToBlock.
    gBcr.scanIllumination = ValueTruthy(call.Assigned()) ? 1 : 0;
    return 0;
}

int GetKzv(MemberCall& call) {
    // Starts from the cached value, so a failed read answers the last known one.
    int16_t value = gBcr.kzv;
    (void)ReadReaderWord(kKzvProperty, &value);
    return ValueSetInt(call.Result(), value);
}

int SetKzv(MemberCall& call) {
    auto number = call.TryInt(0);
    if (!number) return number.Failure();
    auto value = static_cast<int16_t>(*number);
    // Compared with the cached value, not the reader's; an equal value writes nothing.
    if (value == gBcr.kzv) return 0;
    if (WriteReaderWord(kKzvProperty, value) < 0) return call.Fail(-1, "BCR:ZVK"); // the terminal's spelling
    // Cached only after the reader took it, so a refusal keeps the old value.
    gBcr.kzv = value;
    return 0;
}

int GetConvertedData(MemberCall& call) {
    // Lengths of 0, below 0 or above kResultMax leave the result untouched.
    int length = qxBcrGetConvertedLength();
    if (length < 1 || length > kResultMax) return 0;
    char* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer) return 0;
    int code = 0;
    // The buffer has one byte beyond the text for the reader's terminator; only length bytes go to
    // the result.
    if (qxBcrGetConvertedData(buffer, length + 1) >= 0) code = ValueSetStringN(call.Result(), buffer, length);
    std::free(buffer);
    return code;
}

// header, terminator and replace: bits 0, 1 and 2 of the affix switches.
int AffixBit(int property) {
    // Example: header gives 1, terminator 2, replace 4.
    return 1 << (property - kHeader);
}
int GetAffixSwitch(MemberCall& call) {
    int16_t word = 0;
    // A failed read or a clear bit leaves the result untouched.
    if (ReadReaderWord(kAffixSwitches, &word) && (word & AffixBit(call.Index()))) ValueSetTrue(call.Result());
    return 0;
}
int SetAffixSwitch(MemberCall& call) {
    int16_t word = 0;
    (void)ReadReaderWord(kAffixSwitches, &word);
    int bit = AffixBit(call.Index());
    word = static_cast<int16_t>(ValueTruthy(call.Assigned()) ? (word | bit) : (word & ~bit));
    return WriteWordNoted(call, kAffixSwitches, word);
}

// The settings written at once to their own reader property: keyword, number or boolean.
struct ImmediateSetting {
    // Selects the entry; id is the reader property written, and boolean marks on/off settings that
    // take any value's truth.
    int property;
    int id;
    const Keyword* table; // null: a number or a boolean
    size_t size;
    bool boolean;
};
// Settings written straight to the reader on each assignment, never through the block.
const ImmediateSetting kImmediate[] = {
    {kFocusMode, QX_BCR_FOCUS_MODE, kFocusModeWords, std::size(kFocusModeWords), false},
    {kFocusPosAF, QX_BCR_FOCUS_POS_AF, nullptr, 0, false},
    {kFocusPosFixed, QX_BCR_FOCUS_POS_FIXED, nullptr, 0, false},
    {kLaserMode, QX_BCR_LASER_MODE, kLaserModeWords, std::size(kLaserModeWords), false},
    {kLiveViewDecoding, QX_BCR_LIVE_VIEW_DECODING, nullptr, 0, true},
    {kDistanceLed, QX_BCR_DISTANCE_LED, nullptr, 0, true},
    {kExtAttachment, QX_BCR_EXT_ATTACHMENT, nullptr, 0, true},
};
// Falls back to focusMode for an index not in the table.
const ImmediateSetting& ImmediateOf(int property) {
    for (const ImmediateSetting& s : kImmediate)
        if (s.property == property) return s;
    return kImmediate[0];
}

int GetImmediate(MemberCall& call) {
    const ImmediateSetting& s = ImmediateOf(call.Index());
    int16_t value = 0;
    // A failed read leaves the result untouched.
    if (!ReadReaderWord(s.id, &value)) return 0;
    // Booleans read True only for exactly 1, otherwise False.
    if (s.boolean) return ResultBool(call, value == 1);
    if (!s.table) return ValueSetInt(call.Result(), value);
    // A keyword value without a name reads as nothing.
    for (size_t i = 0; i < s.size; ++i)
        if (s.table[i].value == value) return ValueSetString(call.Result(), s.table[i].name);
    return 0;
}

int SetImmediate(MemberCall& call) {
    const ImmediateSetting& s = ImmediateOf(call.Index());
    int value = 0;
    if (s.boolean) {
        // Any truthy value writes 1, anything else 0.
        value = ValueTruthy(call.Assigned()) ? 1 : 0;
    } else if (!s.table) {
        auto number = call.TryInt(0);
        if (!number) return number.Failure();
        value = *number;
    } else if (call.Assigned()->type != VT_FALSE) {
        auto text = call.TryText(0);
        if (!text) return text.Failure();
        size_t i = 0;
        while (i < s.size && *text != s.table[i].name)
            ++i;
        if (i == s.size) return call.Fail(3);
        value = s.table[i].value;
    }
    return WriteWordNoted(call, s.id, value);
}

// Splits `count` decimal fields of at most 3 characters off "a|b|c...". False for a missing, too
// long or non-numeric field.
bool SplitNumbers(const char* text, int count, int* out) {
    // Example: "10|2|0" with count 3 gives 10, 2 and 0; with count 4 the fourth call starts at the
    // terminator, gets an empty field and the split fails.
    for (int i = 0; i < count; ++i) {
        char field[4];
        int r = SplitField(text, '|', field, 4);
        if (r < 0 || field[0] == '\0' || !NumberTextValid(field, false)) return false;
        // atoi keeps only the leading integer, so a field such as "1.5", which NumberTextValid
        // accepts, gives 1.
        out[i] = std::atoi(field);
        // r includes the separator, so text now starts at the next field.
        text += r;
    }
    return true;
}

// scanExtIllumination and scanExtLowDirection share the flag handlers and differ only in this
// property id.
int FlagsId(int property) {
    return property == kScanExtIllumination ? QX_BCR_EXT_ILLUMINATION_FLAGS : QX_BCR_LIGHT_FLAGS;
}

int GetFlagText(MemberCall& call) {
    int16_t word = 0;
    if (!ReadReaderWord(FlagsId(call.Index()), &word)) return 0;
    char text[8];
    // Bits 0 to 3, lowest first: a word of 5 prints "1|0|1|0", seven characters plus the
    // terminator, which just fits.
    std::snprintf(text, sizeof text, "%d|%d|%d|%d", word & 1, (word >> 1) & 1, (word >> 2) & 1,
                  (word >> 3) & 1);
    return ValueSetString(call.Result(), text);
}

int SetFlagText(MemberCall& call) {
    auto text = call.TryText(0);
    if (!text) return text.Failure();
    int flags[4];
    // Exactly four fields of at most three characters are required; otherwise the handler answers
    // -1 and writes nothing.
    if (!SplitNumbers(text->data(), 4, flags)) return -1;
    int16_t word = 0;
    (void)ReadReaderWord(FlagsId(call.Index()), &word);
    for (int bit = 0; bit < 4; ++bit)
        word = static_cast<int16_t>(flags[bit] == 1 ? (word | (1 << bit)) : (word & ~(1 << bit)));
    return WriteWordNoted(call, FlagsId(call.Index()), word);
}

constexpr int kBrightnessProperty = QX_BCR_BRIGHTNESS;

int GetBrightness(MemberCall& call) {
    // The 12-byte record holds five words after its first two bytes, at offsets 2 to 10, printed
    // as signed numbers.
    uint8_t record[12] = {};
    if (qxGetBcrProperty(kBrightnessProperty, record) != 0) return 0;
    char text[40];
    std::snprintf(text, sizeof text, "%d|%d|%d|%d|%d", static_cast<int16_t>(FieldWord(record, 2)),
                  static_cast<int16_t>(FieldWord(record, 4)), static_cast<int16_t>(FieldWord(record, 6)),
                  static_cast<int16_t>(FieldWord(record, 8)), static_cast<int16_t>(FieldWord(record, 10)));
    return ValueSetString(call.Result(), text);
}

int SetBrightness(MemberCall& call) {
    auto text = call.TryText(0);
    if (!text) return text.Failure();
    int values[5];
    if (!SplitNumbers(text->data(), 5, values)) return -1;
    // Filled from the reader first, so its first two bytes go back unchanged; if that read fails
    // they stay 0.
    uint8_t record[12] = {};
    (void)qxGetBcrProperty(kBrightnessProperty, record);
    // Example: "10|20|30|40|50" writes 10 at offset 2 up to 50 at offset 10; each field holds at
    // most three characters.
    for (int i = 0; i < 5; ++i)
        SetFieldWord(record, 2 + 2 * i, static_cast<uint16_t>(values[i]));
    int r = qxSetBcrProperty(kBrightnessProperty, record);
    // A refusal is noted, not raised, and the handler answers 0.
    if (r < 0) call.Note(r, "qxSetBcrProperty");
    return 0;
}

constexpr int kThreeDProperty = QX_BCR_THREE_D;

int GetThreeD(MemberCall& call) {
    int16_t value = 0;
    (void)ReadReaderWord(kThreeDProperty, &value);
    // A failed read leaves 0, which, like any value other than 1 or 2, shows as both.
    return ValueSetString(call.Result(), value == 1 ? "recessed" : value == 2 ? "raised" : "both");
}

int SetThreeD(MemberCall& call) {
    auto text = call.TryText(0);
    if (!text) return text.Failure();
    int value = 0;
    // An unknown word answers -1 and nothing is written.
    if (!ValueOf(kThreeD, *text, &value)) return -1;
    return WriteWordNoted(call, kThreeDProperty, value);
}

// ---- methods ----

int Initialize(MemberCall&) {
    // Mode 1 restores the defaults snapshot; see BcrInitialize.
    BcrInitialize(1);
    return 0;
}

int CheckDigit(MemberCall& call) {
    auto name = call.TryText(0);
    if (!name) return name.Failure();
    auto data = call.TryText(1);
    if (!data) return data.Failure();
    auto mode = call.TryInt(2);
    if (!mode) return mode.Failure();
    // The reader writes into a three-byte buffer; the last byte is forced to NUL, so at most two
    // characters reach the result.
    char out[3] = {};
    // An unknown code name or OCR is passed on as type 0.
    int r = qxBcrCheckDigit(data->data(), CodeTypeOf(*name), *mode, out);
    // A negative answer goes to call.Note and no text is set.
    if (r < 0) return call.Note(r);
    out[2] = '\0';
    return ValueSetString(call.Result(), out);
}

int GetPict(MemberCall& call) {
    auto name = call.TryText(0);
    if (!name) return name.Failure();
    // True when the reader answers 0 or more.
    return ResultBool(call, qxBcrGetPict(name->data()) >= 0);
}

int GetDataMethod(MemberCall& call) {
    auto index = call.TryInt(0);
    if (!index) return index.Failure();
    // The fetch fills data and the other result fields; an index with no result sets noData and
    // leaves the result untouched.
    if (BcrFetchResult(*index) != 0) return 0;
    return ValueSetStringN(call.Result(), gBcr.data, gBcr.length);
}

int GetQRData(MemberCall& call) {
    auto index = call.TryInt(0);
    if (!index) return index.Failure();
    uint16_t info[3] = {};
    if (qxBcrGetQRInfo(*index, info) != 0) return 0;
    char text[24];
    // Prints the reader's three values in the order first, third, second.
    std::snprintf(text, sizeof text, "%d,%d,%d", info[0], info[2], info[1]);
    return ValueSetString(call.Result(), text);
}

int Input(MemberCall& call) {
    // qxBcrInput fills readStatus; only an answer of 0 fetches result 0 into the object, and the
    // answer itself is always returned.
    int r = qxBcrInput(&gBcr.readStatus);
    if (r == 0) (void)BcrFetchResult(0);
    return ValueSetInt(call.Result(), r);
}

// ---- full detection ----

#pragma pack(push, 1)
struct DetectionRange {
    uint16_t min;
    uint16_t max;
};
struct DetectionEntry {
    uint16_t codeType;
    uint16_t rangeCount;
    DetectionRange ranges[4];
};
// Packed to the reader's layout: each entry is a type word, a count word and four min/max pairs,
// 20 bytes, and the table adds two header words, 4 + 4 * 20 = 84 bytes.
struct FullDetectionTable {
    // Number of leading entries in use, kept by Recount.
    uint16_t active;
    uint16_t reserved;
    DetectionEntry entries[4];
};
#pragma pack(pop)
static_assert(sizeof(FullDetectionTable) == 84, "the full detection table is 84 bytes");

// Counts entries up to the first with type 0. Example: entries 0 and 2 set and 1 cleared gives 1,
// so entry 2 is not counted.
void Recount(FullDetectionTable& table) {
    uint16_t n = 0;
    while (n < 4 && table.entries[n].codeType != 0)
        ++n;
    table.active = n;
}

// Parsed ranges, at most four, filled in order.
struct Ranges {
    int count = 0;
    DetectionRange ranges[4] = {};
};

// "min,max|min,max...": at most four segments of at most 39 characters, each two number texts of at
// most 19 characters.
bool ParseRanges(const char* text, Ranges* out) {
    for (;;) {
        char segment[40];
        int r = SplitField(text, '|', segment, 40);
        // A segment longer than 39 characters, or a fifth segment, fails the whole parse.
        if (r < 0 || out->count == 4) return false;
        // SplitField counts the separator when it finds one, so an answer longer than the segment
        // means another segment follows.
        bool more = r > static_cast<int>(std::strlen(segment));
        char minText[20], maxText[20];
        int m = SplitField(segment, ',', minText, 20);
        if (m < 0 || m == static_cast<int>(std::strlen(minText))) return false; // no comma: no maximum
        if (SplitField(segment + m, ',', maxText, 20) < 0) return false;
        if (minText[0] == '\0' || maxText[0] == '\0') return false;
        if (!NumberTextValid(minText, true) || !NumberTextValid(maxText, true)) return false;
        // strtol keeps the integer part and the cast wraps to 16 bits: "-1" becomes 65535.
        out->ranges[out->count].min = static_cast<uint16_t>(std::strtol(minText, nullptr, 10));
        out->ranges[out->count].max = static_cast<uint16_t>(std::strtol(maxText, nullptr, 10));
        ++out->count;
        if (!more) return true;
        // Example: "1,10|20,30" gives two ranges; this step moves past "1,10|" to "20,30".
        text += r;
    }
}

int SetFullDetection(MemberCall& call) {
    auto entry = call.TryInt(0);
    if (!entry) return entry.Failure();
    constexpr const char* kContext = "BCR_SETFULLDETECTION";
    // Entries outside 0 to 3 fail before the reader is touched.
    if (*entry < 0 || *entry > 3) return call.Fail(-1, kContext);
    // Zero-initialised; both branches then read the current table into it, so the untouched
    // entries go back as they were, or as zeros if that read fails.
    FullDetectionTable table{};
    // Code and ranges both false means clear the entry.
    bool clear = !call.Bool(1) && !call.Bool(2);
    if (clear) {
        (void)qxGetBcrProperty(kFullDetectionProperty, &table);
        table.entries[*entry] = DetectionEntry{};
    } else {
        auto name = call.TryText(1);
        if (!name) return call.Fail(-1, kContext);
        auto ranges = call.TryText(2);
        if (!ranges) return call.Fail(-1, kContext);
        int type = CodeTypeOf(*name);
        Ranges parsed;
        // An unknown or OCR code name, or ranges that do not parse, fail without writing.
        if (type == 0 || !ParseRanges(ranges->data(), &parsed)) return call.Fail(-1, kContext);
        (void)qxGetBcrProperty(kFullDetectionProperty, &table);
        DetectionEntry& e = table.entries[*entry];
        // Zeroed first so ranges beyond the parsed count are sent as zero.
        e = DetectionEntry{};
        e.codeType = static_cast<uint16_t>(type);
        e.rangeCount = static_cast<uint16_t>(parsed.count);
        std::memcpy(e.ranges, parsed.ranges, sizeof e.ranges);
    }
    // active is recomputed after every change, clearing included.
    Recount(table);
    if (qxSetBcrProperty(kFullDetectionProperty, &table) < 0) return call.Fail(-1, kContext);
    return 0;
}

// ---- notification actions ----

#pragma pack(push, 1)
struct NotifyActionRecord {
    // 1 switches the action on; SetAction sets it for the chosen outcome, or clears it in all
    // three records when switching off.
    uint16_t enabled;
    uint16_t onTime;
    uint16_t offTime;
    uint16_t loopCount;
    uint16_t extra; // LED colour code, buzzer pitch
    uint16_t spare;
};
#pragma pack(pop)
static_assert(sizeof(NotifyActionRecord) == 12, "a notification action record is 12 bytes");

int SetAction(MemberCall& call) {
    constexpr const char* kContext = "BCR_SETACTION";
    auto given = call.TryText(0);
    // Every refusal here is noted, not raised, and the result stays untouched.
    if (!given) return call.Note(-1, kContext);
    std::string_view device = *given;
    // The device name picks the first of three consecutive reader property ids; an unknown name
    // leaves 0 and is refused.
    int base = device == "led" ? 0x4500 : device == "buzzer" ? 0x4400 : device == "vibration" ? 0x4600 : 0;
    if (base == 0) return call.Note(-1, kContext);
    int outcome = 0;
    // A missing or false outcome leaves 0, which switches all three of the device's actions off.
    if (call.Bool(1)) {
        auto outcomeName = call.TryText(1);
        if (!outcomeName) return call.Note(-1, kContext);
        // ok, timeout and error select records 0, 1 and 2 of the device.
        outcome = *outcomeName == "ok" ? 1 : *outcomeName == "timeout" ? 2 : *outcomeName == "error" ? 3 : -1;
        if (outcome < 0) return call.Note(-1, kContext);
    }
    NotifyActionRecord records[3] = {};
    // All three records are read first so the fields not set below keep the reader's values; a
    // failed read leaves zeros.
    for (int i = 0; i < 3; ++i)
        (void)qxGetBcrProperty(base + i, &records[i]);
    SignalDevice which = base == 0x4500   ? SignalDevice::Led
                         : base == 0x4400 ? SignalDevice::Buzzer
                                          : SignalDevice::Vibration;
    // The pattern comes from the script's signal object for that device, as it is set now.
    SignalSettings s = GetSignalSettings(which);
    // An LED without a colour cannot signal: its actions are switched off instead.
    if (which == SignalDevice::Led && !s.colorSet) outcome = 0;
    if (outcome > 0) {
        NotifyActionRecord& r = records[outcome - 1];
        r.enabled = 1;
        r.onTime = static_cast<uint16_t>(s.onTime);
        r.offTime = static_cast<uint16_t>(s.offTime);
        r.loopCount = static_cast<uint16_t>(s.loopCount);
        if (which == SignalDevice::Led) r.extra = static_cast<uint16_t>(s.colorCode);
        // Vibration keeps the extra word as read from the reader.
        if (which == SignalDevice::Buzzer) r.extra = static_cast<uint16_t>(s.pitch);
        // Only the chosen outcome's record is written; the other two stay as the reader has them.
        if (qxSetBcrProperty(base + outcome - 1, &r) < 0) return call.Note(-1, kContext);
    } else {
        // Switching off writes all three, stopping at the first refusal, by which point the
        // earlier ones are already off.
        for (int i = 0; i < 3; ++i) {
            records[i].enabled = 0;
            if (qxSetBcrProperty(base + i, &records[i]) < 0) return call.Note(-1, kContext);
        }
    }
    ValueSetTrue(call.Result());
    return 0;
}

// ---- header, terminator, replacement ----

#pragma pack(push, 1)
struct AffixRecord {
    // Characters in use, up to 8; GetAffix shows nothing for a larger value.
    uint16_t length;
    char text[10];
};
#pragma pack(pop)
static_assert(sizeof(AffixRecord) == 12);

// Methods 8 and 9 (GetHeader, SetHeader) use the header property, 10 and 11 the terminator.
int AffixId(int method) {
    return method <= 9 ? kHeaderProperty : kTerminatorProperty;
}

int GetAffix(MemberCall& call) {
    AffixRecord r{};
    // Nothing is returned on a failed read or a length above 8.
    if (qxGetBcrProperty(AffixId(call.Index()), &r) < 0 || r.length > 8) return 0;
    return ValueSetStringN(call.Result(), r.text, static_cast<int16_t>(r.length));
}

// At most 8 characters fit; a longer text or length is refused rather than cut.
int SetAffix(MemberCall& call) {
    auto length = call.TryInt(0);
    if (!length) return length.Failure();
    auto text = call.TryText(1);
    if (!text) return text.Failure();
    // Out-of-range input answers 0 with the result untouched.
    if (*length < 0 || *length > 8 || text->size() > 8) return 0;
    // Zero-initialised, so every byte after the text is 0.
    AffixRecord r{};
    r.length = static_cast<uint16_t>(*length);
    std::memcpy(r.text, text->data(), text->size());
    return ResultBool(call, qxSetBcrProperty(AffixId(call.Index()), &r) >= 0);
}

int GetReplace(MemberCall& call) {
    auto index = call.TryInt(0);
    if (!index) return index.Failure();
    // Only indices 0 to 255 fit the record's index byte; others leave the result untouched.
    if (*index < 0 || *index > 255) return 0;
    // The request carries the index in byte 0; the reader answers the value in byte 1.
    uint8_t record[2] = {static_cast<uint8_t>(*index), 0};
    if (qxGetBcrProperty(kReplaceProperty, record) < 0) return 0;
    return ValueSetInt(call.Result(), record[1]);
}

int SetReplace(MemberCall& call) {
    auto index = call.TryInt(0);
    if (!index) return index.Failure();
    auto value = call.TryInt(1);
    if (!value) return value.Failure();
    if (*index < 0 || *index > 255) return 0;
    // The value is cut to one byte: 300 is sent as 44.
    uint8_t record[2] = {static_cast<uint8_t>(*index), static_cast<uint8_t>(*value)};
    return ResultBool(call, qxSetBcrProperty(kReplaceProperty, record) >= 0);
}

// ---- member lists ----

constexpr Member kBcrProperties[] = {
    Property(kLastType, "lastType", GetLastType, SetLastType)
        .Doc("code name (\"JAN\", \"CODE39\", \"QR\" ...), or False",
             "The symbology of the last code read; False when it has no name."),
    Property(kCompareCount, "compareCount", GetNumber, SetNumber)
        .Doc("number", "How many identical decodes the reader needs before it accepts a code."),
    Property(kTimeOut, "timeOut", GetNumber, SetNumber)
        .Doc("number", "The decode time limit of one read, as the reader counts it."),
    Property(kIgnoreIdentical, "ignoreIdentical", GetNumber, SetNumber)
        .Doc("number", "How long the same code is ignored after it was read, as the reader counts it."),
    Property(kReverse, "reverse", GetKeywordSetting, SetKeywordSetting)
        .Doc("\"positive\", \"negative\" or \"both\"",
             "Whether dark-on-light codes, light-on-dark codes or both are read."),
    Property(kScanWidth, "scanWidth", GetNumber, SetNumber).Doc("number", "The width of the scan range."),
    Property(kTrigger, "trigger", GetTrigger, SetTrigger)
        .Doc("True or False", "Writing True starts reading in the background (results arrive as "
                              "onScanComplete); False stops it. Reads True while the trigger key is held."),
    ReadOnlyProperty(kData, "data", GetData, SetData)
        .Doc("text, or False", "The last code read, byte for byte (it may hold NUL bytes); False when the "
                               "last fetch found none."),
    Property(kScanType2DProp, "scanType2D", GetKeywordSetting, SetKeywordSetting)
        .Doc("\"first\", \"center\", \"full\", \"line\" or \"limited\"",
             "Which codes of the picture a 2D read takes."),
    ReadOnlyProperty(kCount, "count", GetCount).Doc("number", "How many results the reader holds (0-16)."),
    Property(kInverseProp, "inverse", GetKeywordSetting, SetKeywordSetting)
        .Doc("\"normal\" or \"mirror\"", "Whether mirrored codes are read."),
    ReadOnlyProperty(kQuality, "quality", GetResultField)
        .Doc("number", "The quality the reader gave the last code."),
    ReadOnlyProperty(kExtraType, "extraType", GetResultField)
        .Doc("number", "The extra type of the last code."),
    Property(kFilterLevel, "filterLevel", GetNumber, SetNumber)
        .Doc("number", "The reader's filter level (the number behind scanMode2D)."),
    Property(kRinforcement, "rinforcement", GetNumber, SetNumber)
        .Doc(
            "number",
            "The reader's reinforcement setting; it reaches the reader with the next change of any setting."),
    Property(kScanTimeOut, "scanTimeOut", GetNumber, SetNumber)
        .Doc("number", "How long one trigger press keeps the reader reading, as the reader counts it."),
    Property(kAutoScanMode, "autoScanMode", Ignored, Ignored)
        .Doc("anything", "Kept for old programs: accepted and ignored."),
    Property(17, "onScanComplete", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a code was read in the background; BCR.data holds it."),
    Property(18, "onScanTimeout", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a background read ran out of time."),
    Property(19, "onScanError", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a background read failed."),
    Property(kCodeLinkProp, "codeLink", GetCodeLink, SetCodeLink)
        .Doc("False, \"JAN\", \"CODE39\", \"EAN128\", \"CODE128\", \"ITF\", \"NW7\" or \"CODE93\"",
             "Which symbology is read as linked pairs of codes."),
    ReadOnlyProperty(kIsCodeLink, "isCodeLink", GetResultField)
        .Doc("True or False", "Whether the last code was a linked pair."),
    Property(kScanMode2DProp, "scanMode2D", GetKeywordSetting, SetKeywordSetting)
        .Doc("\"speed\", \"balance\", \"hard\", \"blackErosion\", \"blackDilation\", \"smooth\", \"high1\", "
             "\"high2\", \"distance\" or \"dpm\"",
             "The 2D decode mode, a named view of filterLevel."),
    Property(kScanIllumination, "scanIllumination", GetScanIllumination, SetScanIllumination)
        .Doc("True or False", "Whether the reader lights the code."),
    Property(kKzv, "KZV", GetKzv, SetKzv)
        .Doc("number",
             "A reader setting written at once; a failed write raises an error and keeps the old value."),
    Property(kScanFilterMode, "scanFilterMode", Ignored, Ignored)
        .Doc("anything", "Kept for old programs: accepted and ignored."),
    Property(kScanFilterParameter, "scanFilterParameter", Ignored, Ignored)
        .Doc("anything", "Kept for old programs: accepted and ignored."),
    ReadOnlyProperty(kConvertedData, "convertedData", GetConvertedData)
        .Doc("text, or False", "The last code in the reader's converted form."),
    Property(kHeader, "header", GetAffixSwitch, SetAffixSwitch)
        .Doc("True or False", "Whether the header text (SetHeader) is added before each code."),
    Property(kTerminator, "terminator", GetAffixSwitch, SetAffixSwitch)
        .Doc("True or False", "Whether the terminator text (SetTerminator) is added after each code."),
    Property(kReplace, "replace", GetAffixSwitch, SetAffixSwitch)
        .Doc("True or False", "Whether the replacement table (SetReplace) is applied."),
    ReadOnlyProperty(kCompositeProp, "composite", GetResultField)
        .Doc("\"not_linked\", \"linked_c128\", \"linked_rss\", \"linked_cc_a\", \"linked_cc_b\" or "
             "\"linked_cc_c\"",
             "The composite kind of the last code."),
    Property(kFocusMode, "focusMode", GetImmediate, SetImmediate)
        .Doc("\"auto\" or \"fixed\"", "How the camera reader focuses."),
    Property(kFocusPosAF, "focusPosAF", GetImmediate, SetImmediate)
        .Doc("number", "The focus position of the automatic focus."),
    Property(kFocusPosFixed, "focusPosFixed", GetImmediate, SetImmediate)
        .Doc("number", "The focus position of the fixed focus."),
    Property(kLaserMode, "laserMode", GetImmediate, SetImmediate)
        .Doc("\"wide\", \"narrow\" or \"auto\"", "The aiming laser's mode."),
    Property(kLiveViewDecoding, "liveViewDecoding", GetImmediate, SetImmediate)
        .Doc("True or False", "Whether codes are decoded during the live view."),
    Property(kDistanceLed, "distanceLED", GetImmediate, SetImmediate)
        .Doc("True or False", "Whether the distance LED is used."),
    Property(kScanExtIllumination, "scanExtIllumination", GetFlagText, SetFlagText)
        .Doc("flag text \"1|0|1|0\"", "Four on/off flags of the external illumination."),
    Property(kScanExtTargetBrightness, "scanExtTargetBrightness", GetBrightness, SetBrightness)
        .Doc("text of five numbers \"a|b|c|d|e\"",
             "The target brightness settings of the external illumination."),
    Property(kExtAttachment, "extAttachment", GetImmediate, SetImmediate)
        .Doc("True or False", "Whether the external attachment is used."),
    Property(kThreeDMode, "threeDMode", GetThreeD, SetThreeD)
        .Doc("\"recessed\", \"raised\" or \"both\"", "Which relief of direct-marked codes is read."),
    Property(kScanExtLowDirection, "scanExtLowDirection", GetFlagText, SetFlagText)
        .Doc("flag text \"1|0|1|0\"", "Four on/off flags of the external low-angle illumination."),
};
// Method indices matter: AffixId picks the header or terminator property by them.
constexpr Member kBcrMethods[] = {
    Method(0, "Initialize", 0, Initialize)
        .Doc("", "False", "Puts every reader setting and the symbology options back to their defaults."),
    Method(1, "CheckDigit", 3, CheckDigit)
        .Doc("code, data, mode", "the check digit as text, or False",
             "Computes the check digit of data for the symbology named by code."),
    Method(2, "GetPict", 1, GetPict)
        .Doc("file", "True, or False when it failed", "Saves the reader's last picture to a file."),
    Method(3, "GetData", 1, GetDataMethod)
        .Doc("index", "the code's text, or False",
             "Fetches result index (0-15) into data, lastType and the other result properties."),
    Method(4, "GetQRData", 1, GetQRData)
        .Doc("index", "\"a,b,c\"", "The structured-append numbers of QR result index."),
    Method(5, "Input", 0, Input)
        .Doc("", "0 when a code was read, else the reader's answer",
             "Reads one code and waits for it; the code is then in data."),
    Method(6, "SetFullDetection", 3, SetFullDetection)
        .Doc("entry, code, ranges", "False",
             "Sets entry 0-3 of the length table: the symbology code and up to four \"min,max\" ranges "
             "separated by \"|\". Code and ranges both False clear the entry."),
    Method(7, "SetAction", 2, SetAction)
        .Doc("device, outcome", "True, or False when refused",
             "What the reader signals after a read: device \"led\", \"buzzer\" or \"vibration\" with outcome "
             "\"ok\", \"timeout\" or \"error\", using that object's current pattern; outcome False switches "
             "the device's signals off."),
    Method(8, "GetHeader", 0, GetAffix).Doc("", "text", "The header text added before each code."),
    Method(9, "SetHeader", 2, SetAffix)
        .Doc("length, text", "True, or False when it failed", "Sets the header text (up to 8 characters)."),
    Method(10, "GetTerminator", 0, GetAffix).Doc("", "text", "The terminator text added after each code."),
    Method(11, "SetTerminator", 2, SetAffix)
        .Doc("length, text", "True, or False when it failed",
             "Sets the terminator text (up to 8 characters)."),
    Method(12, "GetReplace", 1, GetReplace)
        .Doc("index", "number, or False", "The replacement value of entry index of the replacement table."),
    Method(13, "SetReplace", 2, SetReplace)
        .Doc("index, value", "True, or False when it failed", "Sets entry index of the replacement table."),
};

} // namespace

// Reads a property as a little-endian 16-bit word: bytes 0x34, 0x12 give 0x1234. On a refusal it
// answers false and *value is left untouched.
bool ReadReaderWord(int id, int16_t* value) {
    uint8_t record[2] = {};
    if (qxGetBcrProperty(id, record) != 0) return false;
    *value = static_cast<int16_t>(record[0] | (record[1] << 8));
    return true;
}

int WriteReaderWord(int id, int value) {
    // Only the low 16 bits are sent, low byte first: 0x12345 is sent as 0x45, 0x23.
    uint8_t record[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    return qxSetBcrProperty(id, record);
}

// ---- operations for other classes ----

ReaderSettingsBlock& BcrWorkingBlock() {
    // Handed to other classes; both pushes refill it from the reader at their start, so changes
    // made to it before a push do not survive that push.
    return gWorking;
}
const ReaderSettingsBlock& BcrDefaultBlock() {
    // The defaults taken by BcrInitialize(0).
    return gDefaults;
}

void SetBcrTriggerMode(int mode) {
    // Not checked here; BcrFullPush refuses any mode other than 1, 2, 3, 5 and 6.
    gTriggerMode = mode;
}
int BcrTriggerMode() {
    return gTriggerMode;
}

void BcrClearCodeLink() {
    gBcr.codeLink = 0;
}
void BcrSetLastType(int type) {
    gBcr.codeType = static_cast<int16_t>(type);
}
void BcrSetReadStatus(int count) {
    gBcr.readStatus = static_cast<int16_t>(count);
}

int BcrFullPush() {
    // Refilled from the reader and copied as the backup, so WriteChanged sees only what this push
    // overlays.
    ReadAll(gWorking);
    gBackup = gWorking;
    // Starts from the mask of the last successful full push, which SymbologyApplyAll may update.
    uint16_t mask = gBcr.enableMask;
    if (SymbologyApplyAll(&mask) != 0) return ReportError(-1, "qxSetBcrCodeOption", 1);
    StateToBlock(gWorking);
    // The mask replaces the reader's ENABLE_SYMBOLS.
    gWorking.enableSymbols = mask;
    // Only trigger modes 1, 2, 3, 5 and 6 are written; any other reports an error before the
    // reader is touched.
    switch (gTriggerMode) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6: gWorking.triggerMode = static_cast<int16_t>(gTriggerMode); break;
    default: return ReportError(-1, "qxSetBcrCommonOption", 1);
    }
    if (int r = WriteChanged(); r != 0) return r;
    // Remembered only after the writes succeeded.
    gBcr.enableMask = mask;
    return 0;
}

// Pushes one class's settings. For BCR itself the state overlays the block but the reader's
// ENABLE_SYMBOLS is kept; for another class SymbologyApply gets a copy of that word, which is not
// stored back here, and the block is written as it stands after the call.
int BcrClassPush(int classIndex) {
    ReadAll(gWorking);
    gBackup = gWorking;
    if (classIndex == kBcrClassIndex) {
        uint16_t keep = gWorking.enableSymbols;
        StateToBlock(gWorking);
        gWorking.enableSymbols = keep;
    } else {
        uint16_t scratch = gWorking.enableSymbols;
        if (SymbologyApply(classIndex, &scratch) != 0) return -1;
    }
    // Answers 0 when nothing changed.
    return WriteChanged();
}

// Mode 0 (at start) takes the reader's settings as the defaults; mode 1 (Initialize) restores
// those defaults but keeps the reader's ENABLE_SYMBOLS and switches code linking off; mode 2 reads
// the settings into the object and writes nothing back.
void BcrInitialize(int mode) {
    (void)qxBcrInitialize(mode);
    ReadAll(gWorking);
    if (mode == 1) {
        uint16_t enable = gWorking.enableSymbols;
        gWorking = gDefaults;
        gWorking.enableSymbols = enable;
        (void)WriteReaderWord(kCodeLinkProperty, 0);
    }
    // The script's settings now mirror the block, which for mode 1 means the defaults.
    SettingsFromBlock(gWorking);
    gBcr.codeType = 0;
    gBcr.codeLink = 0;
    gBcr.composite = 0;
    gBcr.quality = 0;
    gBcr.extraType = 0;
    gBcr.readStatus = 0;
    // Taken after the read, so the defaults are whatever the reader held at that point.
    if (mode == 0) gDefaults = gWorking;
    // Modes 0 and 1 send the whole block back, ignoring refusals.
    if (mode != 2) WriteAllIgnoringResults(gWorking);
    // The result is cleared in every mode.
    ClearResult();
    (void)qxBcrSetSwitch(0);
}

// Refreshes one mapped field from the reader; -1 for an id not in the map, the reader's answer if
// it refuses.
int BcrReadBlockProperty(int32_t id) {
    for (const ReaderPropertyEntry* e = kReaderPropertyMap; e->id != 0xFFFF; ++e) {
        if (e->id != id) continue;
        uint8_t record[16];
        int r = qxGetBcrProperty(id, record);
        if (r != 0) return r;
        std::memcpy(BlockBytes(gWorking) + e->offset, record, e->width);
        // Every script setting is re-derived from the whole block, not just this field.
        SettingsFromBlock(gWorking);
        return 0;
    }
    return -1;
}

int BcrFetchResult(int index) {
    QxScanResultInfo info{};
    // Cleared first, so a failed fetch leaves these at 0 while data, length and codeType keep
    // their old values.
    gBcr.composite = 0;
    gBcr.quality = 0;
    gBcr.extraType = 0;
    if (qxBcrGetDataInfo(index, &info) != 0) {
        gBcr.noData = 1;
        return 1;
    }
    gBcr.noData = 0;
    // The reader never reports more than the buffer holds; a length beyond it is cut, not trusted.
    int length = std::min<int>(info.length, kResultMax);
    // The reader writes into data; a smaller non-negative count from it shortens the length, while
    // a negative one keeps the info length.
    int got = qxBcrGetData(index, gBcr.data);
    if (got >= 0 && got < length) length = got;
    // data has one byte beyond kResultMax, so this terminator always fits.
    gBcr.data[length] = '\0';
    gBcr.length = static_cast<int16_t>(length);
    gBcr.codeType = static_cast<int16_t>(info.codeType);
    gBcr.codeLink = info.codeLink;
    gBcr.composite = static_cast<int16_t>(info.composite);
    gBcr.quality = static_cast<int16_t>(info.quality);
    gBcr.extraType = info.extraType;
    return 0;
}

// Fetch of result 0 for the scan-complete hook; its outcome is dropped.
void BcrFetchScanData() {
    (void)BcrFetchResult(0);
}

// Copies text up to the separator or the terminator into output, which must hold maximum bytes.
// Answers the step past the field (separator included), or the field length at the terminator, or
// -1. Example with maximum 4: "12|3" gives "12" and 3, "123" gives "123" and 3, "1234" gives -1.
int SplitField(const char* text, char separator, char* output, int maximum) {
    for (int i = 0; i < maximum; ++i) {
        if (text[i] == '\0' || text[i] == separator) {
            std::memcpy(output, text, i);
            output[i] = '\0';
            // The end of the text ends the field even when the separator is NUL: a field must never
            // step the caller past the terminator.
            return text[i] != '\0' ? i + 1 : i;
        }
    }
    // A field that does not fit leaves the output empty.
    if (maximum > 0) output[0] = '\0';
    return -1;
}

// Accepts optional leading spaces (if allowed), one leading minus, digits and at most one point;
// trailing spaces fail. An empty text, a lone minus or a lone point passes, so callers check empty
// fields themselves.
bool NumberTextValid(const char* text, bool spacesAllowed) {
    enum { Start, InNumber, AfterPoint } state = Start;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        // Spaces count only before the first sign, digit or point.
        if (c == ' ' && state == Start && spacesAllowed) continue;
        if (c == '-' && state == Start) {
            state = InNumber;
        } else if (c == '.' && state != AfterPoint) {
            state = AfterPoint;
        } else if (c >= '0' && c <= '9') {
            if (state == Start) state = InNumber;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

// A file another object of the script keeps open is let go once and opened again, as every file user
// of the runtime does.
int OpenDump(const char* name) {
    int handle = qxFileOpen(name, "w");
    // One retry only; a second failure is answered as it is.
    if (handle == QX_ERR_FILE_ALREADY_OPEN) {
        ReleaseFileHolder(name);
        handle = qxFileOpen(name, "w");
    }
    return handle;
}

// Records a failure without raising (the script goes on) and answers its code.
int DumpFailed(int code, const char* call) {
    (void)ReportError(code, call, 0);
    return code;
}

// Closes a dump. One that could not be written whole is removed: a support person must never read a
// settings file cut short (after a full drive, say) as the reader's settings.
int FinishDump(int handle, const char* name, int code, const char* call) {
    // Closes even after a failed write; a close failure counts only when nothing failed before, so
    // the first error is the one reported.
    int closed = qxFileClose(handle);
    if (code == 0 && closed < 0) {
        code = closed;
        call = "qxFileClose";
    }
    // Success keeps the file; any failure deletes it before the error is recorded.
    if (code == 0) return 0;
    (void)qxFileDelete(name);
    return DumpFailed(code, call);
}

// One entry of the settings dump per field, in the map's order, each as the label and its values on
// lines of their own (words in decimal, flags in hexadecimal).
std::vector<std::string> SettingsDumpEntries(const ReaderSettingsBlock& b) {
    // Relies on map order: row 11 is ENABLE_SYMBOLS, rows 12 to 26 are the symbology fields, and
    // the last two rows are written by name.
    std::vector<std::string> entries;
    char entry[160];
    // snprintf answers the length to keep; each entry is one string holding its label and value
    // lines.
    auto add = [&](int length) { entries.emplace_back(entry, static_cast<size_t>(length)); };
    // Must follow the order of the map's first 11 rows, whose labels are printed with these
    // values.
    const int16_t words[] = {b.triggerMode,  b.scanTimeout, b.decodeTimeout, b.continuousTime,
                             b.successTimes, b.scanRange,   b.scanType,      b.filterLevel,
                             b.inverse,      b.agc,         b.reinforcement};
    // Example: trigger mode 1 gives the entry TRIGGER_MODE, newline, tab, 1, newline.
    for (int i = 0; i < 11; ++i)
        add(std::snprintf(entry, sizeof entry, "%s\n\t%d\n", kReaderPropertyMap[i].label, words[i]));
    add(std::snprintf(entry, sizeof entry, "ENABLE_SYMBOLS\n\t%04x\n", b.enableSymbols));
    for (int i = 12; i < 27; ++i) {
        const ReaderPropertyEntry& e = kReaderPropertyMap[i];
        // f points at the field inside the block. JAN and COMPOSITE fall into the
        // flags-and-two-bytes branch, EAN128 alone into its own, and the other eight- and six-byte
        // fields into the last, which prints the flags at offset 4 before the min and max.
        const uint8_t* f = reinterpret_cast<const uint8_t*>(&b) + e.offset;
        const char* label = e.label;
        if (e.width == 4 && (e.id == QX_BCR_TOF || e.id == QX_BCR_COOP)) // min, max
            add(std::snprintf(entry, sizeof entry, "%s\n\t%d\n\t%d\n", label, FieldWord(f, 0),
                              FieldWord(f, 2)));
        else if (e.width == 4) // flags, then two bytes
            add(std::snprintf(entry, sizeof entry, "%s\n\t%04x\n\t%d\n\t%d\n", label, FieldWord(f, 0), f[2],
                              f[3]));
        else if (e.id == QX_BCR_EAN128) // flags, min, max, two bytes
            add(std::snprintf(entry, sizeof entry, "%s\n\t%04x\n\t%d\n\t%d\n\t%d\n\t%d\n", label,
                              FieldWord(f, 4), FieldWord(f, 0), FieldWord(f, 2), f[6], f[7]));
        else // flags, min, max
            add(std::snprintf(entry, sizeof entry, "%s\n\t%04x\n\t%d\n\t%d\n", label, FieldWord(f, 4),
                              FieldWord(f, 0), FieldWord(f, 2)));
    }
    // The last two map rows, written by name after the loop.
    add(std::snprintf(entry, sizeof entry, "SCANILLUMINATION\n\t%d\n", b.scanIllumination));
    add(std::snprintf(entry, sizeof entry, "KZV\n\t%d\n", b.kzv));
    return entries;
}

} // namespace

int BcrWriteSettingsDump(const char* path) {
    // Without a path the dump goes to a fixed default name.
    const char* name = path ? path : "2:__bcr_setting.txt";
    // The dump shows the reader's settings as read now, not the script's unpushed ones.
    ReadAll(gWorking);
    int handle = OpenDump(name);
    // A handle below 1 is an open failure, and 0 is reported as -1.
    if (handle < 1) return DumpFailed(handle < 0 ? handle : -1, "qxFileOpen");
    // The first line that fails to write stops the dump and deletes the file.
    for (const std::string& entry : SettingsDumpEntries(gWorking))
        if (int r = qxFilePuts(handle, entry.c_str()); r < 0)
            return FinishDump(handle, name, r, "qxFilePuts");
    return FinishDump(handle, name, 0, nullptr);
}

int BcrWriteParamDump(const char* path) {
    const char* name = path ? path : "2:__bcrparam_setting.txt";
    int handle = OpenDump(name);
    if (handle < 1) return DumpFailed(handle < 0 ? handle : -1, "qxFileOpen");
    // The whole parameter image, kParamImageSize bytes, in one stack buffer.
    uint8_t image[kParamImageSize] = {};
    if (int r = qxGetBcrParam(QX_BCR_PARAM_IMAGE, image, sizeof image); r < 0)
        return FinishDump(handle, name, r, "qxGetBcrParam");
    int written = qxFileWrite(handle, image, sizeof image);
    // A short write counts as failure -1 and deletes the file.
    if (written != static_cast<int>(sizeof image))
        return FinishDump(handle, name, written < 0 ? written : -1, "qxFileWrite");
    return FinishDump(handle, name, 0, nullptr);
}

// Start hook of the class: clears the state, sets trigger mode 1, resets and loads the symbology
// options, then BcrInitialize(0) takes the reader's settings as the defaults.
void ResetReaderObjects() {
    gBcr = BcrState{};
    gTriggerMode = 1;
    ResetSymbologyOptions();
    SymbologyLoadAll(false);
    BcrInitialize(0);
}

namespace {

// onScanComplete, onScanTimeout, onScanError: properties 17 to 19.
constexpr int kFirstEventProperty = 17;
// Handler slots for properties 17, 18 and 19 in that order, given to the event binding.
Value gOnScan[3];

// The handlers are told nothing: they read the result from the object.
int NoArgument(int, int, Value* arg) {
    // Every event passes False as its argument.
    ValueSetFalse(arg);
    return 0;
}

// The result is read into the object before onScanComplete's handler runs.
bool FetchBeforeScanComplete(int evId, int, bool) {
    // Only the scan-complete event fetches; the hook answers true for every event.
    if (evId == QX_EV_SCAN_COMPLETE) BcrFetchScanData();
    return true;
}

// Ties the handler slots, the argument and the pre-delivery hook to the BCR event table.
constexpr ClassEvents kBcrEvents = {.tableName = "BCR",
                                    .firstProperty = kFirstEventProperty,
                                    .handlers = gOnScan,
                                    .argument = NoArgument,
                                    .beforeDelivery = FetchBeforeScanComplete};

} // namespace

// Binds the properties and methods; methods not listed are accepted, and the start hook is
// ResetReaderObjects.
extern const ClassBinding kBCRClass = BindClass(ClassOf::BCR, kBcrProperties, kBcrMethods,
                                                {.unlistedMethods = Unlisted::Accepted,
                                                 .lifecycle = {.start = ResetReaderObjects},
                                                 .events = &kBcrEvents});

namespace {

// Handy and Utility push the reader's settings and write its dumps without naming this folder.
constexpr ReaderServices kReaderServices = {.fullPush = BcrFullPush,
                                            .initialize = BcrInitialize,
                                            .readBlockProperty = BcrReadBlockProperty,
                                            .writeSettingsDump = BcrWriteSettingsDump,
                                            .writeParamDump = BcrWriteParamDump};
// The comma expression runs InstallReaderServices during static initialisation; the flag exists
// only to give that call a place to run.
[[maybe_unused]] const bool kReaderServicesInstalled = (InstallReaderServices(kReaderServices), true);

} // namespace
