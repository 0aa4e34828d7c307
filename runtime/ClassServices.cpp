/*
 * Holds the three service sets that other classes install and hands them out by reference. Each
 * set begins as a do-nothing set whose functions answer 0 or false.
 */
#include "runtime/ClassServices.h"

namespace {

// The default reader set: pushes and reads answer 0, and initialize ignores its mode.
constexpr ReaderServices kNoReader = {
    .fullPush = [] { return 0; },
    .initialize = [](int) {},
    .readBlockProperty = [](int32_t) { return 0; },
    .writeSettingsDump = [](const char*) { return 0; },
    .writeParamDump = [](const char*) { return 0; },
};
constexpr ScreenServices kNoScreen = {
    .fontSizeCode = [] { return 0; },
    .setStatus = [](int, int) {},
};
constexpr HostRequestServices kNoHostRequests = {
    .channelEnabled = [] { return false; },
};

// Constant-initialised, so an installer that runs while the library is loaded never finds it unset.
constinit ReaderServices gReader = kNoReader;
constinit ScreenServices gScreen = kNoScreen;
constinit HostRequestServices gHostRequests = kNoHostRequests;

} // namespace

// The whole set is copied, so the installer's object need not outlive the call.
void InstallReaderServices(const ReaderServices& services) {
    gReader = services;
}

void InstallScreenServices(const ScreenServices& services) {
    gScreen = services;
}

// Callers get a reference, so they see a later install without asking again.
const ReaderServices& ReaderService() {
    return gReader;
}

const ScreenServices& ScreenService() {
    return gScreen;
}

void InstallHostRequestServices(const HostRequestServices& services) {
    gHostRequests = services;
}

const HostRequestServices& HostRequestService() {
    return gHostRequests;
}
