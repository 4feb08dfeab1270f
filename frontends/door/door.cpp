// The door host: the machine in real time for one caller on a BBS line.
//
// The caller's screen gets the terminal frontend's differential frames in
// 16 colours (code page 437 bytes by default, UTF-8 on request), at most
// one a frame and none while the line still carries the last one. The
// door ends cleanly when the caller's time runs out, when no key comes for
// the inactivity limit, and within a poll when the caller hangs up.
#include "frontends/door/door.h"

#include "pc/cp437.h"
#include "frontends/frontends.h"
#include "host/realtime.h"
#include "host/key_decoder.h"
#include "host/signals.h"
#include "host/ansi_encoder.h"
#include "host/record_files.h"
#include "host/screen_text.h"
#include "host/terminal_caps.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the last bytes may take to leave before the door ends anyway.
constexpr int64_t kFinalFlushNs = 2'000'000'000;
// The most of the caller's bytes taken in one read.
constexpr size_t kLineReadBytes = 4096;
// A socket's end: how long the last bytes may take to leave and the caller
// to close, and how long a line must stay quiet to be taken as done.
constexpr int64_t kSocketEndNs = 2'000'000'000;
constexpr int64_t kSocketQuietNs = 200'000'000;
// A telnet client answers the door's offers at once; one that has said
// nothing of telnet after this long is taken as a raw line (SSH).
constexpr int64_t kTelnetAnswerNs = 3'000'000'000;
// The time-left warnings: when, and how long the notice stays.
constexpr int64_t kWarnAtSeconds[] = {120, 60};
constexpr int64_t kNoticeNs = 5'000'000'000;
// What the door's default Esc wait is for a caller: a slow or busy link
// may part an arrow key's bytes by a round trip.
constexpr int kCallerEscapeMs = 250;

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT};

enum class DoorEnd { None, TimeUp, Idle, CarrierLost };

// What the signal handlers and the host share.
struct DoorSignals {
    int wakeRead = -1;
    volatile sig_atomic_t hangup = 0;
};
DoorSignals signals;

// What a crash or SIGQUIT must put right before the process dies: the
// bytes that end the screen, the console's own settings and the line's
// descriptor flags (a console left non-blocking breaks the shell after it).
struct CrashRestore {
    int out = -1, in = -1;
    std::string bytes;
    bool tty = false;
    termios saved{};
    int inFlags = -1, outFlags = -1;
};
CrashRestore crashRestore;

void RestoreBeforeDeath() {
    const CrashRestore& r = crashRestore;
    if (r.out >= 0) (void)!::write(r.out, r.bytes.data(), r.bytes.size());
    if (r.tty) ::tcsetattr(r.in, TCSANOW, &r.saved);
    if (r.outFlags >= 0) ::fcntl(r.out, F_SETFL, r.outFlags);
    if (r.inFlags >= 0 && r.in != r.out) ::fcntl(r.in, F_SETFL, r.inFlags);
}

void OnEndSignal(int) {
    signals.hangup = 1;
    HostSignals::Wake('H');
}

void InstallSignals(HostSignals& handlers) {
    for (int sig : kEndSignals) handlers.Hold(sig);
    for (int sig : kEndSignals) handlers.Catch(sig, OnEndSignal);
    // A write to a line the caller has left fails with EPIPE instead.
    handlers.Ignore(SIGPIPE);
    signals.wakeRead = handlers.WakeFd();
}

void InstallCrashRestore(HostSignals& handlers) {
    for (int sig : kCrashSignals) handlers.Deadly(sig);
    handlers.Deadly(SIGQUIT);
}

void RestoreSignals(HostSignals& handlers) {
    handlers.Restore();
    crashRestore = CrashRestore{};
    signals = DoorSignals{};
}

// Where the bytes sent so far have left the caller's terminal: inside an
// escape sequence, a UTF-8 character or a doubled IAC, or between them.
struct SentTail {
    enum class State { Between, Esc, Csi, Utf8, Iac } state = State::Between;
    int utf8Left = 0;

    void Take(uint8_t b, bool telnet) {
        switch (state) {
        case State::Esc: state = b == '[' ? State::Csi : State::Between; return;
        case State::Csi: if (b >= 0x40 && b <= 0x7E) state = State::Between; return;
        case State::Utf8: if (--utf8Left == 0) state = State::Between; return;
        case State::Iac: state = State::Between; return;
        case State::Between: break;
        }
        if (b == 0x1B) state = State::Esc;
        else if (telnet && b == 0xFF) state = State::Iac;
        else if (b >= 0xC0 && b < 0xF8) {
            utf8Left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
            state = State::Utf8;
        }
    }
};

// The caller's line and what the door changed on it, to be given back.
struct DoorLine {
    int in = -1, out = -1;
    bool telnet = false;
    bool cp437 = true;
    bool local = false;
    bool socket = false;  // `out` is a stream socket
    LineDecoder decoder;
    std::string pending;  // bytes the line has not taken yet
    SentTail tail;
    bool lost = false;
    int savedInFlags = -1, savedOutFlags = -1;
    bool rawTty = false;
    termios savedTty{};
};

void Flush(DoorLine& line) {
    size_t sent = 0;
    while (sent < line.pending.size()) {
        ssize_t n = ::write(line.out, line.pending.data() + sent, line.pending.size() - sent);
        if (n > 0) {
            // UTF-8 goes only to a caller without code page 437.
            for (ssize_t i = 0; i < n; ++i)
                line.tail.Take(uint8_t(line.pending[sent + size_t(i)]), line.telnet && line.cp437);
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        line.lost = true;
        line.pending.clear();
        return;
    }
    line.pending.erase(0, sent);
}

// The last bytes, waiting for the line up to a limit.
void FlushWithin(DoorLine& line, int64_t limitNs) {
    const int64_t end = MonotonicNs() + limitNs;
    for (;;) {
        Flush(line);
        int64_t left = end - MonotonicNs();
        if (line.pending.empty() || line.lost || left <= 0) return;
        pollfd p{line.out, POLLOUT, 0};
        ::poll(&p, 1, int(std::max<int64_t>(1, left / 1'000'000)));
    }
}

// Of what a stalled line did not take, only the rest of the sequence or
// character in flight, so that the caller's terminal is not left inside
// one; then `closing`.
void CutToSequenceEnd(DoorLine& line, const std::string& closing) {
    SentTail t = line.tail;
    size_t keep = 0;
    while (keep < line.pending.size() && t.state != SentTail::State::Between)
        t.Take(uint8_t(line.pending[keep++]), line.telnet && line.cp437);
    line.pending.resize(keep);
    line.pending += closing;
}

// The end of a socket that the caller does not lose the last bytes of:
// they are left to go (until the caller's side has them all), what the
// caller still sends is read and dropped so that the close sends no reset,
// and with `endCall` the door's half is shut first, so that the client
// closes its own. Without it the board may go on with the caller on this
// socket, as it does when the caller leaves the door.
void EndSocket(DoorLine& line, bool endCall) {
    if (!line.socket || line.lost) return;
    const int64_t end = MonotonicNs() + kSocketEndNs;
    int unsent = 0;
    while (::ioctl(line.out, TIOCOUTQ, &unsent) == 0 && unsent > 0 && MonotonicNs() < end) {
        pollfd p{line.in, POLLRDHUP, 0};
        if (::poll(&p, 1, 10) > 0) break;  // the caller is gone
    }
    if (endCall) ::shutdown(line.out, SHUT_WR);
    // Until the caller closes, or nothing has come for a moment.
    int64_t quietUntil = MonotonicNs() + kSocketQuietNs;
    for (;;) {
        const int64_t now = MonotonicNs();
        const int64_t until = std::min(end, quietUntil);
        if (now >= until) return;
        pollfd p{line.in, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<int64_t>(1, (until - now) / 1'000'000))) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(line.in, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        quietUntil = MonotonicNs() + kSocketQuietNs;
    }
}

void TakeOverLine(DoorLine& line) {
    line.savedInFlags = ::fcntl(line.in, F_GETFL);
    line.savedOutFlags = ::fcntl(line.out, F_GETFL);
    ::fcntl(line.out, F_SETFL, line.savedOutFlags | O_NONBLOCK);
    if (line.in != line.out) ::fcntl(line.in, F_SETFL, line.savedInFlags | O_NONBLOCK);
    if (::isatty(line.in) && ::tcgetattr(line.in, &line.savedTty) == 0) {
        termios raw = line.savedTty;
        ::cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        line.rawTty = ::tcsetattr(line.in, TCSAFLUSH, &raw) == 0;
    }
}

void GiveBackLine(DoorLine& line) {
    if (line.rawTty) ::tcsetattr(line.in, TCSADRAIN, &line.savedTty);
    if (line.savedOutFlags >= 0) ::fcntl(line.out, F_SETFL, line.savedOutFlags);
    if (line.savedInFlags >= 0 && line.in != line.out) ::fcntl(line.in, F_SETFL, line.savedInFlags);
}

struct DoorHost : Host {
    DoorLine& line;
    TermStrings strings;
    TermAbilities abilities;
    int64_t startNs = 0;
    int64_t timeLimitNs = INT64_MAX;  // of the call, from its start
    IdleLimit idleLimit;  // without a key from the caller
    // A line of known speed: when the bytes handed to it will have left,
    // at 10 bits a byte (start, 8 data, stop).
    long baud = 0;
    int64_t lineFreeNs = 0;
    RealTimeClock clock;
    KeyDecoder keys;
    TermOutput output;
    TermFrame frame;
    std::string terminalBytes, text;
    std::vector<uint8_t> keyBytes;
    DoorEnd end = DoorEnd::None;
    bool telnetUndecided = false;  // no telnet heard from the client yet
    size_t warningsGiven = 0;      // of kWarnAtSeconds
    std::string notice;            // shown on row 25 until noticeUntilNs
    int64_t noticeUntilNs = 0;

    explicit DoorHost(DoorLine& l) : line(l), abilities(DoorAbilities(l.cp437, l.telnet)) {}

    // The moment the next time-left warning is due, or INT64_MAX.
    int64_t NextWarning() const {
        if (timeLimitNs == INT64_MAX) return INT64_MAX;
        for (size_t i = warningsGiven; i < std::size(kWarnAtSeconds); ++i) {
            const int64_t before = kWarnAtSeconds[i] * 1'000'000'000;
            // Only a call that began with more time left than that.
            if (timeLimitNs > before) return startNs + timeLimitNs - before;
        }
        return INT64_MAX;
    }

    // A pending Esc is settled only once what is waiting has been read:
    // without `room` the rest of its key may be waiting unread.
    int64_t NextDeadline(size_t room) const {
        int64_t d = timeLimitNs == INT64_MAX ? INT64_MAX : startNs + timeLimitNs;
        d = std::min(d, idleLimit.Deadline());
        uint64_t esc = KeyDecoderDeadline(keys);
        if (esc != UINT64_MAX && room > 0) d = std::min(d, int64_t(esc) * 1000);
        if (telnetUndecided) d = std::min(d, startNs + kTelnetAnswerNs);
        d = std::min(d, NextWarning());
        if (!notice.empty()) d = std::min(d, noticeUntilNs);
        return d;
    }

    // What the telnet decoder learnt: its refusals go out, and a client that
    // has not spoken telnet in time is a raw line from then on.
    void SettleTelnet(int64_t now) {
        if (!line.decoder.answers.empty()) {
            line.pending += line.decoder.answers;
            line.decoder.answers.clear();
        }
        if (!telnetUndecided) return;
        if (line.decoder.sawCommand) telnetUndecided = false;
        else if (now - startNs >= kTelnetAnswerNs) {
            telnetUndecided = false;
            line.telnet = false;
            abilities = DoorAbilities(line.cp437, line.telnet);
        }
    }

    // The bell and a notice over row 25 when a warning is due; the row's own
    // cells again once the notice has been there long enough.
    void WarnOfTime(int64_t now) {
        const int64_t due = NextWarning();
        if (due != INT64_MAX && now >= due) {
            while (warningsGiven < std::size(kWarnAtSeconds) && NextWarning() <= now) {
                const int64_t left = kWarnAtSeconds[warningsGiven++];
                notice = "You have " + DurationText(left) + " left on the board.";
            }
            noticeUntilNs = now + kNoticeNs;
            line.pending += '\a';
        }
        if (!notice.empty() && now >= noticeUntilNs) notice.clear();
    }

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        AdvanceInRealTime(clock, m, until, wakeOnKey, [&](int64_t timeoutNs) { CheckLine(m, timeoutNs); });
    }

    // Waits up to `timeoutNs` for the caller, takes the keys that came and
    // sends what the line can take; ends the program when the door must.
    // The line is read only while the keyboard has room for what it may
    // bring, so that a caller who types faster than the program takes keys
    // waits in the line's own buffers instead of growing the door.
    void CheckLine(Machine& m, int64_t timeoutNs) {
        int64_t now = MonotonicNs();
        const size_t room = LineRoom(m);
        timeoutNs = std::clamp<int64_t>(NextDeadline(room) - now, 0, timeoutNs);
        pollfd fds[3] = {{line.in, short(POLLRDHUP | (room > 0 ? POLLIN : 0)), 0},
                         {signals.wakeRead, POLLIN, 0},
                         {line.out, short(line.pending.empty() ? 0 : POLLOUT), 0}};
        timespec ts{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
        int ready = ::ppoll(fds, 3, &ts, nullptr);
        now = MonotonicNs();
        const uint64_t nowUs = uint64_t(now / 1000);
        keyBytes.clear();
        // Nothing more waits on the line: the poll saw none, or a read took less than it could.
        bool drained = room > 0 && ready >= 0;
        // A caller who has hung up is gone at once: the keys still on the
        // line are no one's.
        if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLRDHUP))) line.lost = true;
        else if (ready > 0 && (fds[0].revents & POLLIN)) drained = ReadLine(room, nowUs) < room;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char buf[16];
            while (::read(signals.wakeRead, buf, sizeof buf) > 0) {}
        }
        SettleTelnet(now);
        WarnOfTime(now);
        if (!line.pending.empty()) Flush(line);
        if (drained) ExpireKeyDecoder(keys, nowUs, keyBytes);
        // Only keys are the caller's activity: a NUL or a telnet command that
        // a client sends to keep the line open is not.
        if (!keyBytes.empty()) idleLimit.lastKeyNs = now;
        m.keyboard.Push(keyBytes);
        // What the caller typed that code page 437 lacks, or that was no
        // character at all, is answered with the bell, as at a terminal.
        for (; keys.refused > 0; --keys.refused) Bell(m);
        if (line.lost || signals.hangup) Finish(DoorEnd::CarrierLost);
        if (timeLimitNs != INT64_MAX && now - startNs >= timeLimitNs) Finish(DoorEnd::TimeUp);
        if (idleLimit.Reached(now)) Finish(DoorEnd::Idle);
    }

    // How many bytes of the line may be read now: the decoder never makes
    // more key bytes than the bytes it was given and the ones it holds.
    size_t LineRoom(const Machine& m) const {
        const size_t held = keys.pending.size();
        return m.keyboard.Room() > held ? std::min(m.keyboard.Room() - held, kLineReadBytes) : 0;
    }

    // The bytes read, or `room` when none could be (try again).
    size_t ReadLine(size_t room, uint64_t nowUs) {
        uint8_t buf[kLineReadBytes];
        ssize_t n = ::read(line.in, buf, room);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return room;
        if (n <= 0) {
            line.lost = true;
            return room;
        }
        text.clear();
        DecodeLineBytes(line.decoder, line.telnet, buf, size_t(n), text);
        if (text.empty()) return size_t(n);  // telnet negotiation only
        if (line.cp437) {
            // The decoder takes text as UTF-8; a BBS terminal types code page 437.
            std::string utf8;
            for (char c : text) {
                if (uint8_t(c) < 0x80) utf8 += c;
                else AppendUtf8(utf8, UnicodeOfCp437(uint8_t(c)));
            }
            text.swap(utf8);
        }
        DecodeKeyBytes(keys, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nowUs, keyBytes);
        return size_t(n);
    }

    [[noreturn]] void Finish(DoorEnd why) {
        end = why;
        StopRun(0);
    }

    // The frame goes out whole or not at all: while the line still carries
    // the last one, this one is skipped and a later frame brings it. On a
    // line of known speed that is while the last one is still on its way,
    // which the buffers between here and the caller would otherwise hide.
    void PresentFrame(const Machine& m) override {
        Flush(line);
        if (!line.pending.empty()) return;
        if (baud > 0 && MonotonicNs() < lineFreeNs) return;
        SendFrame(m);
    }

    void Carried(size_t bytes) {
        if (baud <= 0) return;
        lineFreeNs = std::max(lineFreeNs, MonotonicNs()) + int64_t(bytes) * 10'000'000'000 / baud;
    }

    void SendFrame(const Machine& m) {
        BuildTermFrame(m, frame);
        if (!notice.empty()) OverlayNotice();
        terminalBytes.clear();
        EncodeFrame(frame, abilities, strings, output, terminalBytes);
        if (terminalBytes.empty()) return;
        line.pending += terminalBytes;
        Carried(terminalBytes.size());
        Flush(line);
    }

    void Bell(const Machine&) override {
        line.pending += '\a';
        Carried(1);
        Flush(line);
    }

    // The notice in bright white on blue across row 25, over the program's
    // cells; the frames after it bring those back.
    void OverlayNotice() {
        const Rgb white{0xFF, 0xFF, 0xFF}, blue{0x00, 0x00, 0xAA};
        const std::string text = " " + notice + " ";
        const int first = std::max(0, (kTermColumns - int(text.size())) / 2);
        for (int col = 0; col < kTermColumns; ++col) {
            TermCell& c = frame.cells[size_t((kTermRows - 1) * kTermColumns + col)];
            const int at = col - first;
            c.ch = at >= 0 && at < int(text.size()) ? char32_t(uint8_t(text[size_t(at)])) : U' ';
            c.fg = white;
            c.bg = blue;
        }
    }
};

// Telnet: the door echoes and needs no go-ahead, so a client that has not
// been told already sends each key as it is typed.
constexpr char kTelnetStart[] = "\xff\xfb\x01\xff\xfb\x03";

int Refuse(const std::string& why) {
    std::fprintf(stderr, "qphapply: %s\n", why.c_str());
    return 2;
}

// What a descriptor the drop file names is, when it is not a connected
// stream socket; "" when it is one.
std::string NotAConnectedSocket(int fd) {
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) return "is not open";
    if (S_ISREG(st.st_mode)) return "is a regular file, not a connected socket";
    if (S_ISDIR(st.st_mode)) return "is a directory, not a connected socket";
    if (S_ISFIFO(st.st_mode)) return "is a pipe, not a connected socket";
    if (S_ISCHR(st.st_mode))
        return ::isatty(fd) ? "is a terminal, not a connected socket" : "is a device, not a connected socket";
    if (!S_ISSOCK(st.st_mode)) return "is not a socket";
    int type = 0, listening = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
        return "is not a stream socket";
    len = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
        return "is a listening socket, not a connected one";
    sockaddr_storage peer{};
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "is a socket with no caller connected";
    return "";
}

bool IsSocket(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Said to a caller whose terminal does not take ANSI, before the door ends.
constexpr char kNeedsAnsi[] = "This door needs an ANSI terminal. Please call again with ANSI on. Goodbye!\r\n";

}  // namespace

int RunDoor(const LaunchOptions& o) {
    DropFile drop;
    bool haveDrop = !o.doorDropFile.empty();
    std::string error;
    if (haveDrop && !LoadDropFile(o.doorDropFile, drop, error)) return Refuse(error);
    const std::string dir = o.doorDir.empty() ? "." : o.doorDir;
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Refuse("--door-dir " + dir + ": not a directory");
    // Found now rather than when the caller has typed a page.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Refuse("--door-dir " + dir + ": the records cannot be written there (" + std::strerror(errno) + ")");

    DoorLine line;
    CallerKind caller = o.doorLocal || !haveDrop ? CallerKind::Local : drop.caller;
    // A drop file of the console with no terminal on standard input and
    // output: the BBS passes the caller through them (pipes or a socket).
    if (caller == CallerKind::Local && !o.doorLocal && haveDrop && !(::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)))
        caller = CallerKind::Stdio;
    const std::string handleText = o.doorDropFile + " line 2: handle " + std::to_string(drop.handle);
    switch (caller) {
    case CallerKind::Socket: {
        const std::string why = NotAConnectedSocket(drop.handle);
        if (!why.empty()) return Refuse(handleText + " " + why);
        line.in = line.out = drop.handle;
        line.telnet = !o.doorRaw;
        break;
    }
    case CallerKind::Serial:
        if (drop.handle < 0 || ::fcntl(drop.handle, F_GETFL) == -1) return Refuse(handleText + " is not open");
        if (!::isatty(drop.handle) && !NotAConnectedSocket(drop.handle).empty())
            return Refuse(handleText + " is not a serial line");
        line.in = line.out = drop.handle;
        break;
    case CallerKind::Stdio:
        line.in = STDIN_FILENO;
        line.out = STDOUT_FILENO;
        break;
    case CallerKind::Local:
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
            return Refuse("a local door session needs a terminal (no caller in the drop file)");
        line.in = STDIN_FILENO;
        line.out = STDOUT_FILENO;
        line.local = true;
        break;
    }
    line.cp437 = !o.doorUtf8 && !line.local;
    line.socket = IsSocket(line.out);
    const bool noAnsi = haveDrop && !line.local && drop.emulation == 0;

    const std::time_t sessionStart = std::time(nullptr);
    Machine m;
    m.files = MakeRecordFileLayer(dir, RecordFileName(haveDrop ? drop.node : 1, sessionStart));
    DoorHost host(line);
    if (line.cp437) host.strings.blockCursor = host.strings.underlineCursor = host.strings.resetCursorShape = "";
    if (line.local) {
        // The sysop's own terminal says what it erases with, and may be
        // larger than the frame: no erase then reaches past the frame.
        const TermAbilities console = LoadTerminalCaps(line.out).abilities;
        host.abilities.backColourErase = console.backColourErase;
        host.abilities.eraseLine = console.eraseLine;
        winsize ws{};
        const bool sized = ::ioctl(line.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0;
        host.abilities.terminalRows = sized ? ws.ws_row : 0;
        host.abilities.terminalColumns = sized ? ws.ws_col : 0;
    }
    host.startNs = MonotonicNs();
    host.idleLimit.Start(o.doorIdleSeconds, host.startNs);
    host.telnetUndecided = line.telnet;
    const int localEscapeMs = int(kEscapeWaitMicroseconds / 1000);
    const int escapeMs = o.doorEscMs > 0 ? o.doorEscMs : line.local ? localEscapeMs : kCallerEscapeMs;
    host.keys.escapeWaitMicroseconds = uint64_t(escapeMs) * 1000;
    if (haveDrop && drop.secondsLeft >= 0) host.timeLimitNs = int64_t(drop.secondsLeft) * 1'000'000'000;
    // BBSes write 115200 or more for telnet callers whose link is faster
    // still: only a modem's speed paces the frames.
    constexpr long kFastestModem = 57600;
    host.baud = o.doorBaud > 0 ? o.doorBaud : haveDrop && drop.baud <= kFastestModem ? drop.baud : 0;

    const std::string closing =
        "\x1b[0m" + host.strings.autowrapOn + host.strings.showCursor + host.strings.resetCursorShape +
        (line.local ? host.strings.leaveScreen : "");
    HostSignals handlers(RestoreBeforeDeath);
    InstallSignals(handlers);
    TakeOverLine(line);
    crashRestore.out = line.out;
    crashRestore.in = line.in;
    crashRestore.bytes = closing;
    crashRestore.tty = line.rawTty;
    crashRestore.saved = line.savedTty;
    crashRestore.outFlags = line.savedOutFlags;
    crashRestore.inFlags = line.savedInFlags;
    InstallCrashRestore(handlers);
    // The last bytes go, whole, before the line is given back.
    auto giveBack = [&](bool endCall) {
        FlushWithin(line, kFinalFlushNs);
        if (!line.pending.empty() && !line.lost) {
            CutToSequenceEnd(line, closing);
            FlushWithin(line, kFinalFlushNs / 4);
        }
        if (host.end != DoorEnd::CarrierLost) EndSocket(line, endCall);
        GiveBackLine(line);
        RestoreSignals(handlers);
    };
    if (noAnsi) {
        // Escape sequences would show as text on this terminal: one plain
        // line, and the door is over.
        line.pending = kNeedsAnsi;
        giveBack(true);
        return 0;
    }
    if (line.telnet) line.pending.append(kTelnetStart, sizeof kTelnetStart - 1);
    if (line.local) line.pending += host.strings.enterScreen;
    // The caller's screen may be taller or wider than the frame: what the
    // board left there goes at once.
    line.pending += "\x1b[0m" + host.strings.clearScreen + host.strings.autowrapOff + host.strings.hideCursor;
    host.output.cursorVisible = false;
    host.output.fg = host.output.bg = kDefaultColour;
    Flush(line);

    int code = 0;
    try {
        code = RunProgramOn(m, host, o.machine, WallClockNow());
    } catch (...) {
        line.pending += closing;
        giveBack(false);
        throw;
    }

    switch (host.end) {
    case DoorEnd::None:
        // What the exit screen (or a run-time error) left is the last picture.
        if (line.local) {
            line.pending += closing;
            // The terminal is still raw: each line end returns the carriage too.
            for (char c : ExitTranscript(m, ColourDepth::Colours16)) {
                if (c == '\n') line.pending += '\r';
                line.pending += c;
            }
        } else {
            FlushWithin(line, kFinalFlushNs);
            host.notice.clear();
            host.SendFrame(m);
            line.pending += closing;
        }
        break;
    case DoorEnd::TimeUp:
    case DoorEnd::Idle: {
        std::string notice = host.end == DoorEnd::TimeUp
                                 ? "Your time on the board is up. Goodbye!"
                                 : "No key for " + DurationText(o.doorIdleSeconds) + ": the door closes. Goodbye!";
        line.pending += closing + (line.local ? "" : host.strings.clearScreen) + notice + "\r\n";
        break;
    }
    case DoorEnd::CarrierLost:
        // A caller who hung up gets nothing more; the sysop's own console,
        // ended by a signal, is given back as it was.
        line.pending.clear();
        if (line.local) line.pending = closing;
        break;
    }
    // The board takes the caller back after a normal end; a door that ends
    // the call itself lets the caller's client know it is over.
    giveBack(host.end == DoorEnd::TimeUp || host.end == DoorEnd::Idle);
    return code;
}
