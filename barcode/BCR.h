// The barcode reader's settings as the runtime keeps them, and the operations other classes use:
// the pushes of the settings to the reader, the reader's initialisation, fetching a result, the
// diagnostic dumps and the field splitter.
#pragma once
#include "vm/ClassList.h"

#include <cstddef>
#include <cstdint>

// The reader settings block: the reader's numbered settings properties laid end to end, little-endian.
// Symbology fields are raw bytes; Symbologies.cpp reads and writes them by offset.
#pragma pack(push, 1)
struct ReaderSettingsBlock {
    int16_t triggerMode;
    int16_t scanTimeout;
    int16_t decodeTimeout;
    int16_t continuousTime;
    int16_t successTimes;
    int16_t scanRange;
    int16_t scanType;
    int16_t filterLevel;
    int16_t inverse;
    int16_t agc;
    int16_t reinforcement;
    uint16_t enableSymbols;
    uint8_t jan[4];
    uint8_t code39[8];
    uint8_t code128[8];
    uint8_t ean128[8];
    uint8_t nw7[8];
    uint8_t itf[8];
    uint8_t code93[8];
    uint8_t tof[4];
    uint8_t coop[4];
    uint8_t qr[6];
    uint8_t pdf[6];
    uint8_t dm[6];
    uint8_t mc[6];
    uint8_t rss[6];
    uint8_t composite[4];
    int16_t scanIllumination;
    int16_t kzv;
};
#pragma pack(pop)
static_assert(sizeof(ReaderSettingsBlock) == 122, "the reader settings block is 122 bytes");
static_assert(offsetof(ReaderSettingsBlock, enableSymbols) == 22);
static_assert(offsetof(ReaderSettingsBlock, jan) == 24);
static_assert(offsetof(ReaderSettingsBlock, ean128) == 44);
static_assert(offsetof(ReaderSettingsBlock, tof) == 76);
static_assert(offsetof(ReaderSettingsBlock, qr) == 84);
static_assert(offsetof(ReaderSettingsBlock, composite) == 114);
static_assert(offsetof(ReaderSettingsBlock, kzv) == 120);

// Which reader property fills which bytes of the block, in the order every walk over it follows.
struct ReaderPropertyEntry {
    int32_t id; // 0xFFFF ends the map
    uint16_t offset;
    uint16_t width;
    const char* label; // the field's name in the settings dump
};
constexpr int kReaderPropertyCount = 29;
extern const ReaderPropertyEntry kReaderPropertyMap[kReaderPropertyCount + 1];

// The working block, the backup a push compares against, and the start-up defaults.
ReaderSettingsBlock& BcrWorkingBlock();
const ReaderSettingsBlock& BcrDefaultBlock();
// The 16-bit little-endian value at `offset` of a symbology field.
inline uint16_t FieldWord(const uint8_t* field, int offset) {
    return static_cast<uint16_t>(field[offset] | (field[offset + 1] << 8));
}
inline void SetFieldWord(uint8_t* field, int offset, uint16_t value) {
    field[offset] = static_cast<uint8_t>(value & 0xFF);
    field[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The full push: every symbology's options and enable bit, the BCR settings and the input objects'
// trigger mode, written to the reader when any byte changed. 0, or the run-time error it reported.
int BcrFullPush();
// The push after one assignment: `classIndex` is BCR's static index (17) or a symbology class's
// (1 to 15). 0; -1 when the symbology's apply step failed (not reported); or the error of a failed
// property write (reported with "qxSetBcrProperty").
constexpr int kBcrClassIndex = ClassIndex(ClassOf::BCR);
int BcrClassPush(int classIndex);
// Mode 0 at application start, 1 from BCR.Initialize, 2 from Handy (no write back to the reader).
void BcrInitialize(int mode);
// Reads one reader property of the block back into the working block and the BCR state (Handy's
// LoadConfig reads the trigger mode, 0x0100). 0 or the platform's code.
int BcrReadBlockProperty(int32_t id);
// Copies result `index` (0 to 15) into the BCR state; non-zero when the slot is empty (the no-data
// flag is then set and the previous data stay).
int BcrFetchResult(int index);
// The event loop's hook before BCR.onScanComplete: result 0.
void BcrFetchScanData();
// The diagnostic files; a null path takes the default name on drive 2. 0, or the platform's code when
// the file could not be written whole: it is then recorded (not raised) with the call that answered it,
// and no file is left under the name.
int BcrWriteSettingsDump(const char* path);
int BcrWriteParamDump(const char* path);
// Copies `text` into `output` up to `separator` or the end; answers the characters copied, plus 1
// when a separator ended the field; -1 (output empty) when neither came within `maximum` characters.
int SplitField(const char* text, char separator, char* output, int maximum);
// A decimal number text: optional spaces (when allowed) and "-" first, digits with at most one ".".
bool NumberTextValid(const char* text, bool spacesAllowed);

// A reader property of one 16-bit word (little-endian), read or written at once; the reader and OCR
// keep most of their settings this way. Read answers false when the reader refuses; Write answers the
// reader's result.
bool ReadReaderWord(int id, int16_t* value);
int WriteReaderWord(int id, int value);

// The input objects' trigger mode (InputString.scanMode), which the full push sends; 1 until set.
void SetBcrTriggerMode(int mode);
int BcrTriggerMode();
// What an input that read a code leaves in the BCR object: the code-link flag cleared, the last
// code type (BCR.lastType), and the read status word (how many results the reader buffered).
void BcrClearCodeLink();
void BcrSetLastType(int type);
void BcrSetReadStatus(int count);

// The symbology classes (Symbologies.cpp). Apply: writes the class's field of the working block and
// sets or clears its bit in `mask`; non-zero when a stored value cannot be translated. The full
// push applies them all in its own order. Load: reads the options back from the reader's property
// (fromDefaults false) or from the start-up defaults.
int SymbologyApply(int classIndex, uint16_t* mask);
int SymbologyApplyAll(uint16_t* mask);
void SymbologyLoad(int classIndex, bool fromDefaults);
void SymbologyLoadAll(bool fromDefaults);
// Every option back to 0 (an application starts with nothing of the last one's values).
void ResetSymbologyOptions();

// The reader's state at an application start: every symbology loaded from the reader, then the
// reader initialised (mode 0), the result cleared.
void ResetReaderObjects();
