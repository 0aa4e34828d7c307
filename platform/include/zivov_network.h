/* The terminal's network: links and the peers the terminal may reach. Part of the platform library's
 * interface beside zivov.h. */
#ifndef ZIVOV_NETWORK_H
#define ZIVOV_NETWORK_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
namespace zivov {
/* Whether the terminal may reach this IPv4 peer (address in host byte order; port 0: any port).
 * Loopback is always allowed, other peers only when the configuration names them (allowedPeers).
 * When not, *why (if given) says so in a sentence the user can act on. */
bool PeerAllowed(uint32_t address, uint16_t port, std::string* why);
}
extern "C" {
#endif

/* Whether a network link is up: -2 open, 0 closed, another negative code on failure. Link codes:
 * 1 and 2 wireless, 3 Bluetooth SPP, 4 Bluetooth PAN, 5 modem PPP, 6 modem. */
int qxNetworkIsOpen(int link);

#ifdef __cplusplus
}
#endif

#endif
