// Event: the event loop as the script sees it. Event.Wait runs the delivery loop until a handler
// calls Event.Exit; Throw posts an event named by class and event name, its sender taken from
// Event.sender; SetEventMode and GetEventMode switch the platform's queuing of one kind of event.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <cstring>
#include <string_view>

namespace {

// The one handler slot behind the onUserEvent property; kEventEvents hands it to the delivery side
// as this class's handlers, starting at property kOnUserEvent.
Value gOnUserEvent[1];

// Both the getter and the setter of resumeEventQue pass this one platform parameter, so the
// property is only a view of the platform's setting.
constexpr int kResumeQueueParameter = QX_PARAM_RESUME_QUEUE;

// Property numbers used by kEventProperties; kOnUserEvent is also the firstProperty of
// kEventEvents, so renumbering it moves the handler binding too.
enum EventProperty {
    kSender = 0,
    kNestCount = 1,
    kOnUserEvent = 2,
    kResumeEventQue = 3,
    kInFuncname = 4,
    kCount = 5
};

// ---- properties ----

int GetSender(MemberCall& call) {
    // A numeric sender wins over text: after sender = 5, noNumber is 0 and 5 comes back; after a
    // text, noNumber is 1 and noText 0, so the text comes back; with neither, False.
    const EventState& s = gEventState;
    if (s.noNumber == 0) return ValueSetDouble(call.Result(), s.senderNumber);
    if (s.noText != 0) {
        ValueSetFalse(call.Result());
        return 0;
    }
    return ValueSetStringN(call.Result(), s.senderText, static_cast<int16_t>(s.senderTextLength));
}

// Both senders are cleared first, so a refused text leaves none set.
int SetSender(MemberCall& call) {
    EventState& s = gEventState;
    s.noNumber = 1;
    s.noText = 1;
    s.senderTextLength = 0;
    s.senderText[0] = '\0';
    const Value* v = call.Assigned();
    // A number sets only the numeric sender; any other value goes through the text conversion
    // below.
    if (v->type == VT_NUMBER) {
        s.senderNumber = ValueNumber(v);
        s.noNumber = 0;
        return 0;
    }
    // A value that does not convert returns the conversion's failure with both senders already
    // cleared.
    auto given = call.Text(0);
    if (!given) return given.Failure();
    std::string_view text = *given;
    // The terminator written at index text.size() needs room for kSenderTextMax + 1 bytes; longer
    // text fails with -1 and leaves no sender set.
    if (text.size() > static_cast<size_t>(kSenderTextMax)) return call.Fail(-1);
    std::memcpy(s.senderText, text.data(), text.size());
    s.senderText[text.size()] = '\0';
    s.senderTextLength = static_cast<int>(text.size());
    s.noText = 0;
    return 0;
}

int GetNestCount(MemberCall& call) {
    return ValueSetInt(call.Result(), gEventState.nestCount);
}

int GetResumeEventQue(MemberCall& call) {
    // The value starts at 0, so a failed platform read reports False; any nonzero value reports
    // True.
    int32_t value = 0;
    if (qxHandyGetParameter(kResumeQueueParameter, &value) >= 0 && value != 0)
        ValueSetTrue(call.Result());
    else
        ValueSetFalse(call.Result());
    return 0;
}

int SetResumeEventQue(MemberCall& call) {
    // Any truthy value is stored as 1, anything else as 0; the platform's result is dropped, so
    // this assignment never fails.
    int32_t value = ValueTruthy(call.Assigned()) ? 1 : 0;
    (void)qxHandySetParameter(kResumeQueueParameter, &value);
    return 0;
}

int GetInFuncname(MemberCall& call) {
    const EventState& s = gEventState;
    // While nameEmpty is set the stored name is not read at all and "" is returned.
    return ValueSetString(call.Result(), s.nameEmpty != 0 ? "" : s.inFuncname);
}

int GetCount(MemberCall& call) {
    return ValueSetInt(call.Result(), qxEventCount());
}

// ---- methods ----

int Initialize(MemberCall&) {
    InitializeEventState();
    return 0;
}

// A failing handler's error becomes the error of Event.Wait.
int Wait(MemberCall&) {
    return DeliverEvents(false);
}

int Exit(MemberCall&) {
    // Exit does no delivery itself; it only clears gEventState.loopActive and returns.
    gEventState.loopActive = 0;
    return 0;
}

int Clear(MemberCall&) {
    ClearEventQueue(0);
    return 0;
}

// The sender as a number, when one is set.
bool NumericSender(int32_t* number) {
    // The stored double goes through a temporary Value so that the same conversion used for script
    // values yields the int32_t; if that conversion fails, there is no numeric sender.
    if (gEventState.noNumber != 0) return false;
    Value v{};
    if (ValueSetDouble(&v, gEventState.senderNumber) != 0) return false;
    return ValueToNumber(&v, number) == 0;
}

// The view points into gEventState.senderText and stays valid only until the sender is next
// assigned.
bool TextSender(std::string_view* text) {
    if (gEventState.noText != 0) return false;
    *text = std::string_view(gEventState.senderText, static_cast<size_t>(gEventState.senderTextLength));
    return true;
}

// The sender an event of this kind carries; false when the kind needs a sender that is not set (or
// a link word that is not one).
bool SubParamFor(int msgId, int evId, int32_t* subParam) {
    // subParam is zeroed first, so every accepting path that sets nothing posts 0.
    int32_t number = 0;
    std::string_view text;
    *subParam = 0;
    // Message ids above QX_EVENT_USER need no sender and pass with 0.
    if (msgId > QX_EVENT_USER) return true;
    switch (msgId) {
    // A user event takes a numeric sender when one is set and never refuses; a text sender is
    // ignored here.
    case QX_EVENT_USER:
        if (NumericSender(&number)) *subParam = number;
        return true;
    // A terminal event needs a numeric sender; for a timer event it must lie in 1..kTimerCount, so
    // sender 3 posts 3 but sender 9 posts 0, while other terminal events take the number
    // unchanged.
    case QX_EVENT_TERMINAL:
        if (!NumericSender(&number)) return false;
        *subParam = evId != QX_EV_TIMER || (number >= 1 && number <= kTimerCount) ? number : 0;
        return true;
    // These kinds require a numeric sender and pass it unchanged.
    case QX_EVENT_KEY:
    case QX_EVENT_READER:
    case QX_EVENT_SOCKET:
        if (!NumericSender(&number)) return false;
        *subParam = number;
        return true;
    // The text sender must be a link word LinkKindCode accepts; its code becomes the
    // sub-parameter, and an unknown word refuses the event.
    case QX_EVENT_LINK: {
        if (!TextSender(&text)) return false;
        int code = LinkKindCode(text);
        if (code < 0) return false;
        *subParam = code;
        return true;
    }
    // Unlike a link, a missing Widget class or lookup does not refuse the event; it is posted with
    // 0.
    case QX_WIDGET_EVENT_GROUP: {
        if (!TextSender(&text)) return false;
        // Widgets are named by their names; the class that keeps them finds the id.
        const ClassBinding* widgets = EventClass("Widget");
        *subParam = widgets != nullptr && widgets->events->senderByName != nullptr
                        ? widgets->events->senderByName(text.data(), static_cast<int>(text.size()))
                        : 0;
        return true;
    }
    default: return true; // 0, 3, 7: no sender
    }
}

int Throw(MemberCall& call) {
    // A name that does not convert is an error, but an unknown class or event name, or a missing
    // sender, only returns False.
    auto className = call.Text(0);
    if (!className) return className.Failure();
    auto eventName = call.Text(1);
    if (!eventName) return eventName.Failure();
    int msgId = 0, evId = 0;
    int32_t subParam = 0;
    // The names are resolved first so that SubParamFor sees the real message and event ids.
    if (!FindEventByName(*className, *eventName, &msgId, &evId) || !SubParamFor(msgId, evId, &subParam)) {
        ValueSetFalse(call.Result());
        return 0;
    }
    (void)qxEventPost(msgId, evId, subParam);
    ValueSetTrue(call.Result());
    return 0;
}

// The names SetEventMode and GetEventMode take, and how each uses its `param`.
enum class ParamUse { None, TimerNumber, Cradle, LinkKind };
// One entry per accepted name: the platform ids SetEventMode and GetEventMode pass, and how the
// following argument is checked.
struct ModeName {
    const char* name;
    int msgId;
    int evId;
    ParamUse param;
};
// Entries are searched in order and a name must match exactly, case included.
constexpr ModeName kModeNames[] = {
    {"Handy:onTimer", QX_EVENT_TERMINAL, QX_EV_TIMER, ParamUse::TimerNumber},
    {"Handy:onResume", QX_EVENT_TERMINAL, QX_EV_RESUME, ParamUse::None},
    {"Handy:onCradle", QX_EVENT_TERMINAL, QX_EV_CRADLE, ParamUse::Cradle},
    {"Handy:onBatteryLevelChange", QX_EVENT_TERMINAL, QX_EV_BATTERY, ParamUse::None},
    {"Network:onConnect", QX_EVENT_LINK, QX_EV_LINK_CONNECT, ParamUse::LinkKind},
    {"Network:onOutrange", QX_EVENT_LINK, QX_EV_LINK_OUTRANGE, ParamUse::LinkKind},
    {"Network:onRefused", QX_EVENT_LINK, QX_EV_LINK_REFUSED, ParamUse::LinkKind},
    {"Network:onDHCPIpChanged", QX_EVENT_LINK, QX_EV_LINK_DHCP_IP_CHANGED, ParamUse::LinkKind},
    {"BCR:onScanComplete", QX_EVENT_READER, QX_EV_SCAN_COMPLETE, ParamUse::None},
    {"BCR:onScanTimeout", QX_EVENT_READER, QX_EV_SCAN_TIMEOUT, ParamUse::None},
    {"BCR:onScanError", QX_EVENT_READER, QX_EV_SCAN_ERROR, ParamUse::None},
    {"Socket:onWrite", QX_EVENT_SOCKET, QX_EV_SOCKET_WRITE, ParamUse::None},
    {"Socket:onRead", QX_EVENT_SOCKET, QX_EV_SOCKET_READ, ParamUse::None},
};

// Finds the name (argument nameArg) and reads its param (argument nameArg + 1) into *code; false
// when either is not acceptable (the caller reports one failure for both, so they are read without
// reporting). Names whose param is not used pass 0.
bool ReadModeName(MemberCall& call, int nameArg, const ModeName** found, int32_t* code) {
    // A non-text name returns false without reporting, so the caller's single Fail(-1) is the only
    // error.
    auto name = call.TryText(nameArg);
    if (!name) return false;
    for (const ModeName& m : kModeNames) {
        if (*name != m.name) continue;
        *found = &m;
        *code = 0;
        switch (m.param) {
        case ParamUse::None: return true;
        case ParamUse::TimerNumber: {
            auto number = call.TryInt(nameArg + 1);
            // A timer number outside 1..kTimerCount rejects the whole name.
            if (!number || *number < 1 || *number > kTimerCount) return false;
            *code = *number;
            return true;
        }
        case ParamUse::Cradle: {
            auto number = call.TryInt(nameArg + 1);
            // The cradle parameter accepts only 0 or 1.
            if (!number || (*number != 0 && *number != 1)) return false;
            *code = *number;
            return true;
        }
        case ParamUse::LinkKind: {
            auto word = call.TryText(nameArg + 1);
            // A link word unknown to LinkKindCode rejects the name; a known one passes its code.
            if (!word || LinkKindCode(*word) < 0) return false;
            *code = LinkKindCode(*word);
            return true;
        }
        }
    }
    // No entry matched the name.
    return false;
}

int SetEventMode(MemberCall& call) {
    const ModeName* mode = nullptr;
    int32_t code = 0;
    // The name and param are read from arguments 1 and 2 and checked before enable is read from
    // argument 0.
    if (!ReadModeName(call, 1, &mode, &code)) return call.Fail(-1);
    bool enable = call.Bool(0);
    // A negative platform result is reported with the call's name as context.
    int result = qxSetEventMode(enable ? 1 : 0, mode->msgId, mode->evId, code);
    return result < 0 ? call.Fail(result, "qxSetEventMode") : 0;
}

int GetEventMode(MemberCall& call) {
    const ModeName* mode = nullptr;
    int32_t code = 0;
    // Here the name is argument 0 and its param argument 1, checked as for SetEventMode.
    if (!ReadModeName(call, 0, &mode, &code)) return call.Fail(-1);
    int result = qxGetEventMode(mode->msgId, mode->evId);
    if (result < 0) return call.Fail(result, "qxGetEventMode");
    // Only a result of exactly 1 counts as on; any other non-negative result gives False.
    if (result == 1)
        ValueSetTrue(call.Result());
    else
        ValueSetFalse(call.Result());
    return 0;
}

constexpr Member kEventProperties[] = {
    Property(kSender, "sender", GetSender, SetSender)
        .Doc("number, text or False",
             "Who sends the event Throw posts: a timer number, a key code, a network link word or a widget "
             "name, as the event needs. False when none is set."),
    ReadOnlyProperty(kNestCount, "nestCount", GetNestCount)
        .Doc("number",
             "How many event loops are running inside each other (Wait, or a blocking call taking events)."),
    Property(kOnUserEvent, "onUserEvent", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called for an event the program posts itself."),
    Property(kResumeEventQue, "resumeEventQue", GetResumeEventQue, SetResumeEventQue)
        .Doc("True or False",
             "Whether events queued while the terminal was off are kept for when it resumes."),
    ReadOnlyProperty(kInFuncname, "inFuncname", GetInFuncname)
        .Doc("text", "The method an event interrupted last (\"Handy:KeyWait\"), \"\" after Initialize."),
    ReadOnlyProperty(kCount, "count", GetCount).Doc("number", "How many events wait in the queue."),
};
// The third field agrees with the arguments each method reads: none for Wait, two for Throw
// (class, event), three for SetEventMode.
constexpr Member kEventMethods[] = {
    Method(0, "Initialize", 0, Initialize).Doc("", "False", "Clears sender and inFuncname."),
    Method(1, "Wait", 0, Wait)
        .Doc("", "False",
             "Takes events and calls their handlers until a handler calls Event.Exit. An error in a handler "
             "ends the wait with that error."),
    Method(2, "Exit", 0, Exit)
        .Doc("", "False", "Ends the innermost Event.Wait once the current handler returns."),
    Method(3, "Clear", 0, Clear).Doc("", "False", "Drops every queued event."),
    Method(4, "Throw", 2, Throw)
        .Doc("class, event", "True when posted, False otherwise",
             "Posts the event of that class and name (\"Timer\", \"onTimer\") with Event.sender as its "
             "sender."),
    Method(5, "SetEventMode", 3, SetEventMode)
        .Doc("enable, name, param", "False",
             "Switches the events of one kind on or off: name \"Handy:onTimer\" (param the timer number "
             "1-8), \"Handy:onResume\", \"Handy:onCradle\" (param 0 or 1), \"Handy:onBatteryLevelChange\", "
             "\"Network:onConnect\" ... (param a link word), \"BCR:onScanComplete\", \"BCR:onScanTimeout\", "
             "\"BCR:onScanError\", \"Socket:onWrite\", \"Socket:onRead\"."),
    Method(6, "GetEventMode", 2, GetEventMode)
        .Doc("name, param", "True when the events are on",
             "Whether the events of one kind are on; names as for SetEventMode."),
};

} // namespace

// The property onUserEvent maps to the gOnUserEvent slot under the table name "Event".
constexpr ClassEvents kEventEvents = {
    .tableName = "Event", .firstProperty = kOnUserEvent, .handlers = gOnUserEvent};
// Only events are bound for Event; no lifecycle callbacks are given here.
extern const ClassBinding kEventClass =
    BindClass(ClassOf::Event, kEventProperties, kEventMethods, {.events = &kEventEvents});
