// What the terminal's FTP client and server share with its sockets. Internal to the platform library.
#ifndef ZIVOV_DEVICES_SOCKETS_H
#define ZIVOV_DEVICES_SOCKETS_H

#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zivov::detail {

// The terminal's socket code (10000 range) of a host errno.
int SocketErrorOf(int e);
// Closes every socket and TLS session (the terminal is reset).
void ResetSockets();
// Ends the FTP session and clears its settings (Ftp.cpp; ResetSockets calls it).
void ResetFtp();
// Waits up to `ms` of real time until one of the host descriptors can be read (or written); that
// time passes for the terminal too. True when one is ready.
bool WaitReady(const std::vector<int>& fds, bool write, int64_t ms);
// A TLS client context: with `verify`, peers must chain to the host's authorities or to a certificate
// of `trustPem`. Null and *why on failure.
SSL_CTX* TlsClientContext(bool verify, const std::string& trustPem, std::string* why);
// The handshake on a connected host descriptor; a client names and checks `host` (a name or dotted
// address). Null and *why on failure.
SSL* TlsHandshake(SSL_CTX* ctx, int fd, const std::string& host, bool client, std::string* why);

} // namespace zivov::detail

#endif
