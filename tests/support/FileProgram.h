// Program tests of the file classes: a terminal in a temporary folder, and a small builder for the
// assembly of member calls, so a test reads as the calls it makes.
#pragma once
#include "MachineFixture.h"
#include "files/FileHolders.h"
#include "platform/emulator.h"

#include <filesystem>
#include <initializer_list>
#include <string>

namespace testing_support {

// Script values as assembly push lines.
inline std::string Str(const std::string& text) {
    return "    PUSHSTR \"" + text + "\"\n";
}
inline std::string Num(double n) {
    char text[64];
    std::snprintf(text, sizeof text, "    PUSHNUM %.17g\n", n);
    return text;
}
inline std::string True() {
    return "    PUSHTRUE\n";
}
inline std::string False() {
    return "    PUSHFALSE\n";
}

// Globals g0 to g15 take results; `err`, `inf1` and `inf2` what the error handler saw.
constexpr int kErrGlobal = 16;
constexpr int kInf1Global = 17;
constexpr int kInf2Global = 18;

class FileProgram {
  public:
    // Static method: arguments in script order; the result goes to global `into` (-1: dropped).
    FileProgram& Call(const std::string& member, std::initializer_list<std::string> args, int into = -1) {
        return Emit("CALLS", member, "", args, into);
    }
    // Instance method of the object tagged `tag`.
    FileProgram& CallOn(const std::string& tag, const std::string& member,
                        std::initializer_list<std::string> args, int into = -1) {
        return Emit("CALLI", member, Str(tag), args, into);
    }
    FileProgram& Get(const std::string& member, int into) {
        code_ += "    GETS " + member + "\n    STGLB g" + std::to_string(into) + "\n";
        return *this;
    }
    FileProgram& Set(const std::string& member, const std::string& value) {
        code_ += value + "    SETS " + member + "\n";
        return *this;
    }
    FileProgram& GetOn(const std::string& tag, const std::string& member, int into) {
        code_ += Str(tag) + "    GETI " + member + ", 0\n    STGLB g" + std::to_string(into) + "\n";
        return *this;
    }
    FileProgram& SetOn(const std::string& tag, const std::string& member, const std::string& value) {
        code_ += value + Str(tag) + "    SETI " + member + ", 0\n";
        return *this;
    }
    FileProgram& Raw(const std::string& code) {
        code_ += code;
        return *this;
    }
    // The module: globals, an error handler that records System.error, errorInf1 and errorInf2 and ends
    // the program, then the calls.
    std::string Source() const {
        std::string text;
        for (int i = 0; i < 16; ++i)
            text += ".global g" + std::to_string(i) + "\n";
        text += ".global err\n.global inf1\n.global inf2\n    ONERROR failed\n" + code_ +
                "    RET 0\nfailed:\n    GETS System.error\n    STGLB err\n    GETS System.errorInf1\n"
                "    STGLB inf1\n    GETS System.errorInf2\n    STGLB inf2\n    RET 0\n";
        return text;
    }

  private:
    FileProgram& Emit(const char* kind, const std::string& member, const std::string& object,
                      std::initializer_list<std::string> args, int into) {
        for (auto it = std::rbegin(args); it != std::rend(args); ++it)
            code_ += *it;
        code_ += object + "    " + kind + std::to_string(args.size()) + " " + member +
                 (object.empty() ? "" : ", 0") + "\n";
        if (into >= 0) code_ += "    PUSHRES\n    STGLB g" + std::to_string(into) + "\n";
        return *this;
    }
    std::string code_;
};

// A terminal with drives 1 and 2 and a memory card as drive 5; every file object starts closed.
class FileTest : public MachineTest {
  protected:
    static zivov::Config TerminalConfig() {
        zivov::Config config;
        config.cardDrive = 5;
        return config;
    }
    void SetUp() override {
        MachineTest::SetUp();
        ResetFileObjects();
        zivov::ClearCallLog();
    }
    void TearDown() override {
        ResetFileObjects(); // before the terminal goes
        zivov::ClearFaults();
    }
    int32_t RunFiles(const FileProgram& program) { return Run(program.Source()); }
    std::filesystem::path Host(int drive, const std::string& name) const {
        return terminal.drive(drive) / name;
    }

    zivov::TempTerminal terminal{TerminalConfig()};
};

} // namespace testing_support
