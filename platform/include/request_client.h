/* The host-request library as the runtime's start-up and shutdown use it. Until the library itself
 * lands, the emulated terminal answers these calls and records them in its call log. */
#ifndef VOZUR_REQUEST_CLIENT_H
#define VOZUR_REQUEST_CLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Tells the library which application runs: the 62-byte information block and the version word. */
int hcNotifyWappSCBinfo(const void* infoBlock, int versionWord);
/* Closes the library's port when the runtime ends. */
int hcPortClose(void);

#ifdef __cplusplus
}
#endif

#endif
