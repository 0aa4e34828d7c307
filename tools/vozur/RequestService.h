// The request service of `vozur host serve` (docs/request-protocol.md): the terminal's database
// requests answered from SQLite, its file requests inside the served folder, its user-defined
// requests handed to a program the user names.
#pragma once
#include "platform/devices/TransferProtocol.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vozur {

struct RequestServiceOptions {
    std::filesystem::path root;
    std::string database;  // --db FILE: the database of the empty database name; its folder holds the others
    std::string udHandler; // --ud-handler PROGRAM
    std::string app = "W_Apl.sb3"; // --app NAME: the program file the update offers, inside the root
    bool allowSql = false;
    bool allowSqlWrite = false;
    int waitSeconds = 30;
};

// How the service reaches the terminal: one frame out, one frame in (false with `error` set when the
// terminal went away, was silent too long, or sent something that is not a frame).
struct FrameLink {
    std::function<bool(zivov::transfer::Type, std::string_view)> send;
    std::function<bool(zivov::transfer::Frame&, std::string&)> receive;
};

class RequestService {
  public:
    explicit RequestService(RequestServiceOptions options);
    ~RequestService();
    RequestService(const RequestService&) = delete;
    RequestService& operator=(const RequestService&) = delete;

    // Serves one terminal's channel after the greeting, until BYE or the link fails. The last answer
    // of each terminal outlives the session, so a request repeated after a lost answer is answered
    // again, not applied again.
    void Session(FrameLink& link, std::string& error);

    struct State; // the served terminals and the open databases

  private:
    std::unique_ptr<State> state_;
};

} // namespace vozur
