// Drop files as BBSes write them, parsed or refused with the file and line.
#include "frontends/door/door.h"

#include <gtest/gtest.h>

namespace {

const std::string kFixtures = std::string(QPH_SOURCE_DIR) + "/tests/door/";

struct DropCase {
    const char* path;       // under tests/door/
    const char* errorPart;  // nullptr: parses
    CallerKind caller = CallerKind::Local;
    int handle = -1;
    long seconds = -1;
    int node = 0;
    const char* realName = "";
    const char* alias = "";
    int emulation = 1;
    long baud = 0;
    const char* notePart = nullptr;  // the one note, or nullptr: none
    bool telnet = true;
    bool synchronet = false;
    bool utf8 = false;
};

const DropCase kCases[] = {
    // Synchronet's stdio doors: comm type 0, no handle; CR LF.
    {"sbbs-stdio/DOOR32.SYS", nullptr, CallerKind::Stdio, -1, 45 * 60, 2, "Anna Apple", "appleseed", 1, 0, nullptr,
     true, true},
    // A telnet socket, lower-case name, LF.
    {"socket/door32.sys", nullptr, CallerKind::Socket, 5, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    // The same file asked for in upper case, and by its directory.
    {"socket/DOOR32.SYS", nullptr, CallerKind::Socket, 5, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    {"socket", nullptr, CallerKind::Socket, 5, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    // ENiGMA's stdio doors: comm type 2 with handle -1.
    {"enigma-stdio/DOOR32.SYS", nullptr, CallerKind::Stdio, -1, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    // What a real ENiGMA½ board wrote for a telnet caller of its stdio door:
    // 57600 on lines 2 and 5 of DOOR.SYS all the same, 15360 seconds and 256
    // minutes on lines 18 and 19, and in door32.sys comm type 2 with handle
    // -1 and 546 minutes: a caller with no limit.
    {"enigma/DOOR.SYS", nullptr, CallerKind::Stdio, -1, -1, 1, "Sysop Test", "qphsysop", 1, 57600,
     "enigma/DOOR.SYS line 18: 15360 seconds left is taken as no limit; the door enforces none"},
    {"enigma/door32.sys", nullptr, CallerKind::Stdio, -1, -1, 1, "Sysop Test", "qphsysop", 1, 115200,
     "enigma/door32.sys line 9: 546 minutes left is taken as no limit; the door enforces none"},
    // 52-line DOOR.SYS at the console: seconds from line 18, alias from 36,
    // the speed from line 2.
    {"pcboard/DOOR.SYS", nullptr, CallerKind::Local, -1, 2700, 1, "Carla Cp Four", "CeeFour", 1, 38400},
    // Synchronet's 52-line DOOR.SYS for a telnet caller of node 3.
    {"sbbs-doorsys/DOOR.SYS", nullptr, CallerKind::Stdio, -1, 2700, 3, "Anna Apple", "appleseed", 1, 115200},
    // GAP's original 31 lines: the real name is the alias too.
    {"gap/DOOR.SYS", nullptr, CallerKind::Stdio, -1, 5400, 2, "Anna Apple", "Anna Apple", 1, 9600},
    // 31-line door.sys with LF, a caller on COM1:, line 18 left 0, ASCII.
    {"short/door.sys", nullptr, CallerKind::Stdio, -1, 12 * 60, 4, "Dave D\x81rr", "Dave D\x81rr", 0, 38400},
    // Saved with a UTF-8 byte-order mark: the mark is no part of line 1.
    {"bom/DOOR32.SYS", nullptr, CallerKind::Stdio, -1, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    {"bom/DOOR.SYS", nullptr, CallerKind::Local, -1, 2700, 1, "Carla Cp Four", "CeeFour", 1, 38400},
    // Synchronet for Linux with I/O method Socket: line 4 names it, and the
    // socket is its passthru socket, which carries no telnet.
    {"sbbs-socket/DOOR32.SYS", nullptr, CallerKind::Socket, 7, 30 * 60, 3, "Bob Baud", "BaudBob", 1, 115200, nullptr,
     true, true},
    // A speed no line has: the slowest a modem has.
    {"speed-1/DOOR32.SYS", nullptr, CallerKind::Socket, 5, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 300,
     "speed-1/DOOR32.SYS line 3: a speed of 1 bit/s is under 300; the door sends at 300 bit/s"},
    // DORINFOn.DEF: the node from its name, the speed its line's first word.
    {"sbbs-dorinfo/DORINFO3.DEF", nullptr, CallerKind::Stdio, -1, 45 * 60, 3, "Anna Apple", "Anna Apple", 1, 115200},
    {"enigma-dorinfo/DORINFO1.DEF", nullptr, CallerKind::Stdio, -1, -1, 1, "Sysop Test", "Sysop Test", 1, 57600,
     "enigma-dorinfo/DORINFO1.DEF line 12: 546 minutes left is taken as no limit; the door enforces none"},
    // RBBS's, at the console, in upper case, ASCII, without its 13th line.
    {"rbbs-local/dorinfo1.def", nullptr, CallerKind::Local, -1, 12 * 60, 1, "DAVE D\x81RR", "DAVE D\x81RR", 0, 0},
    // CHAIN.TXT: WWIV 5's seconds with decimals; Synchronet's at the console
    // ("KB") with 86220 seconds, which is no limit.
    {"wwiv/CHAIN.TXT", nullptr, CallerKind::Stdio, -1, 2700, 1, "Bob Baud", "BAUDBOB", 1, 38400},
    {"sbbs-chain/CHAIN.TXT", nullptr, CallerKind::Local, -1, -1, 1, "Sam Sysop", "SYSOP", 1, 0,
     "sbbs-chain/CHAIN.TXT line 16: 86220 seconds left is taken as no limit; the door enforces none"},
    // BBSDEV.DRP in UTF-8: a telnet socket; an SSH caller's socket (no
    // telnet) and a UTF-8 terminal under another name, with a byte-order
    // mark, and no limit given.
    {"bbsdev/BBSDEV.DRP", nullptr, CallerKind::Socket, 5, 1800, 4, "Z\xc3\xa9phyr \xc3\x91o\xc3\xb1o",
     "Z\xc3\xa9phyr", 1, 115200},
    {"bbsdev-ssh/node2.drp", nullptr, CallerKind::Socket, 6, -1, 2, "", "\xc3\x91o\xc3\xb1o", 1, 0, nullptr, false,
     false, true},
    {"bbsdev", nullptr, CallerKind::Socket, 5, 1800, 4, "Z\xc3\xa9phyr \xc3\x91o\xc3\xb1o", "Z\xc3\xa9phyr", 1,
     115200},
    {"truncated/DOOR32.SYS", "truncated/DOOR32.SYS line 9: the file ends here"},
    {"bad-minutes/DOOR32.SYS", "bad-minutes/DOOR32.SYS line 9: the minutes left is not a number"},
    {"bad-port/DOOR.SYS", "bad-port/DOOR.SYS line 1: the port is not COM0:"},
    {"bad-dorinfo/DORINFO1.DEF", "bad-dorinfo/DORINFO1.DEF line 4: the port is not COM0 to COMn: 'LPT1'"},
    {"bad-chain/CHAIN.TXT", "bad-chain/CHAIN.TXT line 16: the seconds left is not a number: 'soon'"},
    {"bad-bbsdev/BBSDEV.DRP", "bad-bbsdev/BBSDEV.DRP line 2: not UTF-8"},
    {"missing/DOOR32.SYS", "missing/DOOR32.SYS: No such file"},
};

TEST(DoorDropFile, FixturesParseOrAreRefusedByLine) {
    for (const DropCase& c : kCases) {
        SCOPED_TRACE(c.path);
        DropFile d;
        std::string error;
        bool ok = LoadDropFile(kFixtures + c.path, d, error);
        if (c.errorPart) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(d.caller, c.caller);
        EXPECT_EQ(d.handle, c.handle);
        EXPECT_EQ(d.secondsLeft, c.seconds);
        EXPECT_EQ(d.node, c.node);
        EXPECT_EQ(d.realName, c.realName);
        EXPECT_EQ(d.alias, c.alias);
        EXPECT_EQ(d.emulation, c.emulation);
        EXPECT_EQ(d.baud, c.baud);
        EXPECT_EQ(d.telnet, c.telnet);
        EXPECT_EQ(d.synchronet, c.synchronet);
        EXPECT_EQ(d.utf8, c.utf8);
        if (c.notePart) {
            ASSERT_EQ(d.notes.size(), 1u);
            EXPECT_NE(d.notes[0].find(c.notePart), std::string::npos) << d.notes[0];
            EXPECT_EQ(d.notes[0].find("expired"), std::string::npos);
        } else {
            EXPECT_TRUE(d.notes.empty()) << d.notes[0];
        }
    }
}

// The format goes by the file name; under another name, by the first line.
TEST(DoorDropFile, FormatOfOtherNamesFromTheFirstLine) {
    DropFile d;
    std::string error;
    ASSERT_TRUE(ParseDropFile("node3.drop", "2\n9\n0\nX\n1\nR\nA\n1\n5\n1\n3\n", d, error)) << error;
    EXPECT_EQ(d.format, DropFormat::Door32);
    EXPECT_EQ(d.caller, CallerKind::Socket);
    // A DOOR32.SYS by content but named DOOR.SYS is read as DOOR.SYS, and refused.
    EXPECT_FALSE(ParseDropFile("DOOR.SYS", "2\n9\n0\nX\n1\nR\nA\n1\n5\n1\n3\n", d, error));
    EXPECT_EQ(error, "line 12: the file ends here; DOOR.SYS has 31 or 52 lines");
    // A last line without its line end still counts.
    ASSERT_TRUE(ParseDropFile("DOOR32.SYS", "0\r\n-1\r\n0\r\nX\r\n1\r\nR\r\nA\r\n1\r\n5\r\n1\r\n3", d, error));
    EXPECT_EQ(d.node, 3);
}

// A handle that is no connected socket is refused naming its line.
TEST(DoorDropFile, TheHandlesLineIsTheOneThatGivesIt) {
    DropFile d;
    std::string error;
    ASSERT_TRUE(ParseDropFile("BBSDEV.DRP", "# node 1\nCONNECTION=TELNET\n\nHANDLE=5\n", d, error)) << error;
    EXPECT_EQ(d.handle, 5);
    EXPECT_EQ(d.handleLine, 4u);
    ASSERT_TRUE(ParseDropFile("DOOR32.SYS", "2\n9\n0\nX\n1\nR\nA\n1\n5\n1\n3\n", d, error)) << error;
    EXPECT_EQ(d.handleLine, 2u);
}

// The time left as boards mean it: literal up to just under 546 minutes,
// and no limit from there on or at a stand-in no board means literally.
TEST(DoorDropFile, TimeLeftThatBoardsMeanAsNoLimit) {
    const auto door32 = [](const char* minutes) {
        return std::string("2\n5\n0\nX\n1\nR\nA\n1\n") + minutes + "\n1\n3\n";
    };
    const auto doorSys = [](const char* seconds, const char* minutes) {
        std::string t = "COM1:\n";
        for (int line = 2; line <= 31; ++line)
            t += std::string(line == 18 ? seconds : line == 19 ? minutes : line == 4 ? "1" : "x") + "\n";
        return t;
    };
    const auto dorInfo = [](const char* minutes) {
        return std::string("B\nS\nS\nCOM1\n2400 BAUD,N,8,1\n0\nA\nB\nC\n1\n10\n") + minutes + "\n-1\n";
    };
    const auto chain = [](const char* seconds) {
        std::string t;
        for (int line = 1; line <= 31; ++line)
            t += std::string(line == 16 ? seconds : line == 14 || line == 15 ? "1" : "x") + "\n";
        return t;
    };
    struct Case {
        const char* name;
        std::string text;
        long seconds;
    };
    const Case cases[] = {
        {"DOOR32.SYS", door32("545"), 545 * 60},
        {"DOOR32.SYS", door32("546"), -1},
        {"DOOR32.SYS", door32("1440"), -1},
        {"DOOR32.SYS", door32("0"), 0},
        {"DOOR.SYS", doorSys("15359", "255"), 15359},
        {"DOOR.SYS", doorSys("15360", "0"), -1},
        {"DOOR.SYS", doorSys("15361", "256"), 15361},
        {"DOOR.SYS", doorSys("0", "256"), -1},
        {"DOOR.SYS", doorSys("0", "255"), 255 * 60},
        {"DOOR.SYS", doorSys("32759", "545"), 32759},
        {"DOOR.SYS", doorSys("32767", "546"), -1},
        {"DORINFO1.DEF", dorInfo("545"), 545 * 60},
        {"DORINFO1.DEF", dorInfo("546"), -1},
        {"CHAIN.TXT", chain("32759.99"), 32759},
        {"CHAIN.TXT", chain("32760"), -1},
        {"BBSDEV.DRP", "CONNECTION=STDIO\nSECONDS_LEFT=32767\n", -1},
        {"BBSDEV.DRP", "CONNECTION=STDIO\nSECONDS_LEFT=120\n", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        DropFile d;
        std::string error;
        ASSERT_TRUE(ParseDropFile(c.name, c.text, d, error)) << error;
        EXPECT_EQ(d.secondsLeft, c.seconds);
        EXPECT_EQ(d.notes.size(), c.seconds < 0 ? 1u : 0u);
    }
}

}  // namespace
