// The handler helpers of MemberCall: arguments converted and checked, failures reported under the
// member's own "Class:member" context; and the handlers of event properties.
#include "vm/ClassBinding.h"
#include "vm/RuntimeErrors.h"

#include <cstdio>

namespace {

// TryText refuses any argument index at or above this count with kErrType, because only these
// indexes have a buffer in space_ to format a non-text value into.
constexpr int kTextSpaces = 7; // six method arguments, or the assigned value

} // namespace

// Uses context_ when one was set. Otherwise it rebuilds "Class:member" in defaultContext_ on every
// call, and snprintf cuts it to the buffer's size. With no member name the result ends at the
// colon, for example "Timer:".
const char* MemberCall::Context() const {
    if (context_ != nullptr) return context_;
    std::snprintf(defaultContext_, sizeof defaultContext_, "%s:%s", class_.name,
                  memberName_ != nullptr ? memberName_ : "");
    return defaultContext_;
}

// A missing argument (Arg gives null) fails with kErrType. Otherwise the conversion's own code is
// the failure. Nothing is reported here: Int does that through Fail.
Checked<int32_t> MemberCall::TryInt(int i) const {
    int32_t value = 0;
    const Value* v = Arg(i);
    int code = v == nullptr ? kErrType : ValueToNumber(v, &value);
    if (code != 0) return Checked<int32_t>::Failed(code);
    return value;
}

Checked<double> MemberCall::TryDouble(int i) const {
    double value = 0;
    const Value* v = Arg(i);
    int code = v == nullptr ? kErrType : ValueToDouble(v, &value);
    if (code != 0) return Checked<double>::Failed(code);
    return value;
}

// A text value is returned as a view of its own characters. Any other value is formatted into
// space_[i]. That view stays right only until the same index is formatted again.
Checked<std::string_view> MemberCall::TryText(int i) {
    const Value* v = Arg(i);
    if (v == nullptr || i >= kTextSpaces) return Checked<std::string_view>::Failed(kErrType);
    int length = 0;
    if (const char* s = ValueGetString(v, &length)) return std::string_view(s, static_cast<size_t>(length));
    if (int code = ValueFormat(v, space_[i]); code != 0) return Checked<std::string_view>::Failed(code);
    return std::string_view(space_[i]);
}

// The Try forms only return the code. Int, Double and Text also hand it to Fail, and carry Fail's
// result on as the failure.
Checked<int32_t> MemberCall::Int(int i) {
    auto value = TryInt(i);
    return value ? value : Checked<int32_t>::Failed(Fail(value.Failure()));
}

Checked<double> MemberCall::Double(int i) {
    auto value = TryDouble(i);
    return value ? value : Checked<double>::Failed(Fail(value.Failure()));
}

Checked<std::string_view> MemberCall::Text(int i) {
    auto text = TryText(i);
    return text ? text : Checked<std::string_view>::Failed(Fail(text.Failure()));
}

// An absent argument reads as false and reports nothing.
bool MemberCall::Bool(int i) const {
    return Given(i) && ValueTruthy(Arg(i));
}

// The fallback is used only when the argument is absent. A given argument that will not convert
// fails and is reported, instead of falling back.
Checked<int32_t> MemberCall::OptionalInt(int i, int32_t fallback) {
    return Given(i) ? Int(i) : Checked<int32_t>(fallback);
}

Checked<double> MemberCall::OptionalDouble(int i, double fallback) {
    return Given(i) ? Double(i) : Checked<double>(fallback);
}

Checked<std::string_view> MemberCall::OptionalText(int i, std::string_view fallback) {
    return Given(i) ? Text(i) : Checked<std::string_view>(fallback);
}

// ---- event properties ----

namespace {

// The slot is the member index minus the class's first event property. For example, firstProperty
// 21 and index 23 give slot 2. A class without events, or an index outside the handler table,
// gives null.
Value* HandlerOf(const MemberCall& call) {
    const ClassEvents* events = call.Class().events;
    if (events == nullptr) return nullptr;
    int slot = call.Index() - events->firstProperty;
    if (slot < 0 || slot >= static_cast<int>(events->handlers.size())) return nullptr;
    return &events->handlers[static_cast<size_t>(slot)];
}

} // namespace

// Returns -1 when the member is not an event property of this class. Otherwise it returns
// ValueCopy's result.
int GetEventHandler(MemberCall& call) {
    const Value* handler = HandlerOf(call);
    return handler == nullptr ? -1 : ValueCopy(call.Result(), handler);
}

int SetEventHandler(MemberCall& call) {
    Value* handler = HandlerOf(call);
    return handler == nullptr ? -1 : ValueCopy(handler, call.Assigned());
}
