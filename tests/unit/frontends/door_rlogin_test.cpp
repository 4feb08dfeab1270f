// The RLogin server's pieces: the handshake as door networks and rlogin
// clients send it (whole and cut into reads anywhere), the window sizes
// among the keys, and the allow-list with the peers it lets in.
#include "frontends/door/rlogin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

using S = RloginHandshakeReader::State;

// With kRloginFieldBytes as n this gives a field at the limit, and one more byte gives a field
// just over it. The refusal texts in the table below spell that limit out as 64, so changing the
// constant means changing them too.
std::string Field(size_t n, char c = 'a') { return std::string(n, c); }

// The members from alias on have defaults, so rows expected to be refused or still reading stop
// after refusalOrTag. For a reader still reading, that member is not compared either.
struct HandshakeCase {
    const char* name;
    std::string bytes;
    S state;
    const char* refusalOrTag;  // Refused: the reason; Done: the tag
    std::string alias = "";
    std::string terminalType = "";
    long speed = 0;
    const char* rest = "";
};

// A literal's bytes, NULs and all.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
    // N counts the NUL that ends the literal, so N - 1 leaves it out and keeps those written
    // inside: Bytes("\0\0\0\0") is four bytes. Built from the bare pointer, the string would end
    // at the first NUL and be empty.
    return std::string(s, N - 1);
}

// A handshake is a NUL, then three fields that each end in a NUL: the client's user, the server's
// user, and the terminal with its speed. In the first row the server's user [DP]Zed splits into
// tag DP and alias Zed, and xtrn=QPH/115200 into a lower-cased type and a number. A bracket counts
// as a tag only at the front, so x]y[ is all alias.
const HandshakeCase kHandshakes[] = {
    {"a door network: password, [TAG]alias, the door's code", Bytes("\0secret\0[DP]Zed\0xtrn=QPH/115200\0"),
     S::Done, "DP", "Zed", "xtrn=qph", 115200},
    {"rlogin from a Unix terminal: no tag", Bytes("\0anna\0anna\0xterm-256color/38400\0"), S::Done, "", "anna",
     "xterm-256color", 38400},
    {"keys typed before the answer stay the caller's", Bytes("\0a\0[GM]b\0ansi-bbs/9600\0\r\x1b[B"), S::Done,
     "GM", "b", "ansi-bbs", 9600, "\r\x1b[B"},
    {"no speed", Bytes("\0a\0b\0pc3\0"), S::Done, "", "b", "pc3", 0},
    {"a speed that is no number", Bytes("\0a\0b\0ansi/fast\0"), S::Done, "", "b", "ansi", 0},
    {"an alias with a bracket of its own", Bytes("\0a\0x]y[\0t\0"), S::Done, "", "x]y[", "t", 0},
    {"empty fields", Bytes("\0\0\0\0"), S::Done, "", "", "", 0},
    {"fields of the most bytes",
     std::string(1, '\0') + Field(kRloginFieldBytes) + '\0' + Field(kRloginFieldBytes) + '\0' +
         Field(kRloginFieldBytes) + '\0',
     S::Done, "", Field(kRloginFieldBytes), Field(kRloginFieldBytes), 0},
    {"the first byte not NUL", "telnet\r\n", S::Refused, "the handshake does not start with a NUL"},
    {"a client's user too long", std::string(1, '\0') + Field(kRloginFieldBytes + 1), S::Refused,
     "the client's user is longer than 64 bytes"},
    {"a server's user too long", Bytes("\0a\0") + Field(200), S::Refused,
     "the server's user is longer than 64 bytes"},
    {"a terminal too long", Bytes("\0a\0b\0") + Field(kRloginFieldBytes + 1, '9'), S::Refused,
     "the terminal is longer than 64 bytes"},
    {"a control character", Bytes("\0a\0[DP]Z\ned\0"), S::Refused, "a control character in the server's user"},
    {"cut short: still reading", Bytes("\0a\0[DP]Zed"), S::Reading, ""},
};

// Both reads go to the same reader, which has to carry a half-read field from one to the other. A
// cut at 0 or at the full size makes one of the reads empty, and that must change nothing. The cut
// may not exceed bytes.size(), or the second length would wrap around.
RloginHandshakeReader ReadCut(const std::string& bytes, size_t cut) {
    RloginHandshakeReader r;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    ReadRloginHandshake(r, data, cut);
    ReadRloginHandshake(r, data + cut, bytes.size() - cut);
    return r;
}

TEST(DoorRlogin, HandshakeWholeOrInReadsCutAnywhere) {
    for (const HandshakeCase& c : kHandshakes) {
        SCOPED_TRACE(c.name);
        // The bound is inclusive so that both empty reads are tried. In refused rows an early cut
        // also sends more bytes to a reader that has already given up.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut after " + std::to_string(cut));
            const RloginHandshakeReader r = ReadCut(c.bytes, cut);
            // The checks that follow depend on the state, so a wrong one ends the test here.
            ASSERT_EQ(int(r.state), int(c.state));
            if (c.state == S::Refused) {
                EXPECT_EQ(r.refusal, c.refusalOrTag);
                continue;
            }
            if (c.state == S::Reading) continue;
            EXPECT_EQ(r.handshake.tag, c.refusalOrTag);
            EXPECT_EQ(r.handshake.alias, c.alias);
            EXPECT_EQ(r.handshake.terminalType, c.terminalType);
            EXPECT_EQ(r.handshake.speed, c.speed);
            // When the cut falls inside the keys typed early, the first read leaves part of them
            // in rest and the second must append to it, not replace it.
            EXPECT_EQ(r.rest, c.rest);
        }
    }
    // Bytes after a refusal are not read, nor kept.
    RloginHandshakeReader r;
    // This would be a whole handshake for a fresh reader, so one that started over after the
    // refusal would end up Done. The length of 8 takes in the seven bytes written and the
    // literal's own closing NUL.
    const std::string more("\0a\0b\0c\0", 8);
    ReadRloginHandshake(r, reinterpret_cast<const uint8_t*>("x"), 1);
    ReadRloginHandshake(r, reinterpret_cast<const uint8_t*>(more.data()), more.size());
    EXPECT_EQ(int(r.state), int(S::Refused));
    EXPECT_EQ(r.rest, "");
    // The one byte counted is the x that caused the refusal; none of the eight after it are added.
    EXPECT_EQ(r.bytes, 1u);
}

TEST(DoorRlogin, WindowSizesComeOutOfTheKeys) {
    // A size is FFh FFh s s and then four numbers of two bytes, high byte first: 0018h is 24 rows,
    // 0050h is 80 columns, and 0280h by 01E0h is 640 by 480 pixels. The length is given because
    // the bytes hold NULs.
    const std::string window24x80("\xff\xffss\x00\x18\x00\x50\x02\x80\x01\xe0", 12);
    const std::string window50x132("\xff\xffss\x00\x32\x00\x84\x00\x00\x00\x00", 12);
    struct Case {
        const char* name;
        std::string bytes, keys;
        int rows, columns;
    };
    // A start that turns out not to be a size must come out as keys, in order: FFh FFh s x breaks
    // off only at the x. In the false start three FFh come in a row, so the first is a key and the
    // size begins at the second. Literals are split after some \xff because a following a or b
    // would be read as another hex digit.
    const Case cases[] = {
        {"a size alone", window24x80, "", 24, 80},
        {"between keys, then changed", "ab" + window24x80 + "\r" + window50x132 + "c", "ab\rc", 50, 132},
        {"FFh typed (code page 437's no-break space) stays a key", "\xff" "a\xff\xff" "b\xff\xffsx",
         "\xff" "a\xff\xff" "b\xff\xffsx", 0, 0},
        {"a false start, then a size", "\xff" + window24x80, "\xff", 24, 80},
        {"a size not yet whole", window24x80.substr(0, 7), "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            RloginWindowReader r;
            std::string keys;
            const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
            DecodeRloginBytes(r, data, cut, keys);
            DecodeRloginBytes(r, data + cut, c.bytes.size() - cut, keys);
            EXPECT_EQ(keys, c.keys) << "cut after " << cut;
            // The last size told stands, so the second case ends at 50 by 132 although 24 by 80
            // came first. Zero means that no whole size has arrived.
            EXPECT_EQ(r.rows, c.rows);
            EXPECT_EQ(r.columns, c.columns);
        }
    }
}

TEST(DoorRlogin, TerminalTypesOfUnixTakeUtf8) {
    // The names are in lower case, as the handshake reader hands them on.
    for (const char* t :
         {"xterm", "xterm-256color", "screen.xterm-256color", "tmux-256color", "linux", "vt220", "rxvt-unicode"})
        EXPECT_TRUE(RloginTerminalTakesUtf8(t)) << t;
    // A bare vt is not enough, though vt220 above is, and an empty type does not count as a Unix
    // terminal.
    for (const char* t : {"ansi-bbs", "ansi", "pc3", "syncterm", "xtrn=qph", "", "pcansi", "vt"})
        EXPECT_FALSE(RloginTerminalTakesUtf8(t)) << t;
}

sockaddr_in6 Peer(const char* text) {
    sockaddr_in6 a{};
    sockaddr_in* a4 = reinterpret_cast<sockaddr_in*>(&a);
    if (::inet_pton(AF_INET, text, &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        return a;
    }
    a.sin6_family = AF_INET6;
    // ASSERT_EQ returns no value and so cannot be used in a function that returns one; a mistyped
    // address is reported, and the test goes on.
    EXPECT_EQ(::inet_pton(AF_INET6, text, &a.sin6_addr), 1) << text;
    return a;
}

TEST(DoorRlogin, AllowListLetsInOnlyTheBoardsAndTheirTags) {
    const std::string list = "# the boards that send callers\n"
                             "203.0.113.7      DP GM   # two networks from one host\n"
                             "\n"
                             "198.51.100.0/24  *\n"
                             "192.0.2.128/25   -\n"
                             "2001:db8::/32    GM\n"
                             "::1              TEST -\n";
    std::vector<RloginBoard> boards;
    std::string error;
    ASSERT_TRUE(ParseRloginAllowList(list, boards, error)) << error;
    ASSERT_EQ(boards.size(), 5u);
    EXPECT_EQ(boards[3].line, 6u);
    struct Case {
        const char* peer;
        const char* tag;
        const char* refusal;
    };
    // An empty refusal means the caller is let in. The /25 network runs from .128 to .255, so .200
    // is inside and .127 outside. Tags are compared with case, * also admits callers without a
    // tag, and - admits only those. A line break in a tag is written as \x0a, which keeps the
    // refusal on one line.
    const Case cases[] = {
        {"203.0.113.7", "DP", ""},
        {"203.0.113.7", "GM", ""},
        {"203.0.113.7", "dp", "203.0.113.7 may not send tag [dp]"},
        {"203.0.113.7", "", "203.0.113.7 may not send callers without a tag"},
        {"203.0.113.8", "DP", "203.0.113.8 is not on the allow-list"},
        {"198.51.100.255", "ANY", ""},
        {"198.51.100.1", "", ""},
        {"198.51.101.1", "ANY", "198.51.101.1 is not on the allow-list"},
        {"192.0.2.200", "", ""},
        {"192.0.2.200", "DP", "192.0.2.200 may not send tag [DP]"},
        {"192.0.2.127", "", "192.0.2.127 is not on the allow-list"},
        {"::ffff:203.0.113.7", "DP", ""},  // a dual-stack socket's IPv4 peer
        {"::ffff:203.0.113.9", "DP", "203.0.113.9 is not on the allow-list"},
        {"2001:db8:1::5", "GM", ""},
        {"2001:db9::5", "GM", "2001:db9::5 is not on the allow-list"},
        {"::1", "TEST", ""},
        {"::1", "", ""},
        {"::1", "TEST\n203.0.113.7 allowed", "::1 may not send tag [TEST\\x0a203.0.113.7 allowed]"},
        {"127.0.0.1", "TEST", "127.0.0.1 is not on the allow-list"},
    };
    for (const Case& c : cases) {
        const sockaddr_in6 peer = Peer(c.peer);
        EXPECT_EQ(RloginRefusal(boards, reinterpret_cast<const sockaddr*>(&peer), c.tag), c.refusal)
            << c.peer << " [" << c.tag << "]";
        // By its address alone, a peer is let in to say its tag when some line has it.
        const std::string refusal = c.refusal;
        const bool listed = refusal.find("is not on the allow-list") == std::string::npos;
        EXPECT_EQ(RloginPeerRefusal(boards, reinterpret_cast<const sockaddr*>(&peer)).empty(), listed) << c.peer;
    }
    sockaddr local{};
    local.sa_family = AF_UNIX;
    EXPECT_EQ(RloginRefusal(boards, &local, "TEST"), "the caller comes from no IP address");
    // A null address gets the same answer as a local socket's, even with a tag that the list
    // knows.
    EXPECT_EQ(RloginRefusal(boards, nullptr, "TEST"), "the caller comes from no IP address");
    // An empty list lets no one in.
    const sockaddr_in6 peer = Peer("203.0.113.7");
    EXPECT_EQ(RloginRefusal({}, reinterpret_cast<const sockaddr*>(&peer), "DP"),
              "203.0.113.7 is not on the allow-list");
}

TEST(DoorRlogin, AllowListErrorsNameTheLine) {
    // One bad line fails the whole list, even after a good one, as in the first case. The bits
    // must be a number to the last character, so 8x is not taken as 8 and nothing after the slash
    // is not taken as 0. The upper bound follows the address family, 32 or 128.
    const std::pair<const char*, const char*> cases[] = {
        {"203.0.113.7 DP\nboard.example.org DP\n", "line 2: not an IPv4 or IPv6 address: 'board.example.org'"},
        {"203.0.113.7\n", "line 1: 203.0.113.7 has no tags ('*' for any, '-' for none)"},
        {"# x\n203.0.113.0/33 *\n", "line 2: the network's bits are not 0 to 32: '33'"},
        {"2001:db8::/ *\n", "line 1: the network's bits are not 0 to 128: ''"},
        {"10.0.0.0/8x *\n", "line 1: the network's bits are not 0 to 32: '8x'"},
    };
    for (const auto& [text, want] : cases) {
        // Both are made anew for each case, so no entry or message is left over from the one
        // before.
        std::vector<RloginBoard> boards;
        std::string error;
        EXPECT_FALSE(ParseRloginAllowList(text, boards, error)) << text;
        EXPECT_EQ(error, want);
    }
}

}  // namespace
