// The event trace. On the terminal it goes out of a serial port; the emulated terminal keeps what each
// port was given and hands every write to the trace sink (the session log), so a test or a user sees
// the same lines the port would carry.
#include "session/EmulatorState.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"

namespace zivov {

std::string TraceOutput(int port) {
    const auto& trace = detail::GetState().trace;
    return port >= 1 && port < static_cast<int>(trace.size()) ? trace[port] : std::string();
}

void SetTraceSink(std::function<void(int port, std::string_view bytes)> sink) {
    detail::GetState().traceSink = std::move(sink);
}

} // namespace zivov

extern "C" int qxTraceWrite(int port, const void* data, int length) {
    std::string bytes = data && length > 0 ? std::string(static_cast<const char*>(data), length) : "";
    QX_ENTER(port, zivov::detail::QuoteText(bytes.c_str()));
    auto& state = zivov::detail::GetState();
    if (port < 1 || port > 2 || !data || length < 0) return qxCall.Return(zivov::detail::kErrArgRange);
    if (state.trace[port].size() + bytes.size() <= zivov::detail::kTraceLimit) state.trace[port] += bytes;
    if (state.traceSink) state.traceSink(port, bytes);
    // The session log takes whole lines.
    std::string& line = state.traceLine[port];
    line += bytes;
    for (size_t end; (end = line.find("\r\n")) != std::string::npos; line.erase(0, end + 2))
        zivov::detail::Log("trace port " + std::to_string(port) + ": " +
                           zivov::detail::Cp932ToUtf8Lenient(std::string_view(line).substr(0, end)));
    if (line.size() > 4096) line.clear(); // a line without end is not kept for ever
    return qxCall.Return(length);
}
