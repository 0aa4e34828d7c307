// Program tests of the machine: a few lines of assembly are assembled into one module, placed in the
// image buffer on a fresh runtime heap, and run through RunProgram as the host runs them.
#pragma once
#include "vm/Interpreter.h"
#include "vm/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

// The image of a module "Main" holding `body` (assembler source without the .module line).
std::vector<uint8_t> ModuleImage(const std::string& body);

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // Puts an image into the image buffer (the buffer's tail stays as it was; the machine clears it).
    void Load(const std::vector<uint8_t>& image);
    // RunProgram's own result; the Interpret result is in ctx.result.
    int RunImage(const std::vector<uint8_t>& image, int32_t mode = 0);
    // Assembles, loads and runs; fails the test unless RunProgram accepted the image.
    int32_t Run(const std::string& body);

    static Value* Global(int index) { return &gMachine.stack[index]; }
    static Value* Element(int global, int index) { return ValueArrayElement(Global(global), index); }
    static std::string Text(const Value* v);
    static double Number(const Value* v);

    RunContext ctx{};
};

} // namespace testing_support
