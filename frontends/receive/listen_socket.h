// Where the receiver takes its connections: a TCP socket of its own
// (--listen ADDR:PORT) or the one systemd passed (socket activation).
#pragma once

#include <string>

// The listening socket, or -1 with `why` set. `listen` is ADDR:PORT, an
// IPv6 address in brackets ([::1]:8081); "" takes systemd's socket, which
// must be the one socket passed, a listening TCP stream.
int ListeningSocket(const std::string& listen, std::string& why);

// Whether systemd passed this process a socket (LISTEN_PID, LISTEN_FDS).
bool SocketPassed();

// The socket's own address as ADDR:PORT, for the log.
std::string SocketAddressText(int fd);
