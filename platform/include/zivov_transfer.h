/* The terminal's file transfer with a host PC and its wireless parameters: the calls of the Comm
 * object. Part of the platform library's interface beside zivov.h. */
#ifndef ZIVOV_TRANSFER_H
#define ZIVOV_TRANSFER_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
namespace zivov {
/* The network settings' host PC ("HOST:PORT", empty: none) and the token the transfer presents. */
void SetTransferHost(std::string hostPc, std::string token);
}
extern "C" {
#endif

/* File transfer with a host PC (docs/transfer-protocol.md). timeOut in seconds for each wait; the
 * cancel key mask (0: none) ends a wait early. Each answers 0 (or a count) or a negative code: the
 * communication codes (-309 file not found, -312 time-out, -313 cancelled, -314 refused, -317 not
 * connected, -320 invalid) or a file code. A second name of null: none. qxCommQuQuery takes and
 * fills 324-byte records and answers 6 when the host has no such file; qxSystemCheck answers 1 the
 * host's file is older, 2 the same, 3 newer. */
int qxCommConnect(int timeOut, int32_t cancelKeyMask);
int qxCommDisconnect(int timeOut, int32_t cancelKeyMask);
int qxCommPutFile(const char* local, const char* remote, int timeOut, int32_t cancelKeyMask);
int qxCommGetFile(const char* first, const char* second, int timeOut, int32_t cancelKeyMask);
int qxCommPutLogFiles(int timeOut, int32_t cancelKeyMask);
int qxCommQuQuery(const void* request, void* response, int timeOut, int32_t cancelKeyMask);
int qxCommRemoveFile(const char* name, int timeOut, int32_t cancelKeyMask);
int qxCommRenameFile(const char* oldName, const char* newName, int timeOut, int32_t cancelKeyMask);
int qxCommCompressFile(const char* source, const char* destination, int flag, int timeOut, int32_t cancelKeyMask);
int qxCommUnCompressFile(const char* source, char* scratch, int flag, int timeOut, int32_t cancelKeyMask);
int qxCommPutFileCompress(const char* local, const char* remote, int timeOut, int32_t cancelKeyMask);
int qxCommGetFileCompress(const char* first, const char* second, int timeOut, int32_t cancelKeyMask);
int qxCommSystemUpdate(const char* file, int kind, const char* option, int timeOut, int32_t cancelKeyMask);
int qxSystemCheck(const char* file, int timeOut, int32_t cancelKeyMask);
/* Wireless parameters by group and number (4, 205: the transfer mode). */
int qxWirelessGetParameter(int group, int number, int32_t* value);
int qxWirelessSetParameter(int group, int number, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
