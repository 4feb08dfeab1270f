// The real binary as a door on a socketpair, the way a BBS runs it: the
// caller's end here types keys (with telnet negotiation and CR NUL), a
// terminal emulator (libvterm) turns what the door sends into cells, and
// those are compared with the headless run of the same keys.
#include "frontends/door/door.h"
#include "host/files/record_files.h"
#include "pc/cp437.h"
#include "tests/support/door_run.h"
#include "tests/support/harness.h"
#include "tests/support/other_user.h"
#include "tests/support/printable.h"
#include "tests/support/resident_memory.h"
#include "tests/support/time_zone.h"
#include "toolkit/picture/vga_state.h"
#include "toolkit/term/term_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <set>
#include <signal.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::string_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::string kDoor32Socket = "2\r\n{fd}\r\n115200\r\nSynchronet 3.20a\r\n1\r\nJohn Doe\r\nJD\r\n50\r\n30\r\n1\r\n7\r\n";

// One step of a caller: the bytes a telnet client sends (in writes a short
// pause apart) and the same keys as a headless key script.
struct Step {
    std::vector<std::string> writes;
    std::string script;
};

TEST(DoorSession, TelnetCallerSeesTheHeadlessScreensAndHangsUpOnPageTwo) {
    const Step steps[] = {
        {{}, ""},
        {{"\x1b[B\x1b[B", "\x1b[A"}, "<Down><Down><Up>"},
        // The client's terminal type negotiation mixed in, Enter as CR NUL.
        {{"\xff\xfd\x18\xff\xfa\x18\x00"s "ANSI\xff\xf0", "\r\0"s}, "<Enter>"},
        // FF goes as IAC IAC; ü as its code page 437 byte; Enter as CR LF.
        {{"Zed\xff\xff\x81", "\r\n", "Crew\r\0"s}, "Zed<0xFF><0x81><Enter>Crew<Enter>"},
        {{"\x1b", "y"}, "<Esc>y"},
        {{"Half"}, "Half"},
    };
    DoorRun door;
    // The record is named after the call's start in the door's local time.
    const FixedTimeZone zone("EST5EDT,M4.1.0,M10.5.0");
    const std::time_t before = std::time(nullptr);
    // Esc and y come 150 ms apart: two keys once the Esc's wait is shorter.
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-esc-ms", "100"});
    std::string script;
    for (const Step& s : steps) {
        for (const std::string& w : s.writes) {
            door.Send(w);
            door.Pump(0.15);
        }
        script += s.script;
        RunResult headless = RunScript(script);
        // The picture settles once the transitions have run.
        std::string text;
        const std::string diff = door.SettleTo(headless, text);
        EXPECT_EQ(diff, "") << "after '" << script << "', the caller sees:\n" << text;
    }
    // The typed FF came back doubled, and the bright text as bold. A caller
    // whose terminal said nothing of itself gets none of the sequences the
    // door keeps for terminals it knows: no scrolling region, scroll, insert
    // or delete, synchronized update, palette or font.
    EXPECT_NE(door.received.find("Zed\xff\xff\x81"), std::string::npos);
    const std::string drawn = door.received.substr(door.received.find("\x1b[0m\x1b[H\x1b[2J"));
    EXPECT_FALSE(std::regex_search(drawn, std::regex("\x1b\\[[0-9;]*[rSTLM@P]|\x1b\\[\\?2026|\x1b\\]|\x1bP")))
        << Printable(drawn.substr(0, 200));
    EXPECT_NE(door.received.find("\x1b[1;"), std::string::npos);
    EXPECT_FALSE(std::regex_search(door.received, std::regex("\x1b\\[([0-9]*;)*(9[0-7]|10[0-7])(;[0-9]*)*m")));

    // The caller hangs up while page 2 is being filled in.
    ::close(door.peer);
    door.peer = -1;
    const auto hangup = Clock::now();
    EXPECT_EQ(door.WaitExit(5), 0);
    EXPECT_LT(SecondsSince(hangup), 1.0);

    std::vector<std::string> files = FilesIn(door.dir.path);
    std::set<std::string> names;  // node 7's name at each second the call may have begun
    for (std::time_t t = before; t <= std::time(nullptr); ++t) names.insert(RecordFileName(7, t));
    std::string record;
    for (const std::string& f : files)
        if (names.count(f)) record = f;
    ASSERT_NE(record, "") << "no record among " << files.size() << " files, none of " << *names.begin() << " on";
    const std::string got = ReadFile(door.dir.path + "/" + record);
    const std::string want = RunScript("<Down><Enter>Zed<0xFF><0x81><Enter>Crew<Enter><Esc>y").File("APPLIED.QPH");
    ASSERT_EQ(got.rfind("Applied on ", 0), 0u) << got;
    // Page 1 whole: the stamp (the door's own clock) and the same answers.
    EXPECT_EQ(got.substr(got.find("\r\n")), want.substr(want.find("\r\n")));
}

// A line slower than the frames: the door skips what it cannot send, keeps
// taking keys, and the caller's screen still ends up right.
TEST(DoorSession, SlowLineSkipsFramesAndCatchesUp) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {}, 2048);
    ASSERT_TRUE(door.WaitForText("Apply For QUENTAPHiR", true, true));
    // Nothing is read while the screen squashes into the form and keys come.
    door.Send("\x1b[B\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    door.Send("Slow\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t before = door.received.size();
    RunResult headless = RunScript("<Down><Enter>Slow<Enter>");
    std::string text;
    const std::string diff = door.SettleTo(headless, text);
    EXPECT_EQ(diff, "") << text;
    EXPECT_GT(door.received.size(), before);
}

// A line of known speed, from the option or from the drop file: while the
// screen squashes into the form the door sends no faster than the line
// carries, never more than a frame ahead, and the caller's screen still
// ends up right.
TEST(DoorSession, KnownLineSpeedKeepsAtMostOneFrameQueued) {
    const std::string door32At9600 = std::regex_replace(kDoor32Socket, std::regex("\r\n115200\r\n"), "\r\n9600\r\n");
    const struct {
        const char* name;
        std::string drop;
        std::vector<std::string> args;
    } cases[] = {
        {"--door-baud 9600", kDoor32Socket, {"--door-baud", "9600"}},
        {"9600 on the drop file's line 3", door32At9600, {}},
    };
    // The most one frame of the squash takes, with room for the frame
    // before it: code page 437 in 16 colours stays well under this.
    constexpr double kFrameBytes = 2500;
    constexpr double kBytesPerSecond = 960;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DoorRun door;
        door.Start("DOOR32.SYS", c.drop, false, c.args);
        ASSERT_TRUE(door.WaitForText("Apply For QUENTAPHiR", true, true));
        door.Pump(1.0);
        door.Send("\x1b[B\r");
        const auto t0 = Clock::now();
        const size_t start = door.received.size();
        double worst = 0;
        while (SecondsSince(t0) < 4) {
            door.Pump(0.05);
            const double ahead = double(door.received.size() - start) - kBytesPerSecond * SecondsSince(t0);
            worst = std::max(worst, ahead);
        }
        EXPECT_LT(worst, kFrameBytes) << "bytes ahead of the line";
        EXPECT_GT(door.received.size() - start, 1000u) << "the squash and the form were sent";
        RunResult headless = RunScript("<Down><Enter>");
        std::string text;
        EXPECT_EQ(door.SettleTo(headless, text), "") << text;
    }
}

// At the menu no frame comes after the program's answer to a key: one that
// a line of known speed could not take yet goes once the line is free.
TEST(DoorSession, AFrameTheBusyLineSkippedAtTheMenuGoesWhenItIsFree) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-baud", "9600"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    door.Pump(1.0);
    // The second key comes while the first one's frame is still on the line.
    door.Send("\x1b[B");
    door.Pump(0.02);
    door.Send("\x1b[B");
    RunResult headless = RunScript("<Down><Down>");
    std::string text;
    EXPECT_EQ(door.SettleTo(headless, text), "") << text;
}

TEST(DoorSession, HangupSignalEndsTheDoorAtOnce) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    ASSERT_EQ(::kill(door.pid, SIGHUP), 0);
    const auto t = Clock::now();
    EXPECT_EQ(door.WaitExit(5), 0);
    EXPECT_LT(SecondsSince(t), 1.0);
}

// A door asleep until the caller's next key, at the menu or between the
// seconds a field's key wait counts, still ends at once on a hang-up
// signal, SIGTERM or the caller closing the line.
TEST(DoorSession, ASleepingDoorEndsAtOnce) {
    enum class End { Hup, Term, Close };
    const struct {
        const char* name;
        bool inField;
        End end;
    } cases[] = {
        {"SIGHUP at the menu", false, End::Hup},      {"SIGTERM at the menu", false, End::Term},
        {"a hang-up at the menu", false, End::Close}, {"SIGHUP in a field", true, End::Hup},
        {"SIGTERM in a field", true, End::Term},      {"a hang-up in a field", true, End::Close},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        DoorRun door;
        door.Start("DOOR32.SYS", kDoor32Socket, false, {});
        ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
        if (k.inField) {
            door.Send("\x1b[B\r");
            ASSERT_TRUE(door.WaitForText("Press ESC When Ready", true, true));
        }
        door.Pump(1.5);  // asleep by now
        ASSERT_TRUE(door.Running());
        const auto t = Clock::now();
        switch (k.end) {
        case End::Hup: ASSERT_EQ(::kill(door.pid, SIGHUP), 0); break;
        case End::Term: ASSERT_EQ(::kill(door.pid, SIGTERM), 0); break;
        case End::Close:
            ::close(door.peer);
            door.peer = -1;
            break;
        }
        EXPECT_EQ(door.WaitExit(5), 0);
        EXPECT_LT(SecondsSince(t), 1.0);
    }
}

// Standard input and output as the line, DOOR.SYS with a few seconds left:
// no telnet (FF goes once), a notice and exit 0 when the time is up.
TEST(DoorSession, StdioCallerTimeRunsOut) {
    std::string pcboard = ReadFile(QPH_SOURCE_DIR "/tests/door/pcboard/DOOR.SYS");
    std::vector<std::string> lines;
    for (size_t at = 0; at < pcboard.size();) {
        size_t end = pcboard.find("\r\n", at);
        lines.push_back(pcboard.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 52u);
    lines[0] = "COM1:";
    lines[17] = "4";  // seconds left
    lines[18] = "0";
    std::string drop;
    for (const std::string& l : lines) drop += l + "\r\n";
    DoorRun door;
    door.Start("door.sys", drop, true, {});
    ASSERT_TRUE(door.WaitForText("Apply For QUENTAPHiR", false, true));
    door.Send("\x1b[B\r");
    ASSERT_TRUE(door.WaitForText("Press ESC When Ready", false, true));
    door.Send("\xff");
    const std::string notice = "Your time on the board is up. Goodbye!\r\n";
    ASSERT_TRUE(door.WaitForBytes(notice, 6));
    const double took = SecondsSince(door.started);
    EXPECT_GT(took, 3.9);
    EXPECT_LT(took, 5.5);
    // The goodbye stays for the caller until a key or a moment has passed.
    door.ExpectHeldUntilAKey();
    EXPECT_EQ(door.sentAfterKey, "");
    EXPECT_EQ(door.received.find("\xff\xfb"), std::string::npos) << "telnet negotiation on a stdio line";
    EXPECT_NE(door.received.find("\xff"), std::string::npos);
    EXPECT_EQ(door.received.find("\xff\xff"), std::string::npos);
    ASSERT_GE(door.received.size(), notice.size());
    EXPECT_EQ(door.received.substr(door.received.size() - notice.size()), notice);
    EXPECT_EQ(FilesIn(door.dir.path).size(), 1u) << "only the drop file";
}

// No key for the inactivity limit ends the door; a key starts it again.
TEST(DoorSession, InactivityEndsTheDoorAKeyPutsItOff) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-idle", "1", "--door-utf8"});
    door.Pump(0.7);
    door.Send("\x1b[B\r");
    door.Pump(0.7);
    EXPECT_TRUE(door.Running()) << "ended 1.4 s in, 0.7 s after a key";
    ASSERT_TRUE(door.WaitForBytes("No key for 1 second: the door closes. Goodbye!\r\n", 3));
    const double took = SecondsSince(door.started);
    EXPECT_GT(took, 1.6);
    EXPECT_LT(took, 2.6);
    door.ExpectHeldUntilAKey();
    // UTF-8 to the caller: the form's shade and the squash's half blocks
    // as characters, and none of their code page 437 bytes.
    EXPECT_NE(door.received.find("\xe2\x96"), std::string::npos);
    size_t i = door.received.find('\x1b');
    ASSERT_NE(i, std::string::npos);
    while (i < door.received.size()) ASSERT_NE(DecodeUtf8(door.received, i), U'\uFFFD') << "at byte " << i;
}

// A caller who floods the door with keys (page down and up in the info
// viewer, as fast as the socket takes them) does not grow it: the keys wait
// on the line while the keyboard is full, and a hang-up ends the door at
// once whatever is still queued.
TEST(DoorSession, KeyFloodKeepsTheDoorSmallAndAHangUpEndsIt) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    door.Send("\r");
    door.Pump(0.5);
    ::fcntl(door.peer, F_SETFL, ::fcntl(door.peer, F_GETFL) | O_NONBLOCK);
    std::string flood;
    for (int i = 0; i < 512; ++i) flood += "\x1b[6~\x1b[5~";
    long first = -1, most = 0;
    size_t sent = 0;
    int full = 0;  // sends the line took none or only part of
    const auto t = Clock::now();
    auto nextLook = t;
    while (SecondsSince(t) < 15) {
        // On from where the last send stopped: starting the flood afresh
        // after a send cut short after an ESC would type ESC ESC, which is
        // the Esc key. MSG_NOSIGNAL: a door that ended early is a failure
        // below, not a SIGPIPE.
        const size_t at = sent % flood.size();
        ssize_t n = ::send(door.peer, flood.data() + at, flood.size() - at, MSG_NOSIGNAL);
        if (n > 0) sent += size_t(n);
        if (n < ssize_t(flood.size() - at)) ++full;
        char buf[65536];
        while (::read(door.peer, buf, sizeof buf) > 0) {}
        if (Clock::now() >= nextLook) {
            const long rss = ResidentKiB(door.pid);
            ASSERT_GT(rss, 0) << "the door ended during the flood";
            if (first < 0) first = rss;
            most = std::max(most, rss);
            nextLook += std::chrono::milliseconds(500);
        }
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A flood is more than the door takes: the line was full again and
    // again, however fast the door (a sanitized one on a loaded machine is
    // slow) took keys meanwhile.
    EXPECT_GT(full, 100) << "the flood was not one: " << sent << " bytes sent";
    EXPECT_GT(sent, 16'384u) << "the flood did not fill the line";
    // Under the sanitizers the door's memory is mostly the sanitizer's own
    // (freed blocks held in quarantine, shadow memory): the sizes tell
    // nothing there, the flood and the hang-up still do.
    if (!kSanitized) {
        EXPECT_LT(most, 20 * 1024) << "KiB";
        EXPECT_LT(most - first, 8 * 1024) << "KiB of growth";
    }
    ::close(door.peer);
    door.peer = -1;
    const auto hangup = Clock::now();
    EXPECT_EQ(door.WaitExit(5), 0);
    // The line still holds some 200 KB of keys, many seconds' work: a door
    // that took them first would end far later. A sanitized door's own end
    // (the leak check) takes part of a second more on a loaded machine.
    EXPECT_LT(SecondsSince(hangup), kSanitized ? 2.5 : 1.0);
}

// What the caller's terminal sends of its own at the menu (answers to a
// board's queries of its colours, version and abilities, in OSC, DCS and
// APC strings) is no key: the door stays at the menu, and the key after
// them moves the bar as headless.
TEST(DoorSession, TerminalStringsAtTheMenuAreNoKeys) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    const std::string strings[] = {
        "\x1b]11;rgb:0000/0000/0000\x07",      // background colour, BEL
        "\x1b]4;1;rgb:a8/00/00\x1b\\",           // a palette entry, ST
        "\x1bP>|XTerm(379)\x1b\\",               // version
        "\x1bP1+r636f6c6f7273=323536\x1b\\",     // xterm's capability answer
        "\x1b_Gi=31;OK\x1b\\",                   // a graphics answer
    };
    std::string all;
    for (const std::string& str : strings) {
        door.Send(str);
        door.Pump(0.1);
        all += str;
    }
    door.Send(all);
    door.Pump(0.5);
    ASSERT_TRUE(door.Running()) << "a string left the door";
    door.Send("\x1b[B");
    std::string text;
    EXPECT_EQ(door.SettleTo(RunScript("<Down>"), text), "") << text;
}

// What a broken or hostile client sends into a field: a control string far
// over the length the door holds (an OSC 52 of a large clipboard), and a
// telnet subnegotiation that never ends, then junk up to its bound. Neither
// leaves a byte of it in the field nor stops the keys after it: the field
// holds the letters typed around it, as headless.
TEST(DoorSession, OverlongStringsAndSubnegotiationsLeaveOnlyTheKeys) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an OSC 52 of 6,000 bytes", "AB\x1b]52;c;" + std::string(6'000, 'Q') + "\aC"},
        {"IAC SB never ended, then junk", "AB\xff\xfa\x18" + std::string(kLongestTelnetSub - 1, 'j') + "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DoorRun door;
        door.Start("DOOR32.SYS", kDoor32Socket, false, {});
        ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
        door.Send("\x1b[B\r");
        ASSERT_TRUE(door.WaitForText("Press ESC When Ready", true, true));
        door.Send(c.bytes);
        std::string text;
        EXPECT_EQ(door.SettleTo(RunScript("<Down><Enter>ABC"), text), "") << text;
    }
}

// A UTF-8 caller's ill-formed sequences (overlong forms, surrogates, bytes
// that lead nothing) are no characters: the field holds only the letters
// around them, and each part of them is answered with the bell, as a
// character that code page 437 lacks is.
TEST(DoorSession, IllFormedUtf8IsRefusedWithTheBell) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-utf8"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, false));
    door.Send("\x1b[B\r");
    ASSERT_TRUE(door.WaitForText("Press ESC When Ready", true, false));
    const size_t before = door.received.size();
    // An overlong / (three parts), a surrogate (three), an overlong / in two
    // bytes (two), the euro (one character code page 437 lacks).
    door.Send("Z\xe0\x80\xaf" "e\xed\xa0\x80" "d\xc0\xaf\xe2\x82\xac");
    std::string text;
    EXPECT_EQ(door.SettleTo(RunScript("<Down><Enter>Zed"), text, false), "") << text;
    const std::string after = door.received.substr(before);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\a'), 9);
}

// The keys a SyncTERM caller sends: PgDn and PgUp page the viewer, End,
// Home and Ins edit a field, as the PC's keys do headless.
TEST(DoorSession, CtermKeysPageTheViewerAndEditAField) {
    const Step steps[] = {
        {{"\r"}, "<Enter>"},
        {{"\x1b[U", "\x1b[U"}, "<PgDn><PgDn>"},
        {{"\x1b[V"}, "<PgUp>"},
        {{"\x1b"}, "<Esc>"},
        {{"\x1b[B\r"}, "<Down><Enter>"},
        {{"ABCD", "\x1b[H", "x", "\x1b[K", "y"}, "ABCD<Home>x<End>y"},
        {{"\x1b[@", "\x1b[H", "z"}, "<Ins><Home>z"},
    };
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-utf8"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, false));
    std::string script;
    for (const Step& s : steps) {
        for (const std::string& w : s.writes) {
            door.Send(w);
            door.Pump(0.1);
        }
        script += s.script;
        std::string text;
        EXPECT_EQ(door.SettleTo(RunScript(script), text, false), "") << "after '" << script << "', the caller sees:\n"
                                                                      << text;
    }
}

// The answers of SyncTERM 1.10a to the door's probe (recorded), in its two
// rounds: what it is (CTerm 1.332, fonts and palette), its size with the
// status line, then its 16 palette entries and its font slots.
const std::string kSynctermIdentity =
    "\x1b[?2026;0$y\x1b[<0;1;2;3;4;5;6;7;8c\x1b[24;80R\x1b[=67;84;101;114;109;1;332c";
const char* const kSynctermEntries[16] = {"00/00/00", "a8/00/00", "00/a8/00", "a8/54/00", "00/00/a8", "a8/00/a8",
                                          "00/a8/a8", "a8/a8/a8", "54/54/54", "ff/54/54", "54/ff/54", "ff/ff/54",
                                          "54/54/ff", "ff/54/ff", "54/ff/ff", "ff/ff/ff"};

std::string SynctermPaletteAnswers() {
    std::string s;
    for (int n = 0; n < 16; ++n) s += "\x1b]4;" + std::to_string(n) + ";rgb:" + kSynctermEntries[n] + "\x1b\\";
    return s + "\x1b[=1;46;99;0;0;0;0n\x1b[=67;84;101;114;109;1;332c";
}

// Base64 back to bytes ("" on anything but its alphabet).
std::string FromBase64(const std::string& s) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : s) {
        if (c == '=') break;
        const size_t at = alphabet.find(c);
        if (at == std::string::npos) return "";
        v = v << 6 | uint32_t(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(v >> bits & 0xFF);
        }
    }
    return out;
}

// The palette a terminal holds after the OSC 4 sequences that set entries
// (not those that ask) in `bytes`: index -> "rr/gg/bb".
std::map<int, std::string> PaletteSetBy(const std::string& bytes) {
    std::map<int, std::string> entries;
    for (size_t at = bytes.find("\x1b]4;"); at != std::string::npos; at = bytes.find("\x1b]4;", at + 1)) {
        const size_t end = bytes.find("\x1b\\", at);
        std::string body = bytes.substr(at + 4, end - at - 4);
        if (body.find('?') != std::string::npos) continue;
        static const std::regex pair("([0-9]+);rgb:([0-9a-f/]+)");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), pair); it != std::sregex_iterator(); ++it)
            entries[std::stoi((*it)[1])] = (*it)[2];
    }
    return entries;
}

// A SyncTERM caller, as the door sees one: the probe answered as SyncTERM
// answers it; the palette then holds the VGA's colours and the caller's
// screen the program's own font, loaded once (its glyphs those of plane 2
// in --dump-state) and selected; the control codes' glyphs come as
// themselves; 7Fh deletes under the cursor as the PC's Delete does; at the
// end the caller has its own font and palette back.
TEST(DoorSession, SynctermCallerGetsTheGroupsFontColoursAndKeys) {
    DoorRun door;
    door.cterm = true;
    door.rows = 24;  // its status line takes the 25th
    door.Start("DOOR32.SYS", kDoor32Socket, false, {});
    const std::string identity = "\x1b[>q\x1b[>c\x1b[?2026$p\x1b[<c\x1b[255;255H\x1b[6n\x1b[c";
    for (int i = 0; i < 50 && door.received.find(identity) == std::string::npos; ++i) door.Pump(0.05);
    // The queries go before the screen is cleared.
    ASSERT_EQ(door.received.rfind("\xff\xfb\x01\xff\xfb\x03" + identity + "\x1b[0m\x1b[H\x1b[2J", 0), 0u)
        << Printable(door.received.substr(0, 80));
    door.Send(kSynctermIdentity);
    std::string saving;
    for (int n = 0; n < 16; ++n) saving += "\x1b]4;" + std::to_string(n) + ";?\x1b\\";
    saving += "\x1b[=1n\x1b[c";
    for (int i = 0; i < 50 && door.received.find(saving) == std::string::npos; ++i) door.Pump(0.05);
    const size_t asked = door.received.find(saving);
    ASSERT_NE(asked, std::string::npos);
    door.Send(SynctermPaletteAnswers());
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    std::string text;
    EXPECT_EQ(door.SettleTo(RunScript(""), text), "") << text;

    // The font: once, into the first free slot, then selected and checked.
    const std::string sent = door.received.substr(asked);
    const std::string load = "\x1bPCTerm:Font:46:";
    const size_t font = sent.find(load);
    ASSERT_NE(font, std::string::npos);
    EXPECT_EQ(sent.find(load, font + 1), std::string::npos);
    const size_t fontEnd = sent.find("\x1b\\", font);
    EXPECT_EQ(sent.substr(fontEnd, 15), "\x1b\\\x1b[0;46 D\x1b[=1n");
    const std::string glyphs = FromBase64(sent.substr(font + load.size(), fontEnd - font - load.size()));
    const std::string state = door.dir.path + "/menu.vga";
    // The key script runs out at the menu: 124.
    const int rc = std::system((std::string(QPH_BINARY) + " --headless --keys '' --dump-state " + state + " 2>/dev/null").c_str());
    ASSERT_EQ(WEXITSTATUS(rc), 124);
    const std::string dumped = ReadFile(state);
    ASSERT_EQ(dumped.size(), size_t(kVgaStateSize));
    ASSERT_EQ(glyphs.size(), 4096u);
    for (size_t ch = 0; ch < 256; ++ch)
        EXPECT_EQ(glyphs.substr(ch * 16, 16), dumped.substr(kVgaStateFont + ch * 32, 16)) << "glyph " << ch;
    // The palette: the VGA's 16 colours by the time the menu shows.
    const std::map<int, std::string> vga = {{0, "00/00/00"},  {1, "aa/00/00"},  {2, "00/aa/00"},  {3, "aa/55/00"},
                                            {4, "00/00/aa"},  {5, "aa/00/aa"},  {6, "00/aa/aa"},  {7, "aa/aa/aa"},
                                            {8, "55/55/55"},  {9, "ff/55/55"},  {10, "55/ff/55"}, {11, "ff/ff/55"},
                                            {12, "55/55/ff"}, {13, "ff/55/ff"}, {14, "55/ff/ff"}, {15, "ff/ff/ff"}};
    EXPECT_EQ(PaletteSetBy(sent), vga);

    // The viewer's rulers as their glyphs, 1Eh and 1Fh; a line down is the
    // caller's terminal scrolling its region. 7Fh is Delete.
    door.Send("\r");
    EXPECT_EQ(door.SettleTo(RunScript("<Enter>"), text), "") << text;
    EXPECT_NE(door.received.find("\x1f\x1e\x1f\x1e"), std::string::npos);
    const size_t viewer = door.received.size();
    door.Send("\x1b[B");
    EXPECT_EQ(door.SettleTo(RunScript("<Enter><Down>"), text), "") << text;
    EXPECT_LT(door.received.size() - viewer, 200u) << Printable(door.received.substr(viewer));
    std::string script = "<Enter><Down>";
    const std::pair<const char*, const char*> keys[] = {
        {"\x1b", "<Esc>"}, {"\x1b[B\r", "<Down><Enter>"}, {"ABCD\x1b[D\x1b[D\x7f", "ABCD<Left><Left><Del>"},
        {"\x1b", "<Esc>"}, {"y", "y"}, {"\x1b", "<Esc>"}, {"y", "y"}, {"\r", "<Enter>"},
    };
    for (const auto& [bytes, named] : keys) {
        door.Send(bytes);
        script += named;
        EXPECT_EQ(door.SettleTo(RunScript(script), text), "") << "after " << script << ":\n" << text;
    }

    // Out of the program: the caller's own font and palette.
    const size_t before = door.received.size();
    door.Send("\x1b");
    ASSERT_TRUE(door.WaitForText("Press a key to return to the board.", true, true));
    door.ExpectHeldUntilAKey();
    const std::string end = door.received.substr(before);
    std::string givenBack = "\x1b]4";
    for (int n = 0; n < 16; ++n) givenBack += ";" + std::to_string(n) + ";rgb:" + kSynctermEntries[n];
    givenBack += "\x1b\\\x1b[0;0 D";
    const size_t back = end.find(givenBack);
    ASSERT_NE(back, std::string::npos) << Printable(end.substr(end.size() > 400 ? end.size() - 400 : 0));
    EXPECT_EQ(end.substr(back + givenBack.size()), "\x1b[0m\x1b[?7h\x1b[?25h");
    // The exit screen, in the adapter's font: the caller's own again.
    EXPECT_LT(end.find("\x1b[0;0 D\x1b[=1n"), back);
}

// A board that ends the door with a signal while a SyncTERM caller is still
// on the line: the caller's terminal gets its own palette and font back,
// and nothing more.
TEST(DoorSession, SignalGivesASynctermCallerItsOwnBack) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        DoorRun door;
        door.Start("DOOR32.SYS", kDoor32Socket, false, {});
        door.Send(kSynctermIdentity);
        // The palette's answers as soon as the door asks, as SyncTERM gives them.
        for (int i = 0; i < 50 && door.received.find("\x1b[=1n\x1b[c") == std::string::npos; ++i) door.Pump(0.02);
        door.Send(SynctermPaletteAnswers());
        ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
        ASSERT_TRUE(door.PumpUntilQuiet(1, 15));
        const size_t before = door.received.size();
        ASSERT_EQ(::kill(door.pid, sig), 0);
        EXPECT_EQ(door.WaitExit(5), 0);
        std::string givenBack = "\x1b]4";
        for (int n = 0; n < 16; ++n) givenBack += ";" + std::to_string(n) + ";rgb:" + kSynctermEntries[n];
        givenBack += "\x1b\\\x1b[0;0 D";
        EXPECT_EQ(Printable(door.received.substr(before)), Printable(givenBack));
    }
}

// A caller whose terminal reports the synchronized update mode (DECRQM
// 2026 answered 2, as VTE, kitty and foot do) gets each frame between its
// set and reset, so that it shows none half drawn.
TEST(DoorSession, SynchronizedUpdatesWhereTheCallerHasThem) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-utf8"});
    door.Send("\x1b[?2026;2$y\x1b[?62;22c");
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, false));
    std::string text;
    EXPECT_EQ(door.SettleTo(RunScript(""), text, false), "") << text;
    const std::string drawn = door.received.substr(door.received.find("\x1b[0m\x1b[H\x1b[2J"));
    const size_t begin = drawn.find("\x1b[?2026h");
    ASSERT_NE(begin, std::string::npos) << Printable(drawn.substr(0, 300));
    EXPECT_NE(drawn.find("\x1b[?2026l", begin), std::string::npos);
    // The menu's text itself is inside one.
    const size_t menu = drawn.find("Quit Da Crap!");
    EXPECT_LT(drawn.rfind("\x1b[?2026h", menu), menu);
    EXPECT_GT(drawn.find("\x1b[?2026l", menu), menu);
    const size_t lastEnd = drawn.rfind("\x1b[?2026l", menu);
    EXPECT_TRUE(lastEnd == std::string::npos || lastEnd < drawn.rfind("\x1b[?2026h", menu));
}

// The caller's rows, from the window size its client tells (NAWS) or else
// from the cursor report the probe asks for: one of 24 rows sees the 24
// rows that hold something, the time notice on row 24, the last it shows,
// and the form's "Press ESC When Ready..." back on that row after it; one
// of 25, or a caller that says nothing, has the notice on row 25.
TEST(DoorSession, CallerRowsFromNawsOrTheCursorReportHoldTheNotice) {
    using namespace std::string_literals;
    const std::string oneMinute = std::regex_replace(kDoor32Socket, std::regex("\r\n30\r\n"), "\r\n1\r\n");
    const struct {
        const char* name;
        std::string says;
        int rows;
    } cases[] = {
        {"a cursor report of 24;80", "\x1b[24;80R\x1b[?1;2c", 24},
        {"NAWS of 80x24", "\xff\xfb\x1f\xff\xfa\x1f\x00P\x00\x18\xff\xf0"s, 24},
        {"NAWS of 80x25 over a cursor report of 24;80", "\xff\xfa\x1f\x00P\x00\x19\xff\xf0\x1b[24;80R\x1b[?1;2c"s, 25},
        {"nothing", "", 25},
    };
    const RunResult form = RunScript("<Down><Enter>");
    const char* notice = "You have 1 minute left on the board.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DoorRun door;
        door.Start("DOOR32.SYS", oneMinute, false, {});
        door.Send(c.says);
        auto screen = [&] {
            CallerScreen s(c.rows);
            s.Feed(door.received, true, true);
            return s.Text();
        };
        ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
        std::string text = screen();
        const size_t at = text.find(notice);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(int(std::count(text.begin(), text.begin() + ptrdiff_t(at), '\n')) + 1, c.rows) << text;
        // The form, once the notice has gone: every row the caller has is
        // the headless form's.
        door.Send("\x1b[B\r");
        std::string want;
        for (int row = 1; row <= c.rows; ++row) want += form.Row(row) + "\n";
        std::string shown;
        for (int i = 0; i < 100 && shown != want; ++i) {
            door.Pump(0.1);
            shown.clear();
            text = screen();
            for (size_t line = 0; line < text.size();) {
                const size_t end = text.find('\n', line);
                std::string row = text.substr(line, end - line);
                while (!row.empty() && row.back() == ' ') row.pop_back();
                shown += row + "\n";
                line = end + 1;
            }
        }
        EXPECT_EQ(shown, want);
    }
}

// A door that reads late (stopped, or on a busy machine) finds the rest of
// a key on the line long after its ESC: still the key. The ESC is read, the
// door stopped before its wait is over, and the rest of PgDn sent after it:
// the viewer pages down and stays, as headless (in UTF-8, which shows the
// viewer's triangles as they are).
TEST(DoorSession, KeyReadLateIsStillTheKey) {
    DoorRun door;
    constexpr double kWait = 2.0;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-esc-ms", "2000", "--door-utf8"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, false));
    door.Send("\r");
    std::string text;
    ASSERT_EQ(door.SettleTo(RunScript("<Enter>"), text, false), "") << text;
    door.Send("\x1b");
    const auto sent = Clock::now();
    // What the door has not read yet still counts against this end.
    int unread = 1;
    while (unread > 0 && SecondsSince(sent) < kWait) {
        ASSERT_EQ(::ioctl(door.peer, SIOCOUTQ, &unread), 0);
        if (unread > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(unread, 0) << "the door did not read the ESC in time";
    ASSERT_EQ(::kill(door.pid, SIGSTOP), 0);
    ASSERT_LT(SecondsSince(sent), kWait) << "stopped too late to be sure the ESC was still waiting";
    std::this_thread::sleep_for(std::chrono::duration<double>(kWait + 0.1 - SecondsSince(sent)));
    door.Send("[6~");
    ASSERT_EQ(::kill(door.pid, SIGCONT), 0);
    EXPECT_EQ(door.SettleTo(RunScript("<Enter><PgDn>"), text, false), "") << text;
}

// None of the keys of a flood turns into Esc, however the keyboard's room
// and a busy door cut the line's bytes: after 4000 page keys down and up in
// the viewer it still shows its first page, and Esc then goes to the menu.
TEST(DoorSession, KeyFloodInTheViewerStaysInTheViewer) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-utf8"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, false));
    door.Send("\r");
    std::string text;
    ASSERT_EQ(door.SettleTo(RunScript("<Enter>"), text, false), "") << text;
    ::fcntl(door.peer, F_SETFL, ::fcntl(door.peer, F_GETFL) | O_NONBLOCK);
    std::string flood;
    for (int i = 0; i < 2000; ++i) flood += "\x1b[6~\x1b[5~";
    for (size_t sent = 0; sent < flood.size();) {
        const ssize_t n = ::send(door.peer, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += size_t(n);
        ASSERT_TRUE(door.Pump(0.005)) << "the door ended during the flood";
    }
    // Until the door has read the whole flood.
    int unread = 1;
    for (const auto t = Clock::now(); unread > 0 && SecondsSince(t) < 120;) {
        ASSERT_EQ(::ioctl(door.peer, SIOCOUTQ, &unread), 0);
        ASSERT_TRUE(door.Pump(0.05)) << "the door ended during the flood";
    }
    ASSERT_EQ(unread, 0) << "the door did not read the flood";
    EXPECT_EQ(door.SettleTo(RunScript("<Enter>"), text, false), "") << "after the flood, the caller sees:\n" << text;
    door.Send("\x1b");
    EXPECT_EQ(door.SettleTo(RunScript("<Enter><Esc>"), text, false), "") << "after Esc, the caller sees:\n" << text;
}

// NUL bytes and telnet commands keep a line open but are no keys: the
// inactivity limit runs through them. An arrow key whose bytes come 150 ms
// apart, as on a slow link, is still the arrow. The limit leaves a loaded
// machine time to start the door and show the arrow's screen before it.
TEST(DoorSession, KeepAlivesAreNoActivityASlowArrowIsAnArrow) {
    DoorRun door;
    constexpr double kLimit = 4;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-idle", "4"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    door.Send("\x1b");
    door.Pump(0.15);
    door.Send("[B");
    const auto lastKey = Clock::now();
    door.Pump(0.3);
    RunResult headless = RunScript("<Down>");
    std::string text;
    EXPECT_EQ(door.SettleTo(headless, text), "") << text;
    const std::string goodbye = "No key for 4 seconds: the door closes. Goodbye!\r\n";
    // Keep-alives that counted would put the end off for as long as they come.
    while (SecondsSince(lastKey) < 2 * kLimit && door.received.find(goodbye) == std::string::npos) {
        door.Send(std::string("\0", 1));
        door.Send("\xff\xf1");  // telnet NOP
        door.Pump(0.1);
    }
    EXPECT_LT(SecondsSince(lastKey), kLimit + 1.5) << "the keep-alives put the end off";
    EXPECT_GT(SecondsSince(lastKey), kLimit - 0.1);
    EXPECT_NE(door.received.find(goodbye), std::string::npos);
    // Nor do they end the goodbye's moment, which ends by itself. (They stop
    // before its end: the door's last read waits for a quiet line.)
    const auto goodbyeAt = Clock::now();
    int code = -1;
    while (code == -1 && SecondsSince(goodbyeAt) < 8) {
        if (SecondsSince(goodbyeAt) < 4.5) ::send(door.peer, "\0\xff\xf1", 3, MSG_NOSIGNAL);
        code = door.WaitExit(0.1);
    }
    EXPECT_EQ(code, 0);
    EXPECT_GT(SecondsSince(goodbyeAt), 4.5) << "the goodbye went too soon";
    EXPECT_LT(SecondsSince(goodbyeAt), 7.5) << "the goodbye was held too long";
}

// A client that refuses nothing the door offers but asks for options the
// door lacks gets one refusal for each, and the session goes on.
TEST(DoorSession, TelnetRequestsAreRefused) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {});
    door.Send("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f\xff\xfd\x22\xff\xfb\x18");
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    const std::string& r = door.received;
    EXPECT_EQ(r.rfind("\xff\xfb\x01\xff\xfb\x03", 0), 0u);
    // The window size is taken (DO), the others refused.
    for (const char* answer : {"\xff\xfe\x18", "\xff\xfd\x1f", "\xff\xfc\x22"}) {
        const size_t at = r.find(answer);
        EXPECT_NE(at, std::string::npos) << "no answer";
        EXPECT_EQ(r.find(answer, at + 1), std::string::npos) << "answered twice";
    }
    EXPECT_EQ(r.find("\xff\xfc\x01"), std::string::npos);
    EXPECT_EQ(r.find("\xff\xfc\x03"), std::string::npos);
}

// An SSH caller's socket carries no telnet: with --door-raw nothing is
// negotiated and FFh is one byte both ways.
TEST(DoorSession, RawLineTakesAndSendsFfOnce) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-raw"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", false, true));
    EXPECT_EQ(door.received.find("\xff\xfb"), std::string::npos) << "telnet on a raw line";
    const size_t before = door.received.size();
    // Into the form; FF (a no-break space in code page 437) typed once.
    door.Send("\x1b[B\r");
    ASSERT_TRUE(door.WaitForText("Press ESC When Ready", false, true));
    door.Send("a\xff" "b\r");
    RunResult headless = RunScript("<Down><Enter>a<0xFF>b<Enter>");
    const auto t = Clock::now();
    std::string diff;
    do {
        door.Pump(0.1);
        CallerScreen screen;
        screen.Feed(door.received, false, true);
        diff = screen.Compare(headless);
    } while (!diff.empty() && SecondsSince(t) < 10);
    EXPECT_EQ(diff, "");
    const std::string after = door.received.substr(before);
    EXPECT_NE(after.find("a\xff" "b"), std::string::npos) << "FF echoed once";
    EXPECT_EQ(after.find("\xff\xff"), std::string::npos) << "FF doubled on a raw line";
}

// A client behind a board that has agreed ECHO and SGA with it already
// stays silent to the door's offers (RFC 1143), as Debian's telnet and
// PuTTY do: silence is no sign of a raw line. Long after the start, its
// keep-alive (IAC NOP) and a window resize (NAWS) typed mid-field are still
// telnet, never text of the record, and its FFh still comes as IAC IAC.
TEST(DoorSession, SilentTelnetClientStaysTelnet) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-esc-ms", "100"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    door.Send("\x1b[B\r");
    ASSERT_TRUE(door.WaitForText("Press ESC When Ready", true, true));
    door.Pump(std::max(0.0, 4.0 - SecondsSince(door.started)));
    door.Send("bef");
    door.Send("\xff\xf1");                                 // NOP
    door.Send("ore\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0"s);  // NAWS 100x30
    door.Send("aft\xff\xff" "er\x1b");
    ASSERT_TRUE(door.WaitForText("Did You Fill Out", true, true));
    door.Send("y");
    ASSERT_TRUE(door.WaitForText("S T U F F", true, true));
    door.HangUpAndExpectPageOne(7, "<Down><Enter>beforeaft<0xFF>er<Esc>y");
}

// The caller leaves the door (Quit at the menu) with keys still on the line
// over TCP: the door reads and drops them before it closes, so the close
// sends no reset and the caller reads the last screen whole and the end.
TEST(DoorSession, TcpEndSendsNoResetTheCallerGetsTheLastScreen) {
    int doorEnd = -1, callerEnd = -1;
    ASSERT_TRUE(TcpPair(doorEnd, callerEnd));
    DoorRun door;
    door.StartOn(doorEnd, callerEnd, "DOOR32.SYS", kDoor32Socket, false, {});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    // Quit, then more keys than the door takes; the caller reads nothing
    // for a while, so the last screen waits in the caller's buffers.
    door.Send("\x1b[B\x1b[B\x1b[B\r" + std::string(8000, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The keys typed ahead do not pass the held last screen; a new one does.
    ASSERT_TRUE(door.WaitForText("Press a key to return to the board.", true, true));
    door.Pump(0.5);
    ASSERT_TRUE(door.Running()) << "the keys typed ahead ended the hold";
    door.Send("\r");
    std::string rest;
    char buf[65536];
    ssize_t n;
    int err = 0;
    for (;;) {
        pollfd p{door.peer, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        n = ::read(door.peer, buf, sizeof buf);
        if (n < 0) err = errno;
        if (n <= 0) break;
        rest.append(buf, size_t(n));
    }
    EXPECT_EQ(err, 0) << std::strerror(err);
    door.received += rest;
    EXPECT_EQ(door.WaitExit(5), 0);
    RunResult headless = RunScript("<Down><Down><Down><Enter>");
    ASSERT_EQ(headless.exitCode, 0);
    CallerScreen screen;
    screen.Feed(door.received, true, true);
    // The exit screen above the prompt on row 25.
    EXPECT_EQ(screen.Compare(headless, 24), "") << screen.Text();
    const std::string closing = "\x1b[0m\x1b[?7h\x1b[?25h";
    ASSERT_GE(door.received.size(), closing.size());
    EXPECT_EQ(door.received.substr(door.received.size() - closing.size()), closing);
}

// The door keeps the caller's application: the thank-you says it is saved
// on the board, where the upload request stands elsewhere.
TEST(DoorSession, WholeApplicationEndsSavedOnTheBoard) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {"--door-esc-ms", "100"});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    door.Send("\x1b[B\r");
    ASSERT_TRUE(door.WaitForText("Press ESC When Ready", true, true));
    for (const char* page : {"Zed", "Yes"}) {
        door.Send(std::string(page) + "\x1b");
        ASSERT_TRUE(door.WaitForText("Did You Fill Out", true, true));
        door.Send("y");
        ASSERT_TRUE(door.WaitForText(page == std::string("Zed") ? "S T U F F" : "Thanks For Applying", true, true));
    }
    door.Send("\r");
    door.Pump(1.0);
    door.Send("\x1b");
    ASSERT_TRUE(door.WaitForText("\u25A0 Your Application Has Been Saved On This Board.", true, true));
    // The last screen waits for the caller, the prompt on its last row.
    ASSERT_TRUE(door.WaitForText("Press a key to return to the board.", true, true));
    door.ExpectHeldUntilAKey();
    CallerScreen screen;
    screen.Feed(door.received, true, true);
    const std::string text = screen.Text();
    EXPECT_NE(text.substr(text.rfind('\n', text.size() - 2) + 1).find("Press a key to return to the board."),
              std::string::npos)
        << text;
    EXPECT_EQ(screen.Text().find("Upload"), std::string::npos) << screen.Text();
    EXPECT_NE(screen.Text().find("\u25A0 Thanks For Applying!"), std::string::npos) << screen.Text();
}

// Door kits warn the caller before the time runs out: at 2 minutes and at
// 1 minute left (at once for a call that begins with less), and a minute
// before the inactivity limit, the bell and a notice on row 25 for a few
// seconds; then the row is the program's again.
TEST(DoorSession, TimeLeftWarnings) {
    std::string pcboard = ReadFile(QPH_SOURCE_DIR "/tests/door/pcboard/DOOR.SYS");
    auto dropWithSeconds = [&](int seconds) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < pcboard.size();) {
            size_t end = pcboard.find("\r\n", at);
            lines.push_back(pcboard.substr(at, end - at));
            at = end + 2;
        }
        lines[0] = "COM1:";
        lines[17] = std::to_string(seconds);
        lines[18] = "0";
        std::string drop;
        for (const std::string& l : lines) drop += l + "\r\n";
        return drop;
    };
    const struct {
        int seconds;
        std::vector<std::string> args;
        const char* notice;
        double earliest, latest;  // seconds into the call
    } cases[] = {
        {122, {}, "You have 2 minutes left on the board.", 1.5, 6},
        {62, {}, "You have 1 minute left on the board.", 1.5, 6},
        // A call that begins with a minute or less is told at once.
        {30, {}, "You have 1 minute left on the board.", 0, 1.5},
        // A minute before the inactivity limit.
        {3000, {"--door-idle", "62"}, "No key for 2 seconds: the door closes in a minute.", 1.5, 6},
    };
    RunResult menu = RunScript("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        DoorRun door;
        door.Start("door.sys", dropWithSeconds(c.seconds), true, c.args);
        ASSERT_TRUE(door.WaitForText(c.notice, false, true, c.latest));
        EXPECT_GE(SecondsSince(door.started), c.earliest);
        const size_t at = door.received.find('\a');
        EXPECT_NE(at, std::string::npos) << "no bell";
        CallerScreen screen;
        screen.Feed(door.received, false, true);
        const std::string text = screen.Text();
        const std::string row25 = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_NE(row25.find(c.notice), std::string::npos) << text;
        // Then the menu's own row 25 again.
        std::string diff;
        const auto t = Clock::now();
        do {
            door.Pump(0.2);
            CallerScreen later;
            later.Feed(door.received, false, true);
            diff = later.Compare(menu);
        } while (!diff.empty() && SecondsSince(t) < 8);
        EXPECT_EQ(diff, "");
        EXPECT_GT(SecondsSince(t), 3.0) << "the notice went too soon";
    }
}

// The door as a real ENiGMA½ board starts it: its recorded DOOR.SYS and
// door32.sys named by their whole path ({dropFilePath}), the caller on
// standard input and output. The caller's terminal is UTF-8: the board
// converts the door's output for it but passes its keys on as they come,
// so é arrives as C3 A9, and the record holds code page 437's é (82h).
TEST(DoorSession, EnigmaDropFilesThroughStdioAUtf8Caller) {
    for (const char* name : {"DOOR.SYS", "door32.sys"}) {
        SCOPED_TRACE(name);
        DoorRun door;
        door.Start(name, ReadFile(std::string(QPH_SOURCE_DIR "/tests/door/enigma/") + name), true,
                   {"--door-esc-ms", "100"});
        ASSERT_TRUE(door.WaitForText("Quit Da Crap!", false, true));
        EXPECT_EQ(door.received.find("\xff\xfb"), std::string::npos) << "telnet on a stdio line";
        door.Send("\x1b[B\r");
        ASSERT_TRUE(door.WaitForText("Press ESC When Ready", false, true));
        door.Send("Z\xc3\xa9phyr\r\xc3\x9f\xc2\xbd\x1b");
        ASSERT_TRUE(door.WaitForText("Did You Fill Out", false, true));
        door.Send("y");
        ASSERT_TRUE(door.WaitForText("S T U F F", false, true));
        door.HangUpAndExpectPageOne(1, "<Down><Enter>Z<0x82>phyr<Enter><0xE1><0xAB><Esc>y");
    }
}

TEST(DoorSession, BrokenDropFileIsRefusedWithItsLine) {
    TempDirOwner dir{MakeTempDir()};
    const std::string err = dir.path + "/err";
    const std::string cmd = std::string(QPH_BINARY) + " --door " QPH_SOURCE_DIR "/tests/door/truncated/door32.sys 2>" + err;
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
    EXPECT_EQ(ReadFile(err), "qphapply: " QPH_SOURCE_DIR "/tests/door/truncated/DOOR32.SYS line 9: the file ends here; "
                             "DOOR32.SYS has 11 lines\n");
}

// The drop file's handle must be a connected stream socket: anything else
// is refused with one line naming the drop file and the handle, and nothing
// is written into it.
TEST(DoorSession, Door32HandleThatIsNoConnectedSocketIsRefused) {
    TempDirOwner dir{MakeTempDir()};
    const std::string file = dir.path + "/plain";
    struct Kind {
        const char* name;
        std::function<int()> open;  // the descriptor the drop file names
        const char* why;
    };
    const Kind kinds[] = {
        {"a regular file", [&] { return ::open(file.c_str(), O_RDWR | O_CREAT, 0644); }, "is a regular file"},
        {"a pipe",
         [] {
             int p[2];
             return ::pipe(p) == 0 ? p[0] : -1;
         },
         "is a pipe"},
        {"/dev/null", [] { return ::open("/dev/null", O_RDWR); }, "is a device"},
        {"a directory", [&] { return ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY); }, "is a directory"},
        {"a listening socket",
         [] {
             int s = ::socket(AF_INET, SOCK_STREAM, 0);
             sockaddr_in a{};
             a.sin_family = AF_INET;
             a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
             ::listen(s, 1);
             return s;
         },
         "is a listening socket"},
        {"a UDP socket", [] { return ::socket(AF_INET, SOCK_DGRAM, 0); }, "is not a stream socket"},
        {"an unconnected socket", [] { return ::socket(AF_INET, SOCK_STREAM, 0); }, "no caller connected"},
        {"a closed descriptor", [] { return 250; }, "is not open"},
        {"standard input (a pipe)", [] { return 0; }, "is a pipe"},
        {"standard output (a file)", [] { return 1; }, "is a regular file"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const int fd = k.open();
        ASSERT_GE(fd, 0);
        const std::string drop = dir.path + "/DOOR32.SYS";
        std::ofstream(drop, std::ios::binary)
            << "2\r\n" << fd << "\r\n115200\r\nBoard\r\n1\r\nJohn Doe\r\nJD\r\n50\r\n30\r\n1\r\n7\r\n";
        const std::string out = dir.path + "/out", err = dir.path + "/err";
        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(in[0], 0);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execl(QPH_BINARY, QPH_BINARY, "--door", drop.c_str(), "--door-dir", dir.path.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        int st = 0;
        ::waitpid(pid, &st, 0);
        ::close(in[1]);
        if (fd > 2 && fd != 250) ::close(fd);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 2);
        const std::string said = ReadFile(err);
        const std::string start = "qphapply: " + drop + " line 2: handle " + std::to_string(fd) + " ";
        EXPECT_EQ(said.rfind(start, 0), 0u) << said;
        EXPECT_NE(said.find(k.why), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(ReadFile(out), "");
        struct stat fst{};
        EXPECT_EQ(::stat(file.c_str(), &fst) == 0 ? fst.st_size : 0, 0) << "the door wrote into the file";
    }
}

// A caller whose terminal takes no ANSI (DOOR32.SYS emulation 0, DOOR.SYS
// NG) is told so in one plain line, and the door ends with 0.
TEST(DoorSession, CallerWithoutAnsiIsToldInOnePlainLine) {
    const std::string ascii = "2\r\n{fd}\r\n115200\r\nBoard\r\n1\r\nJohn Doe\r\nJD\r\n50\r\n30\r\n0\r\n7\r\n";
    DoorRun door;
    door.Start("DOOR32.SYS", ascii, false, {});
    const std::string line = "This door needs an ANSI terminal. Please call again with ANSI on. Goodbye!\r\n";
    ASSERT_TRUE(door.WaitForBytes(line, 5));
    door.ExpectHeldUntilAKey();
    EXPECT_EQ(door.received, line);
    EXPECT_EQ(FilesIn(door.dir.path).size(), 1u) << "only the drop file";
    // DOOR.SYS with NG, the caller on standard input and output.
    DoorRun stdio;
    stdio.Start("door.sys", ReadFile(QPH_SOURCE_DIR "/tests/door/short/door.sys"), true, {});
    ASSERT_TRUE(stdio.WaitForBytes(line, 5));
    stdio.ExpectHeldUntilAKey();
    EXPECT_EQ(stdio.received, line);
}

// A record directory that the door or the terminal's service for many
// callers (--records) cannot write into is found before a caller types a
// page: one line on stderr, exit 2. As root the program runs as nobody, from
// copies of it and of the drop file that nobody can reach.
TEST(DoorSession, RecordDirectoryThatCannotBeWrittenIsRefusedAtStart) {
    TempDirOwner dir{MakeTempDir()};
    const OtherUser user;
    if (!user.found) GTEST_SKIP() << "root, and no user nobody to run the program as";
    std::string why;
    const std::string program = ReachableCopy(QPH_BINARY, dir.path, 0755, why);
    const std::string drop =
        program.empty() ? "" : ReachableCopy(QPH_SOURCE_DIR "/tests/door/sbbs-stdio/DOOR32.SYS", dir.path, 0644, why);
    if (drop.empty()) GTEST_SKIP() << "no copy of the program that another user can reach: " << why;
    const std::string closed = dir.path + "/closed", open = dir.path + "/open", file = dir.path + "/file";
    ASSERT_EQ(::mkdir(closed.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);  // whatever the umask
    std::ofstream(file) << "a file";
    const std::string cannot = ": the records cannot be written there (Permission denied)\n";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--door", drop, "--door-dir", closed}, "qphapply: --door-dir " + closed + cannot},
        {{"--records", closed}, "qphapply: --records " + closed + cannot},
        {{"--records", dir.path + "/missing"}, "qphapply: --records " + dir.path + "/missing: does not exist\n"},
        {{"--door", drop, "--door-dir", dir.path + "/missing"}, "qphapply: --door-dir " + dir.path + "/missing: does not exist\n"},
        {{"--records", file}, "qphapply: --records " + file + ": not a directory\n"},
        // One that can be written passes, to what a service without a terminal is told.
        {{"--records", open}, "qphapply: not running in a terminal; use --headless to run without one\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const std::string err = dir.path + "/err";
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(e, 2);
            if (!user.Become()) ::_exit(126);
            int n = ::open("/dev/null", O_RDWR);
            ::dup2(n, 0);
            ::dup2(n, 1);
            std::vector<char*> cargv;
            for (std::string& a : argv) cargv.push_back(a.data());
            cargv.push_back(nullptr);
            char path[] = "PATH=/usr/bin:/bin";
            char* env[] = {path, nullptr};
            ::execve(cargv[0], cargv.data(), env);
            ::_exit(127);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st));
        ASSERT_NE(WEXITSTATUS(st), 126) << "cannot become nobody";
        ASSERT_NE(WEXITSTATUS(st), 127) << "the copy does not run: " << ReadFile(err);
        EXPECT_EQ(WEXITSTATUS(st), 2);
        EXPECT_EQ(ReadFile(err), c.line);
    }
}

}  // namespace
