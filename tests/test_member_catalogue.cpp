/*
 * Checks the member catalogue, one array of class entries (static classes first, then instance
 * classes), each with its name, properties and methods, and the lookups over it. One test pins a
 * few names to their indexes and checks the null answers out of range. Another walks every entry
 * for repeated names or member numbers. Another holds each entry's member numbers under the counts
 * in the static and instance error-base tables. The last looks members up by name, with case
 * matched exactly, and by number.
 */
#include "vm/MemberCatalogue.h"
#include "vm/Registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Spot checks spread over the static range, from 0 up to 61, the highest index that answers an
// entry.
TEST(MemberCatalogue, EntriesFollowTheClassIndexes) {
    const std::pair<int, const char*> named[] = {
        {0, "System"}, {16, "Postal"}, {17, "BCR"}, {35, "Handy"}, {47, "LCD"}, {48, "Key"}, {61, "BiCom"},
    };
    for (auto [index, name] : named)
        EXPECT_STREQ(CatalogueStaticClass(index)->className, name);
    EXPECT_STREQ(CatalogueInstanceClass(0)->className, "tagtest");
    EXPECT_STREQ(CatalogueInstanceClass(2)->className, "Timer");
    EXPECT_STREQ(CatalogueInstanceClass(15)->className, "GridBox");
    EXPECT_STREQ(CatalogueInstanceClass(16)->className, "UserObj");
    // One past either end, and a negative index, answer nullptr rather than an entry.
    EXPECT_EQ(CatalogueStaticClass(62), nullptr);
    EXPECT_EQ(CatalogueStaticClass(-1), nullptr);
    EXPECT_EQ(CatalogueInstanceClass(17), nullptr);
    // Static entries come first in the one array: 62 static slots (0 to 61) put instance class 16
    // at 62 + 16 = 78.
    EXPECT_EQ(&kMemberCatalogue[78], CatalogueInstanceClass(16));
}

TEST(MemberCatalogue, NamesAreUniqueAndMembersFitTheirCounts) {
    std::set<std::string> staticNames, instanceNames;
    // Static and instance names go into separate sets, so a static class and an instance class
    // sharing a name would not fail here; only a repeat within one kind does.
    for (int k = 0; k < kCatalogueEntries; ++k) {
        const CatalogueEntry& entry = kMemberCatalogue[k];
        SCOPED_TRACE(entry.className);
        // The first kCatalogueStaticClasses entries are the static ones; all the rest are instance
        // classes.
        auto& names = k < kCatalogueStaticClasses ? staticNames : instanceNames;
        EXPECT_TRUE(names.insert(entry.className).second);
        std::set<std::string> properties, methods;
        std::set<int> propertyIndexes, methodIndexes;
        // Within one class, property names, property indexes, method names and method indexes must
        // each be unique; insert().second is false on a repeat.
        for (const CatalogueProperty& p : entry.properties) {
            EXPECT_TRUE(properties.insert(p.name).second) << p.name;
            EXPECT_TRUE(propertyIndexes.insert(p.index).second) << p.index;
            // readOnly is a flag held as a number, so only 0 and 1 pass.
            EXPECT_TRUE(p.readOnly == 0 || p.readOnly == 1);
        }
        for (const CatalogueMethod& m : entry.methods) {
            EXPECT_TRUE(methods.insert(m.name).second) << m.name;
            EXPECT_TRUE(methodIndexes.insert(m.index).second) << m.index;
            EXPECT_GE(m.argCount, 0);
            EXPECT_LE(m.argCount, 6); // the widest call instruction passes six
        }
    }
}

// The registered classes' member counts bound their catalogue numbers.
TEST(MemberCatalogue, NumbersStayWithinTheErrorBaseCounts) {
    // Each pair gives an error-base table and whether its indexes name instance classes, which
    // picks the lookup below.
    const std::pair<const ErrorBaseRow*, bool> tables[] = {{kStaticErrorBases, false},
                                                           {kInstanceErrorBases, true}};
    for (auto [table, instance] : tables) {
        // The tables carry no length; the walk stops at the row whose index is kEndOfTable.
        for (const ErrorBaseRow* row = table; row->index != kEndOfTable; ++row) {
            const CatalogueEntry* entry =
                instance ? CatalogueInstanceClass(row->index) : CatalogueStaticClass(row->index);
            // Every registered class needs a catalogue entry; ASSERT ends this test at the first
            // one lacking it, since entry is used next.
            ASSERT_NE(entry, nullptr) << row->index;
            SCOPED_TRACE(entry->className);
            // Member numbers are zero-based, so a count of 4 allows indexes 0 to 3.
            for (const CatalogueProperty& p : entry->properties)
                EXPECT_LT(p.index, row->propertyCount) << p.name;
            for (const CatalogueMethod& m : entry->methods)
                EXPECT_LT(m.index, row->methodCount) << m.name;
            // Classes whose members are all published list exactly as many as they count.
            if (entry->properties.size() == row->propertyCount && entry->methods.size() == row->methodCount)
                continue;
            // Only these three may name fewer members than they count; a shortfall in any other
            // class fails.
            const std::set<std::string> partlyNamed = {"Handy", "CommRF", "ZGN"};
            EXPECT_TRUE(partlyNamed.count(entry->className));
        }
    }
}

// A method found by name hands back its whole record, so its number and argument count can be
// checked in one lookup.
TEST(MemberCatalogue, LooksUpByNameAndNumber) {
    const CatalogueEntry& system = *CatalogueStaticClass(0);
    const CatalogueMethod* load = CatalogueFindMethod(system, "Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->index, 0);
    EXPECT_EQ(load->argCount, 5);
    EXPECT_EQ(CatalogueFindMethod(system, "LoadSB3")->index, 3);
    EXPECT_EQ(CatalogueFindMethod(system, "LoadAPP")->argCount, 1);
    EXPECT_EQ(CataloguePropertyAt(system, 104)->name, std::string("min_heap_res"));
    // Lookup by number answers nullptr for a number no member has, here method 1 of System.
    EXPECT_EQ(CatalogueMethodAt(system, 1), nullptr);

    EXPECT_EQ(CatalogueFindStatic("BCR"), 17);
    // Static and instance names are searched apart: Timer is an instance class, so the static
    // search answers -1.
    EXPECT_EQ(CatalogueFindStatic("Timer"), -1);
    EXPECT_EQ(CatalogueFindInstance("Timer"), 2);
    // Name searches match case exactly: "bcr" here and "timeout" below find nothing although BCR
    // and timeOut exist.
    EXPECT_EQ(CatalogueFindInstance("bcr"), -1);
    const CatalogueEntry& bcr = *CatalogueStaticClass(17);
    EXPECT_EQ(CatalogueFindProperty(bcr, "timeOut")->index, 2);
    EXPECT_EQ(CatalogueFindProperty(bcr, "data")->readOnly, 1);
    EXPECT_EQ(CatalogueFindProperty(bcr, "timeout"), nullptr);
    EXPECT_EQ(CatalogueFindMethod(*CatalogueStaticClass(35), "ShowMessageBox")->index, 3);
    EXPECT_EQ(CatalogueFindMethod(*CatalogueInstanceClass(2), "Set")->argCount, 1);
    // The widgets share one numbering; only the grid's Select takes a row and a column.
    EXPECT_EQ(CatalogueFindMethod(*CatalogueInstanceClass(9), "Select")->argCount, 1);
    EXPECT_EQ(CatalogueFindMethod(*CatalogueInstanceClass(15), "Select")->argCount, 2);
    EXPECT_EQ(CatalogueFindProperty(*CatalogueInstanceClass(4), "textVAlign")->index, 66);
}

} // namespace
