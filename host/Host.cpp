// The application's lifecycle: check the program file (drive 1, then drive 2), load the module,
// lay out the heap, run the machine, and react to how the run ended: restart, switch modules or
// program files, start another application, or stop.
#include "host/Host.h"

#include "classes/ClassTable.h"
#include "host/Messages.h"
#include "host/ModuleLoad.h"
#include "host/ObjectLifecycle.h"
#include "request_client.h"
#include "runtime/Debugger.h"
#include "ui/WidgetTable.h"
#include "vm/ImageBuffer.h"
#include "vm/Interpreter.h"
#include "vm/Loader.h"
#include "vm/RtHeap.h"
#include "vm/RunContext.h"
#include "wince.h"
#include "zivov.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Drive 1's file is tried first. ApplicationStart switches to drive 2's file only when the check
// on the current path returns -2.
constexpr char kFirstDriveProgram[] = "1:W_Apl.sb3";
constexpr char kSecondDriveProgram[] = "2:W_Apl.sb3";
constexpr int kDebugModeParameter = QX_PARAM_DEBUG_MODE;
constexpr int kRestartRequest = 86455417;
constexpr int kQuestionDefaultNo = QX_MB_YESNO | QX_MB_ANSWER_NO;
constexpr int kArgumentTextBytes = 8193;
// One byte more than kRunFileNameBytes, so a name of that full length still fits with its
// terminating NUL.
constexpr int kNameBytes = kRunFileNameBytes + 1;

// Everything that must outlive one step of HostMain's loop: the current program path and module
// names, the start flags, the text start arguments kept outside the runtime heap, and the
// RunContext handed to RunProgram.
struct HostState {
    char programPath[kNameBytes];
    char moduleName[kNameBytes];
    char startModuleName[kNameBytes];
    int foundDrive;
    // Passed to InitializeObjects by the first ApplicationStart and then cleared, so each class's
    // firstStart hook runs once per HostMain call.
    bool firstStart;
    // Set when the script asked for another program file. The next ApplicationStart clears it
    // instead of calling DebuggerStartConnection again in debug mode.
    bool loadSB3;
    // Start arguments that are texts live here across heap resets.
    char argumentText[4][kArgumentTextBytes];
    // Byte count of each argumentText slot, at most kArgumentTextBytes - 1. Together with
    // argumentIsText it tells RebuildStartArguments which slots to recreate.
    int argumentLength[4];
    bool argumentIsText[4];
    RunContext context;
};

HostState gHost;

enum class Next { ApplicationStart, ModuleStart, RunLoop, End, EndWithFailure };

// snprintf cuts the text to kNameBytes - 1 bytes and always ends it with NUL, so a long name from
// the script is truncated rather than written past the buffer.
void SetText(char* target, const char* text) {
    std::snprintf(target, kNameBytes, "%s", text);
}

void Show(const char* text) {
    qxMessageBox(text, QX_MB_OK);
}

// A failing parameter query counts as not debug mode, and only the value 1 turns it on.
bool DebugMode() {
    int32_t mode = 0;
    return qxHandyGetParameter(kDebugModeParameter, &mode) >= 0 && mode == 1;
}

// The four start arguments as the next run sees them: texts are rebuilt in the new heap.
void RebuildStartArguments() {
    for (int i = 0; i < 4; ++i) {
        Value* arg = &gHost.context.startArgs[i];
        if (gHost.argumentIsText[i]) {
            // Cleared, not released: ModuleStart has just run RtHeapInit, so any storage the old
            // value pointed to no longer exists.
            std::memset(arg, 0, sizeof *arg);
            // On a full heap the argument starts as False.
            (void)ValueSetStringN(arg, gHost.argumentText[i], static_cast<int16_t>(gHost.argumentLength[i]));
        } else if (arg->type == VT_ARRAY || arg->type == VT_ARRAYREF) {
            // An array lived in the old heap, which is gone: it cannot be carried over.
            std::memset(arg, 0, sizeof *arg);
        }
    }
}

// The arguments System.Load gave become the start arguments of the next module.
void TakeLoadArguments() {
    // Runs before ModuleStart resets the heap. Each text is copied out while it still lives in the
    // old heap, and both old values are released there.
    for (int i = 0; i < 4; ++i) {
        Value* given = &gHost.context.loadArgs[i];
        Value* arg = &gHost.context.startArgs[i];
        ValueRelease(arg);
        int length = 0;
        const char* text = ValueGetString(given, &length);
        gHost.argumentIsText[i] = text != nullptr;
        if (text) {
            // A text is cut to fit the buffer: a 10000-byte text keeps its first 8192 bytes plus
            // the NUL.
            if (length > kArgumentTextBytes - 1) length = kArgumentTextBytes - 1;
            std::memcpy(gHost.argumentText[i], text, static_cast<size_t>(length));
            gHost.argumentText[i][length] = 0;
            gHost.argumentLength[i] = length;
        } else {
            (void)ValueCopy(arg, given); // what is not a text owns nothing: a copy cannot fail
        }
        ValueRelease(given);
    }
}

void ShowException(const char* heading) {
    // Expects the run to have filled out.error.errorRecord. The heading is the format for its
    // code, pc, sp and fp.
    const ErrorRecord* record = gHost.context.out.error.errorRecord;
    char message[kArgumentTextBytes + 128];
    int used =
        std::snprintf(message, sizeof message, heading, record->code, record->pc, record->sp, record->fp);
    const char* detail = "";
    int detailLength = 0;
    // Detail text that cannot be read shows as empty.
    if (ValueGetText(0, gHost.context.errorInf2, &detail, &detailLength) != 0) detail = "", detailLength = 0;
    int32_t code = 0;
    if (ValueToNumber(gHost.context.errorInf1, &code) != 0) code = 0; // a detail that is no number shows as 0
    // The %.*s format prints exactly detailLength bytes, so the detail does not need a terminating
    // NUL.
    std::snprintf(message + used, sizeof message - static_cast<size_t>(used), "%.*s,%d", detailLength, detail,
                  code);
    qxMessageBox(message, QX_MB_OK);
}

void TakeFirstEntry(const uint8_t* entry, int drive) {
    // The entry's 32 name bytes are copied into 33, so the name ends with NUL even when all 32 are
    // used.
    char name[33] = {};
    std::memcpy(name, entry, 32);
    gHost.foundDrive = drive;
    SetText(gHost.moduleName, name);
    // Also stored as the start module, so RestartAfterEnd returns to this first entry.
    SetText(gHost.startModuleName, name);
}

// In debug mode the machine still runs in halt mode with no module. If the run halts, the terminal
// resets. Otherwise the whole application starts again from drive 1's file.
Next NoProgram() {
    if (DebugMode()) {
        DebuggerModuleName("");
        gHost.context.mode = kRunModeHalt;
        RunProgram(ImageBuffer(), kImageBufferBytes, &gHost.context);
        if (gHost.context.result == kResultHalt) {
            Show(kMsgNoProgramReset);
            qxAppEnded(2, 0);
            return Next::End;
        }
        SetText(gHost.programPath, kFirstDriveProgram);
        return Next::ApplicationStart;
    }
    int model = qxGetModelType();
    Show(model == 2 || model == 20 || model == 21 ? kMsgNoProgramReset : kMsgNoProgram);
    qxAppEnded(2, 0);
    return Next::End;
}

Next ApplicationStart() {
    InitializeObjects(gHost.firstStart);
    gHost.firstStart = false;
    if (DebugMode()) {
        if (gHost.loadSB3)
            gHost.loadSB3 = false;
        else
            DebuggerStartConnection();
    }
    uint8_t header[kProgramHeaderBytes];
    uint8_t entry[kModuleEntryBytes];
    int check = CheckProgramFile(gHost.programPath, header, entry);
    // -2 on drive 1 moves to drive 2, and -2 there as well means no program. programPath keeps the
    // drive 2 path, so ModuleStart loads from it.
    if (check == -2) {
        SetText(gHost.programPath, kSecondDriveProgram);
        check = CheckProgramFile(gHost.programPath, header, entry);
        if (check == -2) return NoProgram();
        if (check == 0) TakeFirstEntry(entry, 2);
    } else if (check == 0) {
        TakeFirstEntry(entry, 1);
    }
    // Any other non-zero result, on either drive, counts as a corrupt file and ends with the
    // delete prompt.
    if (check != 0) {
        Show(kMsgCorrupt);
        qxAppEnded(2, 0);
        return Next::EndWithFailure;
    }
    return Next::ModuleStart;
}

Next ModuleStart() {
    ResetEventState();
    // Missing and bad-length modules have already been shown by LoadModuleShowingFailure. They end
    // without the delete prompt.
    int loaded = LoadModuleShowingFailure(gHost.programPath, gHost.moduleName);
    if (loaded == kLoadModuleNoProgram) return NoProgram();
    if (loaded != kLoadModuleOk) {
        qxAppEnded(2, 0);
        return Next::End;
    }
    hcNotifyWappSCBinfo(ProgramInfoBlock(), ProgramVersionWord());
    gHost.context.mode = kRunModeStart;
    // Classes drop their heap values before RtHeapInit lays the heap out again. Start arguments
    // are rebuilt only afterwards, so the texts land in the new heap.
    ReleaseHeapValues();
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
    RebuildStartArguments();
    return Next::RunLoop;
}

// qxAppEnded receives 1 after a pending or fatal error and 0 after a clean end. Every restart goes
// back through ApplicationStart, so every class's start hook runs again.
Next RestartAfterEnd(int outcome) {
    SetText(gHost.moduleName, gHost.startModuleName);
    qxAppEnded(outcome, 1);
    return Next::ApplicationStart;
}

Next RunOnce() {
    DebuggerModuleName(gHost.moduleName);
    int r = RunProgram(ImageBuffer(), kImageBufferBytes, &gHost.context);
    // A non-zero return means the image itself could not run. The number is shown, and the run
    // ends with failure, which offers to delete both program files.
    if (r != 0) {
        char message[128];
        std::snprintf(message, sizeof message, kMsgInvalidFormat, r);
        Show(message);
        qxAppEnded(2, 0);
        return Next::EndWithFailure;
    }
    switch (gHost.context.result) {
    case kResultEnded: {
        // errorPending may be null, and only a non-zero value it points to counts as an error.
        bool pending = gHost.context.errorPending && *gHost.context.errorPending != 0;
        if (pending) {
            ShowException(kMsgExceptionHeading);
            qxSystemReset();
        }
        return RestartAfterEnd(pending ? 1 : 0);
    }
    case kResultLoad:
        SetText(gHost.moduleName, gHost.context.out.fileName);
        // Arguments are taken before ResetModuleObjects and the heap reset. The application is not
        // restarted, so only the class load hooks run.
        TakeLoadArguments();
        ResetModuleObjects();
        return Next::ModuleStart;
    case kResultFatal:
        ShowException(kMsgFatalHeading);
        qxSystemReset();
        return RestartAfterEnd(1);
    case kResultLoadSB3:
        gHost.loadSB3 = true;
        SetText(gHost.programPath, gHost.context.out.fileName);
        // The new program file starts as a fresh application. loadSB3 keeps that restart from
        // opening another debugger connection.
        qxSystemControl(kRestartRequest, 1);
        return Next::ApplicationStart;
    case kResultLoadAPP:
        qxRunApplication(gHost.context.out.fileName);
        qxSystemReset();
        // The same run resumes in continue mode instead of restarting.
        gHost.context.mode = kRunModeContinue;
        return Next::RunLoop;
    case kResultStep: gHost.context.mode = kRunModeContinue; return Next::RunLoop;
    case kResultHalt:
        qxSystemReset();
        qxAppEnded(0, 0);
        return Next::End;
    // Any other result ends quietly, without the delete prompt.
    default: qxAppEnded(0, 0); return Next::End;
    }
}

void End(bool failure) {
    hcPortClose();
    // Only a failed end asks to delete the program files on both drives. The question's default
    // answer is No.
    if (failure && qxMessageBox(kMsgDeletePrompt, kQuestionDefaultNo) == QX_MB_ANSWER_YES) {
        qxFileDelete(kFirstDriveProgram);
        qxFileDelete(kSecondDriveProgram);
    }
    qxSystemReset();
}

} // namespace

// Each pointer points into gHost and stays valid for the process, but what it points to changes
// with every run.
extern "C" const RunContext* HostRunContext(void) {
    return &gHost.context;
}
extern "C" const char* HostProgramPath(void) {
    return gHost.programPath;
}
extern "C" const char* HostModuleName(void) {
    return gHost.moduleName;
}
extern "C" void HostObserveErrorLoop(HostErrorLoopObserver observer) {
    SetErrorLoopObserver(observer);
}
extern "C" int HostWidgetHandle(const char* name) {
    // A null name gives 0, the same as a name with no widget.
    return name == nullptr ? 0 : WidgetHandleByName(name);
}

extern "C" int HostMain(void) {
    // The class table is checked by the tests; a faulty one serves no class rather than some.
    (void)InstallClassTable(TerminalClassTable());
    InstallRemoteDebugger();
    // The state is a global, zero before the first start; only a later start in the same process has
    // to clear what the last one left (tens of kilobytes, a visible part of a short run).
    static bool started = false;
    if (started) std::memset(&gHost, 0, sizeof gHost);
    started = true;
    gHost.firstStart = true;
    SetText(gHost.programPath, kFirstDriveProgram);
    const wchar_t* commandLine = GetCommandLineW();
    // The parameter is only set here. A command line without -debug leaves whatever value it
    // already had.
    if (commandLine && std::wcsstr(commandLine, L"-debug")) {
        int32_t on = 1;
        qxHandySetParameter(kDebugModeParameter, &on);
    }
    Next next = Next::ApplicationStart;
    // Each step returns the next one, and only End or EndWithFailure leaves the loop. Only
    // EndWithFailure leads End to ask about deleting the program files.
    while (next != Next::End && next != Next::EndWithFailure) {
        switch (next) {
        case Next::ApplicationStart: next = ApplicationStart(); break;
        case Next::ModuleStart: next = ModuleStart(); break;
        case Next::RunLoop: next = RunOnce(); break;
        default: break;
        }
    }
    End(next == Next::EndWithFailure);
    return 0;
}
