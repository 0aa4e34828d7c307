/*
 * Answers the tools' questions about script classes by reading the terminal's class table. Classes
 * are found by slot index or by script name among the static or instance slots, and members by
 * name or number among a binding's properties and methods. Every lookup is a linear scan. A miss
 * gives null, or -1 for a class name, so callers must check before they use the result.
 */
#include "classes/MemberCatalogue.h"

#include "classes/ClassTable.h"

#include <span>

namespace {

// The range check comes before indexing. A slot that is in range but holds no binding also gives
// null.
const ClassBinding* At(std::span<const ClassBinding* const> classes, int classIndex) {
    if (classIndex < 0 || classIndex >= static_cast<int>(classes.size())) return nullptr;
    return classes[classIndex];
}

// Returns the binding's own index field, which is also its slot in the table, so the result can be
// passed straight to the At lookups. Empty slots are skipped, and the first match wins.
int FindClass(std::span<const ClassBinding* const> classes, std::string_view name) {
    for (const ClassBinding* c : classes)
        if (c != nullptr && c->name == name) return c->index;
    return -1;
}

const Member* FindByName(std::span<const Member> members, std::string_view name) {
    for (const Member& m : members)
        if (m.name != nullptr && m.name == name) return &m;
    return nullptr;
}

// Matches the member's index field rather than its position in the span, so gaps or any order in
// the list still work. On duplicates the first match wins.
const Member* FindByIndex(std::span<const Member> members, int index) {
    for (const Member& m : members)
        if (m.index == index) return &m;
    return nullptr;
}

} // namespace

const ClassBinding* CatalogueStaticClass(int classIndex) {
    return At(TerminalClassTable().statics, classIndex);
}

const ClassBinding* CatalogueInstanceClass(int classIndex) {
    return At(TerminalClassTable().instances, classIndex);
}

int CatalogueFindStatic(std::string_view name) {
    return FindClass(TerminalClassTable().statics, name);
}

int CatalogueFindInstance(std::string_view name) {
    return FindClass(TerminalClassTable().instances, name);
}

const Member* CatalogueFindProperty(const ClassBinding& cls, std::string_view name) {
    return FindByName(cls.properties, name);
}

const Member* CatalogueFindMethod(const ClassBinding& cls, std::string_view name) {
    return FindByName(cls.methods, name);
}

const Member* CataloguePropertyAt(const ClassBinding& cls, int index) {
    return FindByIndex(cls.properties, index);
}

const Member* CatalogueMethodAt(const ClassBinding& cls, int index) {
    return FindByIndex(cls.methods, index);
}

// A member counts as built when it has a getter or a setter, or is marked inert.
bool CatalogueMemberBuilt(const Member& member) {
    return member.get != nullptr || member.set != nullptr || member.inert;
}
