// What the file transfer (Transfer.cpp) needs of the ports (Ports.cpp). Internal to the platform library.
#ifndef ZIVOV_TRANSFER_LINE_H
#define ZIVOV_TRANSFER_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zivov::detail {

// The file transfer's line: the port of a communication device, worked a frame at a time. LineOpen
// dials a tcp endpoint (0, or QX_ERR_PORT_NONE); LineWrite keeps bytes for a listening port's first
// peer; LineTake appends what came; LineWaitReal blocks up to `ms` of real time for bytes or a peer;
// LineHangUp ends the connection of one session (a line stays).
bool LineBound(int port);
int LineOpen(int port);
bool LineHasPeer(int port);
bool LineLost(int port);
int LineWrite(int port, std::string_view bytes);
size_t LineTake(int port, std::string& into);
bool LineWaitReal(int port, int ms);
void LineHangUp(int port);
// The pty slave of a port bound to "pty", else -1 (Serial.cpp sets its line settings).
int LineSlaveFd(int port);
// Serial.cpp: every serial device closed, its settings and BiCom's back to the defaults.
void ResetSerial();
// Transfer.cpp: the host-driven session of qxCommListen.
int CommListen(int timeOut, int32_t cancelKeyMask, const char* resultFileName);
void ResetTransfer();
// The network settings' host PC ("HOST:PORT", empty: none) and the token, for the request channel too.
const std::string& TransferHostPc();
const std::string& TransferHostToken();
// RequestClient.cpp: the request channel closed and the library's records and data cleared.
void ResetRequestClient();

} // namespace zivov::detail

#endif
