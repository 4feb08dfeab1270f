// The door host: the machine in real time for one caller on a BBS line.
//
// The caller's screen gets the terminal frontend's differential frames in
// 16 colours (code page 437 bytes by default, UTF-8 on request), at most
// one a frame and none while the line still carries the last one. The
// door ends cleanly when the caller's time runs out, when no key comes for
// the inactivity limit, and within a poll when the caller hangs up.
#include "frontends/door/door.h"

#include "frontends/frontends.h"
#include "host/files/record_files.h"
#include "host/stream/stream_host.h"
#include "host/terminal/terminal_caps.h"
#include "toolkit/picture/screen_text.h"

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
#include <unistd.h>

namespace {

// A socket's end: how long the last bytes may take to leave and the caller
// to close, and how long a line must stay quiet to be taken as done.
constexpr int64_t kSocketEndNs = 2'000'000'000;
constexpr int64_t kSocketQuietNs = 200'000'000;
// What the door's default Esc wait is for a caller: a slow or busy link
// may part an arrow key's bytes by a round trip.
constexpr int kCallerEscapeMs = 250;
// A board clears the screen and draws its menu the moment a door ends, so
// the door's last screen waits for the caller first, as BBS callers know
// from the board's own pauses: the program's last screen until a key, with
// a limit for a caller who has gone; a goodbye the door says itself (the
// time is up, no key came, no ANSI) for a moment, or until a key.
constexpr int64_t kHoldLastScreenNs = 30'000'000'000;
constexpr int64_t kHoldGoodbyeNs = 5'000'000'000;
constexpr char kReturnPrompt[] = "Press a key to return to the board.";

// A hang-up, SIGTERM and SIGINT end the call; a write to a line the caller
// has left fails with EPIPE instead of killing the door.
StreamSignals DoorSignals() {
    StreamSignals s;
    s.ending = {SIGHUP, SIGTERM, SIGINT};
    s.deadly = {SIGQUIT};
    s.ignored = {SIGPIPE};
    return s;
}

struct DoorHost : StreamHost {
    bool telnet = false;
    bool cp437 = true;
    bool local = false;
    bool socket = false;  // `out` is a stream socket
    LineDecoder line;
    BoardTime board;
    DoorEnd end = DoorEnd::None;
    std::string text;
    int callerRows = 0;  // the caller's rows as far as it has said them

    int64_t Deadline() const override { return BoardTimeDeadline(board, lastKeyNs); }

    void TakeBytes(const uint8_t* data, size_t size, uint64_t nowUs) override {
        text.clear();
        DecodeLineBytes(line, telnet, data, size, text);
        // The telnet decoder's refusals go out. A client that says nothing
        // of telnet is still one: behind a board that has agreed ECHO and
        // SGA with it already, a client rightly stays silent to the door's
        // offers (RFC 1143), and its keep-alives and window sizes come later.
        if (!line.answers.empty()) {
            Send(line.answers);
            line.answers.clear();
        }
        if (text.empty()) return;  // telnet negotiation only
        TakeAnswers(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nowUs, keys);
    }

    void AfterInput(Machine&, int64_t now) override {
        // A window size the client tells is the last word on its rows.
        ShowRows(line.windowRows);
        const std::string noticeBefore = board.notice;
        const BoardStep step = StepBoardTime(board, now, lastKeyNs);
        if (board.notice != noticeBefore) Repaint();
        if (step.bell) Send("\a");
        if (step.end != DoorEnd::None) {
            end = step.end;
            StopRun(0);
        }
    }

    // A caller that told no window size has its rows from the cursor
    // report. A CTerm caller's terminal scrolls a region (DECSTBM with IND
    // and RI, SU and SD) and inserts and deletes characters (ICH, DCH), and
    // gets the glyphs of the control codes it draws, in place of their
    // look-alikes, in every cell from now on. Its CSI M is left alone: a
    // caller who has turned ANSI music fully on hears it for a DL.
    void Identified() override {
        if (!line.windowRows) ShowRows(looks.probe.reader.id.reportedRow);
        if (!UseOf(looks).cterm) return;
        abilities.scrollRegion = abilities.scrollLines = abilities.insertChars = true;
        if (!cp437) return;
        abilities.glyph = DoorAbilities(cp437, telnet, true).glyph;
        output.cells.fill(CellLook{});
    }

    // A caller with fewer than 25 rows (SyncTERM with its status line has
    // 24) sees the 24 that hold something, as the terminal at 80x24; one
    // with 25 or more, the whole screen from its top.
    void ShowRows(int rows) {
        if (rows <= 0 || rows == callerRows) return;
        callerRows = rows;
        const int shown = rows < kTermRows ? kTermRows - 1 : kTermRows;
        if (shown == abilities.rows) return;
        abilities.rows = abilities.terminalRows = shown;
        abilities.firstRow = 0;
        ClearScreen();
    }

    // The screen cleared, its picture unknown but blank: the next frame,
    // which goes at once, is drawn whole.
    void ClearScreen() {
        Send("\x1b[0m" + strings.clearScreen);
        ResetTermOutput(output);
        output.known = true;
        Repaint();
    }

    // Of 24 rows, rows 2-25 while row 25 holds something and row 1 is blank,
    // else 1-24. The notice in bright white on blue across the last row
    // shown, over the program's cells; the frames after it bring those back.
    void Compose(TermFrame& f) override {
        if (abilities.rows < kTermRows) {
            const int first = FirstRowOf24(f);
            if (first != abilities.firstRow) {
                abilities.firstRow = first;
                ClearScreen();
            }
        }
        if (board.notice.empty()) return;
        const int last = abilities.firstRow + abilities.rows - 1;
        const Rgb white{0xFF, 0xFF, 0xFF}, blue{0x00, 0x00, 0xAA};
        const std::string shown = " " + board.notice + " ";
        const int first = std::max(0, (kTermColumns - int(shown.size())) / 2);
        for (int col = 0; col < kTermColumns; ++col) {
            TermCell& c = f.cells[size_t(last * kTermColumns + col)];
            const int at = col - first;
            c.ch = at >= 0 && at < int(shown.size()) ? char32_t(uint8_t(shown[size_t(at)])) : U' ';
            c.fg = white;
            c.bg = blue;
            c.fgColour = 15;
            c.bgColour = 1;
        }
    }
};

// The end of a socket that the caller does not lose the last bytes of:
// they are left to go (until the caller's side has them all), what the
// caller still sends is read and dropped so that the close sends no reset,
// and with `endCall` the door's half is shut first, so that the client
// closes its own. Without it the board may go on with the caller on this
// socket, as it does when the caller leaves the door.
void EndSocket(const DoorHost& host, bool endCall) {
    if (!host.socket || host.lost) return;
    const int64_t end = MonotonicNs() + kSocketEndNs;
    int unsent = 0;
    while (::ioctl(host.out, TIOCOUTQ, &unsent) == 0 && unsent > 0 && MonotonicNs() < end) {
        pollfd p{host.in, POLLRDHUP, 0};
        if (::poll(&p, 1, 10) > 0) break;  // the caller is gone
    }
    if (endCall) ::shutdown(host.out, SHUT_WR);
    // Until the caller closes, or nothing has come for a moment.
    int64_t quietUntil = MonotonicNs() + kSocketQuietNs;
    for (;;) {
        const int64_t now = MonotonicNs();
        const int64_t until = std::min(end, quietUntil);
        if (now >= until) return;
        pollfd p{host.in, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<int64_t>(1, (until - now) / 1'000'000))) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(host.in, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        quietUntil = MonotonicNs() + kSocketQuietNs;
    }
}

// The caller's moment to see what the door sent last: until a key, or
// `holdNs`. What was typed before it does not count.
void HoldForCaller(DoorHost& host, int64_t holdNs) {
    host.FlushWithin(kStreamEndFlushNs);
    host.DropWaiting();
    host.WaitForKey(host.clock.now() + holdNs);
}

// The door's last bytes, a goodbye held for `holdNs` (none at the sysop's
// console, which keeps what it shows), the socket's end and the line given
// back.
void EndDoor(DoorHost& host, const std::string& goodbye, bool endCall, int64_t holdNs) {
    if (host.end == DoorEnd::CarrierLost) {
        // A caller who hung up gets nothing more; the sysop's own console,
        // ended by a signal, is given back as it was. A caller still on the
        // line when a signal ended the door gets its own palette and font
        // back, and nothing else.
        host.pending.clear();
        if (host.local) host.SendEnd();
        else if (!host.lost) {
            host.Send(LooksGivenBack(host.looks));
            host.FlushWithin(kStreamEndFlushNs / 4);
        }
    } else {
        host.SendEnd(goodbye);
        if (holdNs > 0 && !host.local) HoldForCaller(host, holdNs);
        EndSocket(host, endCall);
    }
    host.Release();
}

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
    if (const std::string why = RecordDirectoryProblem(dir); !why.empty()) return Refuse("--door-dir " + dir + ": " + why);

    DoorHost host;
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
        host.in = host.out = drop.handle;
        host.telnet = !o.doorRaw;
        break;
    }
    case CallerKind::Serial:
        if (drop.handle < 0 || ::fcntl(drop.handle, F_GETFL) == -1) return Refuse(handleText + " is not open");
        if (!::isatty(drop.handle) && !NotAConnectedSocket(drop.handle).empty())
            return Refuse(handleText + " is not a serial line");
        host.in = host.out = drop.handle;
        break;
    case CallerKind::Stdio:
        host.in = STDIN_FILENO;
        host.out = STDOUT_FILENO;
        break;
    case CallerKind::Local:
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
            return Refuse("a local door session needs a terminal (no caller in the drop file)");
        host.in = STDIN_FILENO;
        host.out = STDOUT_FILENO;
        host.local = true;
        break;
    }
    host.cp437 = !o.doorUtf8 && !host.local;
    host.socket = IsSocket(host.out);
    host.nonBlocking = true;
    // UTF-8 goes only to a caller without code page 437.
    host.tail.iacPairs = host.telnet && host.cp437;
    const bool noAnsi = haveDrop && !host.local && drop.emulation == 0;

    const std::time_t sessionStart = std::time(nullptr);
    Machine m;
    m.files = MakeRecordFileLayer(dir, RecordFileName(haveDrop ? drop.node : 1, sessionStart));
    host.abilities = DoorAbilities(host.cp437, host.telnet);
    if (host.cp437) host.strings.blockCursor = host.strings.underlineCursor = host.strings.resetCursorShape = "";
    if (host.local) {
        // The sysop's own terminal says what it erases with, and may be
        // larger than the frame: no erase then reaches past the frame.
        const TermAbilities console = LoadTerminalCaps(host.out).abilities;
        host.abilities.backColourErase = console.backColourErase;
        host.abilities.eraseLine = console.eraseLine;
        winsize ws{};
        const bool sized = ::ioctl(host.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0;
        host.abilities.terminalRows = sized ? ws.ws_row : 0;
        host.abilities.terminalColumns = sized ? ws.ws_col : 0;
    }
    const int localEscapeMs = int(kEscapeWaitMicroseconds / 1000);
    const int escapeMs = o.doorEscMs > 0 ? o.doorEscMs : host.local ? localEscapeMs : kCallerEscapeMs;
    host.decoder.escapeWaitMicroseconds = uint64_t(escapeMs) * 1000;
    ReadAsCaller(host.decoder, host.cp437);
    if (o.doorIdleSeconds > 0) host.board.idleLimitNs = int64_t(o.doorIdleSeconds) * 1'000'000'000;
    if (haveDrop && drop.secondsLeft >= 0) host.board.limitNs = int64_t(drop.secondsLeft) * 1'000'000'000;
    // BBSes write 115200 or more for telnet callers whose link is faster
    // still: only a modem's speed paces the frames.
    constexpr long kFastestModem = 57600;
    host.baud = o.doorBaud > 0 ? o.doorBaud : haveDrop && drop.baud <= kFastestModem ? drop.baud : 0;

    // Escape sequences would show as text on a terminal without ANSI: it
    // gets one plain line, and the door is over.
    if (!noAnsi) {
        if (host.telnet) host.enterBytes.assign(kTelnetStart, sizeof kTelnetStart - 1);
        if (host.local) host.enterBytes += host.strings.enterScreen;
        // What the caller's terminal is and how large, asked before the
        // clear, which wipes a query a terminal shows as text. The program
        // does not wait for the answers.
        StartLooks(host.looks, TerminalKind::Unknown, o.palette, o.font, !host.local,
                   host.local ? kProbeLocalWaitNs : kProbeLinkWaitNs, host.clock.now(), host.enterBytes);
        // The caller's screen may be taller or wider than the frame: what
        // the board left there goes at once.
        host.enterBytes += "\x1b[0m" + host.strings.clearScreen + host.strings.autowrapOff + host.strings.hideCursor;
        host.endBytes = "\x1b[0m" + host.strings.autowrapOn + host.strings.showCursor +
                        host.strings.resetCursorShape + (host.local ? host.strings.leaveScreen : "");
    }
    host.Take(DoorSignals());
    host.board.startNs = host.lastKeyNs;  // the moment the line was taken
    if (noAnsi) {
        host.Send(kNeedsAnsi);
        EndDoor(host, "", true, kHoldGoodbyeNs);
        return 0;
    }
    host.output.cursorVisible = false;
    host.output.fg = host.output.bg = kDefaultColour;

    int code = 0;
    try {
        code = RunProgramOn(m, host, o.machine, WallClockNow());
    } catch (...) {
        EndDoor(host, "", false, 0);
        throw;
    }
    if (host.hungUp) host.end = DoorEnd::CarrierLost;

    std::string goodbye;
    switch (host.end) {
    case DoorEnd::None:
        // What the exit screen (or a run-time error) left is the last picture.
        if (host.local) {
            // The terminal is still raw: each line end returns the carriage too.
            for (char c : ExitTranscript(m, ColourDepth::Colours16)) {
                if (c == '\n') goodbye += '\r';
                goodbye += c;
            }
        } else {
            // Held in the program's own colours and font, before the end
            // bytes give the caller's back.
            host.FlushWithin(kStreamEndFlushNs);
            host.board.notice = kReturnPrompt;
            host.SendFrame(m);
            HoldForCaller(host, kHoldLastScreenNs);
        }
        break;
    case DoorEnd::TimeUp:
    case DoorEnd::Idle: {
        const std::string notice = host.end == DoorEnd::TimeUp
                                       ? "Your time on the board is up. Goodbye!"
                                       : "No key for " + DurationText(o.doorIdleSeconds) + ": the door closes. Goodbye!";
        goodbye = (host.local ? "" : host.strings.clearScreen) + notice + "\r\n";
        break;
    }
    case DoorEnd::CarrierLost: break;
    }
    // The board takes the caller back after a normal end; a door that ends
    // the call itself lets the caller's client know it is over.
    const bool doorEndsCall = host.end == DoorEnd::TimeUp || host.end == DoorEnd::Idle;
    EndDoor(host, goodbye, doorEndsCall, doorEndsCall ? kHoldGoodbyeNs : 0);
    return code;
}
