// The one list of every script class the terminal knows, built or not: its name, whether it is a
// static or an instance class, its class index (static and instance indexes are separate spaces),
// its class identifier (101 and up, 0 for none), the base of its run-time error numbers, and whether
// the terminal registers it. A class index is written here and nowhere else: a class unit names its
// own identity as `ClassOf::Name`, the class table the host installs and the dispatcher's sizes are
// made from this list.
//
// Unregistered rows exist only so the tools can name their members: System (the interpreter serves
// it), static 16 and instance 0 (numbers that name no class on the terminal). Every access to them
// answers -1.
//
// Adding a class: one line here, in index order, and a unit that defines `k<Name>Class` with
// BindClass (vm/ClassBinding.h).
#pragma once

// X(name, kind, index, classId, errBase, registered)
#define VOZUR_CLASSES(X)                                                                                     \
    X(System, Static, 0, 0, kNoErrorBase, false)                                                             \
    X(JAN, Static, 1, 101, 1000, true)                                                                       \
    X(CODE39, Static, 2, 102, 1100, true)                                                                    \
    X(EAN128, Static, 3, 103, 1200, true)                                                                    \
    X(CODE128, Static, 4, 104, 1300, true)                                                                   \
    X(ITF, Static, 5, 105, 1400, true)                                                                       \
    X(NW7, Static, 6, 106, 1500, true)                                                                       \
    X(CODE93, Static, 7, 107, 1600, true)                                                                    \
    X(TOF, Static, 8, 108, 1700, true)                                                                       \
    X(COOP, Static, 9, 109, 1700, true)                                                                      \
    X(QR, Static, 10, 110, 1800, true)                                                                       \
    X(DataMatrix, Static, 11, 111, 1900, true)                                                               \
    X(PDF417, Static, 12, 112, 2000, true)                                                                   \
    X(Maxi, Static, 13, 113, 2100, true)                                                                     \
    X(RSS, Static, 14, 114, 2200, true)                                                                      \
    X(Composite, Static, 15, 115, 2300, true)                                                                \
    X(Postal, Static, 16, 0, kNoErrorBase, false)                                                            \
    X(BCR, Static, 17, 117, 2400, true)                                                                      \
    X(Led, Static, 18, 118, 3000, true)                                                                      \
    X(Vibration, Static, 19, 119, 3100, true)                                                                \
    X(Buzzer, Static, 20, 120, 3200, true)                                                                   \
    X(InputString, Static, 21, 121, 4000, true)                                                              \
    X(InputDecimal, Static, 22, 122, 4100, true)                                                             \
    X(InputDate, Static, 23, 123, 4200, true)                                                                \
    X(InputByList, Static, 24, 124, 4300, true)                                                              \
    X(Screen, Static, 25, 125, 4400, true)                                                                   \
    X(File, Static, 26, 126, 5000, true)                                                                     \
    X(File2, Static, 27, 127, 5100, true)                                                                    \
    X(FileSystem, Static, 28, 129, 5200, true)                                                               \
    X(LogRecord, Static, 29, 130, 5300, true)                                                                \
    X(Search, Static, 30, 131, 5400, true)                                                                   \
    X(Search2, Static, 31, 132, 5500, true)                                                                  \
    X(Master, Static, 32, 133, 5600, true)                                                                   \
    X(Printer, Static, 33, 134, 6000, true)                                                                  \
    X(Utility, Static, 34, 135, 6100, true)                                                                  \
    X(Handy, Static, 35, 136, 6200, true)                                                                    \
    X(Comm1, Static, 36, 137, 7000, true)                                                                    \
    X(Comm2, Static, 37, 138, 7100, true)                                                                    \
    X(CommRF, Static, 38, 139, 7200, true)                                                                   \
    X(Comm, Static, 39, 140, 7300, true)                                                                     \
    X(Socket, Static, 40, 141, 7400, true)                                                                   \
    X(FTP, Static, 41, 142, 7500, true)                                                                      \
    X(RemoteAccess, Static, 42, 143, 7600, true)                                                             \
    X(RemoteDB, Static, 43, 144, 7700, true)                                                                 \
    X(RemoteFile, Static, 44, 145, 7800, true)                                                               \
    X(RemoteUD, Static, 45, 146, 7900, true)                                                                 \
    X(IME, Static, 46, 147, 6300, true)                                                                      \
    X(LCD, Static, 47, 169, 12000, true)                                                                     \
    X(Key, Static, 48, 153, 3300, true)                                                                      \
    X(Network, Static, 49, 148, 8000, true)                                                                  \
    X(WLAN, Static, 50, 149, 8100, true)                                                                     \
    X(Bluetooth, Static, 51, 150, 8200, true)                                                                \
    X(PPP, Static, 52, 151, 8300, true)                                                                      \
    X(Event, Static, 53, 152, 9000, true)                                                                    \
    X(Dialog, Static, 54, 167, 10000, true)                                                                  \
    X(Drawing, Static, 55, 168, 11000, true)                                                                 \
    X(ZGN, Static, 56, 170, 13000, true)                                                                     \
    X(SQLite, Static, 57, 172, 14000, true)                                                                  \
    X(SQLiteCommand, Static, 58, 173, 15000, true)                                                           \
    X(OCR, Static, 59, 174, 16000, true)                                                                     \
    X(ListTable, Static, 60, 176, 17000, true)                                                               \
    X(BiCom, Static, 61, 177, 18000, true)                                                                   \
    X(tagtest, Instance, 0, 0, kNoErrorBase, false)                                                          \
    X(FileStream, Instance, 1, 128, 21000, true)                                                             \
    X(Timer, Instance, 2, 154, 22000, true)                                                                  \
    X(Serial, Instance, 3, 155, 23000, true)                                                                 \
    X(Window, Instance, 4, 156, 24000, true)                                                                 \
    X(Canvas, Instance, 5, 157, 25000, true)                                                                 \
    X(GroupBox, Instance, 6, 158, 26000, true)                                                               \
    X(TextField, Instance, 7, 160, 28000, true)                                                              \
    X(TextBox, Instance, 8, 161, 29000, true)                                                                \
    X(Label, Instance, 9, 162, 30000, true)                                                                  \
    X(ListBox, Instance, 10, 164, 32000, true)                                                               \
    X(ComboBox, Instance, 11, 166, 34000, true)                                                              \
    X(Button, Instance, 12, 159, 27000, true)                                                                \
    X(RadioButton, Instance, 13, 165, 33000, true)                                                           \
    X(CheckBox, Instance, 14, 163, 31000, true)                                                              \
    X(GridBox, Instance, 15, 175, 35000, true)                                                               \
    X(UserObj, Instance, 16, 171, 36000, true)

#include <cstdint>
#include <initializer_list>

enum class ClassKind : uint8_t { Static, Instance };

constexpr int32_t kNoErrorBase = -1;

// Each class of the list by name: ClassOf::BCR. Its identity is Identity(ClassOf::BCR).
enum class ClassOf : uint8_t {
#define VOZUR_CLASS_NAME(name, kind, index, classId, errBase, registered) name,
    VOZUR_CLASSES(VOZUR_CLASS_NAME)
#undef VOZUR_CLASS_NAME
};

struct ClassIdentity {
    const char* name;
    ClassKind kind;
    int16_t index;   // class index used by compiled code
    int16_t classId; // recorded in the member context; 0 for classes without one
    int32_t errBase; // base of the class's run-time error numbers; kNoErrorBase when it has none
    bool registered;
};

inline constexpr ClassIdentity kClassIdentities[] = {
#define VOZUR_CLASS_IDENTITY(name, kind, index, classId, errBase, registered)                                \
    {#name, ClassKind::kind, index, classId, errBase, registered},
    VOZUR_CLASSES(VOZUR_CLASS_IDENTITY)
#undef VOZUR_CLASS_IDENTITY
};
constexpr int kClassCount = static_cast<int>(sizeof kClassIdentities / sizeof kClassIdentities[0]);

constexpr const ClassIdentity& Identity(ClassOf c) {
    return kClassIdentities[static_cast<int>(c)];
}
constexpr int16_t ClassIndex(ClassOf c) {
    return Identity(c).index;
}

// Indexes of one kind run from 0 to the highest the list gives.
constexpr int ClassSlots(ClassKind kind) {
    int slots = 0;
    for (const ClassIdentity& c : kClassIdentities)
        if (c.kind == kind && c.index + 1 > slots) slots = c.index + 1;
    return slots;
}
constexpr int kStaticClassSlots = ClassSlots(ClassKind::Static);
constexpr int kInstanceClassSlots = ClassSlots(ClassKind::Instance);

// Every index of a kind is used by exactly one class, so the table made from the list has no holes.
constexpr bool ClassIndexesAreDense() {
    for (ClassKind kind : {ClassKind::Static, ClassKind::Instance}) {
        for (int i = 0; i < ClassSlots(kind); ++i) {
            int holders = 0;
            for (const ClassIdentity& c : kClassIdentities)
                holders += c.kind == kind && c.index == i ? 1 : 0;
            if (holders != 1) return false;
        }
    }
    return true;
}
static_assert(ClassIndexesAreDense(), "each class index of a kind is held by exactly one class");
