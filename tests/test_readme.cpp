// The README keeps pace with the runtime: the classes it lists as not built yet are exactly the
// registered classes of which no member is built (a class meant to do nothing is built).
#include "TestFiles.h"
#include "classes/MemberCatalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

using namespace testing_support;

namespace {

bool AnyMemberBuilt(const ClassBinding& cls) {
    // A class whose every member is meant to do nothing and answer 0 is whole as it is.
    if (cls.properties.empty() && cls.methods.empty() && cls.unlistedProperties == Unlisted::Accepted &&
        cls.unlistedMethods == Unlisted::Accepted)
        return true;
    for (const Member& m : cls.properties)
        if (CatalogueMemberBuilt(m)) return true;
    for (const Member& m : cls.methods)
        if (CatalogueMemberBuilt(m)) return true;
    return false;
}

std::set<std::string> UnbuiltClasses() {
    std::set<std::string> names;
    auto add = [&](const ClassBinding* cls) {
        if (cls != nullptr && cls->registered && !AnyMemberBuilt(*cls)) names.insert(cls->name);
    };
    for (int i = 0; i < kCatalogueStaticClasses; ++i)
        add(CatalogueStaticClass(i));
    for (int i = 0; i < kCatalogueInstanceClasses; ++i)
        add(CatalogueInstanceClass(i));
    return names;
}

} // namespace

TEST(Readme, ListsTheClassesNotBuiltYet) {
    const std::string lead = "Classes not built yet: ";
    std::string readme = ReadText(std::string(VOZUR_SOURCE_DIR) + "/README.md");
    size_t at = readme.find(lead);
    std::set<std::string> listed;
    if (at != std::string::npos) {
        // Names in backticks up to the full stop that ends the list.
        std::string list = readme.substr(at + lead.size(), readme.find('.', at) - at - lead.size());
        for (size_t open = list.find('`'); open != std::string::npos; open = list.find('`', open + 1)) {
            size_t close = list.find('`', open + 1);
            listed.insert(list.substr(open + 1, close - open - 1));
            open = close;
        }
    }
    std::set<std::string> unbuilt = UnbuiltClasses();
    std::string expected;
    for (const std::string& name : unbuilt)
        expected += (expected.empty() ? "`" : ", `") + name + "`";
    if (unbuilt.empty()) {
        EXPECT_EQ(at, std::string::npos) << "every class is built: the README's list can go";
    } else {
        EXPECT_EQ(listed, unbuilt) << "README.md should say: " << lead << expected << ".";
    }
}
