// The terminal's network links, the peers it may reach, and its network services (ping, time
// request, name look-up).
//
// Reaching a peer: an application under test must not talk to machines its user did not name, so
// every connection, ping or time request the terminal makes asks PeerAllowed first. Loopback is
// always allowed; other peers are allowed by name or address, optionally with one port.
#include "devices/NetworkState.h"
#include "session/EmulatorState.h"
#include "session/TimeAndInput.h"
#include "zivov.h"
#include "zivov_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <unistd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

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


// ---- Links ----
//
// Each link kind is closed, opening (an asynchronous open waits for its network) or open. What the
// network around the terminal does is the session's to say (SetLinkCondition, the `link` steps);
// until it says otherwise every network answers. An asynchronous open returns at once as pending and
// ends with a link event: connect when the network answers, refused when it turns the terminal away;
// an open link that loses its network reports out of range.

namespace zivov::detail {
namespace {

constexpr int kLinkCount = 8; // codes 1 to 7
enum class LinkState { Closed, Opening, Open };

struct BluetoothDevice {
    std::string address, name;
};

struct Network {
    LinkState links[kLinkCount] = {};
    LinkCondition conditions[kLinkCount] = {};
    int radioLink = 0; // the link kind last opened through qxRfLinkOpen
    int receiveLevel = 70;
    std::vector<BluetoothDevice> devices;
    uint16_t sntpPort = 123;
};

Network gNetwork;

const char* const kLinkNames[kLinkCount] = {"", "adhoc", "infra", "spp", "ppp", "lan", "modem", "modem-ppp"};

bool ValidLink(int link) {
    return link >= 1 && link < kLinkCount;
}

std::string LinkName(int link) {
    return std::string("link ") + kLinkNames[link];
}

// The wireless link takes its address from the DHCP server when it connects (parameter 4/5).
bool UsesDhcp(int link) {
    if (link != QX_LINK_ADHOC && link != QX_LINK_INFRA) return false;
    std::string record = ParameterRecord(QX_NET_GROUP_NETWORK, 5);
    int32_t dhcp = 0;
    std::memcpy(&dhcp, record.data(), sizeof dhcp);
    return dhcp != 0;
}

void LinkEvent(int link, int event, const char* what) {
    Log(LinkName(link) + ": " + what);
    zivov::PostEvent(QX_EVENT_LINK, event, link);
    if (event == QX_EV_LINK_CONNECT && UsesDhcp(link)) {
        Log(LinkName(link) + ": address given by DHCP");
        zivov::PostEvent(QX_EVENT_LINK, QX_EV_LINK_DHCP_IP_CHANGED, link);
    }
}

int OpenLink(int link, int mode) {
    if (!ValidLink(link) || (mode != QX_LINK_SYNC && mode != QX_LINK_ASYNC)) return kErrArgRange;
    LinkState& state = gNetwork.links[link];
    if (state == LinkState::Open) return QX_LINK_ALREADY_OPEN;
    if (state == LinkState::Opening) return QX_LINK_PENDING;
    LinkCondition condition = gNetwork.conditions[link];
    if (mode == QX_LINK_SYNC) {
        switch (condition) {
        case LinkCondition::Up: state = LinkState::Open; Log(LinkName(link) + ": open"); return 0;
        case LinkCondition::Refused: Log(LinkName(link) + ": the network refused the terminal"); return QX_LINK_ERR;
        default: Log(LinkName(link) + ": no network answered"); return QX_LINK_TIMEOUT;
        }
    }
    switch (condition) {
    case LinkCondition::Up:
        state = LinkState::Open;
        LinkEvent(link, QX_EV_LINK_CONNECT, "connected");
        break;
    case LinkCondition::Refused: LinkEvent(link, QX_EV_LINK_REFUSED, "the network refused the terminal"); break;
    default:
        state = LinkState::Opening;
        Log(LinkName(link) + ": opening, waiting for its network");
        break;
    }
    return QX_LINK_PENDING;
}

int CloseLink(int link) {
    if (link == QX_LINK_NONE) {
        for (LinkState& state : gNetwork.links)
            state = LinkState::Closed;
        return 0;
    }
    if (!ValidLink(link)) return kErrArgRange;
    if (gNetwork.links[link] == LinkState::Closed) return QX_LINK_ALREADY_CLOSED;
    gNetwork.links[link] = LinkState::Closed;
    Log(LinkName(link) + ": closed");
    return 0;
}

bool AnyLinkOpen() {
    for (int link = 1; link < kLinkCount; ++link)
        if (gNetwork.links[link] == LinkState::Open) return true;
    return false;
}

} // namespace

void ResetNetwork() {
    gNetwork = Network{};
    LoadNetworkSettings();
}

} // namespace zivov::detail

namespace zivov {

void SetLinkCondition(int link, LinkCondition condition) {
    using namespace detail;
    if (!ValidLink(link)) return;
    gNetwork.conditions[link] = condition;
    LinkState& state = gNetwork.links[link];
    switch (condition) {
    case LinkCondition::Up:
        if (state == LinkState::Opening) {
            state = LinkState::Open;
            LinkEvent(link, QX_EV_LINK_CONNECT, "connected");
        }
        break;
    case LinkCondition::Down:
        if (state == LinkState::Open) Log(LinkName(link) + ": its network is gone, the link closed");
        if (state == LinkState::Open) state = LinkState::Closed;
        break;
    case LinkCondition::OutOfRange:
        if (state != LinkState::Closed) {
            state = LinkState::Closed;
            LinkEvent(link, QX_EV_LINK_OUTRANGE, "out of range");
        }
        break;
    case LinkCondition::Refused:
        if (state != LinkState::Closed) {
            state = LinkState::Closed;
            LinkEvent(link, QX_EV_LINK_REFUSED, "the network refused the terminal");
        }
        break;
    }
}

int LinkCodeOfWord(std::string_view word) {
    std::string lower;
    for (char c : word)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "infrastructure") return QX_LINK_INFRA;
    for (int link = 1; link < detail::kLinkCount; ++link)
        if (lower == detail::kLinkNames[link] || lower == std::to_string(link)) return link;
    return 0;
}

void SetReceiveLevel(int level) {
    detail::gNetwork.receiveLevel = level;
    detail::Log("wireless receive level " + std::to_string(level));
}

bool AddBluetoothDevice(std::string_view address, std::string_view name) {
    auto& devices = detail::gNetwork.devices;
    bool hex = address.size() == 12 &&
               std::all_of(address.begin(), address.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!hex || name.size() > sizeof(QxBtDevice{}.name) || devices.size() >= QX_BT_SEARCH_MAX) return false;
    devices.push_back({std::string(address), std::string(name)});
    detail::Log("Bluetooth device " + std::string(address) + " \"" + std::string(name) + "\" in range");
    return true;
}

void SetSntpPort(uint16_t port) {
    detail::gNetwork.sntpPort = port;
}

} // namespace zivov

using namespace zivov::detail;

extern "C" {

int qxNetworkIsOpen(int link) {
    QX_ENTER(link);
    if (!ValidLink(link)) return qxCall.Return(kErrArgRange);
    switch (gNetwork.links[link]) {
    case LinkState::Open: return qxCall.Return(QX_LINK_ALREADY_OPEN);
    case LinkState::Opening: return qxCall.Return(QX_LINK_PENDING);
    default: return qxCall.Return(0);
    }
}

int qxNetworkOpen(int link, int mode) {
    QX_ENTER(link, mode);
    return qxCall.Return(OpenLink(link, mode));
}

int qxNetworkClose(int link) {
    QX_ENTER(link);
    return qxCall.Return(CloseLink(link));
}

int qxRfLinkOpen(int link, int mode) {
    QX_ENTER(link, mode);
    if (link < QX_LINK_ADHOC || link > QX_LINK_BT_PPP) return qxCall.Return(kErrArgRange);
    gNetwork.radioLink = link;
    return qxCall.Return(OpenLink(link, mode));
}

int qxRfLinkIsOpen(void) {
    QX_ENTER();
    int link = gNetwork.radioLink;
    return qxCall.Return(link != 0 && gNetwork.links[link] == LinkState::Open ? 1 : 0);
}

int qxRfLinkClose(void) {
    QX_ENTER();
    int link = gNetwork.radioLink;
    if (link != 0 && gNetwork.links[link] != LinkState::Closed) CloseLink(link);
    return qxCall.Return(0);
}

int qxGetRecvLevel(void) {
    QX_ENTER();
    bool open = gNetwork.links[QX_LINK_ADHOC] == LinkState::Open || gNetwork.links[QX_LINK_INFRA] == LinkState::Open;
    return qxCall.Return(open ? gNetwork.receiveLevel : QX_LINK_ERR);
}

int qxGetMacAddress(uint8_t* address) {
    QX_ENTER();
    if (!address) return qxCall.Return(kErrArgRange);
    // A locally administered address, told apart by the terminal's id.
    int id = GetState().terminal.terminalId;
    const uint8_t mac[6] = {0x02, 0x5a, 0x56, 0x00, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    std::memcpy(address, mac, sizeof mac);
    return qxCall.Return(0);
}

int qxBluetoothSearch(QxBtDevice* devices, int32_t cancelKeyMask) {
    QX_ENTER(static_cast<int>(cancelKeyMask));
    if (!devices) return qxCall.Return(kErrArgRange);
    int n = 0;
    for (const auto& found : gNetwork.devices) {
        QxBtDevice& d = devices[n++];
        std::memset(&d, 0, sizeof d);
        std::memcpy(d.name, found.name.data(), found.name.size());
        std::memcpy(d.address, found.address.data(), sizeof d.address);
    }
    Log("Bluetooth search: " + std::to_string(n) + " device(s) found");
    return qxCall.Return(n);
}

} // extern "C"

// ---- Network services ----
//
// Each goes to a real peer, so each asks PeerAllowed first, and each needs an open link: without one
// the terminal has no network to send on.

namespace zivov::detail {
namespace {

// Whether the request may go out; when not, the session log says why.
bool MayReach(uint32_t address, uint16_t port, const char* service) {
    if (!AnyLinkOpen()) {
        Log(std::string(service) + ": no network link is open");
        return false;
    }
    std::string why;
    if (PeerAllowed(address, port, &why)) return true;
    Log(std::string(service) + ": " + why);
    return false;
}

uint16_t Checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (size % 2) sum += uint32_t(data[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Waits up to timeOutMs of real time for the socket to have something to read.
bool Readable(int fd, int64_t timeOutMs) {
    pollfd p{fd, POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

int64_t TimeOutMs(int timeOut) {
    return timeOut <= 0 ? 1000 : int64_t(timeOut) * 1000;
}

sockaddr_in Peer(uint32_t address, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return to;
}

// One echo request and its answer. The unprivileged ICMP socket is what a normal user may open; a raw
// socket is tried next (a privileged user). Where the machine allows neither
// (net.ipv4.ping_group_range), the ping fails and the log says so.
int Ping(uint32_t address, int timeOut) {
    bool raw = false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = fd >= 0;
    }
    if (fd < 0) {
        Log("ping: this machine does not let the emulator send ICMP echo requests (" +
            std::string(std::strerror(errno)) + "; see net.ipv4.ping_group_range): answered as a failure");
        return QX_LINK_ERR;
    }
    // A raw socket sees every ICMP packet of the machine: the identifier tells our answers apart (a
    // datagram socket gets its own from the kernel).
    static uint16_t sequence = 0;
    uint16_t id = static_cast<uint16_t>(getpid());
    uint16_t seq = ++sequence;
    uint8_t packet[64] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[6] = static_cast<uint8_t>(seq >> 8);
    packet[7] = static_cast<uint8_t>(seq);
    std::memcpy(packet + 8, "zivov ping", 10);
    uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
    sockaddr_in to = Peer(address, 0);
    int result = QX_LINK_ERR;
    if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof packet) {
        result = QX_LINK_TIMEOUT;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOutMs(timeOut));
        while (result == QX_LINK_TIMEOUT) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Readable(fd, left.count())) break;
            uint8_t reply[1500];
            ssize_t n = recv(fd, reply, sizeof reply, 0);
            const uint8_t* icmp = reply;
            if (raw && n > 0) { // past the IP header
                size_t header = size_t(reply[0] & 0x0F) * 4;
                icmp += header;
                n -= static_cast<ssize_t>(header);
            }
            bool ours = !raw || (icmp[4] == packet[4] && icmp[5] == packet[5]);
            if (n >= 8 && icmp[0] == ICMP_ECHOREPLY && ours && icmp[6] == packet[6] && icmp[7] == packet[7])
                result = 0;
        }
    }
    close(fd);
    Log("ping " + Dotted(address) + (result == 0 ? ": answered" : ": no answer"));
    return result;
}

constexpr uint32_t kNtpToUnix = 2208988800u; // seconds from 1900 to 1970

int Sntp(uint32_t address, int timeOut) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return QX_LINK_ERR;
    uint8_t request[48] = {};
    request[0] = 0x23; // no leap warning, version 4, client
    sockaddr_in to = Peer(address, gNetwork.sntpPort);
    int result = QX_LINK_ERR;
    if (sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof request) {
        result = QX_LINK_TIMEOUT;
        if (Readable(fd, TimeOutMs(timeOut))) {
            uint8_t reply[68];
            ssize_t n = recv(fd, reply, sizeof reply, 0);
            uint32_t seconds = n >= 48 ? uint32_t(reply[40]) << 24 | uint32_t(reply[41]) << 16 |
                                             uint32_t(reply[42]) << 8 | reply[43]
                                       : 0;
            // A server's answer (mode 4) from a synchronised clock (stratum 1 to 15) with a time.
            bool answer = n >= 48 && (reply[0] & 7) == 4 && reply[1] >= 1 && reply[1] <= 15 && seconds > kNtpToUnix;
            if (answer) {
                SetCalendarFromUtc(int64_t(seconds) - kNtpToUnix);
                result = 0;
            } else {
                Log("time request " + Dotted(address) + ": the answer is not a server's time");
                result = QX_LINK_ERR;
            }
        }
    }
    close(fd);
    if (result == QX_LINK_TIMEOUT) Log("time request " + Dotted(address) + ": no answer");
    return result;
}

// The name of an address, through the system resolver.
int Resolve(uint32_t address) {
    sockaddr_in peer = Peer(address, 0);
    char name[NI_MAXHOST] = {};
    int r = getnameinfo(reinterpret_cast<sockaddr*>(&peer), sizeof peer, name, sizeof name, nullptr, 0, NI_NAMEREQD);
    if (r != 0) {
        Log("name look-up " + Dotted(address) + ": " + gai_strerror(r));
        return r == EAI_AGAIN ? QX_LINK_TIMEOUT : QX_LINK_ERR;
    }
    Log("name look-up " + Dotted(address) + ": " + name);
    return 0;
}

} // namespace
} // namespace zivov::detail

extern "C" {

uint32_t qxInetAddr(const char* text) {
    QX_ENTER(text);
    uint32_t address = 0;
    int groups = 0;
    const char* at = text;
    while (at && groups < 4) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(at, at + std::strlen(at), value);
        if (ec != std::errc() || end == at || end - at > 3 || value > 255) break;
        address = address << 8 | value;
        ++groups;
        at = end;
        if (groups < 4 && *at != '.') break;
        if (groups < 4) ++at;
    }
    bool ok = groups == 4 && at && *at == '\0';
    qxCall.Return(ok ? 0 : -1);
    return ok ? address : 0xFFFFFFFFu;
}

int qxPing(uint32_t address, int timeOut) {
    QX_ENTER(zivov::Dotted(address), timeOut);
    if (!MayReach(address, 0, "ping")) return qxCall.Return(QX_LINK_ERR);
    return qxCall.Return(Ping(address, timeOut));
}

int qxSntpRequest(uint32_t address, int timeOut) {
    QX_ENTER(zivov::Dotted(address), timeOut);
    if (!MayReach(address, gNetwork.sntpPort, "time request")) return qxCall.Return(QX_LINK_ERR);
    return qxCall.Return(Sntp(address, timeOut));
}

int qxNIResolverRequest(uint32_t address, int timeOut) {
    QX_ENTER(zivov::Dotted(address), timeOut);
    if (!MayReach(address, 0, "name look-up")) return qxCall.Return(QX_LINK_ERR);
    return qxCall.Return(Resolve(address));
}

} // extern "C"
