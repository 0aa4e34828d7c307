// The remote debugger: the connection to the development tool and the protocol it speaks. The
// interpreter reaches it through the machine's debugger hooks; the host starts it.
#pragma once
#include "vm/DebugHooks.h"

// The host, once at start-up: plugs the debugger's hooks into the machine.
void InstallRemoteDebugger();
// The host, at each application start in debug mode: opens the connection to the tool.
void DebuggerStartConnection();
// The host, before each run: the name of the module about to run ("" when there is no program).
void DebuggerModuleName(const char* name);
