// Who may send the RLogin server callers: the boards' addresses, and the
// tags each may send them with. A peer is let in only by a line of the
// allow-list that matches both.
#include "frontends/door/rlogin.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts bytes of text, 262144 in all; a file of exactly that size still loads.
constexpr size_t kLargestAllowList = 256 * 1024;

// The peer as its family and address bytes; an IPv4 address mapped into
// IPv6 (a dual-stack socket's IPv4 peer) as the IPv4 one. False for a peer
// of no IP address.
bool PeerAddress(const sockaddr* peer, int& family, uint8_t (&address)[16]) {
    // A null peer counts as one of no IP address, so the callers below refuse it.
    if (!peer) return false;
    if (peer->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(peer);
        family = AF_INET;
        // Just the first 4 bytes are written, so the callers hand in a zeroed array. Matches
        // compares no byte past them for IPv4, as a line's bits are at most 32 there.
        std::memcpy(address, &in->sin_addr, 4);
        return true;
    }
    if (peer->sa_family != AF_INET6) return false;
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(peer);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
        family = AF_INET;
        std::memcpy(address, in6->sin6_addr.s6_addr + 12, 4);
    } else {
        family = AF_INET6;
        std::memcpy(address, in6->sin6_addr.s6_addr, 16);
    }
    return true;
}

bool Matches(const RloginBoard& b, int family, const uint8_t (&address)[16]) {
    if (b.family != family) return false;
    const int whole = b.bits / 8, rest = b.bits % 8;
    if (std::memcmp(b.address, address, size_t(whole)) != 0) return false;
    // Must come before the last comparison: a full IPv6 address of 128 bits gives whole = 16, one
    // past the end of the array.
    if (rest == 0) return true;
    const uint8_t mask = uint8_t(0xFF << (8 - rest));
    return (b.address[whole] & mask) == (address[whole] & mask);
}

// Tags are compared exactly, upper and lower case apart. An empty tag gets in only through '*' or
// '-', a named tag through '*' or its own name.
bool TagAllowed(const RloginBoard& b, const std::string& tag) {
    for (const std::string& t : b.tags)
        if (t == "*" || (t == "-" && tag.empty()) || (t == tag && !tag.empty())) return true;
    return false;
}

}  // namespace

bool ParseRloginAllowList(const std::string& text, std::vector<RloginBoard>& out, std::string& error) {
    // Boards gather here and reach `out` only once the last line has parsed, so a bad line leaves
    // the caller's list as it was.
    std::vector<RloginBoard> boards;
    std::istringstream in(text);
    std::string line;
    for (size_t n = 1; std::getline(in, line); ++n) {
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(n) + ": " + why;
            return false;
        };
        // Cuts at the first '#' wherever it stands, so a comment may follow the tags and no tag
        // can hold a '#'.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string where;
        // A blank or comment-only line is skipped but still counted in n, which keeps the line
        // numbers those of the file.
        if (!(words >> where)) continue;
        RloginBoard b;
        b.line = n;
        std::string address = where;
        const size_t slash = where.find('/');
        if (slash != std::string::npos) address = where.substr(0, slash);
        if (::inet_pton(AF_INET, address.c_str(), b.address) == 1) b.family = AF_INET;
        else if (::inet_pton(AF_INET6, address.c_str(), b.address) == 1) b.family = AF_INET6;
        else return fail("not an IPv4 or IPv6 address: '" + address + "'");
        // An address without /BITS must match in full: 32 bits for IPv4, 128 for IPv6.
        const int most = b.family == AF_INET ? 32 : 128;
        b.bits = most;
        if (slash != std::string::npos) {
            const std::string bits = where.substr(slash + 1);
            char* end = nullptr;
            const long v = std::strtol(bits.c_str(), &end, 10);
            // `*end` catches trailing characters, as in /24x, and the empty check catches a bare
            // slash, which strtol would read as 0. A number too big for a long comes back as the
            // largest or smallest long and fails the range test.
            if (bits.empty() || *end || v < 0 || v > most)
                return fail("the network's bits are not 0 to " + std::to_string(most) + ": '" + bits + "'");
            b.bits = int(v);
        }
        for (std::string tag; words >> tag;) b.tags.push_back(tag);
        // A line must say which tags it lets in; an address alone is an error, not a board with
        // every tag.
        if (b.tags.empty()) return fail(where + " has no tags ('*' for any, '-' for none)");
        boards.push_back(b);
    }
    out = std::move(boards);
    return true;
}

// `error` doubles as the sign of failure between the steps, so it has to be empty on entry.
bool LoadRloginAllowList(const std::string& path, std::vector<RloginBoard>& out, std::string& error) {
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of waiting for
    // one; the check for a plain file then turns it away. O_NOCTTY keeps a terminal device from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    struct stat st{};
    // Asks about the open descriptor, not the path again, so the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a plain file";
    } else {
        char buf[4096];
        ssize_t n;
        // Reading stops soon after the bound is passed, by at most one buffer, which is enough for
        // the size test below to tell.
        while (text.size() <= kLargestAllowList && (n = ::read(fd, buf, sizeof buf)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = path + ": " + std::strerror(errno);
                break;
            }
            text.append(buf, size_t(n));
        }
        if (error.empty() && text.size() > kLargestAllowList) error = path + ": too large for an allow-list";
    }
    ::close(fd);
    if (!error.empty()) return false;
    if (!ParseRloginAllowList(text, out, error)) {
        error = path + " " + error;
        return false;
    }
    return true;
}

std::string PeerAddressText(const sockaddr* peer) {
    int family = 0;
    uint8_t address[16]{};
    if (!PeerAddress(peer, family, address)) return "";
    char text[INET6_ADDRSTRLEN] = "";
    ::inet_ntop(family, address, text, sizeof text);
    return text;
}

// Looks at addresses alone, so it can be asked before the client has sent a tag; RloginRefusal
// repeats the address test together with the tag.
std::string RloginPeerRefusal(const std::vector<RloginBoard>& boards, const sockaddr* peer) {
    int family = 0;
    uint8_t address[16]{};
    if (!PeerAddress(peer, family, address)) return "the caller comes from no IP address";
    for (const RloginBoard& b : boards)
        if (Matches(b, family, address)) return "";
    return PeerAddressText(peer) + " is not on the allow-list";
}

std::string RloginRefusal(const std::vector<RloginBoard>& boards, const sockaddr* peer, const std::string& tag) {
    int family = 0;
    uint8_t address[16]{};
    if (!PeerAddress(peer, family, address)) return "the caller comes from no IP address";
    bool known = false;
    // Goes on past a line whose address matches but whose tags do not, so the tags of several
    // lines for one address, or of overlapping networks, add up.
    for (const RloginBoard& b : boards) {
        if (!Matches(b, family, address)) continue;
        known = true;
        if (TagAllowed(b, tag)) return "";
    }
    const std::string who = PeerAddressText(peer);
    if (!known) return who + " is not on the allow-list";
    if (tag.empty()) return who + " may not send callers without a tag";
    // The tag is the client's own text, hence the escaping before it goes into a log line.
    return who + " may not send tag [" + ShownInLog(tag) + "]";
}
