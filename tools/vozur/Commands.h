#pragma once

namespace vozur {

constexpr int kExitUsage = 64;

int AsmCommand(int argc, char** argv);
int DisCommand(int argc, char** argv);
int RunCommand(int argc, char** argv);

} // namespace vozur
