#pragma once

#include <string>

namespace vozur {

constexpr int kExitUsage = 64;

int AsmCommand(int argc, char** argv);
int DisCommand(int argc, char** argv);
int RunCommand(int argc, char** argv);
int ExplainCommand(int argc, char** argv);
int DebugCommand(int argc, char** argv);
int TestCommand(int argc, char** argv);
int DapCommand(int argc, char** argv);
int HostCommand(int argc, char** argv);
int PrinterCommand(int argc, char** argv);

// Every command reports a usage error the same way: what was wrong, its one-line usage, where the
// full help is; exit status 64. `command` is "asm", "dis", "run", or empty for vozur itself.
int UsageError(const std::string& command, const std::string& what, const char* usageLine);

// An input that cannot be read is named once, with the operating system's reason.
void ReportUnreadable(const std::string& command, const std::string& path, const std::string& reason);

} // namespace vozur
