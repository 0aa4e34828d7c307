/* The terminal's network: links and the peers the terminal may reach, the link settings (addresses,
 * ports, wireless, dial-up and Bluetooth parameters), and the network services (ping, time request,
 * name look-up). Part of the platform library's interface beside zivov.h. */
#ifndef ZIVOV_NETWORK_H
#define ZIVOV_NETWORK_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <string_view>
namespace zivov {
/* Whether the terminal may reach this IPv4 peer (address in host byte order; port 0: any port).
 * Loopback is always allowed, other peers only when the configuration names them (allowedPeers).
 * When not, *why (if given) says so in a sentence the user can act on. */
bool PeerAllowed(uint32_t address, uint16_t port, std::string* why);

/* What the networks around the terminal do, for steps and tests. A link kind by code (QX_LINK_*).
 * Up: the network answers (a pending open completes with a connect event). Down: it is gone (an open
 * link closes quietly, opens wait). OutOfRange: as Down, and an open or pending link reports it.
 * Refused: the network turns the terminal away (a pending or open link ends with a refused event). */
enum class LinkCondition { Up, Down, OutOfRange, Refused };
void SetLinkCondition(int link, LinkCondition condition);
/* The link kind a step names: "adhoc", "infra" (or "infrastructure"), "spp", "ppp", "lan", "modem",
 * "modem-ppp", in any case, or its code 1 to 7; 0 when none. */
int LinkCodeOfWord(std::string_view word);
/* The wireless receive level qxGetRecvLevel answers while a wireless link is open (0 to 100). */
void SetReceiveLevel(int level);
/* A Bluetooth device the next search finds (address: 12 hexadecimal digits; name: at most 32 bytes).
 * False when the address or name does not fit, or nine devices are already in range. */
bool AddBluetoothDevice(std::string_view address, std::string_view name);
/* The port qxSntpRequest asks on (123 unless a test's responder listens elsewhere). */
void SetSntpPort(uint16_t port);
}
extern "C" {
#endif

/* Link codes. */
enum {
    QX_LINK_NONE = 0, /* qxNetworkClose: every open link */
    QX_LINK_ADHOC = 1,
    QX_LINK_INFRA = 2,
    QX_LINK_BT_SPP = 3,
    QX_LINK_BT_PPP = 4,
    QX_LINK_LAN_CRADLE = 5,
    QX_LINK_MODEM = 6,
    QX_LINK_MODEM_PPP = 7,
};
/* Open modes. */
enum { QX_LINK_ASYNC = 1, QX_LINK_SYNC = 2 };
/* Link results: 0 done, or a negative code. */
enum {
    QX_LINK_ERR = -1,          /* the network refused, or the link kind is not one of the terminal's */
    QX_LINK_ALREADY_OPEN = -2, /* qxNetworkIsOpen: the link is open */
    QX_LINK_PENDING = -3,      /* an asynchronous open goes on; a link event ends it */
    QX_LINK_TIMEOUT = -4,      /* no network answered in time */
    QX_LINK_ALREADY_CLOSED = -5,
};

/* Whether a network link is up: -2 open, 0 closed, -3 while an asynchronous open goes on. */
int qxNetworkIsOpen(int link);
/* Opens a link (mode QX_LINK_SYNC or QX_LINK_ASYNC): 0, -3 pending (asynchronous; the link event
 * (QX_EVENT_LINK, connect, outrange or refused, sender the link code) follows), or a code. */
int qxNetworkOpen(int link, int mode);
/* Closes a link (QX_LINK_NONE: all): 0, or -5 when it was not open. */
int qxNetworkClose(int link);
/* The radio link: the wireless or Bluetooth link kind last opened here. IsOpen answers 1 while it is
 * open, 0 otherwise. */
int qxRfLinkOpen(int link, int mode);
int qxRfLinkIsOpen(void);
int qxRfLinkClose(void);
/* The wireless receive level 0 to 100, or -1 while no wireless link is open. */
int qxGetRecvLevel(void);
/* The radio's six-byte MAC address. */
int qxGetMacAddress(uint8_t* address);

/* Bluetooth search: up to QX_BT_SEARCH_MAX devices found into the buffer, each a QxBtDevice; the
 * count found, or a negative code. The cancel key mask is taken for the device's sake (a search here
 * answers at once). */
enum { QX_BT_SEARCH_MAX = 9 };
#pragma pack(push, 1)
typedef struct {
    char name[32];    /* NUL-padded */
    char address[12]; /* 12 hexadecimal digits, not terminated */
} QxBtDevice;
#pragma pack(pop)
int qxBluetoothSearch(QxBtDevice* devices, int32_t cancelKeyMask);

/* Addresses: four bytes in the order they are written (192.168.1.10: 192, 168, 1, 10). */
#pragma pack(push, 1)
typedef struct {
    uint8_t address[4];
    uint8_t mask[4];
    uint8_t gateway[4];
} QxIpInfo;
typedef struct {
    int32_t dataPort;
    int32_t ftpPort;
} QxPortInfo;
#pragma pack(pop)
int qxRfGetIpInfo(QxIpInfo* info);
int qxRfSetIpInfo(const QxIpInfo* info);
int qxRfGetHostIpInfo(uint8_t* address);
int qxRfSetHostIpInfo(const uint8_t* address);
int qxRfGetPortInfo(QxPortInfo* info);
int qxRfSetPortInfo(const QxPortInfo* info);

/* Parameters by group and number, as records of a fixed size each: 1 wireless LAN, 2 dial-up, 3
 * Bluetooth, 4 network, 5 modem. A text parameter is NUL-terminated in its record; a number parameter
 * is a 32-bit value at the start of its record. Get copies at most size bytes of the record, Set
 * stores at most the record's size (the rest of the record zero). -101 for a parameter the terminal
 * does not have or a missing buffer. The numeric form of qxWirelessGetParameter / SetParameter
 * (zivov_transfer.h) reaches the same records. Records that hold keys, passwords and PINs are never
 * written to the call log or the session log. */
int qxNetworkGetParameter(int group, int number, void* value, int size);
int qxNetworkSetParameter(int group, int number, const void* value, int size);
/* Parameters the runtime reads by name. */
enum {
    QX_NET_GROUP_NETWORK = 4,
    QX_NET_LINK_KEEP = 206, /* group 4: 1 keeps a wireless link open across application starts */
};

/* The terminal's network services, each to an IPv4 address (host byte order) within timeOut seconds.
 * 0 on success; -1 when the peer is not allowed, -4 (time-out) when no answer came, another negative
 * code on failure. The time answer of qxSntpRequest sets the terminal's clock. */
uint32_t qxInetAddr(const char* text); /* dotted text, leading zeros allowed; 0xFFFFFFFF when not one */
int qxPing(uint32_t address, int timeOut);
int qxSntpRequest(uint32_t address, int timeOut);
int qxNIResolverRequest(uint32_t address, int timeOut);

#ifdef __cplusplus
}
#endif

#endif
