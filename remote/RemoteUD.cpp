// RemoteUD: a user-defined request, answered by the host's own handler. The host may rewrite the
// type, the names and the flag: they come back into the request record for the next request.
#include "remote/RemoteCommon.h"

namespace {

using namespace remote;

// State kept alongside gReqUSER2 and gResUSER2. ResetUd replaces all of it with its defaults.
struct UdState {
    // False until type gets a truthy assignment. While false, reading type gives nothing, although
    // the record field holds 0.
    bool typeSet = false;
    uint32_t result = 0;
    // Set only by a successful Finish, so result reads as nothing until a request has been
    // answered.
    bool resultSet = false;
    Options options;
    char error[kErrorNameBuffer] = {};
};

UdState gUd;

// Runs at class start and from Initialize. It empties the state, both records and the host
// variable data of the three ids that follow HC_ID_USER_OPTION.
void ResetUd() {
    gUd = UdState{};
    gReqUSER2 = {};
    gResUSER2 = {};
    for (int id = HC_ID_USER_OPTION + 1; id <= HC_ID_USER_OPTION + 3; ++id)
        hcSetVariableData2(id, nullptr, 0);
}

int GetType(MemberCall& call) {
    if (!gUd.typeSet) return 0;
    return ValueSetInt(call.Result(), gReqUSER2.type);
}
int SetType(MemberCall& call) {
    // A falsy assignment clears the type back to unset instead of failing.
    if (!ValueTruthy(call.Assigned())) {
        gUd.typeSet = false;
        gReqUSER2.type = 0;
        return 0;
    }
    auto n = call.Int(0);
    if (!n) return n.Failure();
    // Negative numbers are refused; 0 and above are stored.
    if (*n < 0) return call.Fail(-1);
    gReqUSER2.type = *n;
    gUd.typeSet = true;
    return 0;
}

// One text field of the request record: its buffer, its byte size (used for clearing and reading)
// and the limit handed to PutField.
struct NameField {
    char* field;
    size_t size;
    size_t most;
};
// Any index other than 1 or 2 falls through to htFileName, which the property table uses for index
// 3.
NameField FieldOf(int member) {
    switch (member) {
    case 1: return {gReqUSER2.pcPath, sizeof gReqUSER2.pcPath, 126};
    case 2: return {gReqUSER2.pcFileName, sizeof gReqUSER2.pcFileName, 126};
    default: return {gReqUSER2.htFileName, sizeof gReqUSER2.htFileName, 35};
    }
}

int GetNameProperty(MemberCall& call) {
    NameField f = FieldOf(call.Index());
    std::string text(FieldText(f.field, f.size));
    // An empty field reads as nothing, not as an empty string.
    if (text.empty()) return 0;
    return ValueSetString(call.Result(), text.c_str());
}
int SetNameProperty(MemberCall& call) {
    NameField f = FieldOf(call.Index());
    // Only htFileName drives hostFileFlag: setting it raises the flag and clearing it lowers it.
    bool host = call.Index() == 3;
    if (!ValueTruthy(call.Assigned())) {
        std::memset(f.field, 0, f.size);
        if (host) gReqUSER2.hostFileFlag = 0;
        return 0;
    }
    auto text = call.Text(0);
    if (!text) return text.Failure();
    // When PutField refuses the text, the call fails with -1 and hostFileFlag is left untouched.
    if (!PutField(f.field, f.size, *text, f.most)) return call.Fail(-1);
    if (host) gReqUSER2.hostFileFlag = 1;
    return 0;
}

int GetResult(MemberCall& call) {
    if (!gUd.resultSet) return 0;
    return SetResultValue(call.Result(), gUd.result);
}
int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gUd.error);
}

// Shared tail of Exec and Retry. The code's name goes into error first, so error changes even on
// failure. A negative code returns before anything is copied, leaving the request record as it
// was.
int Finish(MemberCall& call, int code, const char* function) {
    FormatErrorName(code, gUd.error, kHostRequestCategory);
    if (code < 0) return call.Note(code, function);
    // On success the response's type, flag and names become the request's, so the next Exec sends
    // what the host rewrote.
    gReqUSER2.type = gResUSER2.type;
    gReqUSER2.hostFileFlag = gResUSER2.hostFileFlag;
    // One copy spans all three name buffers. This relies on pcPath, pcFileName and htFileName
    // lying next to each other, in this order, in both records.
    std::memcpy(gReqUSER2.pcPath, gResUSER2.pcPath,
                sizeof gReqUSER2.pcPath + sizeof gReqUSER2.pcFileName + sizeof gReqUSER2.htFileName);
    // What the host sends back is text for the next request: keep every field terminated.
    gReqUSER2.pcPath[sizeof gReqUSER2.pcPath - 1] = '\0';
    gReqUSER2.pcFileName[sizeof gReqUSER2.pcFileName - 1] = '\0';
    gReqUSER2.htFileName[sizeof gReqUSER2.htFileName - 1] = '\0';
    TakeResponseOptions(gUd.options, gResUSER2.options);
    // typeSet is not changed here. A type the host returns shows through the type property only if
    // type had been assigned before.
    gUd.result = gResUSER2.result;
    gUd.resultSet = true;
    ValueSetTrue(call.Result());
    return 0;
}

int Exec(MemberCall& call) {
    // Exec empties the response record before sending. Retry does not, and resends the last
    // request as it stands.
    gResUSER2 = {};
    return Finish(call, hcSendRequest2(HC_REQ_USER), "hcSendRequest2");
}
int Retry(MemberCall& call) {
    return Finish(call, hcRetransmit(), "hcRetransmit");
}
int SetOptionMethod(MemberCall& call) {
    return SetOption(call, gUd.options, HC_ID_USER_OPTION, true);
}
int GetOptionMethod(MemberCall& call) {
    return GetOption(call, gUd.options, gResUSER2.options);
}
int Initialize(MemberCall&) {
    ResetUd();
    return 0;
}

// The property indices here are what call.Index() returns in the shared name accessors, so 1, 2
// and 3 must stay in step with FieldOf.
constexpr Member kRemoteUdProperties[] = {
    Property(0, "type", GetType, SetType).Doc("number or False", "The request type the host's handler gets (0 or above)."),
    Property(1, "pcPath", GetNameProperty, SetNameProperty)
        .Doc("text or False", "A host folder for the handler (at most 126 characters)."),
    Property(2, "pcFileName", GetNameProperty, SetNameProperty)
        .Doc("text or False", "A host file name for the handler (at most 126 characters)."),
    Property(3, "htFileName", GetNameProperty, SetNameProperty)
        .Doc("text or False", "A host table file for the handler (at most 35 characters); sets the host-file flag."),
    ReadOnlyProperty(4, "result", GetResult).Doc("number", "The handler's result value."),
    ReadOnlyProperty(5, "error", GetError).Doc("text", "The name of the last request result (empty: none)."),
};
constexpr Member kRemoteUdMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Clears the object, its records and its options."),
    Method(1, "Exec", 0, Exec)
        .Doc("", "True or False", "Sends the request to the host's handler; its answer updates type, names and "
                                  "result."),
    Method(2, "SetOption", 2, SetOptionMethod)
        .Doc("data or False, option 1 to 3", "True", "Sets (False: empties) a request option."),
    Method(3, "GetOption", 2, GetOptionMethod)
        .Doc("\"request\" or \"response\", option 1 to 3", "bytes or False", "An option's bytes; False when empty."),
    Method(4, "Retry", 0, Retry).Doc("", "True or False", "Sends the last request again."),
};

} // namespace

// The class's start hook runs ResetUd, so every start begins with empty records and options.
extern const ClassBinding kRemoteUDClass =
    BindClass(ClassOf::RemoteUD, kRemoteUdProperties, kRemoteUdMethods, {.lifecycle = {.start = ResetUd}});
