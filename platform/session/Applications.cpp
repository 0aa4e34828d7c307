// Starting other programs. The emulated terminal holds only the application the runtime runs: it
// never starts a program of the host, whatever the name. A request to switch applications ends this
// application's session, as the terminal would end it, and is recorded; a request to start a program
// beside it is recorded and refused. The one name the emulator itself answers ends the session cleanly.
#include "session/EmulatorState.h"
#include "text/TextConvert.h"
#include "session/TimeAndInput.h"

#include <cstring>
#include <filesystem>

namespace zivov::detail {

namespace {

// The session ends as the terminal powers off: the application's run counts as ended normally.
void EndSession(std::string reason) {
    ++GetState().applicationEnds;
    PowerOff(std::move(reason));
}

void RecordRequest(const char* program) {
    auto& requests = GetState().applicationRequests;
    if (requests.size() < kApplicationRequestLimit) requests.push_back(program);
}

// 0 when the name is a program file present on the terminal, else the file family's code.
int ProgramPresent(const char* program) {
    HostName name = ResolveName(program);
    if (name.code != 0) return name.code;
    std::error_code error;
    return std::filesystem::is_regular_file(name.path, error) ? 0 : QX_ERR_FILE_NOT_EXIST;
}

} // namespace

std::string SystemControlArgument(int code, intptr_t argument) {
    if (code != QX_SYS_START_PROGRAM) return std::to_string(static_cast<long long>(argument));
    const auto* request = reinterpret_cast<const QxStartRequest*>(argument);
    if (!request) return "NULL";
    return FormatArguments(request->program, request->arguments, static_cast<int>(request->mode));
}

int StartProgram(intptr_t argument) {
    const auto* request = reinterpret_cast<const QxStartRequest*>(argument);
    if (!request || !request->program) return kErrArgRange;
    if (std::strcmp(request->program, QX_TERMINATE_SESSION) == 0) {
        EndSession("the application switched the terminal off");
        return 0;
    }
    RecordRequest(request->program);
    Log("program start refused (the emulated terminal runs no programs): " +
        Cp932ToUtf8Lenient(request->program));
    int present = ProgramPresent(request->program);
    // A program of the terminal exists but the emulator cannot run it: the start fails as it would
    // for any program the terminal cannot start.
    return present != 0 ? present : kErrOther;
}

} // namespace zivov::detail

namespace zivov {

const std::vector<std::string>& ApplicationRequests() {
    return detail::GetState().applicationRequests;
}

} // namespace zivov

extern "C" int qxChangeApplication(const char* program) {
    QX_ENTER(program);
    if (!program) return qxCall.Return(zivov::detail::kErrArgRange);
    if (int present = zivov::detail::ProgramPresent(program); present != 0) return qxCall.Return(present);
    zivov::detail::RecordRequest(program);
    zivov::detail::EndSession("the application handed over to " + zivov::detail::Cp932ToUtf8Lenient(program));
    return qxCall.Return(0);
}
