// The real binary as a door on a socketpair, the way a BBS runs it: the
// caller's end here types keys (with telnet negotiation and CR NUL), a
// terminal emulator (libvterm) turns what the door sends into cells, and
// those are compared with the headless run of the same keys.
#include "pc/cp437.h"
#include "tests/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if QPH_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// A door process and the caller's end of its line.
struct DoorRun {
    TempDirOwner dir{MakeTempDir()};
    pid_t pid = -1;
    int peer = -1;
    std::string received;
    Clock::time_point started;
    int status = -1;

    ~DoorRun() {
        if (peer >= 0) ::close(peer);
        if (pid > 0 && status == -1) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts the binary with the drop file `drop` (its "{fd}" replaced by
    // the door's descriptor); with `stdio` the line is its stdin and stdout.
    void Start(const std::string& dropName, std::string drop, bool stdio, std::vector<std::string> args,
               int lineBuffer = 0) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        if (lineBuffer) {
            ASSERT_EQ(::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &lineBuffer, sizeof lineBuffer), 0);
        }
        peer = sv[0];
        ::fcntl(peer, F_SETFD, FD_CLOEXEC);
        size_t at = drop.find("{fd}");
        if (at != std::string::npos) drop.replace(at, 4, std::to_string(sv[1]));
        const std::string dropPath = dir.path + "/" + dropName;
        std::ofstream(dropPath, std::ios::binary) << drop;
        std::vector<std::string> argv = {QPH_BINARY, "--door", dropPath, "--door-dir", dir.path};
        argv.insert(argv.end(), args.begin(), args.end());
        started = Clock::now();
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (stdio) {
                ::dup2(sv[1], 0);
                ::dup2(sv[1], 1);
                ::close(sv[1]);
            }
            std::vector<char*> cargv;
            for (std::string& a : argv) cargv.push_back(a.data());
            cargv.push_back(nullptr);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        ::close(sv[1]);
    }

    void Send(const std::string& bytes) { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads what the door sends for up to `seconds`; false once it closed.
    bool Pump(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            pollfd p{peer, POLLIN, 0};
            int ms = int(std::chrono::duration<double, std::milli>(end - Clock::now()).count()) + 1;
            if (::poll(&p, 1, ms) <= 0) continue;
            char buf[65536];
            ssize_t n = ::read(peer, buf, sizeof buf);
            if (n <= 0) return false;
            received.append(buf, size_t(n));
        }
        return true;
    }

    // Until the caller's screen shows `text` (false after `limit` seconds).
    bool WaitForText(const std::string& text, bool telnet, bool cp437, double limit = 10);

    // Until the caller's screen (telnet, code page 437) matches the headless
    // run's, for up to 10 s: the difference left, "" when they match, and
    // what the caller sees in `text`.
    std::string SettleTo(const RunResult& headless, std::string& text);

    // Waits up to `limit` seconds for the door to end; its exit code or -1.
    int WaitExit(double limit) {
        const auto t = Clock::now();
        while (SecondsSince(t) < limit) {
            if (peer >= 0) Pump(0.02);
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                status = st;
                if (peer >= 0) Pump(0.1);
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
        }
        return -1;
    }

    bool Running() { return ::waitpid(pid, &status, WNOHANG) == 0 || (status = -1, false); }
};

// The caller's terminal: strips the door's telnet commands, takes code
// page 437 bytes (or UTF-8) and keeps the cells.
#if QPH_HAVE_VTERM

struct CallerScreen {
    VTerm* vt = vterm_new(25, 80);
    VTermScreen* screen = nullptr;
    CallerScreen() {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~CallerScreen() { vterm_free(vt); }

    void Feed(const std::string& line, bool telnet, bool cp437) {
        std::string bytes;
        for (size_t i = 0; i < line.size(); ++i) {
            uint8_t b = uint8_t(line[i]);
            if (telnet && b == 0xFF) {
                b = uint8_t(line[++i]);
                if (b >= 0xFB && b != 0xFF) ++i;  // WILL/WONT/DO/DONT and the option
                if (b != 0xFF) continue;
            }
            if (cp437 && b >= 0x80) AppendUtf8(bytes, UnicodeOfCp437(b));
            else bytes += char(b);
        }
        vterm_input_write(vt, bytes.data(), bytes.size());
    }

    static int Index(const VTermColor& c, bool bold) {
        if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
        return c.indexed.idx + (bold && c.indexed.idx < 8 ? 8 : 0);
    }

    // Differences with the machine's screen: characters, and the colours of
    // the attributes where they show.
    std::string Compare(const RunResult& r) const {
        std::string diff;
        int count = 0;
        for (int row = 1; row <= 25; ++row) {
            for (int col = 1; col <= 80; ++col) {
                VTermScreenCell cell;
                vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
                const uint8_t ch = r.Char(col, row), attr = r.Attr(col, row);
                const char32_t want = ch == 0 ? U' ' : UnicodeOfCp437(ch);
                const char32_t got = cell.chars[0] ? cell.chars[0] : U' ';
                const bool blank = want == U' ' || want == U'\u00A0';
                std::string why;
                if (got != want) why = "character";
                else if (!blank && Index(cell.fg, cell.attrs.bold) != (attr & 15)) why = "foreground";
                else if (want != U'█' && Index(cell.bg, false) != ((attr >> 4) & 7)) why = "background";
                if (why.empty()) continue;
                if (++count <= 5) {
                    std::string g, w;
                    AppendUtf8(g, got);
                    AppendUtf8(w, want);
                    diff += "row " + std::to_string(row) + " column " + std::to_string(col) + ": " + why + " '" + g +
                            "' fg " + std::to_string(Index(cell.fg, cell.attrs.bold)) + " bg " +
                            std::to_string(Index(cell.bg, false)) + ", want '" + w + "' attr " +
                            std::to_string(attr) + "\n";
                }
            }
        }
        if (count) diff += std::to_string(count) + " cells differ\n";
        return diff;
    }

    std::string Text() const {
        std::string out;
        for (int row = 0; row < 25; ++row) {
            for (int col = 0; col < 80; ++col) {
                VTermScreenCell cell;
                vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
                AppendUtf8(out, cell.chars[0] ? cell.chars[0] : U' ');
            }
            out += '\n';
        }
        return out;
    }
};

bool DoorRun::WaitForText(const std::string& text, bool telnet, bool cp437, double limit) {
    const auto t = Clock::now();
    do {
        CallerScreen screen;
        screen.Feed(received, telnet, cp437);
        if (screen.Text().find(text) != std::string::npos) return true;
    } while (Pump(0.1) && SecondsSince(t) < limit);
    return false;
}

std::string DoorRun::SettleTo(const RunResult& headless, std::string& text) {
    std::string diff;
    const auto t = Clock::now();
    do {
        Pump(0.1);
        CallerScreen screen;
        screen.Feed(received, true, true);
        diff = screen.Compare(headless);
        text = screen.Text();
    } while (!diff.empty() && SecondsSince(t) < 10);
    return diff;
}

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
    door.Start("DOOR32.SYS", kDoor32Socket, false, {});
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
    // The typed FF came back doubled, and the bright text as bold.
    EXPECT_NE(door.received.find("Zed\xff\xff\x81"), std::string::npos);
    EXPECT_NE(door.received.find("\x1b[1;"), std::string::npos);
    EXPECT_FALSE(std::regex_search(door.received, std::regex("\x1b\\[([0-9]*;)*(9[0-7]|10[0-7])(;[0-9]*)*m")));

    // The caller hangs up while page 2 is being filled in.
    ::close(door.peer);
    door.peer = -1;
    const auto hangup = Clock::now();
    EXPECT_EQ(door.WaitExit(5), 0);
    EXPECT_LT(SecondsSince(hangup), 1.0);

    std::vector<std::string> files = FilesIn(door.dir.path);
    std::string record;
    for (const std::string& f : files)
        if (f.rfind("APPLIED-7-", 0) == 0 && f.size() == 29 && f.substr(25) == ".QPH") record = f;
    ASSERT_NE(record, "") << "no record among " << files.size() << " files";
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

TEST(DoorSession, HangupSignalEndsTheDoorAtOnce) {
    DoorRun door;
    door.Start("DOOR32.SYS", kDoor32Socket, false, {});
    ASSERT_TRUE(door.WaitForText("Quit Da Crap!", true, true));
    ASSERT_EQ(::kill(door.pid, SIGHUP), 0);
    const auto t = Clock::now();
    EXPECT_EQ(door.WaitExit(5), 0);
    EXPECT_LT(SecondsSince(t), 1.0);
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
    const int code = door.WaitExit(6);
    const double took = SecondsSince(door.started);
    EXPECT_EQ(code, 0);
    EXPECT_GT(took, 3.9);
    EXPECT_LT(took, 5.5);
    EXPECT_EQ(door.received.find("\xff\xfb"), std::string::npos) << "telnet negotiation on a stdio line";
    EXPECT_NE(door.received.find("\xff"), std::string::npos);
    EXPECT_EQ(door.received.find("\xff\xff"), std::string::npos);
    const std::string notice = "Your time on the board is up. Goodbye!\r\n";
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
    EXPECT_EQ(door.WaitExit(3), 0);
    const double took = SecondsSince(door.started);
    EXPECT_GT(took, 1.6);
    EXPECT_LT(took, 2.6);
    EXPECT_NE(door.received.find("No key for 1 second: the door closes. Goodbye!\r\n"), std::string::npos);
    // UTF-8 to the caller: the form's shade and the squash's half blocks
    // as characters, and none of their code page 437 bytes.
    EXPECT_NE(door.received.find("\xe2\x96"), std::string::npos);
    size_t i = door.received.find('\x1b');
    ASSERT_NE(i, std::string::npos);
    while (i < door.received.size()) ASSERT_NE(DecodeUtf8(door.received, i), U'\uFFFD') << "at byte " << i;
}

#else

TEST(DoorSession, NeedsLibvterm) { GTEST_SKIP() << "libvterm not found"; }

#endif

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

}  // namespace
