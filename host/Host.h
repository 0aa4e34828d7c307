/* The host: finds the program file, runs the application and restarts it, until it cannot run. */
#ifndef VOZUR_HOST_H
#define VOZUR_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

int HostMain(void);

/* For a front end that explains what the terminal shows (vozur run finds these by name in the loaded
   runtime). Read them only while the runtime is inside a platform call, on its thread: the run
   context of the last run, and the program file and module the host runs now. */
struct RunContext;
const struct RunContext* HostRunContext(void);
const char* HostProgramPath(void);
const char* HostModuleName(void);

/* Called when a run-time error is raised while another is still pending and no ONERROR handler is in
   effect: the module has started over at offset 0 with the error pending and met an error again, so
   it will go round forever. The machine keeps doing that; the observer only lets a front end say so.
   Arguments: the pending error's number and pc, then the new one's. Null removes it. */
/* The platform handle of the widget the script named `name` (0: none), for steps that name widgets. */
int HostWidgetHandle(const char* name);

typedef void (*HostErrorLoopObserver)(int pendingCode, int pendingPc, int code, int pc);
void HostObserveErrorLoop(HostErrorLoopObserver observer);

#ifdef __cplusplus
}
#endif

#endif
