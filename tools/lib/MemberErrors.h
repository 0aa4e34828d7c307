// The run-time error numbers of class members, read back into the member they name: a class's error
// base plus the property index, or plus 50 and the method index. Names, kinds and whether a member is
// built come from the member catalogue, so this follows the class bindings as they change.
#pragma once
#include "vm/ClassBinding.h"

#include <string>
#include <vector>

namespace vozur {

struct MemberErrorSource {
    const ClassBinding* cls = nullptr;
    MemberKind kind = MemberKind::Property;
    int index = 0;
    const Member* member = nullptr; // null: the class lists no member of that number
};

// Every member whose error number this is (usually one; none for a number no class uses).
std::vector<MemberErrorSource> MemberErrorSources(int number);

// "Handy.ShowMessageBox", or "Handy method 7" for a number the class does not name.
std::string MemberErrorName(const MemberErrorSource& source);

// The member's entry: "Handy.ShowMessageBox: method 7 of Handy (static class 35), 2 arguments" and,
// for a member that does nothing yet, that it is not built in this version.
std::string MemberErrorEntry(const MemberErrorSource& source);

// "InputDecimal.Exec is not built in this version", when the class and member named by an
// instruction's operands are listed but not built; empty otherwise.
std::string UnbuiltMemberNotice(bool instance, int classIndex, bool method, int memberIndex);

} // namespace vozur
