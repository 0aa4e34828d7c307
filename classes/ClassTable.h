// The one list of every script class the terminal has, static and instance, built or not. The host
// installs it in the dispatcher at start-up; the tools read member names from it.
#pragma once
#include "vm/Registry.h"

const ClassTable& TerminalClassTable();
