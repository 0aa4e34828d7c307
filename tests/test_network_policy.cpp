// Which peers the emulated terminal may reach: loopback always, others only when the user names them.
#include "platform/emulator.h"
#include "zivov_network.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Packs four octets into a host-order IPv4 address with the first octet highest, e.g. Ip(127, 0,
// 0, 1) gives 0x7F000001.
constexpr uint32_t Ip(int a, int b, int c, int d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

TEST(NetworkPolicy, LoopbackAlwaysOthersOnlyWhenNamed) {
    zivov::Config config;
    // The cases below expect an entry with a port to admit only that port and a bare address to
    // admit any port; the last two entries are malformed.
    config.allowedPeers = {"192.0.2.7:21", "198.51.100.1", "bad:port:x", ":80"};
    zivov::Configure(config);

    struct Case {
        uint32_t address;
        uint16_t port;
        bool allowed;
    } cases[] = {
        {Ip(127, 0, 0, 1), 9, true},      {Ip(127, 9, 9, 9), 0, true},
        {Ip(192, 0, 2, 7), 21, true},     {Ip(192, 0, 2, 7), 22, false},
        {Ip(198, 51, 100, 1), 443, true}, {Ip(203, 0, 113, 5), 80, false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(zivov::PeerAllowed(c.address, c.port, &why), c.allowed) << c.address << ":" << c.port;
        // A refused peer must come with a reason, and an allowed one must leave `why` empty.
        EXPECT_EQ(why.empty(), c.allowed) << why;
    }
    std::string why;
    zivov::PeerAllowed(Ip(203, 0, 113, 5), 80, &why);
    // The reason names the refused peer in dotted form with its port.
    EXPECT_NE(why.find("203.0.113.5:80"), std::string::npos) << why;

    // A default Config drops the named peers, and a null reason pointer is accepted.
    zivov::Configure(zivov::Config{});
    EXPECT_FALSE(zivov::PeerAllowed(Ip(192, 0, 2, 7), 21, nullptr));
}

} // namespace
