/* The terminal's sockets, TLS on them, and its FTP client and server: the calls of the Socket and FTP
 * objects. Part of the platform library's interface beside zivov.h. */
#ifndef ZIVOV_SOCKET_H
#define ZIVOV_SOCKET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sockets ----
 * Descriptors are small numbers from 0 (QX_SOCKET_MAX of them). Every call that fails answers -1 and
 * leaves the reason for qxSocketLastError, a socket code in the 10000 range (QX_SOCK_*). Connecting or
 * sending to a peer the terminal may not reach (loopback and the peers named in the configuration
 * only) fails with QX_SOCK_EACCES, and the terminal's log says why. A call that blocks (connect,
 * accept, receive, send into a full buffer) gives up after 120 s with QX_SOCK_EWOULDBLOCK or
 * QX_SOCK_ETIMEDOUT, so that a silent peer cannot hold a run for ever. */
/* QX_MSG_DONTWAIT: send or receive what can go now, never waiting (else QX_SOCK_EWOULDBLOCK). */
enum { QX_SOCKET_MAX = 64, QX_AF_INET = 2, QX_SOCK_STREAM = 1, QX_SOCK_DGRAM = 2, QX_MSG_PEEK = 2, QX_MSG_DONTWAIT = 0x40 };
enum {
    QX_SOCK_EINTR = 10004, QX_SOCK_EACCES = 10013, QX_SOCK_EFAULT = 10014, QX_SOCK_EINVAL = 10022,
    QX_SOCK_EMFILE = 10024, QX_SOCK_EWOULDBLOCK = 10035, QX_SOCK_EINPROGRESS = 10036,
    QX_SOCK_EALREADY = 10037, QX_SOCK_ENOTSOCK = 10038, QX_SOCK_EMSGSIZE = 10040,
    QX_SOCK_EAFNOSUPPORT = 10047, QX_SOCK_EADDRINUSE = 10048, QX_SOCK_EADDRNOTAVAIL = 10049,
    QX_SOCK_ENETDOWN = 10050, QX_SOCK_ENETUNREACH = 10051, QX_SOCK_ECONNABORTED = 10053,
    QX_SOCK_ECONNRESET = 10054, QX_SOCK_ENOBUFS = 10055, QX_SOCK_EISCONN = 10056,
    QX_SOCK_ENOTCONN = 10057, QX_SOCK_ESHUTDOWN = 10058, QX_SOCK_ETIMEDOUT = 10060,
    QX_SOCK_ECONNREFUSED = 10061, QX_SOCK_EHOSTUNREACH = 10065, QX_SOCK_HOST_NOT_FOUND = 11001,
    QX_SOCK_SSL = 12000 /* a TLS failure: the log says which */
};

/* The 16-byte address record: family QX_AF_INET, port in network byte order, IPv4 address in network
 * byte order, eight zero bytes. */
typedef struct QxSockAddr {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    uint8_t zero[8];
} QxSockAddr;

/* A descriptor set for qxSelect: `count` descriptors in `fds`. qxSelect leaves only the ready ones. */
typedef struct QxFdSet {
    uint32_t count;
    int32_t fds[QX_SOCKET_MAX];
} QxFdSet;
typedef struct QxTimeVal {
    int32_t seconds;
    int32_t microseconds;
} QxTimeVal;

/* A host record: its name, its first alias (or the name again when it has none), and up to three
 * IPv4 addresses in network byte order (0: the slot is empty). */
typedef struct QxHostEnt {
    char name[256];
    char alias[256];
    uint32_t addresses[3];
} QxHostEnt;

int qxSocket(int family, int type, int protocol);
int qxCloseSocket(int s);
int qxBind(int s, const QxSockAddr* address, int size);
int qxShutdown(int s, int how);
int qxConnect(int s, const QxSockAddr* address, int size);
int qxListen(int s, int backlog);
int qxAccept(int s, QxSockAddr* address, int* size);
int qxSend(int s, const void* data, int length, int flags);
int qxSendto(int s, const void* data, int length, int flags, const QxSockAddr* to, int size);
int qxRecv(int s, void* buffer, int length, int flags);
int qxRecvfrom(int s, void* buffer, int length, int flags, QxSockAddr* from, int* size);
int qxGetpeername(int s, QxSockAddr* address, int* size);
int qxGetsockname(int s, QxSockAddr* address, int* size);
/* Waits until a descriptor of the sets is ready or the time passes (null: no limit). Answers the
 * number of ready descriptors, 0 when the time passed, -1 on failure. nfds is ignored. */
int qxSelect(int nfds, QxFdSet* readSet, QxFdSet* writeSet, QxFdSet* exceptSet, const QxTimeVal* timeOut);
int qxSocketLastError(void);
uint16_t qxHtons(uint16_t value);
/* 0 and the record filled, or -1 (qxSocketLastError: QX_SOCK_HOST_NOT_FOUND). */
int qxGetHostByName(const char* name, QxHostEnt* host);
/* Takes every key press not taken yet. */
void qxClearKeyBuffer(void);

/* TLS on a connected stream socket. qxSSLInitialize(mode) chooses how peers are checked:
 *   0  the peer's certificate must chain to a trusted authority (the host's authorities, plus the
 *      certificates in QX_SSL_TRUST_FILE on the terminal when it exists) and name the host the
 *      terminal connected to (the name last resolved to that address, else the address itself)
 *   1  no check at all: the script takes the peer on trust (logged as a warning)
 * Another mode answers -1. qxSSLConnect and qxSSLAccept answer the session number (the socket's
 * descriptor + 1) or -1; qxSSLAccept presents QX_SSL_SERVER_FILE (certificate and key, PEM). */
#define QX_SSL_TRUST_FILE "1:SSL\\TRUST.PEM"
#define QX_SSL_SERVER_FILE "1:SSL\\SERVER.PEM"
int qxSSLInitialize(int mode);
int qxSSLExit(void);
int qxSSLConnect(int s);
int qxSSLAccept(int s);
int qxSSLClose(int session);
/* Bytes sent (all of them), or -1. */
int qxSSLSend(int session, const void* data, int length);
/* Bytes received (at most length), 0 when the peer closed, -1 on failure. */
int qxSSLRecv(int session, void* buffer, int length);

/* ---- FTP ----
 * One session at a time, as a client (qxFtpOpen) or as a server of the terminal's drives
 * (qxFtpListen). The session record is prepared by qxFtpInitSession (time-out 30 s, port 21) and
 * handed over with qxFtpSetSession before either. Results: the server's last reply code (226, 250,
 * 257, 550 ...: the script interprets it) or a negative communication code: -309 the local file
 * does not exist, -311 the connection broke, -312 time-out, -313 cancelled, -314 refused (the
 * terminal may not reach the peer, or TLS was refused), -317 not connected, -320 invalid argument;
 * or a file code for a local file that cannot be read or written. */
#pragma pack(push, 1)
typedef struct QxFtpSession {
    int32_t timeOut;       /* seconds each wait lasts at most */
    int32_t cancelKeyMask; /* 0: no cancel key */
    uint32_t address;      /* the server, network byte order (client only) */
    uint16_t port;
    uint8_t reserved[2];
    char user[65];
    char password[65];
    char resultFileName[256]; /* where Dir writes the listing */
} QxFtpSession;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(QxFtpSession) == 402, "the session record is 402 bytes");
#endif

/* Parameters of the FTP client (network parameter group 4). */
enum {
    QX_FTP_PORT_MODE = 50,    /* 1: active data connections (PORT) */
    QX_FTP_PASSIVE = 201,     /* 1: passive data connections (PASV), the default when neither is set */
    QX_FTP_TRANS_MODE = 203,  /* 1: binary (TYPE I), otherwise ASCII (TYPE A) */
    QX_FTP_TMP_DRIVE = 204,   /* the drive a download is staged on before it replaces the file */
    QX_FTP_DIR_MODE = 206,    /* 0: full listing (LIST), 1: names only (NLST) */
    QX_FTP_PUT_MODE = 207     /* 1: STOR, 2: APPE */
};
int qxFtpGetParameter(int number, int32_t* value);
int qxFtpSetParameter(int number, int32_t value);

/* FTPS options: QX_FTPS_ENABLE 0 none, 1 explicit "AUTH TLS", 2 explicit "AUTH SSL";
 * QX_FTPS_DATA_ENCRYPT 1: data connections too (PROT P); QX_FTPS_VERIFY 1: the certificate must also
 * name the server; QX_FTPS_CER_FILE: a file of the terminal with certificates to trust besides the
 * host's authorities. The server's certificate chain is always checked. */
enum { QX_FTPS_ENABLE = 1, QX_FTPS_DATA_ENCRYPT = 2, QX_FTPS_VERIFY = 3, QX_FTPS_CER_FILE = 4 };
int qxFtpsSetOpt(int option, int value, const char* text);

int qxFtpInitSession(QxFtpSession* session);
int qxFtpSetSession(const QxFtpSession* session);
int qxFtpOpen(void);
/* Serves one client; the session's result file (when named) then lists each file it moved:
 * "STOR 2:UP.TXT OK", or the platform's code in place of OK. */
int qxFtpListen(void);
int qxFtpQuit(void);
/* Both take the terminal's file first, the server's second (empty or null: the terminal name without
 * its drive and folders). */
int qxFtpPutFile(const char* local, const char* remote);
int qxFtpGetFile(const char* local, const char* remote);
int qxFtpRename(const char* from, const char* to);
int qxFtpDelete(const char* name);
/* The working directory into buffer (size bytes with the terminator). */
int qxFtpPwd(char* buffer, int size);
int qxFtpCwd(const char* directory);
/* Lists `path` (empty: the working directory) into the session's result file. */
int qxFtpDir(const char* path);
/* Sends one command line as it is and leaves the server's whole reply in buffer. */
int qxFtpCommand(const char* command, char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
