/*
 * Reads a run-time error number back into class members by scanning every static and instance
 * class in the catalogue and comparing each member's computed number, then turns a match into
 * text. MemberErrorSources keeps every match, so a shared number yields several; MemberErrorName
 * and MemberErrorEntry fall back to the member index when the catalogue names no member, and
 * UnbuiltMemberNotice looks one member up by class and member index. Nothing is cached: each call
 * scans anew.
 */
#include "MemberErrors.h"

#include "classes/MemberCatalogue.h"

namespace vozur {

namespace {

// Every member whose failure raises `number`, by the rule the machine raises it with (numbers are cut
// to 16 bits, so a class with a high base raises negative ones). A class with 50 or more properties
// shares numbers between its last properties and its methods: both are named.
void Collect(const ClassBinding* cls, int number, std::vector<MemberErrorSource>& out) {
    // Unregistered classes and classes without an error base raise no member numbers, so they are
    // skipped.
    if (cls == nullptr || !cls->registered || cls->errBase == kNoErrorBase) return;
    for (int i = 0; i < cls->propertyCount; ++i)
        if (MemberErrorNumber(*cls, MemberKind::Property, i) == number)
            out.push_back({cls, MemberKind::Property, i, CataloguePropertyAt(*cls, i)});
    for (int i = 0; i < cls->methodCount; ++i)
        if (MemberErrorNumber(*cls, MemberKind::Method, i) == number)
            out.push_back({cls, MemberKind::Method, i, CatalogueMethodAt(*cls, i)});
}

std::string ClassPlace(const ClassBinding& cls) {
    return std::string(cls.kind == ClassKind::Static ? "static" : "instance") + " class " +
           std::to_string(cls.index);
}

} // namespace

std::vector<MemberErrorSource> MemberErrorSources(int number) {
    // Static classes are scanned before instance classes, so matches come in that order.
    std::vector<MemberErrorSource> sources;
    for (int i = 0; i < kCatalogueStaticClasses; ++i)
        Collect(CatalogueStaticClass(i), number, sources);
    for (int i = 0; i < kCatalogueInstanceClasses; ++i)
        Collect(CatalogueInstanceClass(i), number, sources);
    return sources;
}

std::string MemberErrorName(const MemberErrorSource& s) {
    std::string cls = s.cls->name;
    // A listed member without a name is given by its index, like an unlisted one.
    if (s.member != nullptr && s.member->name != nullptr) return cls + "." + s.member->name;
    return cls + (s.kind == MemberKind::Method ? " method " : " property ") + std::to_string(s.index);
}

std::string MemberErrorEntry(const MemberErrorSource& s) {
    bool method = s.kind == MemberKind::Method;
    std::string entry = MemberErrorName(s) + ": " + (method ? "method " : "property ") + std::to_string(s.index) +
                        " of " + s.cls->name + " (" + ClassPlace(*s.cls) + ", error base " +
                        std::to_string(s.cls->errBase) + ")";
    // An unlisted member stops here: argument count, read-only and built status all need the
    // member.
    if (s.member == nullptr) return entry + "; the class lists no such member, and using it answers what the "
                                           "class answers for a number it does not know";
    if (method)
        entry += ", " + std::to_string(s.member->argCount) + (s.member->argCount == 1 ? " argument" : " arguments");
    else if (s.member->readOnly)
        entry += ", read-only";
    if (!CatalogueMemberBuilt(*s.member))
        entry += "; " + MemberErrorName(s) + " is not built in this version: using it raises error -1";
    return entry;
}

std::string UnbuiltMemberNotice(bool instance, int classIndex, bool method, int memberIndex) {
    const ClassBinding* cls = instance ? CatalogueInstanceClass(classIndex) : CatalogueStaticClass(classIndex);
    if (cls == nullptr || !cls->registered) return "";
    // The member index is looked up in the class's own property or method list, not through an
    // error number.
    const Member* member = method ? CatalogueMethodAt(*cls, memberIndex) : CataloguePropertyAt(*cls, memberIndex);
    if (member == nullptr || CatalogueMemberBuilt(*member)) return "";
    return MemberErrorName({cls, member->kind, memberIndex, member}) + " is not built in this version";
}

} // namespace vozur
