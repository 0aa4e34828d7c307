// `vozur run --web`: the address it takes, and that it says where the page is. The page itself is
// worked in a real browser by tests/web/browser_session.py.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

using namespace testing_support;

namespace {

std::string Example(const char* name) {
    return std::string(VOZUR_BIN_DIR) + "/../examples/" + name;
}

TEST(WebOption, TheAddressIsCheckedAndOptional) {
    for (const char* bad : {"--web=", "--web=127.0.0.1", "--web=127.0.0.1:65536", "--web=127.0.0.1:8x",
                            "--web=some-host:80", "--web=[::1:80", "--web=:80"}) {
        SCOPED_TRACE(bad);
        CommandResult r = RunVozur({"run", bad, Example("hello.sb3")});
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.err.find("--web"), std::string::npos) << r.err;
    }
    // The word after --web is taken only when it is an address: here it is the program. A program
    // that ends without waiting ends the session as it would without the page.
    CommandResult r = RunVozur({"run", "--web", Example("hello.sb3")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("the terminal's page: http://127\\.0\\.0\\.1:[1-9][0-9]*/\\?token=[0-9a-f]{64}\n")))
        << r.err;
}

TEST(WebOption, AnAddressInUseIsRefusedBeforeTheSessionStarts) {
    int held = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(held, 1), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::string port = std::to_string(ntohs(address.sin_port));
    CommandResult r = RunVozur({"run", "--web", "127.0.0.1:" + port, Example("hello.sb3")});
    close(held);
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "the program must not run";
}

} // namespace
