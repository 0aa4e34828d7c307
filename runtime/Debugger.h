// The remote debugger: the connection to the development tool and the protocol it speaks. The
// interpreter reaches it through the machine's debugger hooks; the host starts it; the communication
// classes ask it which ports it holds.
#pragma once
#include "vm/DebugHooks.h"

#include <cstdint>

// The host, once at every start of the runtime: plugs the debugger's hooks into the machine and
// forgets what an earlier start left (tables, log, port ownership).
void InstallRemoteDebugger();
// The host, at each application start in debug mode: opens the connection to the tool.
void DebuggerStartConnection();
// The host, before each run: the name of the module about to run ("" when there is no program).
void DebuggerModuleName(const char* name);

// The communication classes, before they open a device or a Bluetooth mode: true when the debugger
// holds it (the class then reports "Debugger Used").
bool DebuggerOwnsPort(int device);
bool DebuggerOwnsBluetoothMode(int mode);

// The port the tool talks on, and the communication device that reaches it.
constexpr int kDebuggerPort = 1;
constexpr int kDebuggerCommDevice = 3;
