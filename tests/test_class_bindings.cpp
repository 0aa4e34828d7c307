// The class bindings: one table of every class, member lists that the dispatcher, the error numbers
// and the tools all read, checked against the terminal's registry.
#include "classes/ClassTable.h"
#include "classes/MemberCatalogue.h"
#include "vm/Registry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One class as the terminal registers it: instance picks the instance list over the static one,
// index is the slot in that list, and every other field must equal the binding's field of the same
// meaning.
struct RegistryRow {
    bool instance;
    int index;
    int classId;
    const char* name;
    int errBase;
    int properties;
    int methods;
};

// The terminal's registry: every registered class with its identifier, error base and member counts.
const RegistryRow kRegistry[] = {
    {false, 1, 101, "JAN", 1000, 13, 1},
    {false, 2, 102, "CODE39", 1100, 7, 1},
    {false, 3, 103, "EAN128", 1200, 7, 1},
    {false, 4, 104, "CODE128", 1300, 6, 1},
    {false, 5, 105, "ITF", 1400, 6, 1},
    {false, 6, 106, "NW7", 1500, 7, 1},
    {false, 7, 107, "CODE93", 1600, 6, 1},
    {false, 8, 108, "TOF", 1700, 3, 1},
    {false, 9, 109, "COOP", 1700, 3, 1},
    {false, 10, 110, "QR", 1800, 5, 1},
    {false, 11, 111, "DataMatrix", 1900, 5, 1},
    {false, 12, 112, "PDF417", 2000, 4, 1},
    {false, 13, 113, "Maxi", 2100, 3, 1},
    {false, 14, 114, "RSS", 2200, 5, 1},
    {false, 15, 115, "Composite", 2300, 5, 1},
    {false, 17, 117, "BCR", 2400, 43, 14},
    {false, 18, 118, "Led", 3000, 5, 3},
    {false, 19, 119, "Vibration", 3100, 4, 3},
    {false, 20, 120, "Buzzer", 3200, 6, 3},
    {false, 21, 121, "InputString", 4000, 20, 2},
    {false, 22, 122, "InputDecimal", 4100, 14, 2},
    {false, 23, 123, "InputDate", 4200, 6, 2},
    {false, 24, 124, "InputByList", 4300, 9, 2},
    {false, 25, 125, "Screen", 4400, 20, 12},
    {false, 26, 126, "File", 5000, 3, 6},
    {false, 27, 127, "File2", 5100, 3, 6},
    {false, 28, 129, "FileSystem", 5200, 12, 18},
    {false, 29, 130, "LogRecord", 5300, 5, 8},
    {false, 30, 131, "Search", 5400, 3, 5},
    {false, 31, 132, "Search2", 5500, 3, 5},
    {false, 32, 133, "Master", 5600, 5, 23},
    {false, 33, 134, "Printer", 6000, 9, 3},
    {false, 34, 135, "Utility", 6100, 4, 23},
    {false, 35, 136, "Handy", 6200, 47, 31},
    {false, 36, 137, "Comm1", 7000, 8, 4},
    {false, 37, 138, "Comm2", 7100, 8, 4},
    {false, 38, 139, "CommRF", 7200, 24, 14},
    {false, 39, 140, "Comm", 7300, 9, 16},
    {false, 40, 141, "Socket", 7400, 7, 24},
    {false, 41, 142, "FTP", 7500, 15, 12},
    {false, 42, 143, "RemoteAccess", 7600, 8, 5},
    {false, 43, 144, "RemoteDB", 7700, 11, 8},
    {false, 44, 145, "RemoteFile", 7800, 5, 10},
    {false, 45, 146, "RemoteUD", 7900, 6, 5},
    {false, 46, 147, "IME", 6300, 3, 6},
    {false, 47, 169, "LCD", 12000, 14, 3},
    {false, 48, 153, "Key", 3300, 9, 2},
    {false, 49, 148, "Network", 8000, 27, 8},
    {false, 50, 149, "WLAN", 8100, 35, 5},
    {false, 51, 150, "Bluetooth", 8200, 18, 5},
    {false, 52, 151, "PPP", 8300, 7, 0},
    {false, 53, 152, "Event", 9000, 6, 7},
    {false, 54, 167, "Dialog", 10000, 0, 5},
    {false, 55, 168, "Drawing", 11000, 15, 7},
    {false, 56, 170, "ZGN", 13000, 32, 2},
    {false, 57, 172, "SQLite", 14000, 0, 5},
    {false, 58, 173, "SQLiteCommand", 15000, 0, 10},
    {false, 59, 174, "OCR", 16000, 11, 7},
    {false, 60, 176, "ListTable", 17000, 0, 12},
    {false, 61, 177, "BiCom", 18000, 7, 3},
    {true, 1, 128, "FileStream", 21000, 3, 6},
    {true, 2, 154, "Timer", 22000, 2, 2},
    {true, 3, 155, "Serial", 23000, 9, 4},
    {true, 4, 156, "Window", 24000, 67, 27},
    {true, 5, 157, "Canvas", 25000, 67, 27},
    {true, 6, 158, "GroupBox", 26000, 67, 27},
    {true, 7, 160, "TextField", 28000, 67, 27},
    {true, 8, 161, "TextBox", 29000, 67, 27},
    {true, 9, 162, "Label", 30000, 67, 27},
    {true, 10, 164, "ListBox", 32000, 67, 27},
    {true, 11, 166, "ComboBox", 34000, 67, 27},
    {true, 12, 159, "Button", 27000, 67, 27},
    {true, 13, 165, "RadioButton", 33000, 67, 27},
    {true, 14, 163, "CheckBox", 31000, 67, 27},
    {true, 15, 175, "GridBox", 35000, 67, 27},
    {true, 16, 171, "UserObj", 36000, 0, 7},
};

// Gathers both lists, statics first, including the slots the terminal does not register, so a
// caller that cares must check registered itself.
std::vector<const ClassBinding*> AllBindings() {
    std::vector<const ClassBinding*> all;
    for (const ClassBinding* c : TerminalClassTable().statics)
        all.push_back(c);
    for (const ClassBinding* c : TerminalClassTable().instances)
        all.push_back(c);
    return all;
}

// Checks the table from both sides: each registry row must sit at its own slot with identical
// numbers, and each slot no row claims must hold an unregistered class.
TEST(ClassBindings, EveryRegisteredClassIsPresentOnceWithItsNumbers) {
    // With these sizes static slots run 0 to 61 and instance slots 0 to 16, which keeps every
    // row.index used below as a direct subscript in range.
    EXPECT_EQ(TerminalClassTable().statics.size(), 62u);
    EXPECT_EQ(TerminalClassTable().instances.size(), 17u);
    // Keyed by kind and index together, because a static and an instance class can share an index
    // number, such as static 1 JAN and instance 1 FileStream.
    std::set<std::pair<bool, int>> expected;
    for (const RegistryRow& row : kRegistry) {
        SCOPED_TRACE(row.name);
        expected.insert({row.instance, row.index});
        const ClassBinding* c = row.instance ? TerminalClassTable().instances[row.index]
                                             : TerminalClassTable().statics[row.index];
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->name, row.name);
        EXPECT_TRUE(c->registered);
        EXPECT_EQ(c->kind == ClassKind::Instance, row.instance);
        EXPECT_EQ(c->index, row.index);
        EXPECT_EQ(c->classId, row.classId);
        EXPECT_EQ(c->errBase, row.errBase);
        EXPECT_EQ(c->propertyCount, row.properties);
        EXPECT_EQ(c->methodCount, row.methods);
    }
    // Static rows cover 1 to 15 and 17 to 61, 60 in all, and there are 16 instance rows, so 76; a
    // smaller set would mean two rows named the same slot.
    EXPECT_EQ(expected.size(), 76u);
    // Every other index holds a class the terminal does not register: System (served by the
    // interpreter), static 16 and instance 0.
    std::set<std::string> unregistered;
    for (const ClassBinding* c : AllBindings()) {
        ASSERT_NE(c, nullptr);
        // Of 62 + 17 = 79 slots, 79 − 76 = 3 land here.
        if (!expected.count({c->kind == ClassKind::Instance, c->index})) {
            EXPECT_FALSE(c->registered) << c->name;
            unregistered.insert(c->name);
        }
    }
    // Comparing whole sets also pins the number of distinct unregistered names at three.
    EXPECT_EQ(unregistered, (std::set<std::string>{"System", "Postal", "tagtest"}));
}

// Holds for every binding, registered or not: class names unique within their kind, member numbers
// unique within each list, named members unique, and methods limited to zero through six
// arguments.
TEST(ClassBindings, MemberListsAreUniqueAndWithinTheirCounts) {
    std::set<std::string> staticNames, instanceNames;
    for (const ClassBinding* c : AllBindings()) {
        SCOPED_TRACE(c->name);
        // Names are checked per kind, so one name used by both a static and an instance class
        // would pass.
        auto& names = c->kind == ClassKind::Static ? staticNames : instanceNames;
        EXPECT_TRUE(names.insert(c->name).second);
        // Runs the same checks over the property list and then the method list, pairing each with
        // the kind its entries must carry.
        for (auto [members, kind] :
             {std::pair{c->properties, MemberKind::Property}, std::pair{c->methods, MemberKind::Method}}) {
            std::set<std::string> memberNames;
            std::set<int> numbers;
            int count = kind == MemberKind::Property ? c->propertyCount : c->methodCount;
            for (const Member& m : members) {
                EXPECT_EQ(m.kind, kind) << m.index;
                EXPECT_TRUE(numbers.insert(m.index).second) << m.index;
                // A member may have no name; only named ones take part in the duplicate check.
                if (m.name != nullptr) {
                    EXPECT_TRUE(memberNames.insert(m.name).second) << m.name;
                }
                // Only registered classes must keep numbers below their declared count; an
                // unregistered class is held only to non-negative numbers.
                if (c->registered) {
                    EXPECT_LT(m.index, count) << m.index;
                }
                EXPECT_GE(m.index, 0);
                if (kind == MemberKind::Method) {
                    EXPECT_GE(m.argCount, 0) << m.index; // the widest call instruction passes six
                    EXPECT_LE(m.argCount, 6) << m.index;
                    // A method entry must leave set null.
                    EXPECT_EQ(m.set, nullptr) << m.index;
                }
            }
        }
    }
}

// Installing returns null on success; afterwards each lookup must hand back the very binding or
// member entry held in the table, so lookups return pointers into the installed table itself.
TEST(ClassBindings, TheTerminalTableInstallsAndIsServedByDenseLookup) {
    ASSERT_EQ(InstallClassTable(TerminalClassTable()), nullptr);
    for (const ClassBinding* c : AllBindings()) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(c->kind == ClassKind::Static ? StaticClass(c->index) : InstanceClass(c->index), c);
        for (const Member& m : c->properties)
            EXPECT_EQ(ClassProperty(*c, m.index), &m);
        for (const Member& m : c->methods)
            EXPECT_EQ(ClassMethod(*c, m.index), &m);
    }
    // One past each end: static slots stop at 61, and no index is negative.
    EXPECT_EQ(StaticClass(62), nullptr);
    EXPECT_EQ(InstanceClass(-1), nullptr);
    // BCR declares 43 properties, numbered 0 to 42, so 43 is just past its list.
    EXPECT_EQ(ClassProperty(*StaticClass(17), 43), nullptr);
}

// Each faulty binding takes BCR's slot 17 in a copy of the terminal table; installing must fail
// and leave no class served, not even ZGN at slot 56, which the faulty binding never touches.
TEST(ClassBindings, AFaultyTableIsRefusedWhole) {
    constexpr Member kTwice[] = {Property(1, "a"), Property(1, "b")};
    constexpr Member kMethodAmongProperties[] = {Method(0, "Go", 0)};
    constexpr Member kBeyondCount[] = {Property(3, "far")};
    // Fields in order: kind, index, class id, error base, property and method counts, name,
    // registered, properties, methods, matching BCR's registry row except where a case breaks it.
    const ClassBinding twice = {ClassKind::Static, 17, 117, 2400, 43, 14, "BCR", true, kTwice, {}};
    const ClassBinding wrongKind = {ClassKind::Static,      17, 117, 2400, 43, 14, "BCR", true,
                                    kMethodAmongProperties, {}};
    // A property count of 3 allows numbers 0 to 2, so property 3 falls outside.
    const ClassBinding beyond = {ClassKind::Static, 17, 117, 2400, 3, 14, "BCR", true, kBeyondCount, {}};
    // Led's own index 18 placed in slot 17, so the binding's index disagrees with its slot.
    const ClassBinding elsewhere = {ClassKind::Static, 18, 118, 3000, 5, 3, "Led", true, {}, {}};
    // An instance-kind binding placed in the static list.
    const ClassBinding instanceKind = {ClassKind::Instance, 17, 117, 2400, 43, 14, "BCR", true, {}, {}};
    for (const ClassBinding* bad : {&twice, &wrongKind, &beyond, &elsewhere, &instanceKind}) {
        std::vector<const ClassBinding*> statics(TerminalClassTable().statics.begin(),
                                                 TerminalClassTable().statics.end());
        statics[17] = bad;
        EXPECT_NE(InstallClassTable({statics, TerminalClassTable().instances}), nullptr);
        // Nothing is served rather than part of the table.
        Value out{};
        EXPECT_EQ(StaticClass(56), nullptr);
        // -1 is what GetStaticProperty answers for a class that is not served; after the reinstall
        // below the same call answers 0.
        EXPECT_EQ(GetStaticProperty(56, 0, &out), -1); // ZGN would answer 0
    }
    // Restores the working table so tests after this one find their classes served.
    ASSERT_EQ(InstallClassTable(TerminalClassTable()), nullptr);
    Value out{};
    EXPECT_EQ(GetStaticProperty(56, 0, &out), 0);
}

// Catalogue lookups by name return an index, or -1 when nothing matches; lookups by number return
// the entry, or nullptr.
TEST(MemberCatalogue, LooksUpByNameAndNumber) {
    const ClassBinding& system = *CatalogueStaticClass(0);
    const Member* load = CatalogueFindMethod(system, "Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->index, 0);
    EXPECT_EQ(load->argCount, 5);
    EXPECT_EQ(CatalogueFindMethod(system, "LoadSB3")->index, 3);
    EXPECT_EQ(CatalogueFindMethod(system, "LoadAPP")->argCount, 1);
    EXPECT_EQ(CataloguePropertyAt(system, 104)->name, std::string("min_heap_res"));
    // Method numbers may have gaps: System has methods 0 and 3 but nothing at 1.
    EXPECT_EQ(CatalogueMethodAt(system, 1), nullptr);

    EXPECT_STREQ(CatalogueStaticClass(16)->name, "Postal");
    EXPECT_STREQ(CatalogueInstanceClass(0)->name, "tagtest");
    EXPECT_EQ(CatalogueStaticClass(62), nullptr);
    EXPECT_EQ(CatalogueInstanceClass(17), nullptr);
    EXPECT_EQ(CatalogueFindStatic("BCR"), 17);
    // Timer is an instance class only, so the static search misses it and the instance search
    // finds it at 2.
    EXPECT_EQ(CatalogueFindStatic("Timer"), -1);
    EXPECT_EQ(CatalogueFindInstance("Timer"), 2);
    // Matching is case-sensitive: "bcr" and "timeout" miss where "BCR" and "timeOut" match.
    EXPECT_EQ(CatalogueFindInstance("bcr"), -1);
    const ClassBinding& bcr = *CatalogueStaticClass(17);
    EXPECT_EQ(CatalogueFindProperty(bcr, "timeOut")->index, 2);
    EXPECT_TRUE(CatalogueFindProperty(bcr, "data")->readOnly);
    EXPECT_EQ(CatalogueFindProperty(bcr, "timeout"), nullptr);
    // Static 35 is Handy in the registry.
    EXPECT_EQ(CatalogueFindMethod(*CatalogueStaticClass(35), "ShowMessageBox")->index, 3);
    EXPECT_EQ(CatalogueFindMethod(*CatalogueInstanceClass(2), "Set")->argCount, 1);
    // The widgets share one numbering; only the grid's Select takes a row and a column.
    EXPECT_EQ(CatalogueFindMethod(*CatalogueInstanceClass(9), "Select")->argCount, 1);
    EXPECT_EQ(CatalogueFindMethod(*CatalogueInstanceClass(15), "Select")->argCount, 2);
    // Instance 4 is Window, whose 67 properties run 0 to 66, so textVAlign is the last.
    EXPECT_EQ(CatalogueFindProperty(*CatalogueInstanceClass(4), "textVAlign")->index, 66);
}

} // namespace
