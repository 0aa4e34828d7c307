// What a class offers the other classes of its layer without them naming its folder: the reader's
// settings pushes and diagnostic files (kept by BCR), the screen's font size and status line (kept by
// Screen), whether the host request channel is open (kept by RemoteAccess). The terminal's own
// settings (Handy), its utilities and its LCD use them, and sit below the reader and the screen: they
// reach them through here. The class that keeps a set installs it when the runtime is loaded, before
// anything runs; a set nobody installed does nothing and answers 0.
#pragma once
#include <cstdint>

struct ReaderServices {
    // Every reader setting written to the reader when any byte changed: 0 or the run-time error.
    int (*fullPush)();
    // The reader's state reset; mode 2 (from Handy) writes nothing back to the reader.
    void (*initialize)(int mode);
    // One reader property read back into the settings the runtime keeps: 0 or the platform's code.
    int (*readBlockProperty)(int32_t id);
    // The diagnostic files (a null path: the default name): 0 or the platform's code.
    int (*writeSettingsDump)(const char* path);
    int (*writeParamDump)(const char* path);
};

struct ScreenServices {
    // The screen's font size code (16, 24, 32, or 1, 2, 3).
    int (*fontSizeCode)();
    // LCD.status and LCD.statusClock: a negative value leaves that one as it is.
    void (*setStatus)(int status, int statusClock);
};

struct HostRequestServices {
    // Whether the host request channel is open (RemoteAccess.enable): a wireless link may not be
    // opened by Network while it is.
    bool (*channelEnabled)();
};

void InstallReaderServices(const ReaderServices& services);
void InstallScreenServices(const ScreenServices& services);
void InstallHostRequestServices(const HostRequestServices& services);
const ReaderServices& ReaderService();
const ScreenServices& ScreenService();
const HostRequestServices& HostRequestService();
