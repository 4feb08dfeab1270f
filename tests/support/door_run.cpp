/*
 * Runs the program as a door in a child process, with the test holding the caller's end of the
 * line, and checks what the caller would see. Start or StartOn writes the drop file and forks;
 * from then on bytes gather in `received` only while the test calls Pump or something built on it.
 * CallerScreen plays those bytes into a libvterm terminal and compares its cells with the text
 * screen of a RunResult. WaitForText and SettleTo replay the stream from its first byte each
 * round, so `received` must stay whole.
 */
#include "tests/support/door_run.h"

#include "pc/cp437.h"
#include "toolkit/term/term_frame.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

DoorRun::~DoorRun() {
    if (peer >= 0) ::close(peer);
    // WaitExit stores a status once it has reaped the door, and then there is nothing left to
    // kill. Otherwise the child is killed and reaped here, so that it does not outlive the test.
    if (pid > 0 && status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

void DoorRun::Start(const std::string& dropName, std::string drop, bool stdio, std::vector<std::string> args,
                    int lineBuffer) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // A nonzero size sets the send buffer of the door's end, which bounds how much the door can
    // write before the caller reads.
    if (lineBuffer) {
        ASSERT_EQ(::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &lineBuffer, sizeof lineBuffer), 0);
    }
    StartOn(sv[1], sv[0], dropName, drop, stdio, args);
}

void DoorRun::StartOn(int line, int callerEnd, const std::string& dropName, std::string drop, bool stdio,
                      std::vector<std::string> args) {
    int sv[2] = {callerEnd, line};
    peer = sv[0];
    // Without close-on-exec the door would inherit the caller's end too, and closing `peer` in the
    // test would not hang up the line.
    if (peer >= 0) ::fcntl(peer, F_SETFD, FD_CLOEXEC);
    // The drop file can name the line by its descriptor number, which stays the same in the child
    // after the fork.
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
        if (!stderrFile.empty()) {
            const int log = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // The log closes on exec, but the copy made by dup2 does not carry that flag, so the
            // door keeps its stderr.
            if (log >= 0) ::dup2(log, 2);
        }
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
    // The parent drops its copy of the door's end, or Pump would see no end of file once the door
    // is gone. Descriptors 0 to 2 are the test's own streams and stay open.
    if (sv[1] > 2) ::close(sv[1]);
}

void DoorRun::Send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a line already closed into a failed assertion instead of a SIGPIPE that
    // ends the test process.
    ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// Reads for the whole time given, even after bytes have come. True means the time ran out with the
// line still open, false that it closed or failed.
bool DoorRun::Pump(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        pollfd p{peer, POLLIN, 0};
        // The cast rounds down, so 0.4 ms left would become a timeout of 0 and the loop would
        // spin; adding 1 makes it wait.
        int ms = int(std::chrono::duration<double, std::milli>(end - Clock::now()).count()) + 1;
        if (::poll(&p, 1, ms) <= 0) continue;
        char buf[65536];
        ssize_t n = ::read(peer, buf, sizeof buf);
        if (n <= 0) return false;
        received.append(buf, size_t(n));
    }
    return true;
}

bool DoorRun::PumpUntilQuiet(double quiet, double limit) {
    const auto t = Clock::now();
    // SIZE_MAX forces a first round. If `received` grows from 100 to 140 bytes in one round and
    // stays at 140 in the next, the line counts as quiet.
    for (size_t seen = SIZE_MAX; seen != received.size();) {
        seen = received.size();
        if (!Pump(quiet) || SecondsSince(t) > limit) return false;
    }
    return true;
}

bool DoorRun::WaitForBytes(const std::string& bytes, double limit) {
    const auto t = Clock::now();
    // The last Pump may have brought the bytes just as the line closed or the limit passed, so the
    // search is made once more before giving up.
    while (received.find(bytes) == std::string::npos)
        if (!Pump(0.05) || SecondsSince(t) > limit) return received.find(bytes) != std::string::npos;
    return true;
}

void DoorRun::ExpectHeldUntilAKey(const std::string& key) {
    const auto t0 = Clock::now();
    bool open = true;
    while (open && SecondsSince(t0) < 1.0) open = Pump(0.05);
    ASSERT_TRUE(open) << "the door gave the line up at once";
    ASSERT_TRUE(Running()) << "the last screen was not held";
    const size_t before = received.size();
    Send(key);
    const auto t = Clock::now();
    EXPECT_EQ(WaitExit(3), 0);
    EXPECT_LT(SecondsSince(t), 2.0) << "a key did not end the hold";
    sentAfterKey = received.substr(before);
}

void DoorRun::HangUpAndExpectPageOne(int node, const std::string& script) {
    ::close(peer);
    // With no peer, WaitExit sleeps instead of reading, and the destructor does not close the
    // descriptor a second time.
    peer = -1;
    EXPECT_EQ(WaitExit(5), 0);
    std::string record;
    // The dash after the node keeps node 1 from matching a file of node 12.
    for (const std::string& f : FilesIn(dir.path))
        if (f.rfind("APPLIED-" + std::to_string(node) + "-", 0) == 0) record = ReadFile(dir.path + "/" + f);
    const std::string want = RunScript(script).File("APPLIED.QPH");
    ASSERT_NE(record.find("\r\n"), std::string::npos) << "no record";
    // The comparison starts at the first line's end, so the first line itself may differ between
    // the two runs.
    EXPECT_EQ(record.substr(record.find("\r\n")), want.substr(want.find("\r\n")));
}

int DoorRun::WaitExit(double limit) {
    const auto t = Clock::now();
    while (SecondsSince(t) < limit) {
        // Reading while waiting keeps a door that still has output from blocking on a full socket
        // and never exiting.
        if (peer >= 0) Pump(0.02);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            status = st;
            // Bytes the door wrote just before it ended can still be in the socket.
            if (peer >= 0) Pump(0.1);
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
    }
    return -1;
}
bool DoorRun::Running() { return ::waitpid(pid, &status, WNOHANG) == 0 || (status = -1, false); }

void CallerScreen::Feed(const std::string& line, bool telnet, bool cp437, bool cterm) {
    std::string bytes;
    for (size_t i = 0; i < line.size(); ++i) {
        uint8_t b = uint8_t(line[i]);
        if (telnet && b == 0xFF) {
            // FF FF is one data byte FF and falls through, FF FB 01 is dropped with its option,
            // and other commands are dropped as two bytes.
            b = uint8_t(line[++i]);
            if (b >= 0xFB && b != 0xFF) ++i;  // WILL/WONT/DO/DONT and the option
            if (b != 0xFF) continue;
        }
        // Control bytes the terminal acts on go through raw. With `cterm` the rest are glyphs:
        // 0x10 is converted, 0x1B is not.
        const bool acted = b == 0 || (b >= 0x07 && b <= 0x0A) || b == 0x0C || b == 0x0D || b == 0x1B;
        if (cp437 && (b >= 0x80 || (cterm && (b < 0x20 || b == 0x7F) && !acted))) AppendUtf8(bytes, UnicodeOfCp437(b));
        else bytes += char(b);
    }
    vterm_input_write(vt, bytes.data(), bytes.size());
}

int CallerScreen::Index(const VTermColor& c, bool bold) {
    // No attribute has colour -1, so a cell with a direct RGB colour counts as a difference
    // wherever that colour is compared.
    if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
    return c.indexed.idx + (bold && c.indexed.idx < 8 ? 8 : 0);
}

std::string CallerScreen::Compare(const RunResult& r, int lastShown) const {
    std::string diff;
    int count = 0;
    TermFrame frame;
    BuildTermFrame(*r.machine, frame);
    const int first = rows < 25 ? FirstRowOf24(frame) : 0;
    for (int shown = 1; shown <= (lastShown ? lastShown : rows); ++shown) {
        // On a screen of fewer than 25 rows only a window of the picture shows: with `first` at 1,
        // the terminal's top line is checked against row 2.
        const int row = first + shown;
        for (int col = 1; col <= 80; ++col) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{shown - 1, col - 1}, &cell);
            const uint8_t ch = r.Char(col, row), attr = r.Attr(col, row);
            const char32_t want = ch == 0 ? U' ' : UnicodeOfCp437(ch);
            const char32_t got = cell.chars[0] ? cell.chars[0] : U' ';
            // A blank shows no foreground and a full block hides its background, so those colours
            // are not compared. For attribute 0x1E, other characters need foreground 14 and
            // background 1.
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

std::string CallerScreen::Text() const {
    std::string out;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < 80; ++col) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
            AppendUtf8(out, cell.chars[0] ? cell.chars[0] : U' ');
        }
        // Each row ends in a newline, so WaitForText cannot find a text that wraps onto the next
        // row.
        out += '\n';
    }
    return out;
}

bool DoorRun::WaitForText(const std::string& text, bool telnet, bool cp437, double limit) {
    const auto t = Clock::now();
    do {
        CallerScreen screen(rows);
        screen.Feed(received, telnet, cp437, cterm);
        if (screen.Text().find(text) != std::string::npos) return true;
    } while (Pump(0.1) && SecondsSince(t) < limit);
    return false;
}

std::string DoorRun::SettleTo(const RunResult& headless, std::string& text, bool cp437) {
    std::string diff;
    const auto t = Clock::now();
    // A half-drawn screen differs for a while, so the comparison repeats until nothing differs or
    // 10 seconds have passed; the last difference is returned.
    do {
        Pump(0.1);
        CallerScreen screen(rows);
        screen.Feed(received, true, cp437, cterm);
        diff = screen.Compare(headless);
        text = screen.Text();
    } while (!diff.empty() && SecondsSince(t) < 10);
    return diff;
}

bool TcpPair(int& doorEnd, int& callerEnd) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 lets the system pick a free port, and getsockname puts it into `a` for the connect
    // below.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    callerEnd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The listen queue completes the connection before accept is called, so one thread can make
    // both ends.
    if (::connect(callerEnd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    doorEnd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return doorEnd >= 0;
}
