// The terminal in a browser (`vozur run --web`): a page that shows the screen live, and sends back
// the keys, scans, touches and controls a person uses, as steps of the session.
#pragma once
#include "Session.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vozur {

class WebFront : public StepFeed {
  public:
    // Listens on "ADDRESS:PORT" (port 0: any free one) and serves the page's files from `folder`.
    // Nothing is served until Start. Null with *error when the address cannot be used.
    static std::unique_ptr<WebFront> Listen(const std::string& address, const std::filesystem::path& folder,
                                            std::string* error);
    // The page's address, with the token that lets a browser in.
    virtual std::string Url() const = 0;
    // Begins serving, on a thread of its own (in the process that runs the session).
    virtual void Start() = 0;
};

// "ADDRESS:PORT" as --web takes it (an IPv4 address or "localhost", a port 0 to 65535).
bool ParseWebAddress(const std::string& text, std::string* address, int* port);

// Where the page's files are: the web folder installed beside vozur (../share/vozur/web).
std::filesystem::path WebFolder();

} // namespace vozur
