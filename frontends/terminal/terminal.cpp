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
#include "host/files/disk_files.h"
#include "host/files/record_files.h"
#include "host/files/system_log.h"
#include "host/stream/stream_host.h"
#include "host/stream/taken_stream.h"
#include "host/terminal/charset.h"
#include "host/terminal/terminal_caps.h"
#include "toolkit/files/run_error_log.h"
#include "toolkit/picture/screen_text.h"
#include "toolkit/term/cp437_caller.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEndingSignals[] = {SIGHUP, SIGTERM};  // end the run first, then the process dies of them
constexpr int kDeadlySignals[] = {SIGINT, SIGQUIT, SIGPIPE};

struct StderrCapture {
    int read = -1, saved = -1;
};
StderrCapture captured;

// What went to stderr while the screen is in use, kept where a signal
// handler may read it at any moment: the bytes up to `stderrHeldSize` are
// whole, and only bytes past it are ever written. What does not fit waits
// in the pipe.
char stderrHeld[64 * 1024];
volatile sig_atomic_t stderrHeldSize = 0;

// ---- stderr while the screen is in use ----

// What went to stderr while the screen was in use goes to the real stderr,
// in a way a signal handler may.
void ReleaseStderrNow() {
    if (captured.read < 0) return;
    ::dup2(captured.saved, STDERR_FILENO);
    WriteAllNow(STDERR_FILENO, stderrHeld, size_t(stderrHeldSize));
    char buf[1024];
    ssize_t n;
    while ((n = ::read(captured.read, buf, sizeof buf)) > 0) WriteAllNow(STDERR_FILENO, buf, size_t(n));
}

void CaptureStderr() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;
    captured.saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (captured.saved < 0 || ::dup2(p[1], STDERR_FILENO) < 0) {
        ::close(p[0]);
        ::close(p[1]);
        return;
    }
    ::close(p[1]);
    captured.read = p[0];
}

void DrainStderr() {
    if (captured.read < 0) return;
    ssize_t n;
    while (size_t(stderrHeldSize) < sizeof stderrHeld &&
           (n = ::read(captured.read, stderrHeld + stderrHeldSize, sizeof stderrHeld - size_t(stderrHeldSize))) > 0)
        stderrHeldSize = stderrHeldSize + sig_atomic_t(n);
}

// At the end of the run: what was held goes out, and the pipe is closed.
void ReleaseStderr() {
    if (captured.read < 0) return;
    ReleaseStderrNow();
    ::close(captured.saved);
    ::close(captured.read);
    captured = StderrCapture{};
    stderrHeldSize = 0;
}

// ---- suspend, resume and resize ----

// Ctrl-Z from outside (the terminal's own is off in raw mode): give the
// terminal back and stop; SIGCONT brings the main loop to take it again.
void OnSuspend(int) {
    int saved = errno;
    GiveStreamBackNow();
    RaiseByDefault(SIGTSTP);
    SetSignalHandler(SIGTSTP, OnSuspend, SA_RESTART, StreamSignalsHeld());
    // Back here either after SIGCONT, or at once when the system discarded
    // the stop (no shell to stop for): either way the screen is taken again.
    HostSignals::Wake('C');
    errno = saved;
}

void OnContinue(int) { HostSignals::Wake('C'); }
void OnResize(int) { HostSignals::Wake('W'); }

StreamSignals TerminalSignals() {
    StreamSignals s;
    s.ending.assign(std::begin(kEndingSignals), std::end(kEndingSignals));
    s.deadly.assign(std::begin(kDeadlySignals), std::end(kDeadlySignals));
    s.caught = {{SIGTSTP, OnSuspend}, {SIGCONT, OnContinue}, {SIGWINCH, OnResize}};
    return s;
}

// ---- the host ----

// How long a round of the probe waits for its DA1 answer. Every terminal a
// user starts the program in answers it, but on a loaded machine (or over
// SSH) the answer may take hundreds of milliseconds: one that came after a
// shorter wait would leave the terminal's own colours. Only a terminal that
// never answers waits it out, drawn in its own colours meanwhile.
constexpr int64_t kTerminalProbeWaitNs = 2'000'000'000;

// The second line of the too-small notice.
constexpr char kQuitHint[] = "Press Ctrl-C to quit.";
// Inside tmux a terminal one row short is one whose status line took it.
constexpr char kTmuxHint[] = "tmux's status line takes a row: Ctrl-B :set status off gives it back.";

// Lines of text broken between words to `columns` (a word longer than a
// line in pieces), each paragraph from a new line; where they take more
// than `rows`, the paragraphs run on as one, and only what still fits is
// kept. Lines end in CR LF.
std::string WrappedNotice(const std::vector<std::string>& paragraphs, int columns, int rows) {
    const size_t width = size_t(std::max(columns, 1));
    auto wrap = [width](const std::vector<std::string>& parts) {
        std::vector<std::string> lines;
        for (const std::string& part : parts) {
            std::string line;
            size_t at = 0;
            while (at < part.size()) {
                const size_t space = part.find(' ', at);
                std::string word = part.substr(at, space == std::string::npos ? std::string::npos : space - at);
                at = space == std::string::npos ? part.size() : space + 1;
                for (;;) {
                    const size_t room = line.empty() ? width : width - std::min(width, line.size() + 1);
                    if (word.size() <= room) {
                        line += (line.empty() ? "" : " ") + word;
                        break;
                    }
                    if (!line.empty()) {
                        lines.push_back(line);
                        line.clear();
                        continue;
                    }
                    lines.push_back(word.substr(0, width));
                    word.erase(0, width);
                }
            }
            lines.push_back(line);
        }
        return lines;
    };
    std::vector<std::string> lines = wrap(paragraphs);
    if (lines.size() > size_t(std::max(rows, 1))) {
        std::string all;
        for (const std::string& p : paragraphs) all += (all.empty() ? "" : " ") + p;
        lines = wrap({all});
        lines.resize(std::min(lines.size(), size_t(std::max(rows, 1))));
    }
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

// A Ctrl-C among key bytes (an extended key is 0 and its scan code).
bool CtrlCIn(const std::vector<uint8_t>& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == 0) ++i;
        else if (keys[i] == 3) return true;
    }
    return false;
}

// The terminal on standard input and output, and how the program takes it:
// the way in and the way out, in reverse order of each other. Without an
// alternate screen the program's picture would stay behind whatever comes
// after it: leaving clears it.
StreamOptions TerminalStream(const LaunchOptions& o) {
    StreamOptions s;
    s.in = STDIN_FILENO;
    s.out = STDOUT_FILENO;
    s.giveBackSane = true;
    TerminalCaps caps = LoadTerminalCaps(s.out);
    const TermCharset charset = LocaleCharset();
    if (!charset.utf8) {
        std::shared_ptr<const GlyphTable> glyphs = MakeGlyphTable(charset, caps.lineDrawing);
        caps.abilities.glyph = [glyphs](char32_t ch, std::string& out) { AppendGlyph(*glyphs, ch, out); };
        caps.abilities.blockAsBlank = !glyphs->fullBlock;
        s.decoder.upperHalf = std::make_shared<const std::array<char32_t, 128>>(charset.upperHalf);
        s.decoder.utf8First = charset.alsoUtf8;
    }
    s.strings = caps.strings;
    s.abilities = caps.abilities;
    const TermStrings& t = caps.strings;
    const std::string taken = t.enterScreen + t.hideCursor + t.autowrapOff + t.pasteOn;
    const std::string cleared = "\x1b[0m" + t.clearScreen;
    // What the terminal is, asked on its screen before the clear, so that
    // a query it shows as text is wiped; the Linux console, which would,
    // is known by its name and not asked. The program does not wait.
    const char* termName = std::getenv("TERM");
    const TerminalKind known = termName && std::strncmp(termName, "linux", 5) == 0 ? TerminalKind::LinuxConsole
                                                                                    : TerminalKind::Unknown;
    std::string queries;
    StartLooks(s.looks, known, o.palette, Choice::Off, false, kTerminalProbeWaitNs, MonotonicNs(), queries, termName);
    // The line-drawing set is made usable before any glyph from it.
    const std::string drawing = charset.utf8 ? "" : caps.lineDrawing.enable;
    s.enterBytes = taken + queries + cleared + drawing;
    // A resume takes the screen again without asking.
    s.resumeBytes = taken + cleared + drawing;
    s.endBytes = "\x1b[0m" + t.showCursor + t.resetCursorShape + t.autowrapOn + t.pasteOff + t.leaveScreen;
    if (t.enterScreen.empty()) s.endBytes += t.clearScreen;
    s.alsoBeforeDeath = ReleaseStderrNow;
    s.signals = TerminalSignals();
    return s;
}

class TerminalHost : public StreamHost {
public:
    explicit TerminalHost(const LaunchOptions& o) : TerminalHost(TerminalStream(o), o) {}

    // Takes the terminal and draws the screen on it.
    void Start(const Machine& m) {
        Take();
        Redraw(m);
    }

    // The terminal given back as it was.
    void GiveBack() {
        SendEnd();
        Release();
    }

    // The signal the process dies of once the terminal is given back, or 0.
    // A terminal that went away without a signal is a hang-up; Ctrl-C at
    // the notice ends the program as it would outside raw mode.
    int SignalToDieOf() const {
        if (EndSignal()) return EndSignal();
        if (interrupted_) return SIGINT;
        return HungUp() ? SIGHUP : 0;
    }

    // What stays on the terminal after the program: the exit screen as
    // text, or the idle limit's goodbye.
    void LeaveTranscript(const Machine& m, int idleLimitSeconds) const {
        const std::string transcript =
            idle_ ? "No key for " + DurationText(idleLimitSeconds) + ": the program closes. Goodbye!\n"
                  : ExitTranscript(m, transcriptDepth_, transcriptGlyph_);
        WriteAllNow(Out(), transcript.data(), transcript.size());
    }

    // A service's stderr is its caller's screen: the caller gets the
    // program's own words, and the whole line, with the server's path and
    // the system's reason, goes to the system's log alone.
    void RunErrorStop(const Machine& m, const RunErrorReport& e) override {
        if (!systemLog_) return StreamHost::RunErrorStop(m, e);
        LogRunErrorToSystem(e);
        std::fprintf(stderr, "qphapply: %s\n", RunErrorWords(e).c_str());
    }

    void PresentFrame(const Machine& m) override {
        DrainStderr();
        StreamHost::PresentFrame(m);
    }

private:
    TerminalHost(const StreamOptions& s, const LaunchOptions& o)
        : StreamHost(s), transcriptDepth_(s.abilities.depth), transcriptGlyph_(s.abilities.glyph),
          // A service's stderr is its caller's screen: the sysop reads syslog.
          systemLog_(!o.recordsDir.empty()),
          idleLimitNs_(o.idleLimitSeconds > 0 ? int64_t(o.idleLimitSeconds) * 1'000'000'000 : INT64_MAX) {}

    int64_t NextDeadline() const override {
        return idleLimitNs_ == INT64_MAX ? INT64_MAX : LastKeyNs() + idleLimitNs_;
    }

    void AfterInput(Machine&, int64_t now) override {
        if (now >= NextDeadline()) {
            idle_ = true;
            StopRun(0);
        }
        // Behind the notice the keys reach no one, and the terminal is
        // raw: Ctrl-C is the one way out, as the notice says.
        if (tooSmall_ && CtrlCIn(keys)) {
            interrupted_ = true;
            StopRun(0);
        }
    }

    // A resume (SIGCONT, 'C') takes the terminal again; after it or a
    // resize (SIGWINCH, 'W') the screen is drawn again.
    void AfterWakeUps(Machine& m, std::string_view why) override {
        const bool resumed = why.find('C') != std::string_view::npos;
        const bool resized = why.find('W') != std::string_view::npos;
        if (resumed && !StreamTaken()) {
            TakeStreamNow();
            // The terminal had its own palette back while stopped.
            ForgetLooksShown(looks);
        }
        if (resumed || resized) Redraw(m);
    }

    // A CTerm (SyncTERM, whose ssh:// sends no locale) speaks code page
    // 437 whatever the locale says: its text is read as a door's caller's
    // is, and every cell, and the transcript at the end, is sent in its
    // glyphs.
    void TakeUpIdentity() override {
        if (!UseOf(looks).cterm) return;
        ReadAsCp437(decoder);
        abilities.glyph = [](char32_t ch, std::string& bytes) { bytes += char(Cp437Glyph(ch, true)); };
        transcriptGlyph_ = abilities.glyph;
        output.cells.fill(CellLook{});
    }

    // The program cannot be seen behind the notice: no key reaches it.
    bool TakesKeys() const override { return !tooSmall_; }
    bool Shows() const override { return !tooSmall_; }

    // Rows 2-25 while row 25 holds text and row 1 is blank, else 1-24.
    void FinishFrame(TermFrame& f) override {
        if (abilities.rows == kTermRows) return;
        const int first = FirstRowOf24(f);
        if (first == abilities.firstRow) return;
        abilities.firstRow = first;
        ClearAround();
    }

    // After a resize or a resume the terminal's picture is unknown: clear
    // it and send the whole frame, or the notice when it is too small. A
    // larger terminal shows the screen in its middle, the rest black; one of
    // 24 rows shows the 24 that hold something.
    void Redraw(const Machine& m) {
        winsize ws{};
        if (::ioctl(Out(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            columns_ = ws.ws_col;
            rows_ = ws.ws_row;
        }
        tooSmall_ = columns_ < kTermColumns || rows_ < kTermRows - 1;
        ResetTermOutput(output);
        if (tooSmall_) {
            const std::string notice = "qphapply needs a terminal of 80x24 or more (this one is " +
                                       std::to_string(columns_) + "x" + std::to_string(rows_) + ")";
            std::vector<std::string> paragraphs = {notice, kQuitHint};
            if (std::getenv("TMUX") && columns_ >= kTermColumns && rows_ == kTermRows - 2) paragraphs.push_back(kTmuxHint);
            Send("\x1b[0m" + strings.clearScreen + WrappedNotice(paragraphs, columns_, rows_));
            return;
        }
        abilities.terminalRows = rows_;
        abilities.terminalColumns = columns_;
        abilities.rows = std::min(rows_, kTermRows);
        abilities.originRow = (rows_ - abilities.rows) / 2;
        abilities.originColumn = (columns_ - kTermColumns) / 2;
        if (abilities.rows == kTermRows) abilities.firstRow = 0;
        ClearAround();
        PresentFrame(m);
    }

    // The terminal cleared and its cells outside the screen painted black,
    // on terminals without back-colour erase too; the next frame is then
    // sent whole onto the cleared screen.
    void ClearAround() {
        const TermAbilities& a = abilities;
        std::string s = "\x1b[0m" + strings.clearScreen;
        if (columns_ > kTermColumns || rows_ > a.rows) {
            const uint32_t black = ColourCode(Rgb{}, a.depth);
            switch (a.depth) {
            case ColourDepth::TrueColour: s += "\x1b[48;2;0;0;0m"; break;
            case ColourDepth::Colours256: s += "\x1b[48;5;" + std::to_string(black) + "m"; break;
            case ColourDepth::Colours16: s += "\x1b[" + std::to_string(40 + black) + "m"; break;
            }
            const std::string line(size_t(columns_), ' ');
            const int left = a.originColumn, right = columns_ - kTermColumns - left;
            for (int r = 0; r < rows_; ++r) {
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
        Send(s);
        ResetTermOutput(output);
        output.known = true;  // every cell unknown, none to clear again
    }

    // As the terminal was found, for the transcript at the end.
    const ColourDepth transcriptDepth_;
    std::function<void(char32_t, std::string&)> transcriptGlyph_;
    const bool systemLog_;  // run-time errors go to syslog too
    const int64_t idleLimitNs_;
    bool tooSmall_ = false;
    int columns_ = kTermColumns, rows_ = kTermRows;
    bool idle_ = false;         // the idle limit ended the run
    bool interrupted_ = false;  // Ctrl-C at the notice ended it
};

// Each caller's application in a file of its own; the directory is the
// command line's alone (an SSH server's forced command), never the
// caller's. False when the directory cannot take them.
bool OpenRecords(const std::string& dir, std::unique_ptr<FileLayer>& records) {
    if (const std::string why = RecordDirectoryProblem(dir); !why.empty()) {
        std::fprintf(stderr, "qphapply: --records %s: %s\n", dir.c_str(), why.c_str());
        return false;
    }
    records = MakeRecordFileLayer(dir, RecordFileName(std::nullopt, std::time(nullptr)));
    return true;
}

// Standard input and output are a terminal whose settings can be read. A
// caller who came in by SSH without a terminal (ssh -T, or a command) has
// no use for --headless: the way in is to ask ssh for one.
bool InATerminal() {
    const char* const remedy = std::getenv("SSH_CONNECTION") ? "connect with ssh -t" : "use --headless to run without one";
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "qphapply: not running in a terminal; %s\n", remedy);
        return false;
    }
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) != 0) {
        std::fprintf(stderr, "qphapply: cannot set up the terminal; %s\n", remedy);
        return false;
    }
    return true;
}

// The program's run on the terminal, which is given back on every way out.
int RunOnTerminal(Machine& m, TerminalHost& host, MachineType type) {
    int code = 0;
    try {
        host.Start(m);
        code = RunProgramOn(m, host, type, WallClockNow());
    } catch (...) {
        host.GiveBack();
        ReleaseStderr();
        throw;
    }
    host.GiveBack();
    return code;
}

}  // namespace

int RunTerminal(const LaunchOptions& o) {
    std::unique_ptr<FileLayer> records;
    if (!o.recordsDir.empty() && !OpenRecords(o.recordsDir, records)) return 2;
    if (!InATerminal()) return 2;
    TerminalHost host(o);
    CaptureStderr();
    Machine m;
    // Without --records the files go into the current directory.
    m.files = records ? std::move(records) : MakePosixFileLayer();
    const int code = RunOnTerminal(m, host, o.machine);
    if (const int sig = host.SignalToDieOf()) {
        ReleaseStderr();
        RaiseByDefault(sig);
        return 128 + sig;
    }
    host.LeaveTranscript(m, o.idleLimitSeconds);
    ReleaseStderr();
    return code;
}
