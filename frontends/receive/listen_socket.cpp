/*
 * Supplies the TCP socket that connections are accepted on, either opened here from an ADDR:PORT
 * text or taken over from systemd. SocketPassed has to be asked first: an empty address leads to
 * Passed, which reads LISTEN_FDS without testing that it is there. Failures come back as -1 with a
 * reason in words, and a descriptor returned belongs to the caller.
 */
#include "frontends/receive/listen_socket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The first descriptor systemd passes (SD_LISTEN_FDS_START).
constexpr int kFirstPassed = 3;

// Checks descriptor 3 before accepting it: a stream, already listening, and IPv4 or IPv6, so a
// Unix socket is refused. On success the variables are cleared, after which SocketPassed answers
// false; it can therefore be called once.
int Passed(std::string& why) {
    const char* fds = std::getenv("LISTEN_FDS");
    if (std::strcmp(fds, "1") != 0) {
        why = "systemd passed " + std::string(fds) + " sockets, not one";
        return -1;
    }
    const int fd = kFirstPassed;
    int type = 0, listening = 0;
    socklen_t typeLen = sizeof type, listeningLen = sizeof listening;
    sockaddr_storage a{};
    socklen_t alen = sizeof a;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_STREAM ||
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLen) != 0 || !listening ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0 ||
        (a.ss_family != AF_INET && a.ss_family != AF_INET6)) {
        why = "the socket systemd passed is not a listening TCP socket";
        return -1;
    }
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Not for the processes this one might start.
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    return fd;
}

}  // namespace

bool SocketPassed() {
    const char* pid = std::getenv("LISTEN_PID");
    // The process number has to match, as the variables may have been inherited from a parent they
    // were meant for.
    return pid && std::getenv("LISTEN_FDS") && std::strtol(pid, nullptr, 10) == long(::getpid());
}

int ListeningSocket(const std::string& listen, std::string& why) {
    if (listen.empty()) return Passed(why);
    // The last colon parts the port, since an IPv6 address has colons itself: [::1]:8081 gives the
    // host [::1], then ::1 without brackets, and the port 8081.
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size()) {
        why = "wants ADDR:PORT";
        return -1;
    }
    std::string host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = listen.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only, so no name is looked up: localhost:8081 is refused.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int err = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); err != 0) {
        why = "wants a numeric address and port (" + std::string(::gai_strerror(err)) + ")";
        return -1;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (found->ai_family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
        ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // Read before close, which may change errno.
        why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::freeaddrinfo(found);
        return -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

// Asks the socket itself, so for port 0 the text has the port the system chose.
std::string SocketAddressText(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return a.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}
