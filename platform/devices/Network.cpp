// The terminal's network links and the peers it may reach.
//
// Reaching a peer: an application under test must not talk to machines its user did not name, so
// every connection, ping or time request the terminal makes asks PeerAllowed first. Loopback is
// always allowed; other peers are allowed by name or address, optionally with one port.
#include "session/EmulatorState.h"
#include "zivov_network.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>

namespace zivov {
namespace {

bool IsLoopback(uint32_t address) {
    return (address >> 24) == 127;
}

// "HOST" or "HOST:PORT" into its parts; port 0 when none is given. False for a malformed port.
bool SplitPeer(const std::string& text, std::string* host, uint16_t* port) {
    size_t colon = text.rfind(':');
    *port = 0;
    *host = text;
    if (colon == std::string::npos)
        return !text.empty();
    *host = text.substr(0, colon);
    unsigned value = 0;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || value == 0 || value > 65535 || host->empty())
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

// Every IPv4 address the name stands for (a dotted address stands for itself).
bool HostHasAddress(const std::string& host, uint32_t address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) == 1)
        return ntohl(parsed.s_addr) == address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    bool match = false;
    for (addrinfo* at = found; at && !match; at = at->ai_next)
        match = ntohl(reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr.s_addr) == address;
    freeaddrinfo(found);
    return match;
}

std::string Dotted(uint32_t address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace

bool PeerAllowed(uint32_t address, uint16_t port, std::string* why) {
    if (IsLoopback(address))
        return true;
    for (const std::string& entry : CurrentConfig().allowedPeers) {
        std::string host;
        uint16_t allowedPort = 0;
        if (!SplitPeer(entry, &host, &allowedPort))
            continue;
        if ((allowedPort == 0 || port == 0 || allowedPort == port) && HostHasAddress(host, address))
            return true;
    }
    if (why) {
        std::string peer = Dotted(address) + (port ? ":" + std::to_string(port) : "");
        *why = "the terminal may reach only loopback and the peers named with --allow-net; " + peer +
               " is not one of them (vozur run --allow-net " + peer + ")";
    }
    return false;
}

} // namespace zivov

// Until the link state machine lands every link is closed.
extern "C" int qxNetworkIsOpen(int) {
    return 0;
}
