// Program tests of the machine: a few lines of assembly are assembled into one module, placed in the
// image buffer on a fresh runtime heap, and run through RunProgram as the host runs them.
#pragma once
#include "vm/Interpreter.h"
#include "vm/Value.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    // RunProgram's own result; the Interpret result is in ctx.result. A start in mode 0 of a module that
    // calls no class but System, on a heap as SetUp laid it out, also runs the module single-stepped
    // first (then lays the heap out again) and expects both runs to end alike (MachineOutcome).
    int RunImage(const std::vector<uint8_t>& image, int32_t mode = 0);
    // Assembles, loads and runs; fails the test unless RunProgram accepted the image.
    int32_t Run(const std::string& body);

    static Value* Global(int index) { return &gMachine.stack[index]; }
    static Value* Element(int global, int index) { return ValueArrayElement(Global(global), index); }
    static std::string Text(const Value* v);
    static double Number(const Value* v);

    RunContext ctx{};

  private:
    bool CanRunTwice(const std::vector<uint8_t>& image) const;
    uint32_t freshHeapFree_ = 0;
};

// What a finished run leaves that the program can observe: the Interpret result, the globals, the result
// register and the error record, written out (texts and arrays by content, so that two runs whose heap
// blocks lie at different offsets still compare equal). Also notes any stack cell above sp that is not
// empty, which the machine relies on never happening, and the lowest sp and the heap figures the
// program could read.
std::string MachineOutcome(int32_t result);

// True when the module's code (walked from its start by instruction length) gets, sets or calls a
// member of a class other than System, or cannot be walked: its runs reach outside the machine (files,
// screen, objects), so running it twice would not start the second run from the same state.
bool CodeCallsClassesOtherThanSystem(const std::vector<uint8_t>& image);

} // namespace testing_support
