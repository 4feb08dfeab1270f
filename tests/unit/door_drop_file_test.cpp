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
};

const DropCase kCases[] = {
    // Synchronet's stdio doors: comm type 0, no handle; CR LF.
    {"sbbs-stdio/DOOR32.SYS", nullptr, CallerKind::Stdio, -1, 45 * 60, 2, "Anna Apple", "appleseed", 1, 0},
    // A telnet socket, lower-case name, LF.
    {"socket/door32.sys", nullptr, CallerKind::Socket, 5, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    // The same file asked for in upper case, and by its directory.
    {"socket/DOOR32.SYS", nullptr, CallerKind::Socket, 5, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    {"socket", nullptr, CallerKind::Socket, 5, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    // ENiGMA's stdio doors: comm type 2 with handle -1.
    {"enigma-stdio/DOOR32.SYS", nullptr, CallerKind::Stdio, -1, 30 * 60, 7, "Bob Baud", "BaudBob", 1, 115200},
    // What a real ENiGMA½ board wrote for a telnet caller of its stdio door:
    // 57600 on lines 2 and 5 of DOOR.SYS all the same, and in door32.sys
    // comm type 2 with handle -1 and 546 minutes.
    {"enigma/DOOR.SYS", nullptr, CallerKind::Stdio, -1, 15360, 1, "Sysop Test", "qphsysop", 1, 57600},
    {"enigma/door32.sys", nullptr, CallerKind::Stdio, -1, 546 * 60, 1, "Sysop Test", "qphsysop", 1, 115200},
    // 52-line DOOR.SYS at the console: seconds from line 18, alias from 36,
    // the speed from line 2.
    {"pcboard/DOOR.SYS", nullptr, CallerKind::Local, -1, 2700, 1, "Carla Cp Four", "CeeFour", 1, 38400},
    // 31-line door.sys with LF, a caller on COM1:, line 18 left 0, ASCII.
    {"short/door.sys", nullptr, CallerKind::Stdio, -1, 12 * 60, 4, "Dave D\x81rr", "Dave D\x81rr", 0, 38400},
    {"truncated/DOOR32.SYS", "truncated/DOOR32.SYS line 9: the file ends here"},
    {"bad-minutes/DOOR32.SYS", "bad-minutes/DOOR32.SYS line 9: the minutes left is not a number"},
    {"bad-port/DOOR.SYS", "bad-port/DOOR.SYS line 1: the port is not COM0:"},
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

}  // namespace
