#include "vm/Registry.h"

#include "vm/ErrorReport.h"
#include "vm/MemberContext.h"
#include "vm/RuntimeErrors.h"

#include <cstring>
#include <vector>

namespace {

// A class with its members laid out by number, so that a dispatch finds a member in one step. The
// members of every class share one table of slots, each class using as many as its counts allow: a
// class of a few members does not take (and the start does not clear) room for the most any class may
// have.
struct DenseClass {
    const ClassBinding* binding = nullptr;
    uint32_t firstProperty = 0;
    uint32_t firstMethod = 0;
    int32_t propertySlots = 0;
    int32_t methodSlots = 0;
};

DenseClass gStatic[kStaticClassSlots];
DenseClass gInstance[kInstanceClassSlots];
std::vector<const Member*> gSlots;
ClassTable gTable;

const Member* PropertyOf(const DenseClass& c, int number) {
    return number >= 0 && number < c.propertySlots ? gSlots[c.firstProperty + static_cast<uint32_t>(number)]
                                                   : nullptr;
}

const Member* MethodOf(const DenseClass& c, int number) {
    return number >= 0 && number < c.methodSlots ? gSlots[c.firstMethod + static_cast<uint32_t>(number)]
                                                 : nullptr;
}

// Registered classes number their members from 0 below their counts; the others (System's properties
// run to 104) only have to fit the table.
const char* LayOut(std::span<const Member> members, MemberKind kind, int limit, const Member** slots) {
    for (const Member& m : members) {
        if (m.kind != kind) return "a member is listed with the wrong kind";
        if (m.index < 0 || m.index >= limit) return "a member number is outside the class's count";
        if (slots[m.index] != nullptr) return "a member number is listed twice";
        slots[m.index] = &m;
    }
    return nullptr;
}

int SlotCount(int count, int cap, bool registered) {
    if (!registered) return cap;
    return count < 0 ? 0 : count < cap ? count : cap;
}

// Lays out one kind's classes into dense (all slots written) and their members into slots (grown as
// needed); a fault leaves the installed table as it was.
const char* LayOutKind(std::span<const ClassBinding* const> bindings, ClassKind kind, DenseClass* dense,
                       int slots, std::vector<const Member*>* members) {
    if (static_cast<int>(bindings.size()) > slots) return "more classes than class indexes";
    for (int i = 0; i < slots; ++i) {
        dense[i] = DenseClass{};
        const ClassBinding* b = i < static_cast<int>(bindings.size()) ? bindings[i] : nullptr;
        if (b == nullptr) continue;
        if (b->kind != kind) return "a class is listed with the wrong kind";
        if (b->index != i) return "a class is listed at another index than its own";
        // A registered class's count above the table's size is only a fault if a member uses it.
        int propertyLimit = b->registered ? b->propertyCount : kMaxClassProperties;
        int methodLimit = b->registered ? b->methodCount : kMaxClassMethods;
        DenseClass c;
        c.binding = b;
        c.propertySlots = SlotCount(b->propertyCount, kMaxClassProperties, b->registered);
        c.methodSlots = SlotCount(b->methodCount, kMaxClassMethods, b->registered);
        c.firstProperty = static_cast<uint32_t>(members->size());
        c.firstMethod = c.firstProperty + static_cast<uint32_t>(c.propertySlots);
        members->resize(members->size() + static_cast<size_t>(c.propertySlots + c.methodSlots), nullptr);
        if (const char* fault =
                LayOut(b->properties, MemberKind::Property,
                       propertyLimit < c.propertySlots ? propertyLimit : c.propertySlots,
                       members->data() + c.firstProperty))
            return fault;
        if (const char* fault = LayOut(b->methods, MemberKind::Method,
                                       methodLimit < c.methodSlots ? methodLimit : c.methodSlots,
                                       members->data() + c.firstMethod))
            return fault;
        dense[i] = c;
    }
    return nullptr;
}

const DenseClass* Find(const DenseClass* dense, int slots, int classIndex) {
    if (classIndex < 0 || classIndex >= slots) return nullptr;
    const DenseClass* c = &dense[classIndex];
    return c->binding != nullptr && c->binding->registered ? c : nullptr;
}

void EnterMember(const ClassBinding& cls, int property, int method) {
    currentClass = cls.index;
    currentClassId = cls.classId;
    currentMethod = method;
    currentProperty = property;
}

// The object's tag into currentTag. A tag that does not convert, or is longer than kTagMax bytes, is
// refused; a too-long tag has no conversion code of its own, so it is reported as a failed runtime
// check (-1). On refusal *refusal is the report's number, which the dispatch returns instead of calling.
bool LoadTag(const Value* object, int* refusal) {
    const char* text = nullptr;
    int length = 0;
    if (int code = ValueGetText(0, object, &text, &length); code != 0) {
        *refusal = ReportInstanceError(code, "TAG_ERR", 1);
        return false;
    }
    if (length > kTagMax) {
        *refusal = ReportInstanceError(-1, "TAG_ERR", 1);
        return false;
    }
    std::memcpy(currentTag, text, static_cast<size_t>(length));
    currentTag[length] = '\0';
    return true;
}

// What a member without a handler, or a number the class does not list, answers.
int Unserved(const Member* member, Unlisted unlisted) {
    if (member != nullptr) return -1;
    return unlisted == Unlisted::Accepted ? 0 : -1;
}

enum class Access { Get, Set, Call };

// Every dispatch, static or instance: clear the error detail, find the class, record the member
// context, take the tag, then call the member's handler.
int Dispatch(bool instance, int classIndex, int number, Access access, Value* object, Value* cell,
             std::span<Value* const> args) {
    (void)ReportError(0, "", 0); // every call starts with a clean error detail
    const DenseClass* c = instance ? Find(gInstance, kInstanceClassSlots, classIndex)
                                   : Find(gStatic, kStaticClassSlots, classIndex);
    if (c == nullptr) return -1;
    const ClassBinding& cls = *c->binding;
    bool isMethod = access == Access::Call;
    EnterMember(cls, isMethod ? -1 : number, isMethod ? number : -1);
    if (instance) {
        if (int refusal = 0; !LoadTag(object, &refusal)) return refusal;
    } else {
        currentTag[0] = '\0';
    }
    const Member* member = isMethod ? MethodOf(*c, number) : PropertyOf(*c, number);
    MemberHandler handler = member == nullptr ? nullptr : access == Access::Set ? member->set : member->get;
    if (handler == nullptr) return Unserved(member, isMethod ? cls.unlistedMethods : cls.unlistedProperties);
    MemberCall call(cls, number, cell, args, member->name);
    return handler(call);
}

} // namespace

const char* InstallClassTable(const ClassTable& table) {
    // The terminal installs its one table at every start; installing the same table again changes
    // nothing, so the layout is made once.
    bool same = !gSlots.empty() && table.statics.data() == gTable.statics.data() &&
                table.statics.size() == gTable.statics.size() &&
                table.instances.data() == gTable.instances.data() &&
                table.instances.size() == gTable.instances.size();
    if (same) return nullptr;
    std::vector<const Member*> members;
    const char* fault = LayOutKind(table.statics, ClassKind::Static, gStatic, kStaticClassSlots, &members);
    if (fault == nullptr)
        fault = LayOutKind(table.instances, ClassKind::Instance, gInstance, kInstanceClassSlots, &members);
    if (fault != nullptr) {
        // Half a table would route some classes and not others: serve none until a good one comes.
        for (DenseClass& c : gStatic)
            c = DenseClass{};
        for (DenseClass& c : gInstance)
            c = DenseClass{};
        gSlots.clear();
        gTable = {};
        return fault;
    }
    // Never empty once installed (a table without members still gets one unused slot), so that the
    // same-table test above holds for it too.
    if (members.empty()) members.push_back(nullptr);
    gSlots = std::move(members);
    gTable = table;
    return nullptr;
}

const ClassTable& InstalledClassTable() {
    return gTable;
}

const ClassBinding* StaticClass(int classIndex) {
    return classIndex >= 0 && classIndex < kStaticClassSlots ? gStatic[classIndex].binding : nullptr;
}

const ClassBinding* InstanceClass(int classIndex) {
    return classIndex >= 0 && classIndex < kInstanceClassSlots ? gInstance[classIndex].binding : nullptr;
}

namespace {
const DenseClass* DenseOf(const ClassBinding& cls) {
    const DenseClass* c = cls.kind == ClassKind::Static ? &gStatic[0] : &gInstance[0];
    int slots = cls.kind == ClassKind::Static ? kStaticClassSlots : kInstanceClassSlots;
    if (cls.index < 0 || cls.index >= slots || c[cls.index].binding != &cls) return nullptr;
    return &c[cls.index];
}
} // namespace

const Member* ClassProperty(const ClassBinding& cls, int property) {
    const DenseClass* c = DenseOf(cls);
    if (c != nullptr) return PropertyOf(*c, property);
    for (const Member& m : cls.properties) // a class outside the installed table
        if (m.index == property) return &m;
    return nullptr;
}

const Member* ClassMethod(const ClassBinding& cls, int method) {
    const DenseClass* c = DenseOf(cls);
    if (c != nullptr) return MethodOf(*c, method);
    for (const Member& m : cls.methods)
        if (m.index == method) return &m;
    return nullptr;
}

int GetStaticProperty(int classIndex, int property, Value* out) {
    return Dispatch(false, classIndex, property, Access::Get, nullptr, out, {});
}

int SetStaticProperty(int classIndex, int property, Value* in) {
    Value* assigned[1] = {in};
    return Dispatch(false, classIndex, property, Access::Set, nullptr, nullptr, assigned);
}

int CallStaticMethod(int classIndex, int method, Value* result, std::span<Value* const> args) {
    return Dispatch(false, classIndex, method, Access::Call, nullptr, result, args);
}

int GetInstanceProperty(int classIndex, int property, Value* object, Value* out) {
    return Dispatch(true, classIndex, property, Access::Get, object, out, {});
}

int SetInstanceProperty(int classIndex, int property, Value* object, Value* in) {
    Value* assigned[1] = {in};
    return Dispatch(true, classIndex, property, Access::Set, object, nullptr, assigned);
}

int CallInstanceMethod(int classIndex, int method, Value* object, Value* result,
                       std::span<Value* const> args) {
    return Dispatch(true, classIndex, method, Access::Call, object, result, args);
}

// ---- the call object ----

const char* MemberCall::Tag() const {
    return IsInstance() ? currentTag : "";
}

int MemberCall::Fail(int code, const char* context) const {
    return IsInstance() ? ReportInstanceError(code, context, 1) : ReportError(code, context, 1);
}

int MemberCall::Note(int code, const char* context) const {
    return IsInstance() ? ReportInstanceError(code, context, 0) : ReportError(code, context, 0);
}

int ArgReader::Text(int i, std::string_view* text) {
    const Value* v = call_.Arg(i);
    if (v == nullptr || i >= kMaxArgs) return kErrType;
    int length = 0;
    if (const char* s = ValueGetString(v, &length)) {
        *text = std::string_view(s, static_cast<size_t>(length));
        return 0;
    }
    if (int code = ValueFormat(v, space_[i]); code != 0) return code;
    *text = std::string_view(space_[i]);
    return 0;
}

int ArgReader::Int(int i, int32_t* out) const {
    const Value* v = call_.Arg(i);
    return v == nullptr ? kErrType : ValueToNumber(v, out);
}

int ArgReader::Double(int i, double* out) const {
    const Value* v = call_.Arg(i);
    return v == nullptr ? kErrType : ValueToDouble(v, out);
}
