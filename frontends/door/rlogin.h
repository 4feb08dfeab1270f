// The door as an RLogin server (RFC 1282) for the door networks that bring
// callers of many boards to one door: one caller on standard input and
// output, as inetd or a systemd socket starts a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr;

// ---- the handshake ----

// The most a field of the handshake may hold, and how long the client has to
// send it all.
inline constexpr size_t kRloginFieldBytes = 64;
inline constexpr int64_t kRloginHandshakeNs = 5'000'000'000;

// What the client says first: NUL, then three fields each ended by a NUL:
// the client's user, the server's user and terminal/speed. The door
// networks send the server's user as [TAG]alias, the calling board's tag
// and the caller's alias, and the client's user as a word of their own (a
// password on some), which is never shown or logged.
struct RloginHandshake {
    std::string clientUser, serverUser, terminal;  // as sent
    std::string tag, alias;                        // of serverUser; tag "" when it has none
    std::string terminalType;                      // terminal before its '/', in lower case
    long speed = 0;                                // after it; 0: none given
};

struct RloginHandshakeReader {
    enum class State { Reading, Done, Refused } state = State::Reading;
    std::string field;    // the field being read
    size_t fields = 0;    // fields ended so far (the leading NUL counts as one)
    size_t bytes = 0;     // bytes taken so far
    RloginHandshake handshake;
    std::string refusal;  // why, once Refused: "the server's user is longer than 64 bytes"
    std::string rest;     // the caller's bytes after the handshake, once Done
};

// Takes the client's bytes until the handshake is done or refused (a first
// byte that is not NUL, a field over its bound, a control character in a
// field); bytes after its end go to `rest`, and later calls add theirs.
void ReadRloginHandshake(RloginHandshakeReader& r, const uint8_t* data, size_t size);

// A caller's text as a log line shows it: bytes outside printable ASCII
// (and the backslash) as \xNN, so that no caller's text forges a line.
std::string ShownInLog(const std::string& text);

// ---- the caller's bytes ----

// After the server asks (an urgent 80h byte), the client sends its window's
// size in the data, and again whenever it changes: FFh FFh 's' 's', then the
// rows, columns, and the width and height in pixels, each two bytes, high
// first. The rest is the caller's keys as they are.
struct RloginWindowReader {
    std::string held;  // the start of what may be a window message
    int columns = 0, rows = 0;  // the last size told; 0: none yet
};

// Appends the caller's bytes in `data` to `out`, window messages taken out.
void DecodeRloginBytes(RloginWindowReader& r, const uint8_t* data, size_t size, std::string& out);

// Whether a terminal type names a terminal of Unix's, which takes UTF-8
// (xterm, screen, tmux, linux, vt220, ...); any other (ansi-bbs, syncterm,
// the door network's xtrn=CODE) is a BBS caller's, which takes code page 437.
bool RloginTerminalTakesUtf8(const std::string& terminalType);

// ---- who may call ----

// The boards that may send callers, from the allow-list file: a board a
// line, its address (IPv4 or IPv6, with /BITS for a network) and the tags
// its callers come with ('*' any tag or none, '-' none); '#' starts a
// comment.
struct RloginBoard {
    int family = 0;            // AF_INET or AF_INET6
    uint8_t address[16]{};     // the first 4 for IPv4
    int bits = 0;              // of the address that must match
    std::vector<std::string> tags;
    size_t line = 0;           // in the file
};

// Parses the allow-list's text; on failure `error` says which line and why
// ("line 3: ...").
bool ParseRloginAllowList(const std::string& text, std::vector<RloginBoard>& out, std::string& error);
// Reads it from `path`; `error` names the file.
bool LoadRloginAllowList(const std::string& path, std::vector<RloginBoard>& out, std::string& error);

// The peer's address as text ("203.0.113.7", "2001:db8::1"; an IPv4 address
// mapped into IPv6 as the IPv4 one), or "" for a peer of no IP address.
std::string PeerAddressText(const sockaddr* peer);
// Why `peer` may not send callers at all ("203.0.113.9 is not on the
// allow-list"), or "" when a board's line has its address.
std::string RloginPeerRefusal(const std::vector<RloginBoard>& boards, const sockaddr* peer);
// Why `peer` may not send a caller with `tag`, or "" when a board's line
// lets it: the above, or "198.51.100.4 may not send tag [XY]".
std::string RloginRefusal(const std::vector<RloginBoard>& boards, const sockaddr* peer, const std::string& tag);

// ---- the client met ----

struct RloginClient {
    std::string peer;  // its address as text
    RloginHandshake handshake;
};

// Meets the client on the connected socket `fd`: its peer on the
// allow-list, its handshake read within its time and bound (and nothing
// after it, which is the caller's), its tag let in
// by the peer's line; then the handshake is answered (one NUL) and the
// client asked for its window size. "" when the caller may go on, else the
// one line for the log of why not ("203.0.113.9: not on the allow-list",
// "127.0.0.1: no whole handshake within 5 seconds"), the client told
// nothing but that it may not call, and only when its address is listed.
std::string MeetRloginClient(int fd, const std::vector<RloginBoard>& boards, RloginClient& out);
