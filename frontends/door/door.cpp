// The door host: the machine in real time for one caller on a BBS line.
//
// The caller's screen gets the terminal frontend's differential frames in
// 16 colours (code page 437 bytes by default, UTF-8 on request), at most
// one a frame and none while the line still carries the last one. The
// door ends cleanly when the caller's time runs out, when no key comes for
// the inactivity limit, and within a poll when the caller hangs up.
#include "frontends/door/door.h"

#include "frontends/door/rlogin.h"
#include "frontends/frontends.h"
#include "host/files/record_files.h"
#include "host/files/system_log.h"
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

int Refuse(const std::string& why) {
    std::fprintf(stderr, "qphapply: %s\n", why.c_str());
    return 2;
}

bool IsSocket(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Said to a caller whose terminal does not take ANSI, before the door ends.
constexpr char kNeedsAnsi[] = "This door needs an ANSI terminal. Please call again with ANSI on. Goodbye!\r\n";

// Telnet: the door echoes and needs no go-ahead, so a client that has not
// been told already sends each key as it is typed.
constexpr char kTelnetStart[] = "\xff\xfb\x01\xff\xfb\x03";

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

// Whether the board is Synchronet, whose socket doors on Unix get a socket
// of its own (its "passthru" socket) that carries the caller's bytes with
// telnet taken off: its DOOR32.SYS says so, or the environment it gives
// every door.
bool FromSynchronet(const DropFile& d) {
    return d.synchronet || std::getenv("SBBSNODE") != nullptr || std::getenv("SBBSNNUM") != nullptr;
}

// The call the drop file and the command line describe: "" or why the door
// refuses it.
std::string FindCall(const LaunchOptions& o, DoorCall& c) {
    c.haveDrop = !o.doorDropFile.empty();
    std::string error;
    if (c.haveDrop && !LoadDropFile(o.doorDropFile, c.drop, error)) return error;
    const int node = c.haveDrop ? c.drop.node : 1;
    c.recordName = [node](std::time_t start) { return RecordFileName(node, start); };
    c.idleSeconds = o.doorIdleSeconds;
    if (c.haveDrop) c.secondsLeft = c.drop.secondsLeft;
    c.dir = o.doorDir.empty() ? "." : o.doorDir;
    if (const std::string why = RecordDirectoryProblem(c.dir); !why.empty()) return "--door-dir " + c.dir + ": " + why;

    CallerKind caller = o.doorLocal || !c.haveDrop ? CallerKind::Local : c.drop.caller;
    // A drop file of the console with no terminal on standard input and
    // output: the BBS passes the caller through them (pipes or a socket).
    if (caller == CallerKind::Local && !o.doorLocal && c.haveDrop && !(::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)))
        caller = CallerKind::Stdio;
    const std::string handleText =
        o.doorDropFile + " line " + std::to_string(c.drop.handleLine) + ": handle " + std::to_string(c.drop.handle);
    switch (caller) {
    case CallerKind::Socket: {
        const std::string why = NotAConnectedSocket(c.drop.handle);
        if (!why.empty()) return handleText + " " + why;
        c.in = c.out = c.drop.handle;
        c.telnet = !o.doorRaw && c.drop.telnet && !FromSynchronet(c.drop);
        break;
    }
    case CallerKind::Serial:
        if (c.drop.handle < 0 || ::fcntl(c.drop.handle, F_GETFL) == -1) return handleText + " is not open";
        if (!::isatty(c.drop.handle) && !NotAConnectedSocket(c.drop.handle).empty())
            return handleText + " is not a serial line";
        c.in = c.out = c.drop.handle;
        break;
    case CallerKind::Stdio:
        c.in = STDIN_FILENO;
        c.out = STDOUT_FILENO;
        break;
    case CallerKind::Local:
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
            return "a local door session needs a terminal (no caller in the drop file)";
        c.in = STDIN_FILENO;
        c.out = STDOUT_FILENO;
        c.local = true;
        break;
    }
    c.cp437 = !o.doorUtf8 && !c.drop.utf8 && !c.local;
    c.socket = IsSocket(c.out);
    c.noAnsi = c.haveDrop && !c.local && c.drop.emulation == 0;
    // BBSes write 115200 or more for telnet callers whose link is faster
    // still: only a modem's speed paces the frames.
    constexpr long kFastestModem = 57600;
    c.baud = o.doorBaud > 0 ? o.doorBaud : c.haveDrop && c.drop.baud <= kFastestModem ? c.drop.baud : 0;
    return "";
}

// The caller's line as the stream host takes it.
StreamOptions DoorStream(const LaunchOptions& o, const DoorCall& c) {
    StreamOptions s;
    s.in = c.in;
    s.out = c.out;
    s.nonBlocking = true;
    // UTF-8 goes only to a caller without code page 437.
    s.telnetPairs = c.telnet && c.cp437;
    s.signals = DoorSignals();
    s.abilities = DoorAbilities(c.cp437, c.telnet);
    if (c.cp437) s.strings.blockCursor = s.strings.underlineCursor = s.strings.resetCursorShape = "";
    if (c.local) {
        // The sysop's own terminal says what it erases with, and may be
        // larger than the frame: no erase then reaches past the frame.
        const TermAbilities console = LoadTerminalCaps(c.out).abilities;
        s.abilities.backColourErase = console.backColourErase;
        s.abilities.eraseLine = console.eraseLine;
        winsize ws{};
        const bool sized = ::ioctl(c.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0;
        s.abilities.terminalRows = sized ? ws.ws_row : 0;
        s.abilities.terminalColumns = sized ? ws.ws_col : 0;
    }
    const int localEscapeMs = int(kEscapeWaitMicroseconds / 1000);
    const int escapeMs = o.doorEscMs > 0 ? o.doorEscMs : c.local ? localEscapeMs : kCallerEscapeMs;
    s.decoder.escapeWaitMicroseconds = uint64_t(escapeMs) * 1000;
    ReadAsCaller(s.decoder, c.cp437);
    s.baud = c.baud;
    // Escape sequences would show as text on a terminal without ANSI: it
    // gets none.
    if (c.noAnsi) return s;
    if (c.telnet) s.enterBytes.assign(kTelnetStart, sizeof kTelnetStart - 1);
    if (c.local) s.enterBytes += s.strings.enterScreen;
    // What the caller's terminal is and how large, asked before the clear,
    // which wipes a query a terminal shows as text. The program does not
    // wait for the answers.
    StartLooks(s.looks, TerminalKind::Unknown, o.palette, o.font, !c.local, c.local ? kProbeLocalWaitNs : kProbeLinkWaitNs,
               MonotonicNs(), s.enterBytes);
    // The caller's screen may be taller or wider than the frame: what the
    // board left there goes at once.
    s.enterBytes += "\x1b[0m" + s.strings.clearScreen + s.strings.autowrapOff + s.strings.hideCursor;
    s.endBytes = "\x1b[0m" + s.strings.autowrapOn + s.strings.showCursor + s.strings.resetCursorShape +
                 (c.local ? s.strings.leaveScreen : "");
    s.output.cursorVisible = false;
    s.output.fg = s.output.bg = kDefaultColour;
    return s;
}

class DoorHost : public StreamHost {
public:
    DoorHost(const LaunchOptions& o, const DoorCall& c)
        : StreamHost(DoorStream(o, c)), telnet_(c.telnet), cp437_(c.cp437), local_(c.local), socket_(c.socket),
          rlogin_(c.rlogin), systemLog_(c.systemLog), idleSeconds_(c.idleSeconds) {
        if (c.idleSeconds > 0) board_.idleLimitNs = int64_t(c.idleSeconds) * 1'000'000'000;
        if (c.secondsLeft >= 0) board_.limitNs = int64_t(c.secondsLeft) * 1'000'000'000;
    }

    void RunErrorStop(const Machine& m, const RunErrorReport& e) override {
        StreamHost::RunErrorStop(m, e);
        if (systemLog_) LogRunErrorToSystem(e);
    }

    // Takes the line: the call's time on the board starts then.
    void Start() {
        Take();
        board_.startNs = LastKeyNs();
    }

    // A caller whose terminal takes no ANSI gets one plain line, and the
    // door is over.
    void TurnAway() {
        Send(kNeedsAnsi);
        EndDoor("", true, kHoldGoodbyeNs);
    }

    // The line given back when the run ends with an exception.
    void EndAfterFault() { EndDoor("", false, 0); }

    // The call's end once the program has ended, the caller has hung up or
    // the board's time has run out.
    void EndCall(const Machine& m) {
        if (HungUp()) end_ = DoorEnd::CarrierLost;
        std::string goodbye;
        switch (end_) {
        case DoorEnd::None:
            // What the exit screen (or a run-time error) left is the last picture.
            if (local_) {
                // The terminal is still raw: each line end returns the carriage too.
                for (char c : ExitTranscript(m, ColourDepth::Colours16)) {
                    if (c == '\n') goodbye += '\r';
                    goodbye += c;
                }
            } else {
                // Held in the program's own colours and font, before the end
                // bytes give the caller's back.
                FlushWithin(kStreamEndFlushNs);
                board_.notice = kReturnPrompt;
                SendFrame(m);
                HoldForCaller(kHoldLastScreenNs);
            }
            break;
        case DoorEnd::TimeUp:
        case DoorEnd::Idle: {
            const std::string notice = end_ == DoorEnd::TimeUp
                                           ? "Your time on the board is up. Goodbye!"
                                           : "No key for " + DurationText(idleSeconds_) + ": the door closes. Goodbye!";
            goodbye = (local_ ? "" : strings.clearScreen) + notice + "\r\n";
            break;
        }
        case DoorEnd::CarrierLost: break;
        }
        // The board takes the caller back after a normal end; a door that
        // ends the call itself lets the caller's client know it is over.
        const bool doorEndsCall = end_ == DoorEnd::TimeUp || end_ == DoorEnd::Idle;
        EndDoor(goodbye, doorEndsCall, doorEndsCall ? kHoldGoodbyeNs : 0);
    }

private:
    int64_t NextDeadline() const override { return BoardTimeDeadline(board_, LastKeyNs()); }

    // Telnet's commands (or RLogin's window sizes) out of the bytes read;
    // the rest are the caller's keys.
    void DecodeInput(const uint8_t* data, size_t size, uint64_t nowUs) override {
        text_.clear();
        if (rlogin_) {
            std::string bytes;
            DecodeRloginBytes(window_, data, size, bytes);
            DecodeLineBytes(line_, false, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text_);
        } else {
            DecodeLineBytes(line_, telnet_, data, size, text_);
        }
        // The telnet decoder's refusals go out. A client that says nothing
        // of telnet is still one: behind a board that has agreed ECHO and
        // SGA with it already, a client rightly stays silent to the door's
        // offers (RFC 1143), and its keep-alives and window sizes come later.
        if (!line_.answers.empty()) {
            Send(line_.answers);
            line_.answers.clear();
        }
        if (text_.empty()) return;  // telnet negotiation only
        ReadProbeAnswers(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
        DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(text_.data()), text_.size(), nowUs, keys);
    }

    void AfterInput(Machine&, int64_t now) override {
        // A window size the client tells is the last word on its rows.
        ShowRows(WindowRows());
        const std::string noticeBefore = board_.notice;
        const BoardStep step = StepBoardTime(board_, now, LastKeyNs());
        if (board_.notice != noticeBefore) FrameChanged();
        if (step.bell) Send("\a");
        if (step.end != DoorEnd::None) {
            end_ = step.end;
            StopRun(0);
        }
    }

    // A caller that told no window size has its rows from the cursor
    // report. A CTerm caller's terminal scrolls a region (DECSTBM with IND
    // and RI, SU and SD) and inserts and deletes characters (ICH, DCH), and
    // gets the glyphs of the control codes it draws, in place of their
    // look-alikes, in every cell from now on. Its CSI M is left alone: a
    // caller who has turned ANSI music fully on hears it for a DL.
    void TakeUpIdentity() override {
        if (!WindowRows()) ShowRows(looks.probe.reader.id.reportedRow);
        if (!UseOf(looks).cterm) return;
        abilities.scrollRegion = abilities.scrollLines = abilities.insertChars = true;
        if (!cp437_) return;
        abilities.glyph = DoorAbilities(cp437_, telnet_, true).glyph;
        output.cells.fill(CellLook{});
    }

    // The rows of the window the client told of (telnet's NAWS, RLogin's
    // window message), or 0.
    int WindowRows() const { return rlogin_ ? window_.rows : line_.windowRows; }

    // A caller with fewer than 25 rows (SyncTERM with its status line has
    // 24) sees the 24 that hold something, as the terminal at 80x24; one
    // with 25 or more, the whole screen from its top.
    void ShowRows(int rows) {
        if (rows <= 0 || rows == callerRows_) return;
        callerRows_ = rows;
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
        FrameChanged();
    }

    // Of 24 rows, rows 2-25 while row 25 holds something and row 1 is blank,
    // else 1-24. The notice in bright white on blue across the last row
    // shown, over the program's cells; the frames after it bring those back.
    void FinishFrame(TermFrame& f) override {
        if (abilities.rows < kTermRows) {
            const int first = FirstRowOf24(f);
            if (first != abilities.firstRow) {
                abilities.firstRow = first;
                ClearScreen();
            }
        }
        if (board_.notice.empty()) return;
        const int last = abilities.firstRow + abilities.rows - 1;
        const Rgb white{0xFF, 0xFF, 0xFF}, blue{0x00, 0x00, 0xAA};
        const std::string shown = " " + board_.notice + " ";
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

    // The end of a socket that the caller does not lose the last bytes of:
    // they are left to go (until the caller's side has them all), what the
    // caller still sends is read and dropped so that the close sends no
    // reset, and with `endCall` the door's half is shut first, so that the
    // client closes its own. Without it the board may go on with the caller
    // on this socket, as it does when the caller leaves the door.
    void EndSocket(bool endCall) {
        if (!socket_ || Lost()) return;
        const int64_t end = MonotonicNs() + kSocketEndNs;
        int unsent = 0;
        while (::ioctl(Out(), TIOCOUTQ, &unsent) == 0 && unsent > 0 && MonotonicNs() < end) {
            pollfd p{In(), POLLRDHUP, 0};
            if (::poll(&p, 1, 10) > 0) break;  // the caller is gone
        }
        if (endCall) ::shutdown(Out(), SHUT_WR);
        // Until the caller closes, or nothing has come for a moment.
        int64_t quietUntil = MonotonicNs() + kSocketQuietNs;
        for (;;) {
            const int64_t now = MonotonicNs();
            const int64_t until = std::min(end, quietUntil);
            if (now >= until) return;
            pollfd p{In(), POLLIN, 0};
            if (::poll(&p, 1, int(std::max<int64_t>(1, (until - now) / 1'000'000))) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(In(), buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
            quietUntil = MonotonicNs() + kSocketQuietNs;
        }
    }

    // The caller's moment to see what the door sent last: until a key, or
    // `holdNs`. What was typed before it does not count.
    void HoldForCaller(int64_t holdNs) {
        FlushWithin(kStreamEndFlushNs);
        DropWaiting();
        WaitForKey(Now() + holdNs);
    }

    // The door's last bytes, a goodbye held for `holdNs` (none at the
    // sysop's console, which keeps what it shows), the socket's end and the
    // line given back.
    void EndDoor(const std::string& goodbye, bool endCall, int64_t holdNs) {
        if (end_ == DoorEnd::CarrierLost) {
            // A caller who hung up gets nothing more; the sysop's own
            // console, ended by a signal, is given back as it was. A caller
            // still on the line when a signal ended the door gets its own
            // palette and font back, and nothing else.
            DropUnsent();
            if (local_) SendEnd();
            else if (!Lost()) {
                Send(LooksGivenBack(looks));
                FlushWithin(kStreamEndFlushNs / 4);
            }
        } else {
            SendEnd(goodbye);
            if (holdNs > 0 && !local_) HoldForCaller(holdNs);
            EndSocket(endCall);
        }
        Release();
    }

    const bool telnet_, cp437_, local_, socket_, rlogin_, systemLog_;
    const int idleSeconds_;  // the inactivity limit, for its goodbye
    LineDecoder line_;
    RloginWindowReader window_;
    BoardTime board_;
    DoorEnd end_ = DoorEnd::None;
    std::string text_;    // the keys' bytes of the last read, without telnet's commands
    int callerRows_ = 0;  // the caller's rows as far as it has said them
};

// The program's run on the caller's line, which is given back on every way
// out.
int RunOnLine(Machine& m, DoorHost& host, MachineType type) {
    try {
        return RunProgramOn(m, host, type, WallClockNow());
    } catch (...) {
        host.EndAfterFault();
        throw;
    }
}

}  // namespace

int ServeCall(const LaunchOptions& o, const DoorCall& call) {
    Machine m;
    m.files = MakeRecordFileLayer(call.dir, call.recordName(std::time(nullptr)));
    DoorHost host(o, call);
    host.Start();
    if (call.noAnsi) {
        host.TurnAway();
        return 0;
    }
    const int code = RunOnLine(m, host, o.machine);
    host.EndCall(m);
    return code;
}

int RunDoor(const LaunchOptions& o) {
    DoorCall call;
    if (const std::string why = FindCall(o, call); !why.empty()) return Refuse(why);
    for (const std::string& note : call.drop.notes) TellBoard(call.out, note);
    return ServeCall(o, call);
}
