/* The terminal's serial-type devices, the framed two-way link (BiCom) and the printer's network
 * connection. Part of the platform library's interface beside zivov.h.
 *
 * Each device reaches a peer through a numbered port (emulator.h, BindPort):
 *   1 infrared ("IrDA")    port 2        3 RS-232C ("232C")  port 1
 *   6 cradle ("Cradle")    port 3       11 Bluetooth serial  port 4
 *  13 modem ("Modem")      port 10     100 the printer's network connection, port 9
 * A device whose port has nothing bound behaves as a cable with nothing at its end: it opens, what
 * is written goes nowhere and reads time out. On a pseudo-terminal the settings are applied to the
 * line (speed and stop bits; a Linux pty always reports 8 bits without parity), so the peer sees
 * them with tcgetattr or stty. */
#ifndef ZIVOV_SERIAL_H
#define ZIVOV_SERIAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QX_SERIAL_IRDA = 1,
    QX_SERIAL_232C = 3,
    QX_SERIAL_CRADLE = 6,
    QX_SERIAL_BLUETOOTH = 11,
    QX_SERIAL_MODEM = 13,
    QX_SERIAL_NET = 100, /* the printer's network connection, after qxPrinterNetOpen */
};

enum {
    QX_ERR_SERIAL_DEVICE = -1,    /* no such device */
    QX_ERR_SERIAL_PARAM = -3,     /* a setting out of range */
    QX_ERR_SERIAL_CANCELED = -7,  /* the cancel key ended the call */
    QX_ERR_SERIAL_NOT_OPEN = -10, /* the device is not open */
    QX_ERR_SERIAL_PEER = -11,     /* the network peer cannot be reached or is not allowed */
};

/* A device's line settings: the 12-byte record the printer copies, changes and puts back. flow is
 * the line parameter: 0 none, 3 XON/XOFF from the peer. */
typedef struct QxSerialEnv {
    int32_t baudRate;
    int16_t stopBits;
    int16_t parity; /* 0 none, 1 odd, 2 even */
    int16_t dataLen;
    int16_t flow;
} QxSerialEnv;
#ifdef __cplusplus
static_assert(sizeof(QxSerialEnv) == 12, "the settings record is 12 bytes");
#endif

int qxSerialGetEnv(int device, QxSerialEnv* env);
int qxSerialSetEnv(int device, const QxSerialEnv* env);
int qxSerialIsOpen(int device); /* 1 open, 0 closed */
int qxSerialOpen(int device);
int qxSerialClose(int device);
/* Up to `count` bytes: waits until that many came or `timeOut` (hundredths of a second) passed, and
 * answers how many came (0: none). A key of cancelMask pressed while waiting ends it
 * (QX_ERR_SERIAL_CANCELED; the key stays to be taken). */
int qxSerialRead(int device, void* buffer, int count, int timeOut, int32_t cancelMask);
/* Sends all `count` bytes; answers count or a negative code. */
int qxSerialWrite(int device, const void* data, int count, int32_t cancelMask);
/* Throws away what waits: 1 received bytes, 2 bytes not yet sent, 3 both. */
int qxSerialcommClear(int device, int which);
/* Received bytes waiting to be read. */
int qxSerialPending(int device);
/* The line parameter (QxSerialEnv.flow) alone. */
int qxSerialSetLine(int device, int parameter);
/* The line's own time: waits up to `ticks` tenths of a second of real time for bytes from the peer,
 * without taking them and without asking the session for input (a printer's answer is the line's
 * business). Answers at once when bytes wait or nothing is plugged in. */
int qxSerialAwait(int device, int ticks);
/* 1 when a key of the mask was pressed (the press is taken); other keys waiting are dropped. */
int qxSerialCancelPressed(int32_t mask);

/* The static port objects' own calls: infrared (device 1) and RS-232C (device 3). Read waits as
 * qxSerialRead; Reset puts the device's settings back to the defaults and closes it. */
int qxIrdaRead(void* buffer, int count, int timeOut, int32_t cancelMask);
int qxIrdaWrite(const void* data, int count, int32_t cancelMask);
int qxIrdaClear(int which);
int qxIrdaReset(void);
int qxRs232cRead(void* buffer, int count, int timeOut, int32_t cancelMask);
int qxRs232cWrite(const void* data, int count, int32_t cancelMask);
int qxRs232cClear(int which);
int qxRs232cReset(void);

/* BiCom: framed messages over the RS-232C device (docs/bicom.md). Parameters by index: 0 header
 * byte, 1 terminator byte (-1: none), 2 checksum on (0/1), 3 length field on (0/1), 4 timeOut (the
 * wait for the peer's acknowledgement, hundredths of a second), 5 timeOut2 (the longest gap between
 * the bytes of a reply, hundredths). */
enum {
    QX_BICOM_HEADER = 0,
    QX_BICOM_TERMINATOR = 1,
    QX_BICOM_CHECKSUM = 2,
    QX_BICOM_FORMATLEN = 3,
    QX_BICOM_TIMEOUT = 4,
    QX_BICOM_TIMEOUT2 = 5,
};
enum {
    QX_ERR_BICOM_NOT_CONNECTED = -10,
    QX_ERR_BICOM_TIMEOUT = -20, /* no acknowledgement came in time */
    QX_ERR_BICOM_NAK = -21,     /* the peer refused the frame */
    QX_ERR_BICOM_PARAM = -3,
};
int qxBiComGetParameter(int index, int32_t* value);
int qxBiComSetParameter(int index, int32_t value);
/* Opens the line; each argument may be -1 for the device's current setting. */
int qxBiComConnect(int baudRate, int parity, int stopBits);
int qxBiComDisconnect(void);
/* Sends `data` as one frame; with wantAck, waits up to timeOut for ACK (0x06) or NAK (0x15). */
int qxBiComSend(const void* data, int count, int wantAck);

/* The printer's network connection: dials host:port (allowed peers only, zivov_network.h) as device
 * QX_SERIAL_NET, unless port 9 is bound already, which is then used as it is. qxSerialClose ends it. */
int qxPrinterNetOpen(const char* host, int port);

#ifdef __cplusplus
}
#endif

#endif
