// The door started by each board's drop file as the board writes it
// (tests/door/): the caller on the line the file names reaches the menu,
// and what the door made of a value no board means literally is one line in
// the board's log (the door's stderr), never that the time has run out.
#include "tests/support/door_run.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

const std::string kFixtures = std::string(QPH_SOURCE_DIR) + "/tests/door/";

// A fixture's text with the socket's descriptor on line 2 (DOOR32.SYS) or
// after HANDLE= (BBSDEV.DRP) left for the run to fill in.
std::string WithHandle(std::string text) {
    std::string lower = text;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (const size_t at = lower.find("handle="); at != std::string::npos) {
        text.replace(at + 7, text.find_first_of("\r\n", at) - (at + 7), "{fd}");
    } else {
        const size_t first = text.find('\n') + 1;
        text.replace(first, text.find_first_of("\r\n", first) - first, "{fd}");
    }
    return text;
}

TEST(DoorDropFiles, EachBoardsFileBringsItsCallerToTheMenu) {
    const struct {
        const char* path;
        bool socket;      // the caller on the socket the file names, else on stdin and stdout
        bool telnet;      // that socket carries telnet
        const char* log;  // the board's log, all of it
        bool cp437 = true;  // the door sends code page 437, else UTF-8
    } cases[] = {
        {"enigma/door32.sys", false, false,
         "qphapply: {dir}/door32.sys line 9: 546 minutes left is taken as no limit; the door enforces none\n"},
        {"enigma/DOOR.SYS", false, false,
         "qphapply: {dir}/DOOR.SYS line 18: 15360 seconds left is taken as no limit; the door enforces none\n"},
        {"enigma-dorinfo/DORINFO1.DEF", false, false,
         "qphapply: {dir}/DORINFO1.DEF line 12: 546 minutes left is taken as no limit; the door enforces none\n"},
        {"sbbs-dorinfo/DORINFO3.DEF", false, false, ""},
        {"sbbs-doorsys/DOOR.SYS", false, false, ""},
        {"gap/DOOR.SYS", false, false, ""},
        {"wwiv/CHAIN.TXT", false, false, ""},
        {"bom/DOOR32.SYS", false, false, ""},
        {"bbsdev/BBSDEV.DRP", true, true, ""},
        {"bbsdev-ssh/node2.drp", true, false, "", false},
        {"sbbs-socket/DOOR32.SYS", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DoorRun door;
        door.stderrFile = door.dir.path + "/log";
        const std::string path = c.path, name = path.substr(path.find('/') + 1);
        const std::string text = ReadFile(kFixtures + path);
        door.Start(name, c.socket ? WithHandle(text) : text, !c.socket, {"--door-esc-ms", "100"});
        ASSERT_TRUE(door.WaitForText("Quit Da Crap!", c.telnet, c.cp437));
        EXPECT_EQ(door.received.find("\xff\xfb") != std::string::npos, c.telnet) << "telnet offered or not";
        std::string log = c.log;
        if (const size_t at = log.find("{dir}"); at != std::string::npos) log.replace(at, 5, door.dir.path);
        EXPECT_EQ(ReadFile(door.stderrFile), log);
    }
}

// A speed no line has, 1 bit/s, is the slowest a modem has (the drop-file
// table has its 300): the door says so, and its first frame goes.
TEST(DoorDropFiles, ASpeedUnder300IsTakenAs300) {
    DoorRun door;
    door.stderrFile = door.dir.path + "/log";
    door.Start("DOOR32.SYS", WithHandle(ReadFile(kFixtures + "speed-1/DOOR32.SYS")), false, {});
    ASSERT_TRUE(door.WaitForBytes("\x1b[2J", 5));
    EXPECT_EQ(ReadFile(door.stderrFile), "qphapply: " + door.dir.path +
                                             "/DOOR32.SYS line 3: a speed of 1 bit/s is under 300; the door sends at "
                                             "300 bit/s\n");
}

}  // namespace
