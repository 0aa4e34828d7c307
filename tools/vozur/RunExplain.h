// vozur run's explanations: what an exception box, an error loop or a damaged program file means,
// in one line of English on standard error. The terminal's own boxes are never changed; these lines
// come after them. Everything here reads the runtime only through what the host publishes for front
// ends (host/Host.h) and the program file on the emulated terminal.
#pragma once
#include "ListingMap.h"
#include "RunErrors.h"
#include "platform/emulator.h"

#include <filesystem>
#include <optional>
#include <string>

struct RunContext;

namespace vozur {

// The host's published state, found by name in the loaded runtime; any entry may be missing (an
// older runtime), and then nothing is explained.
struct RuntimeView {
    const RunContext* (*context)() = nullptr;
    const char* (*programPath)() = nullptr;
    const char* (*moduleName)() = nullptr;
    bool Complete() const { return context && programPath && moduleName; }
};

class RunExplainer {
  public:
    RunExplainer() = default;
    void SetRuntime(const RuntimeView& view) { view_ = view; }
    // A listing map to name source lines; one that does not fit the running program is never used.
    void SetListing(std::optional<ListingMap> map) { listing_ = std::move(map); }

    // Called for every message box before it is shown: the decoded line for the exception or fatal
    // error box of the run that just ended, empty for any other box. A box that reports a damaged or
    // missing program file makes the reason ready for DamageReason (the file may be deleted next).
    std::string ExplainBox(const zivov::MessageBox& box);

    // What an error loop is (host/Host.h HostErrorLoopObserver): which error, where, and that the
    // module restarts because no ONERROR handler is set. One line, without a closing full stop.
    std::string ExplainErrorLoop(int pendingCode, int pendingPc, int code, int pc);

    // A place in the program in words: "in module "Main" at pc 24 (loop.s:4): JMP 24", the module
    // read from the program file on the terminal (its terminal name, "1:W_Apl.sb3").
    std::string DescribePlace(const std::string& program, const std::string& module, int pc);

    // Why the program file was refused, in the reader's words; empty when no box said so.
    const std::string& DamageReason() const { return damage_; }

  private:
    struct Where {
        std::string module;
        std::vector<uint8_t> image; // empty when the module cannot be read back
    };
    Where CurrentModule();
    Where ModuleNamed(const std::string& program, const std::string& name);
    std::string Place(const Where& where, int pc);
    std::string SourceOf(const Where& where, int pc);
    std::string CallTrace(const Where& where, const RunContext& context, bool fatal);
    std::string ExplainDamage(const std::string& boxText);

    RuntimeView view_;
    std::optional<ListingMap> listing_;
    std::string damage_;
};

} // namespace vozur
