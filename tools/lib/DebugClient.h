// The PC side of the remote debugger's wire: a connection to a terminal's debug port (a TCP address
// or a pseudo-terminal), commands sent as lines, and the terminal's messages taken apart from their
// framing ("\r\r\n" TEXT "\r\n"; "var 3,NNNN:" and "print NNNN:" carry NNNN raw bytes). Shared by
// `vozur debug` and the tests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vozur {

class DebugClient {
  public:
    DebugClient() = default;
    ~DebugClient();
    DebugClient(const DebugClient&) = delete;
    DebugClient& operator=(const DebugClient&) = delete;

    // "HOST:PORT" or the path of a pseudo-terminal (or a link to one). Retries a refused connection
    // until `waitMs` has passed. False with the reason in *error.
    bool Open(const std::string& where, int waitMs, std::string* error);
    bool IsOpen() const { return fd_ >= 0; }
    // The connection, for a caller that waits on it together with other inputs.
    int Fd() const { return fd_; }
    void Close();

    // Sends the bytes as they are (a command line needs its own "\n").
    bool Send(const std::string& bytes);
    // The next message's text (raw bytes included, framing removed), waiting up to timeoutMs;
    // nothing when none came in time or the terminal went away (Gone() says which).
    std::optional<std::string> Next(int timeoutMs);
    bool Gone() const { return gone_; }

    // Takes one framed message from the front of `buffer`; nothing while it is incomplete. Bytes
    // before a frame's start are skipped.
    static std::optional<std::string> TakeMessage(std::string& buffer);

  private:
    int fd_ = -1;
    bool gone_ = false;
    std::string buffer_;
};

} // namespace vozur
