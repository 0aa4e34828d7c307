// Socket: TCP and UDP sockets.
// Its handlers are not built yet, except its event-handler properties (their values are kept
// here, and the event loop reaches them through the binding): the other members answer -1 until they
// land.
#include "runtime/Events.h"
#include "vm/ClassBinding.h"

namespace {

constexpr Member kSocketProperties[] = {
    ReadOnlyProperty(0, "retIp"),
    ReadOnlyProperty(1, "retPort"),
    ReadOnlyProperty(2, "error"),
    Property(3, "timeOut"),
    Property(4, "cancelKey"),
    Property(5, "onWrite", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when a socket can be written to again."),
    Property(6, "onRead", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called when data arrived on a socket."),
};
// Bind's and Sendto's address and Recv's flag may be left out by the script; the catalogue counts them.
constexpr Member kSocketMethods[] = {
    Method(0, "Open", 1),         Method(1, "Close", 1),          Method(2, "Bind", 3),
    Method(3, "Shutdown", 2),     Method(4, "Connect", 3),        Method(5, "Listen", 2),
    Method(6, "Accept", 1),       Method(7, "Send", 2),           Method(8, "Sendto", 4),
    Method(9, "Recv", 2),         Method(10, "Recvfrom", 1),      Method(11, "Getpeername", 1),
    Method(12, "Getsockname", 1), Method(13, "Select", 3),        Method(14, "SyncSend", 3),
    Method(15, "SyncRecv", 3),    Method(16, "GetHostByName", 1), Method(17, "SSLInitialize", 1),
    Method(18, "SSLExit", 0),     Method(19, "SSLConnect", 1),    Method(20, "SSLAccept", 1),
    Method(21, "SSLClose", 1),    Method(22, "SSLSend", 2),       Method(23, "SSLRecv", 1),
};

} // namespace

namespace {

// onWrite, onRead: the event table has no rows for them, so only a program start touches them.
Value gSocketHandlers[2];
constexpr ClassEvents kSocketEvents = {
    .tableName = "Socket", .firstProperty = 5, .handlers = gSocketHandlers};

} // namespace

extern const ClassBinding kSocketClass =
    BindClass(ClassOf::Socket, kSocketProperties, kSocketMethods, {.events = &kSocketEvents});
