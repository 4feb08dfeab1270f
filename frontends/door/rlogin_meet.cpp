// The RLogin server's first moments with a client: who it is, what it
// says, and the answer that lets the caller in.
#include "frontends/door/rlogin.h"

#include "toolkit/clock/realtime.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// RFC 1282: the server asks for the window's size with this byte, urgent.
constexpr char kAskWindowSize = '\x80';
// A refusal the client shows: 01h, then the words.
constexpr char kNotAllowed[] = "\x01This board may not send callers to this door.\r\n";

std::string Refused(const std::string& why) { return "rlogin: refused: " + why; }

// Writes all of `bytes`, the socket blocking or not, for up to a moment.
void WriteAll(int fd, const char* bytes, size_t size) {
    const int64_t until = MonotonicNs() + 1'000'000'000;
    while (size > 0 && MonotonicNs() < until) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return;
        }
    }
}

}  // namespace

std::string MeetRloginClient(int fd, const std::vector<RloginBoard>& boards, RloginClient& out) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return Refused("standard input is not a connected socket");
    const auto* who = reinterpret_cast<const sockaddr*>(&peer);
    out.peer = PeerAddressText(who);
    // A peer on no board's line is not listened to at all.
    if (const std::string why = RloginPeerRefusal(boards, who); !why.empty()) return Refused(why);

    RloginHandshakeReader r;
    const int64_t until = MonotonicNs() + kRloginHandshakeNs;
    while (r.state == RloginHandshakeReader::State::Reading) {
        const int64_t now = MonotonicNs();
        if (now >= until)
            return Refused(out.peer + ": no whole handshake within " + std::to_string(kRloginHandshakeNs / 1'000'000'000) +
                           " seconds (" + std::to_string(r.bytes) + " bytes)");
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int((until - now) / 1'000'000) + 1);
        if (ready < 0 && errno != EINTR) return Refused(out.peer + ": the connection failed in the handshake");
        if (ready <= 0) continue;
        // A byte at a time: what comes after the handshake is the caller's,
        // and stays on the socket for the door.
        uint8_t b = 0;
        const ssize_t n = ::read(fd, &b, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0)
            return Refused(out.peer + ": the connection closed " + std::to_string(r.bytes) + " bytes into the handshake");
        ReadRloginHandshake(r, &b, 1);
    }
    if (r.state == RloginHandshakeReader::State::Refused) return Refused(out.peer + ": " + r.refusal);
    out.handshake = r.handshake;
    if (const std::string why = RloginRefusal(boards, who, r.handshake.tag); !why.empty()) {
        WriteAll(fd, kNotAllowed, sizeof kNotAllowed - 1);
        return Refused(why);
    }
    WriteAll(fd, "", 1);
    // The window's size comes in the data when the client has it.
    ::send(fd, &kAskWindowSize, 1, MSG_OOB | MSG_NOSIGNAL);
    return "";
}
