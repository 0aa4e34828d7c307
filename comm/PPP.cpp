// PPP: the dial-up settings, kept by the terminal as parameters of its dial-up group. It has no
// methods: every method call answers -1. The password reads back as it was set: applications show
// and compare it; nothing else the terminal writes (its logs, its messages) carries it.
#include "comm/NetworkParameters.h"
#include "vm/ClassBinding.h"

namespace {

// The parameter group that every PPP row is read from and written to.
constexpr int kPppGroup = 2;

// Describes one property's parameter record: its number within kPppGroup, the length limits for
// texts, and the context its failures report.
struct PppRow {
    int index, number;
    int minLength, maxLength; // texts; maxLength 0: a boolean or a number
    bool boolean;
    const char* context;
};
// RowOf indexes this table by the call's property index, so the row order must match the indices
// in kPppProperties.
constexpr PppRow kRows[] = {
    {0, 43, 1, 16, false, "PPP:telNumber"},   {1, 44, 0, 30, false, "PPP:username"},
    {2, 45, 0, 30, false, "PPP:password"},    {3, 46, 0, 0, true, "PPP:pap"},
    {4, 47, 0, 0, true, "PPP:chap"},          {5, 48, 0, 0, false, "PPP:timeOut"},
    {6, 54, 0, 0, true, "PPP:enableHangUp"},
};
// The highest timeOut that Set accepts.
constexpr int kTimeOutMax = 60;

const PppRow& RowOf(const MemberCall& call) {
    return kRows[call.Index()];
}

int Get(MemberCall& call) {
    const PppRow& row = RowOf(call);
    // A positive maxLength marks a text row; every other row holds a number.
    if (row.maxLength > 0) {
        std::string text;
        if (int code = network::ReadText(kPppGroup, row.number, &text); code < 0) return call.Fail(code, row.context);
        return ValueSetString(call.Result(), text.c_str());
    }
    int32_t value = 0;
    if (int code = network::ReadNumber(kPppGroup, row.number, &value); code < 0) return call.Fail(code, row.context);
    if (!row.boolean) return ValueSetInt(call.Result(), value);
    // A zero leaves the result unset, so a boolean row only ever writes true.
    if (value != 0) ValueSetTrue(call.Result());
    return 0;
}

int Set(MemberCall& call) {
    const PppRow& row = RowOf(call);
    // The context is set before the checks so that each failure below carries it.
    call.SetContext(row.context);
    int code = 0;
    if (row.maxLength > 0) {
        auto text = call.Text(0);
        if (!text) return text.Failure();
        // Both ends are checked: an empty telNumber fails because its minLength is 1, while an
        // empty username passes.
        if (text->size() < static_cast<size_t>(row.minLength) || text->size() > static_cast<size_t>(row.maxLength))
            return call.Fail(0);
        code = network::WriteText(kPppGroup, row.number, *text);
    } else if (row.boolean) {
        // Whatever value is assigned is stored as 1 or 0 according to its truth.
        code = network::WriteNumber(kPppGroup, row.number, call.Bool(0) ? 1 : 0);
    } else {
        auto n = call.Int(0);
        if (!n) return n.Failure();
        // A timeOut of 61 fails with -1, and nothing is written.
        if (*n > kTimeOutMax) return call.Fail(-1);
        code = network::WriteNumber(kPppGroup, row.number, *n);
    }
    // A platform failure is raised with its own negative code, under the context set above.
    return code < 0 ? call.Fail(code) : 0;
}

constexpr Member kPppProperties[] = {
    Property(0, "telNumber", Get, Set).Doc("text", "The number to dial, 1 to 16 characters."),
    Property(1, "username", Get, Set).Doc("text", "The dial-up user name, up to 30 characters."),
    Property(2, "password", Get, Set).Doc("text", "The dial-up password, up to 30 characters; it reads back as set."),
    Property(3, "pap", Get, Set).Doc("boolean", "Whether PAP authentication is offered."),
    Property(4, "chap", Get, Set).Doc("boolean", "Whether CHAP authentication is offered."),
    Property(5, "timeOut", Get, Set).Doc("number", "Seconds to wait for the connection, at most 60."),
    Property(6, "enableHangUp", Get, Set).Doc("boolean", "Whether the line is hung up when the link closes."),
};

} // namespace

// The PPP class gets only these properties and an empty method list.
extern const ClassBinding kPPPClass = BindClass(ClassOf::PPP, kPppProperties, {});
