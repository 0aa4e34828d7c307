/* The few Windows CE core calls the runtime uses, answered by the emulated terminal. */
#ifndef VOZUR_WINCE_H
#define VOZUR_WINCE_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The process's command line, as the launcher started the runtime. */
const wchar_t* GetCommandLineW(void);

#ifdef __cplusplus
}
#endif

#endif
