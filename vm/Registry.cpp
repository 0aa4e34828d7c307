#include "vm/Registry.h"

#include "runtime/ErrorReport.h"
#include "runtime/MemberContext.h"

#include <cstring>

int NotBuiltGet(int32_t, Value*) {
    return -1;
}
int NotBuiltSet(int32_t, const Value*) {
    return -1;
}
int NotBuiltMethod(int32_t, Value*, Value*, Value*, Value*, Value*, Value*, Value*) {
    return -1;
}
int DoNothingGet(int32_t, Value*) {
    return 0;
}
int DoNothingSet(int32_t, const Value*) {
    return 0;
}
int DoNothingMethod(int32_t, Value*, Value*, Value*, Value*, Value*, Value*, Value*) {
    return 0;
}

namespace {

// A class whose unit is not built yet; when it lands only its row changes.
constexpr ClassRow Pending(uint16_t index, uint16_t classId) {
    return {index, classId, NotBuiltGet, NotBuiltSet, NotBuiltMethod};
}
// A class with methods only: its properties accept anything and do nothing.
constexpr ClassRow MethodsOnly(uint16_t index, uint16_t classId, MethodHandler method) {
    return {index, classId, DoNothingGet, DoNothingSet, method};
}
constexpr ClassRow kEndRow = {kEndOfTable, kEndOfTable, nullptr, nullptr, nullptr};

} // namespace

// Static classes in class-identifier order. System (index 0) is served by the interpreter and
// index 16 is not a class, so neither has a row.
const ClassRow kStaticRegistry[] = {
    Pending(1, 101),                                        // JAN
    Pending(2, 102),                                        // CODE39
    Pending(3, 103),                                        // EAN128
    Pending(4, 104),                                        // CODE128
    Pending(5, 105),                                        // ITF
    Pending(6, 106),                                        // NW7
    Pending(7, 107),                                        // CODE93
    Pending(8, 108),                                        // TOF
    Pending(9, 109),                                        // COOP
    Pending(10, 110),                                       // QR
    Pending(11, 111),                                       // DataMatrix
    Pending(12, 112),                                       // PDF417
    Pending(13, 113),                                       // Maxi
    Pending(14, 114),                                       // RSS
    Pending(15, 115),                                       // Composite
    Pending(17, 117),                                       // BCR
    Pending(18, 118),                                       // Led
    Pending(19, 119),                                       // Vibration
    Pending(20, 120),                                       // Buzzer
    Pending(21, 121),                                       // InputString
    Pending(22, 122),                                       // InputDecimal
    Pending(23, 123),                                       // InputDate
    Pending(24, 124),                                       // InputByList
    Pending(25, 125),                                       // Screen
    Pending(26, 126),                                       // File
    Pending(27, 127),                                       // File2
    Pending(28, 129),                                       // FileSystem
    Pending(29, 130),                                       // LogRecord
    Pending(30, 131),                                       // Search
    Pending(31, 132),                                       // Search2
    Pending(32, 133),                                       // Master
    Pending(33, 134),                                       // Printer
    Pending(34, 135),                                       // Utility
    Pending(35, 136),                                       // Handy
    Pending(36, 137),                                       // Comm1
    Pending(37, 138),                                       // Comm2
    Pending(38, 139),                                       // CommRF
    Pending(39, 140),                                       // Comm
    Pending(40, 141),                                       // Socket
    Pending(41, 142),                                       // FTP
    Pending(42, 143),                                       // RemoteAccess
    Pending(43, 144),                                       // RemoteDB
    Pending(44, 145),                                       // RemoteFile
    Pending(45, 146),                                       // RemoteUD
    Pending(46, 147),                                       // IME
    Pending(49, 148),                                       // Network
    Pending(50, 149),                                       // WLAN
    Pending(51, 150),                                       // Bluetooth
    {52, 151, NotBuiltGet, NotBuiltSet, nullptr},           // PPP: no methods
    Pending(53, 152),                                       // Event
    Pending(48, 153),                                       // Key
    MethodsOnly(54, 167, NotBuiltMethod),                   // Dialog
    Pending(55, 168),                                       // Drawing
    Pending(47, 169),                                       // LCD
    {56, 170, DoNothingGet, DoNothingSet, DoNothingMethod}, // ZGN: accepts everything, does nothing
    MethodsOnly(57, 172, NotBuiltMethod),                   // SQLite
    MethodsOnly(58, 173, NotBuiltMethod),                   // SQLiteCommand
    Pending(59, 174),                                       // OCR
    MethodsOnly(60, 176, NotBuiltMethod),                   // ListTable
    Pending(61, 177),                                       // BiCom
    kEndRow,
};

// Instance classes. The widgets (4 to 15) will share one get and one set handler.
const ClassRow kInstanceRegistry[] = {
    Pending(1, 128),                      // FileStream
    Pending(2, 154),                      // Timer
    Pending(3, 155),                      // Serial
    Pending(4, 156),                      // Window
    Pending(5, 157),                      // Canvas
    Pending(6, 158),                      // GroupBox
    Pending(12, 159),                     // Button
    Pending(7, 160),                      // TextField
    Pending(8, 161),                      // TextBox
    Pending(9, 162),                      // Label
    Pending(14, 163),                     // CheckBox
    Pending(10, 164),                     // ListBox
    Pending(13, 165),                     // RadioButton
    Pending(11, 166),                     // ComboBox
    Pending(15, 175),                     // GridBox
    MethodsOnly(16, 171, NotBuiltMethod), // UserObj
    kEndRow,
};

// index, error base, property count, method count. TOF and COOP share 1700.
const ErrorBaseRow kStaticErrorBases[] = {
    {1, 1000, 13, 1},       {2, 1100, 7, 1},    {3, 1200, 7, 1},    {4, 1300, 6, 1},    {5, 1400, 6, 1},
    {6, 1500, 7, 1},        {7, 1600, 6, 1},    {8, 1700, 3, 1},    {9, 1700, 3, 1},    {10, 1800, 5, 1},
    {11, 1900, 5, 1},       {12, 2000, 4, 1},   {13, 2100, 3, 1},   {14, 2200, 5, 1},   {15, 2300, 5, 1},
    {17, 2400, 43, 14},     {18, 3000, 5, 3},   {19, 3100, 4, 3},   {20, 3200, 6, 3},   {21, 4000, 20, 2},
    {22, 4100, 14, 2},      {23, 4200, 6, 2},   {24, 4300, 9, 2},   {25, 4400, 20, 12}, {26, 5000, 3, 6},
    {27, 5100, 3, 6},       {28, 5200, 12, 18}, {29, 5300, 5, 8},   {30, 5400, 3, 5},   {31, 5500, 3, 5},
    {32, 5600, 5, 23},      {33, 6000, 9, 3},   {34, 6100, 4, 23},  {35, 6200, 47, 31}, {36, 7000, 8, 4},
    {37, 7100, 8, 4},       {38, 7200, 24, 14}, {39, 7300, 9, 16},  {40, 7400, 7, 24},  {41, 7500, 15, 12},
    {42, 7600, 8, 5},       {43, 7700, 11, 8},  {44, 7800, 5, 10},  {45, 7900, 6, 5},   {46, 6300, 3, 6},
    {47, 12000, 14, 3},     {48, 3300, 9, 2},   {49, 8000, 27, 8},  {50, 8100, 35, 5},  {51, 8200, 18, 5},
    {52, 8300, 7, 0},       {53, 9000, 6, 7},   {54, 10000, 0, 5},  {55, 11000, 15, 7}, {56, 13000, 32, 2},
    {57, 14000, 0, 5},      {58, 15000, 0, 10}, {59, 16000, 11, 7}, {60, 17000, 0, 12}, {61, 18000, 7, 3},
    {kEndOfTable, 0, 0, 0},
};

const ErrorBaseRow kInstanceErrorBases[] = {
    {1, 21000, 3, 6},       {2, 22000, 2, 2},    {3, 23000, 9, 4},    {4, 24000, 67, 27},
    {5, 25000, 67, 27},     {6, 26000, 67, 27},  {7, 28000, 67, 27},  {8, 29000, 67, 27},
    {9, 30000, 67, 27},     {10, 32000, 67, 27}, {11, 34000, 67, 27}, {12, 27000, 67, 27},
    {13, 33000, 67, 27},    {14, 31000, 67, 27}, {15, 35000, 67, 27}, {16, 36000, 0, 7},
    {kEndOfTable, 0, 0, 0},
};

namespace {

const ClassRow* gStaticOverride = nullptr;
const ClassRow* gInstanceOverride = nullptr;

const ClassRow* FindRow(const ClassRow* table, const ClassRow* override, int classIndex) {
    if (override != nullptr && override->index == classIndex) return override;
    for (const ClassRow* row = table; row->index != kEndOfTable; ++row)
        if (row->index == classIndex) return row;
    return nullptr;
}

const ClassRow* FindStatic(int classIndex) {
    return FindRow(kStaticRegistry, gStaticOverride, classIndex);
}
const ClassRow* FindInstance(int classIndex) {
    return FindRow(kInstanceRegistry, gInstanceOverride, classIndex);
}

void EnterProperty(const ClassRow& row, int property) {
    currentClass = static_cast<int16_t>(row.index);
    currentClassId = static_cast<int16_t>(row.classId);
    currentMethod = -1;
    currentProperty = property;
}

void EnterMethod(const ClassRow& row, int method) {
    currentClass = static_cast<int16_t>(row.index);
    currentClassId = static_cast<int16_t>(row.classId);
    currentMethod = method;
    currentProperty = -1;
}

// The object's tag into currentTag. A tag that does not convert, or is longer than kTagMax
// bytes, is refused; a too-long tag has no conversion code of its own, so it is reported as a
// failed runtime check (-1).
// On refusal *result is the report's number, which the dispatch returns instead of calling.
bool LoadTag(const Value* object, int* result) {
    const char* text = nullptr;
    int length = 0;
    if (int code = ValueGetText(0, object, &text, &length); code != 0) {
        *result = ReportInstanceError(code, "TAG_ERR", 1);
        return false;
    }
    if (length > kTagMax) {
        *result = ReportInstanceError(-1, "TAG_ERR", 1);
        return false;
    }
    std::memcpy(currentTag, text, static_cast<size_t>(length));
    currentTag[length] = '\0';
    return true;
}

int CallMethod(const ClassRow& row, int method, Value* result, Value* const args[6]) {
    if (row.method == nullptr) return -1;
    Value* a[6] = {};
    if (args != nullptr)
        for (int i = 0; i < 6; ++i)
            a[i] = args[i];
    return row.method(method, result, a[0], a[1], a[2], a[3], a[4], a[5]);
}

} // namespace

void SetRegistryOverrideForTests(bool instance, const ClassRow* row) {
    (instance ? gInstanceOverride : gStaticOverride) = row;
}

int GetStaticProperty(int classIndex, int property, Value* out) {
    ReportError(0, "", 0);
    const ClassRow* row = FindStatic(classIndex);
    if (row == nullptr) return -1;
    EnterProperty(*row, property);
    currentTag[0] = '\0';
    return row->get(property, out);
}

int SetStaticProperty(int classIndex, int property, Value* in) {
    ReportError(0, "", 0);
    const ClassRow* row = FindStatic(classIndex);
    if (row == nullptr) return -1;
    EnterProperty(*row, property);
    currentTag[0] = '\0';
    return row->set(property, in);
}

int CallStaticMethod(int classIndex, int method, Value* result, Value* const args[6]) {
    ReportError(0, "", 0);
    const ClassRow* row = FindStatic(classIndex);
    if (row == nullptr) return -1;
    EnterMethod(*row, method);
    currentTag[0] = '\0';
    return CallMethod(*row, method, result, args);
}

int GetInstanceProperty(int classIndex, int property, Value* object, Value* out) {
    ReportError(0, "", 0);
    const ClassRow* row = FindInstance(classIndex);
    if (row == nullptr) return -1;
    EnterProperty(*row, property);
    if (int refusal = 0; !LoadTag(object, &refusal)) return refusal;
    return row->get(property, out);
}

int SetInstanceProperty(int classIndex, int property, Value* object, Value* in) {
    ReportError(0, "", 0);
    const ClassRow* row = FindInstance(classIndex);
    if (row == nullptr) return -1;
    EnterProperty(*row, property);
    if (int refusal = 0; !LoadTag(object, &refusal)) return refusal;
    return row->set(property, in);
}

int CallInstanceMethod(int classIndex, int method, Value* object, Value* result, Value* const args[6]) {
    ReportError(0, "", 0);
    const ClassRow* row = FindInstance(classIndex);
    if (row == nullptr) return -1;
    EnterMethod(*row, method);
    if (int refusal = 0; !LoadTag(object, &refusal)) return refusal;
    return CallMethod(*row, method, result, args);
}
