// BiCom: framed two-way messages over the RS-232C port. The frame (header, length, checksum,
// terminator) and the acknowledgement are the platform's (docs/bicom.md); the object reads and
// writes the platform's parameters and turns each call's result into True or False and `error`.
#include "runtime/ErrorReport.h"
#include "vm/ClassBinding.h"
#include "zivov_serial.h"

#include <string_view>

namespace {

// The category given to FormatErrorName for every result this class records.
constexpr int kBiComCategory = 15;

// Shared by every call. It is overwritten by Connect, Disconnect, Send, every property set and
// gets of the two timeouts. The error property reads it, and ResetBiCom clears it at start.
char gError[kErrorNameBuffer] = {};

void ResetBiCom() {
    gError[0] = '\0';
}

// checkSum and formatLen are True or False to a script; the other parameters are integers.
bool IsFlag(int index) {
    return index == QX_BICOM_CHECKSUM || index == QX_BICOM_FORMATLEN;
}

// The member's index goes to the platform as the parameter number. A failed get leaves the result
// unwritten. A flag writes True only when its value is nonzero.
int GetParameter(MemberCall& call) {
    int32_t value = 0;
    int result = qxBiComGetParameter(call.Index(), &value);
    if (call.Index() == QX_BICOM_TIMEOUT || call.Index() == QX_BICOM_TIMEOUT2)
        FormatErrorName(result, gError, kBiComCategory);
    if (result < 0) return 0;
    if (IsFlag(call.Index())) {
        if (value) ValueSetTrue(call.Result());
        return 0;
    }
    return ValueSetInt(call.Result(), value);
}

// A conversion failure returns before the platform is called. Every set records its error name,
// and a negative result fails the call.
int SetParameter(MemberCall& call) {
    int32_t value = 0;
    if (IsFlag(call.Index())) {
        value = call.Bool(0) ? 1 : 0;
    } else {
        auto n = call.Int(0);
        if (!n) return n.Failure();
        value = *n;
    }
    int result = qxBiComSetParameter(call.Index(), value);
    FormatErrorName(result, gError, kBiComCategory);
    if (result < 0) return call.Fail(result);
    return 0;
}

int GetError(MemberCall& call) {
    return ValueSetString(call.Result(), gError);
}

// A nonzero result goes to call.Note with the platform function's name; zero makes the result
// True.
int Finish(MemberCall& call, int result, const char* function) {
    FormatErrorName(result, gError, kBiComCategory);
    if (result != 0) return call.Note(result, function);
    ValueSetTrue(call.Result());
    return 0;
}

// An argument left out (or False) keeps the line's current setting.
int OptionalSetting(MemberCall& call, int i, int32_t* out) {
    *out = -1;
    // -1 means keep the current setting. Connect(9600) gives baud 9600, with parity and stop bits
    // both -1.
    if (!call.Given(i) || call.Arg(i)->type == VT_FALSE) return 0;
    auto n = call.Int(i);
    if (!n) return n.Failure();
    *out = *n;
    return 0;
}

// The settings are read in order. The first conversion failure is returned and the line is not
// touched.
int Connect(MemberCall& call) {
    int32_t baud = -1, parity = -1, stopBits = -1;
    if (int f = OptionalSetting(call, 0, &baud)) return f;
    if (int f = OptionalSetting(call, 1, &parity)) return f;
    if (int f = OptionalSetting(call, 2, &stopBits)) return f;
    return Finish(call, qxBiComConnect(baud, parity, stopBits), "qxBiComConnect");
}

int Disconnect(MemberCall& call) {
    return Finish(call, qxBiComDisconnect(), "qxBiComDisconnect");
}

int Send(MemberCall& call) {
    // Missing or False data fails with -1 under BICOM_SEND instead of sending an empty frame.
    if (!call.Given(0) || call.Arg(0)->type == VT_FALSE) return call.Fail(-1, "BICOM_SEND");
    call.SetContext("BICOM_SEND");
    auto data = call.Text(0);
    if (!data) return data.Failure();
    // A true second argument makes Send wait for the acknowledgement.
    return Finish(call, qxBiComSend(data->data(), static_cast<int>(data->size()), call.Bool(1) ? 1 : 0),
                  "qxBiComSend");
}

// Because the member index is passed on as the platform parameter number, these numbers must match
// the QX_BICOM_* parameters. Index 6 is error, which is read-only.
constexpr Member kBiComProperties[] = {
    Property(0, "header", GetParameter, SetParameter)
        .Doc("0 to 255, or -1 for none", "The byte that opens each frame (2, STX, at power-on)."),
    Property(1, "terminator", GetParameter, SetParameter)
        .Doc("0 to 255, or -1 for none", "The byte that ends each frame (3, ETX, at power-on)."),
    Property(2, "checkSum", GetParameter, SetParameter)
        .Doc("True or False", "Whether a frame carries the low byte of the sum of its length and data bytes."),
    Property(3, "formatLen", GetParameter, SetParameter)
        .Doc("True or False", "Whether a frame carries its data length (two bytes, high first) after the header."),
    Property(4, "timeOut", GetParameter, SetParameter)
        .Doc("1 to 6000", "How long Send waits for the peer's acknowledgement, in hundredths of a second."),
    Property(5, "timeOut2", GetParameter, SetParameter)
        .Doc("1 to 6000", "The longest gap between the bytes of a reply, in hundredths of a second."),
    ReadOnlyProperty(6, "error", GetError).Doc("text", "The name of the last failure."),
};
constexpr Member kBiComMethods[] = {
    Method(0, "Connect", 3, Connect)
        .Doc("baud rate, parity, stop bits (each may be left out)", "True, or False when the line did not open",
             "Opens the RS-232C line for framed messages."),
    Method(1, "Disconnect", 0, Disconnect).Doc("", "True, or False when it was not connected", "Closes the line."),
    Method(2, "Send", 2, Send)
        .Doc("data, True to wait for the acknowledgement", "True, or False when the send failed or the peer refused it",
             "Sends the data as one frame; a missing data argument raises."),
};

} // namespace

// ResetBiCom runs at lifecycle start, so error is empty again.
extern const ClassBinding kBiComClass =
    BindClass(ClassOf::BiCom, kBiComProperties, kBiComMethods, {.lifecycle = {.start = ResetBiCom}});
