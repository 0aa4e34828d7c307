// UserObj: the application's own objects. An object is a named record of value slots, taken from one
// of two fixed pools: 256 normal records of 64 slots, and 512 small records of 4 slots for the tags
// that start with "__SMALL_OBJ__". A slot may hold a function, which Exec and Exec2 call.
#include "device/Utility.h"

#include "vm/ClassBinding.h"
#include "vm/Interpreter.h"
#include "vm/RuntimeErrors.h"

#include <cstring>
#include <span>
#include <string_view>

namespace {

constexpr int kNormalRecords = 256;
constexpr int kNormalSlots = 64;
constexpr int kSmallRecords = 512;
constexpr int kSmallSlots = 4;
constexpr std::string_view kSmallPrefix = "__SMALL_OBJ__";
constexpr int kOutOfRange = -1; // the runtime's own check failed

template <int Slots> struct Record {
    Value name{}; // False: the record is free
    Value slots[Slots]{};
};

Record<kNormalSlots> gNormal[kNormalRecords];
Record<kSmallSlots> gSmall[kSmallRecords];
// Whether a record was taken since the pools were last cleared: until then they are as they started,
// and clearing them again would only write 200 KB of zeros at every start.
bool gRecordsTaken = false;

// One record of either pool, as the handlers see it.
struct Object {
    Value* name = nullptr;
    std::span<Value> slots;
    explicit operator bool() const { return name != nullptr; }
};

template <int Slots> Object View(Record<Slots>& record) {
    return Object{&record.name, std::span<Value>(record.slots)};
}

bool NameIs(const Value& name, std::string_view wanted) {
    if (name.type != VT_STRING) return false;
    int length = 0;
    const char* text = ValueGetString(&name, &length);
    return text != nullptr && std::string_view(text, static_cast<size_t>(length)) == wanted;
}

// The first record of that name, normal pool first.
Object Find(std::string_view name) {
    for (auto& record : gNormal)
        if (NameIs(record.name, name)) return View(record);
    for (auto& record : gSmall)
        if (NameIs(record.name, name)) return View(record);
    return {};
}

Object FirstFreeNormal() {
    for (auto& record : gNormal)
        if (record.name.type == VT_FALSE) return View(record);
    return {};
}
Object FirstFreeSmall() {
    for (auto& record : gSmall)
        if (record.name.type == VT_FALSE) return View(record);
    return {};
}

void ReleaseSlots(Object object) {
    for (Value& slot : object.slots)
        ValueRelease(&slot);
}

void Release(Object object) {
    ReleaseSlots(object);
    ValueRelease(object.name);
    ValueSetFalse(object.name);
}

std::string_view TagOf(const MemberCall& call) {
    return std::string_view(call.Tag());
}

// The object the call is for; an unrecognised one is noted (without raising) and the call answers False.
Object ObjectOf(const MemberCall& call) {
    Object object = Find(TagOf(call));
    if (!object) (void)call.Note(0, "UserObj:Set");
    return object;
}

// The slot named by argument 0. A number outside the object's slots is refused: it would reach past
// the record.
int SlotOf(MemberCall& call, Object object, const char* context, Value** slot) {
    int32_t number = 0;
    if (int code = ArgReader(call).Int(0, &number); code != 0) return call.Fail(code, context);
    if (number < 0 || static_cast<size_t>(number) >= object.slots.size())
        return call.Fail(kOutOfRange, context);
    *slot = &object.slots[static_cast<size_t>(number)];
    return 0;
}

int Open(MemberCall& call) {
    std::string_view tag = TagOf(call);
    bool small = tag.starts_with(kSmallPrefix);
    std::string_view name = small ? tag.substr(kSmallPrefix.size()) : tag;
    if (Object existing = Find(name)) Release(existing);
    Object object = small ? FirstFreeSmall() : FirstFreeNormal();
    if (!object) return 0; // every record is taken: no object, False
    gRecordsTaken = true;
    if (ValueSetStringN(object.name, name.data(), static_cast<int16_t>(name.size())) != 0) {
        ValueSetFalse(object.name); // the name could not be kept: the record stays free
        return 0;
    }
    ValueSetTrue(call.Result());
    return 0;
}

int Close(MemberCall& call) {
    Object object = ObjectOf(call);
    if (!object) return 0;
    Release(object);
    ValueSetTrue(call.Result());
    return 0;
}

int Set(MemberCall& call) {
    Object object = ObjectOf(call);
    if (!object) return 0;
    Value* slot = nullptr;
    if (int code = SlotOf(call, object, "UserObj:Set", &slot); code != 0) return code;
    const Value* value = call.Arg(1);
    ValueRelease(slot);
    if (value != nullptr && ValueCopy(slot, value) != 0) {
        ValueSetFalse(slot);
        return 0; // False: the copy failed
    }
    ValueSetTrue(call.Result());
    return 0;
}

int Get(MemberCall& call) {
    Object object = ObjectOf(call);
    if (!object) return 0;
    Value* slot = nullptr;
    if (int code = SlotOf(call, object, "UserObj:Get", &slot); code != 0) return code;
    return ValueCopy(call.Result(), slot);
}

// Calls the function in the slot with one argument; its result is the method's. The function may
// change or close this very object, so what the call needs is taken out of the record first.
int Run(MemberCall& call, const Value* argument) {
    Object object = ObjectOf(call);
    if (!object) return 0;
    Value* slot = nullptr;
    if (int code = SlotOf(call, object, call.Index() == 4 ? "UserObj:Exec" : "UserObj:Exec2", &slot);
        code != 0)
        return code;
    if (slot->type != VT_FUNCREF) {
        (void)call.Note(0, "UserObj:Exec");
        return 0;
    }
    Value function = *slot; // a function reference owns nothing in the heap
    return CallScriptFunction1(&function, call.Result(), argument != nullptr ? argument : object.name);
}

int Exec(MemberCall& call) {
    return Run(call, nullptr);
}

// Without a second argument there is nothing to pass but False.
int Exec2(MemberCall& call) {
    static const Value kFalse{};
    return Run(call, call.Arg(1) != nullptr ? call.Arg(1) : &kFalse);
}

int Clear(MemberCall& call) {
    Object object = ObjectOf(call);
    if (!object) return 0;
    ReleaseSlots(object);
    ValueSetTrue(call.Result());
    return 0;
}

constexpr Member kUserObjMethods[] = {
    Method(0, "Open", 0, Open)
        .Doc("", "True",
             "Opens the object named by its tag, replacing one of that name: 64 slots, or 4 for a tag that "
             "starts with \"__SMALL_OBJ__\"."),
    Method(1, "Close", 0, Close)
        .Doc("", "True, or False when the object is not open", "Releases the object and its values."),
    Method(2, "Set", 2, Set)
        .Doc("slot, value", "True, or False when it failed", "Stores a copy of the value in the slot."),
    Method(3, "Get", 1, Get).Doc("slot", "the slot's value", "A copy of the value in the slot."),
    Method(4, "Exec", 1, Exec)
        .Doc("slot", "the function's result",
             "Calls the function stored in the slot with the object's name as its one argument."),
    Method(5, "Exec2", 2, Exec2)
        .Doc("slot, argument", "the function's result",
             "Calls the function stored in the slot with the given argument."),
    Method(6, "Clear", 0, Clear).Doc("", "True", "Empties every slot of the object."),
};

} // namespace

void ResetUserObjects() {
    if (!gRecordsTaken) return;
    // The heap these values lived in is laid out again: forget them without releasing.
    for (auto& record : gNormal)
        record = {};
    for (auto& record : gSmall)
        record = {};
    gRecordsTaken = false;
}

extern const ClassBinding kUserObjClass =
    BindClass(ClassOf::UserObj, {}, kUserObjMethods,
              {.unlistedProperties = Unlisted::Accepted,
               .lifecycle = {.start = ResetUserObjects, .load = ResetUserObjects}});
