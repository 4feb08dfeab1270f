// The terminal frontend: the machine's screen on the terminal the program
// was started in, its keys from that terminal, in real time.
//
// The terminal is borrowed: raw mode, the alternate screen, the cursor
// hidden and autowrap off while the program runs, and everything given back
// on every way out (normal end, exception, the terminating and the crash
// signals). The bytes that give it back are put together before the program
// starts, so that a signal handler needs only write() and tcsetattr().
//
// A hang-up (the terminal or the SSH connection gone) and SIGTERM end the
// run at the host's next look at its input, within a millisecond or so of
// machine time: never in the middle of a page going into the record, so
// that each page the record has is whole. The process then dies of the
// signal as before.
#include "frontends/frontends.h"
#include "host/realtime.h"

#include "host/key_decoder.h"
#include "host/ansi_encoder.h"
#include "host/charset.h"
#include "host/signals.h"
#include "host/terminal_caps.h"
#include "host/record_files.h"
#include "host/screen_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kEndingSignals[] = {SIGHUP, SIGTERM};  // of those, the ones that end the run first
constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

struct TerminalState {
    int in = STDIN_FILENO, out = STDOUT_FILENO;
    termios saved{};
    TerminalCaps caps;
    std::string enterSequence, leaveSequence;
    volatile sig_atomic_t active = 0;  // the terminal is in the program's hands
    int wakeRead = -1;  // the signals' wake pipe: 'W' resized, 'C' continued
    int stderrRead = -1, savedStderr = -1;
    sigset_t blockedWhileWriting{};
    volatile sig_atomic_t endSignal = 0;  // a hang-up or SIGTERM came: end the run
};

TerminalState term;

// What went to stderr while the screen is in use, kept where a signal
// handler may read it at any moment: the bytes up to `stderrHeldSize` are
// whole, and only bytes past it are ever written. What does not fit waits
// in the pipe.
char stderrHeld[64 * 1024];
volatile sig_atomic_t stderrHeldSize = 0;

// ---- giving the terminal back, safe inside a signal handler ----

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += n;
        size -= size_t(n);
    }
}

// The handled signals stay blocked while the terminal changes hands, so
// that a handler never finds it half taken or half given back.
struct HandledSignalsHeld : SignalsHeld {
    HandledSignalsHeld() : SignalsHeld(term.blockedWhileWriting) {}
};

void GiveBack() {
    HandledSignalsHeld held;
    if (!term.active) return;
    WriteAll(term.out, term.leaveSequence.data(), term.leaveSequence.size());
    ::tcsetattr(term.in, TCSAFLUSH, &term.saved);
    term.active = 0;
}

void TakeOver() {
    HandledSignalsHeld held;
    termios raw = term.saved;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(term.in, TCSAFLUSH, &raw);
    WriteAll(term.out, term.enterSequence.data(), term.enterSequence.size());
    term.active = 1;
}

// What went to stderr while the screen was in use goes to the real stderr,
// in a way a signal handler may.
void ReleaseStderrNow() {
    if (term.stderrRead < 0) return;
    ::dup2(term.savedStderr, STDERR_FILENO);
    WriteAll(STDERR_FILENO, stderrHeld, size_t(stderrHeldSize));
    char buf[1024];
    ssize_t n;
    while ((n = ::read(term.stderrRead, buf, sizeof buf)) > 0) WriteAll(STDERR_FILENO, buf, size_t(n));
}

// Terminating and crash signals: give the terminal back and what was held
// of stderr before the process dies of the signal.
void RestoreBeforeDeath() {
    GiveBack();
    ReleaseStderrNow();
}

// Ctrl-Z from outside (the terminal's own is off in raw mode): give the
// terminal back and stop; SIGCONT brings the main loop to take it again.
void OnSuspend(int) {
    int saved = errno;
    GiveBack();
    RaiseByDefault(SIGTSTP);
    SetSignalHandler(SIGTSTP, OnSuspend, SA_RESTART, term.blockedWhileWriting);
    // Back here either after SIGCONT, or at once when the system discarded
    // the stop (no shell to stop for): either way the screen is taken again.
    HostSignals::Wake('C');
    errno = saved;
}

void OnEndingSignal(int sig) {
    term.endSignal = sig;
    HostSignals::Wake('E');
}

void OnContinue(int) { HostSignals::Wake('C'); }
void OnResize(int) { HostSignals::Wake('W'); }

void InstallHandlers(HostSignals& signals) {
    for (int sig : kTerminatingSignals) signals.Hold(sig);
    for (int sig : kOtherSignals) signals.Hold(sig);
    term.blockedWhileWriting = signals.Held();
    for (int sig : kTerminatingSignals)
        if (std::find(std::begin(kEndingSignals), std::end(kEndingSignals), sig) == std::end(kEndingSignals))
            signals.Deadly(sig);
    for (int sig : kEndingSignals) signals.Catch(sig, OnEndingSignal);
    for (int sig : kCrashSignals) signals.Deadly(sig);
    signals.Catch(SIGTSTP, OnSuspend);
    signals.Catch(SIGCONT, OnContinue);
    signals.Catch(SIGWINCH, OnResize);
    signals.Unblock();
    term.wakeRead = signals.WakeFd();
}

// One frame's bytes in one write, not torn by a signal handler's own.
void WriteFrame(const std::string& bytes) {
    HandledSignalsHeld held;
    WriteAll(term.out, bytes.data(), bytes.size());
}

// ---- stderr while the screen is in use ----

void CaptureStderr() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;
    term.savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (term.savedStderr < 0 || ::dup2(p[1], STDERR_FILENO) < 0) {
        ::close(p[0]);
        ::close(p[1]);
        return;
    }
    ::close(p[1]);
    term.stderrRead = p[0];
}

void DrainStderr() {
    if (term.stderrRead < 0) return;
    ssize_t n;
    while (size_t(stderrHeldSize) < sizeof stderrHeld &&
           (n = ::read(term.stderrRead, stderrHeld + stderrHeldSize, sizeof stderrHeld - size_t(stderrHeldSize))) > 0)
        stderrHeldSize = stderrHeldSize + sig_atomic_t(n);
}

// At the end of the run: what was held goes out, and the pipe is closed.
void ReleaseStderr() {
    if (term.stderrRead < 0) return;
    ReleaseStderrNow();
    ::close(term.savedStderr);
    ::close(term.stderrRead);
    term.stderrRead = term.savedStderr = -1;
    stderrHeldSize = 0;
}

// ---- the host ----

// A row of the frame that shows nothing: blanks on black.
bool BlankRow(const TermFrame& f, int row) {
    for (int c = 0; c < kTermColumns; ++c) {
        const TermCell& cell = f.cells[size_t(row * kTermColumns + c)];
        if ((cell.ch != U' ' && cell.ch != U'\u00A0') || cell.bg != Rgb{}) return false;
    }
    return true;
}

struct TerminalHost : Host {
    RealTimeClock clock;
    KeyDecoder decoder;
    TermOutput output;
    TermFrame frame;
    std::string bytes;
    std::vector<uint8_t> keys;
    bool tooSmall = false;
    int columns = kTermColumns, rows = kTermRows;
    IdleLimit idleLimit;
    bool idle = false;  // the idle limit ended the run

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        AdvanceInRealTime(clock, m, until, wakeOnKey, [&](int64_t timeoutNs) { CheckInput(m, timeoutNs); });
    }

    // Waits up to `timeoutNs` for input, a signal's wake-up or the end of
    // an Esc's wait, and takes what came.
    void CheckInput(Machine& m, int64_t timeoutNs) {
        int64_t now = MonotonicNs();
        // Input is read only while the keyboard has room for all it can
        // bring (never more key bytes than bytes read and bytes held), so a
        // paste or a key held down waits in the terminal instead.
        uint8_t buf[4096];
        const size_t held = decoder.pending.size();
        const size_t room = m.keyboard.Room() > held ? std::min(m.keyboard.Room() - held, sizeof buf) : 0;
        // A pending Esc is settled only once what is waiting has been read:
        // without room the rest of its key may be waiting unread.
        uint64_t escDeadline = room > 0 ? KeyDecoderDeadline(decoder) : UINT64_MAX;
        if (escDeadline != UINT64_MAX) {
            int64_t untilEsc = int64_t(escDeadline) * 1000 - now;
            timeoutNs = std::clamp<int64_t>(untilEsc, 0, timeoutNs);
        }
        timeoutNs = std::clamp<int64_t>(idleLimit.Deadline() - now, 0, timeoutNs);
        pollfd fds[2] = {{term.in, short(room > 0 ? POLLIN : 0), 0}, {term.wakeRead, POLLIN, 0}};
        timespec ts{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
        int ready = ::ppoll(fds, 2, &ts, nullptr);
        now = MonotonicNs();
        const uint64_t nowUs = uint64_t(now / 1000);
        keys.clear();
        // Nothing more waits on the input: the poll saw none, or a read took less than it could.
        bool drained = room > 0 && ready >= 0;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = room > 0 ? ::read(term.in, buf, room) : 0;
            drained = n > 0 && size_t(n) < room;
            if (n > 0) DecodeKeyBytes(decoder, buf, size_t(n), nowUs, keys);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN)) ::raise(SIGHUP);  // the terminal is gone
        }
        // Keys on the line of a caller who hung up are no one's.
        if (term.endSignal) StopRun(0);
        if (drained) ExpireKeyDecoder(decoder, nowUs, keys);
        if (!keys.empty()) idleLimit.lastKeyNs = now;
        // The program cannot be seen behind the notice: no key reaches it.
        if (!tooSmall) m.keyboard.Push(keys);
        for (; decoder.refused > 0; --decoder.refused)
            if (!tooSmall) Bell(m);
        if (idleLimit.Reached(now)) {
            idle = true;
            StopRun(0);
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char why[64];
            ssize_t n = ::read(term.wakeRead, why, sizeof why);
            bool resumed = false, resized = false;
            for (ssize_t i = 0; i < n; ++i) {
                resumed |= why[i] == 'C';
                resized |= why[i] == 'W';
            }
            if (resumed && !term.active) TakeOver();
            if (resumed || resized) Redraw(m);
        }
    }

    // After a resize or a resume the terminal's picture is unknown: clear
    // it and send the whole frame, or the notice when it is too small. A
    // larger terminal shows the screen in its middle, the rest black; one of
    // 24 rows shows the 24 that hold something.
    void Redraw(const Machine& m) {
        winsize ws{};
        if (::ioctl(term.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            columns = ws.ws_col;
            rows = ws.ws_row;
        }
        tooSmall = columns < kTermColumns || rows < kTermRows - 1;
        ResetTermOutput(output);
        if (tooSmall) {
            std::string s = "\x1b[0m" + term.caps.strings.clearScreen;
            char notice[128];
            int n = std::snprintf(notice, sizeof notice, "qphapply needs a terminal of 80x24 or more (this one is %dx%d)",
                                  columns, rows);
            s.append(notice, size_t(std::clamp(n, 0, columns)));
            WriteFrame(s);
            return;
        }
        TermAbilities& a = term.caps.abilities;
        a.terminalRows = rows;
        a.terminalColumns = columns;
        a.rows = std::min(rows, kTermRows);
        a.originRow = (rows - a.rows) / 2;
        a.originColumn = (columns - kTermColumns) / 2;
        if (a.rows == kTermRows) a.firstRow = 0;
        ClearAround();
        PresentFrame(m);
    }

    // The terminal cleared and its cells outside the screen painted black,
    // on terminals without back-colour erase too; the next frame is then
    // sent whole onto the cleared screen.
    void ClearAround() {
        const TermAbilities& a = term.caps.abilities;
        std::string s = "\x1b[0m" + term.caps.strings.clearScreen;
        if (columns > kTermColumns || rows > a.rows) {
            const uint32_t black = ColourCode(Rgb{}, a.depth);
            switch (a.depth) {
            case ColourDepth::TrueColour: s += "\x1b[48;2;0;0;0m"; break;
            case ColourDepth::Colours256: s += "\x1b[48;5;" + std::to_string(black) + "m"; break;
            case ColourDepth::Colours16: s += "\x1b[" + std::to_string(40 + black) + "m"; break;
            }
            const std::string line(size_t(columns), ' ');
            const int left = a.originColumn, right = columns - kTermColumns - left;
            for (int r = 0; r < rows; ++r) {
                const std::string at = "\x1b[" + std::to_string(r + 1) + ";";
                if (r < a.originRow || r >= a.originRow + a.rows) {
                    s += at + "1H" + line;
                    continue;
                }
                if (left > 0) s += at + "1H" + line.substr(0, size_t(left));
                if (right > 0) s += at + std::to_string(left + kTermColumns + 1) + "H" + line.substr(0, size_t(right));
            }
            s += "\x1b[0m";
        }
        WriteFrame(s);
        ResetTermOutput(output);
        output.known = true;  // every cell unknown, none to clear again
    }

    void PresentFrame(const Machine& m) override {
        DrainStderr();
        if (tooSmall || !term.active) return;
        // A terminal that cannot take more yet gets the next frame instead.
        pollfd p{term.out, POLLOUT, 0};
        if (::poll(&p, 1, 0) == 0) return;
        BuildTermFrame(m, frame);
        if (term.caps.abilities.rows < kTermRows) {
            // Rows 2-25 while row 25 holds text and row 1 is blank, else 1-24.
            const int first = BlankRow(frame, 0) && !BlankRow(frame, kTermRows - 1) ? 1 : 0;
            if (first != term.caps.abilities.firstRow) {
                term.caps.abilities.firstRow = first;
                ClearAround();
            }
        }
        bytes.clear();
        EncodeFrame(frame, term.caps.abilities, term.caps.strings, output, bytes);
        if (!bytes.empty()) WriteFrame(bytes);
    }

    void Bell(const Machine&) override {
        if (term.active) WriteFrame(term.caps.strings.ringBell);
    }
};

// The way in and the way out, in reverse order of each other.
// Without an alternate screen the program's picture would stay behind
// whatever comes after it: leaving clears it.
void PrepareSequences() {
    const TermStrings& t = term.caps.strings;
    term.enterSequence = t.enterScreen + t.hideCursor + t.autowrapOff + t.pasteOn + "\x1b[0m" + t.clearScreen;
    term.leaveSequence = "\x1b[0m" + t.showCursor + t.resetCursorShape + t.autowrapOn + t.pasteOff + t.leaveScreen;
    if (t.enterScreen.empty()) term.leaveSequence += t.clearScreen;
}

// A terminal that was already raw when the program started gets sane
// settings back rather than its raw ones.
void SaneIfRaw(termios& t) {
    if ((t.c_lflag & ICANON) || (t.c_lflag & ECHO)) return;
    t.c_iflag |= ICRNL | BRKINT | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
}

}  // namespace

int RunTerminal(const LaunchOptions& o) {
    // Each caller's application in a file of its own; the directory is the
    // command line's alone (an SSH server's forced command), never the caller's.
    std::unique_ptr<FileLayer> records;
    if (!o.recordsDir.empty()) {
        struct stat st{};
        if (::stat(o.recordsDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "qphapply: --records %s: not a directory\n", o.recordsDir.c_str());
            return 2;
        }
        records = MakeRecordFileLayer(o.recordsDir, RecordFileName(std::nullopt, std::time(nullptr)));
    }
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "qphapply: not running in a terminal; use --headless to run without one\n");
        return 2;
    }
    term = TerminalState{};
    if (::tcgetattr(term.in, &term.saved) != 0) {
        std::fprintf(stderr, "qphapply: cannot set up the terminal; use --headless to run without one\n");
        return 2;
    }
    SaneIfRaw(term.saved);
    term.caps = LoadTerminalCaps(term.out);
    const TermCharset charset = LocaleCharset();
    if (!charset.utf8) {
        std::shared_ptr<const GlyphTable> glyphs = MakeGlyphTable(charset, term.caps.lineDrawing);
        term.caps.abilities.glyph = [glyphs](char32_t ch, std::string& out) { AppendGlyph(*glyphs, ch, out); };
    }
    PrepareSequences();
    HostSignals signals(RestoreBeforeDeath);
    InstallHandlers(signals);
    CaptureStderr();

    Machine m;
    if (records) m.files = std::move(records);
    TerminalHost host;
    host.idleLimit.Start(o.idleLimitSeconds, MonotonicNs());
    if (!charset.utf8) {
        host.decoder.upperHalf = std::make_shared<const std::array<char32_t, 128>>(charset.upperHalf);
        host.decoder.utf8First = charset.alsoUtf8;
    }
    int code = 0;
    auto finish = [&] {
        GiveBack();
        signals.Restore();
    };
    try {
        TakeOver();
        host.Redraw(m);
        code = RunProgramOn(m, host, o.machine, WallClockNow());
    } catch (...) {
        finish();
        ReleaseStderr();
        throw;
    }
    finish();
    if (term.endSignal) {
        ReleaseStderr();
        RaiseByDefault(term.endSignal);
        return 128 + term.endSignal;
    }
    std::string transcript = host.idle ? "No key for " + DurationText(o.idleLimitSeconds) + ": the program closes. Goodbye!\n"
                                       : ExitTranscript(m, term.caps.abilities.depth, term.caps.abilities.glyph);
    WriteAll(term.out, transcript.data(), transcript.size());
    ReleaseStderr();
    return code;
}
