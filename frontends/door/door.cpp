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
#include "host/ansi_encoder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the last bytes may take to leave before the door ends anyway.
constexpr int64_t kFinalFlushNs = 2'000'000'000;
// The most of the caller's bytes taken in one read.
constexpr size_t kLineReadBytes = 4096;

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT};

enum class DoorEnd { None, TimeUp, Idle, CarrierLost };

// What the signal handlers and the host share.
struct DoorSignals {
    int wakeRead = -1, wakeWrite = -1;
    volatile sig_atomic_t hangup = 0;
    struct sigaction previous[std::size(kEndSignals)]{};
    struct sigaction previousPipe{};
};
DoorSignals signals;

// What a crash or SIGQUIT must put right before the process dies: the
// bytes that end the screen, and the console's own settings.
struct CrashRestore {
    int out = -1, in = -1;
    std::string bytes;
    bool tty = false;
    termios saved{};
};
CrashRestore crashRestore;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
alignas(16) char crashStack[64 * 1024];

void OnCrashSignal(int sig) {
    const CrashRestore& r = crashRestore;
    if (r.out >= 0) (void)!::write(r.out, r.bytes.data(), r.bytes.size());
    if (r.tty) ::tcsetattr(r.in, TCSANOW, &r.saved);
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    ::sigprocmask(SIG_UNBLOCK, &s, nullptr);
    ::raise(sig);
}

void InstallCrashRestore() {
    stack_t st{};
    st.ss_sp = crashStack;
    st.ss_size = sizeof crashStack;
    ::sigaltstack(&st, nullptr);
    struct sigaction sa{};
    sa.sa_handler = OnCrashSignal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    for (int sig : kCrashSignals) ::sigaction(sig, &sa, nullptr);
}

void OnEndSignal(int) {
    int saved = errno;
    signals.hangup = 1;
    if (signals.wakeWrite >= 0) (void)!::write(signals.wakeWrite, "H", 1);
    errno = saved;
}

void InstallSignals() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        signals.wakeRead = p[0];
        signals.wakeWrite = p[1];
    }
    struct sigaction sa{};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndSignals); ++i) ::sigaction(kEndSignals[i], &sa, &signals.previous[i]);
    // A write to a line the caller has left fails with EPIPE instead.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &signals.previousPipe);
}

void RestoreSignals() {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kCrashSignals) ::sigaction(sig, &dfl, nullptr);
    crashRestore = CrashRestore{};
    for (size_t i = 0; i < std::size(kEndSignals); ++i) ::sigaction(kEndSignals[i], &signals.previous[i], nullptr);
    ::sigaction(SIGPIPE, &signals.previousPipe, nullptr);
    if (signals.wakeRead >= 0) ::close(signals.wakeRead);
    if (signals.wakeWrite >= 0) ::close(signals.wakeWrite);
    signals = DoorSignals{};
}

// The caller's line and what the door changed on it, to be given back.
struct DoorLine {
    int in = -1, out = -1;
    bool telnet = false;
    bool cp437 = true;
    bool local = false;
    LineDecoder decoder;
    std::string pending;  // bytes the line has not taken yet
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
    int64_t idleLimitNs = INT64_MAX;  // without a byte from the caller
    int64_t lastInputNs = 0;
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

    explicit DoorHost(DoorLine& l) : line(l), abilities(DoorAbilities(l.cp437, l.telnet)) {}

    int64_t NextDeadline() const {
        int64_t d = timeLimitNs == INT64_MAX ? INT64_MAX : startNs + timeLimitNs;
        if (idleLimitNs != INT64_MAX) d = std::min(d, lastInputNs + idleLimitNs);
        uint64_t esc = KeyDecoderDeadline(keys);
        if (esc != UINT64_MAX) d = std::min(d, int64_t(esc) * 1000);
        return d;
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
        timeoutNs = std::clamp<int64_t>(NextDeadline() - now, 0, timeoutNs);
        const size_t room = LineRoom(m);
        pollfd fds[3] = {{line.in, short(POLLRDHUP | (room > 0 ? POLLIN : 0)), 0},
                         {signals.wakeRead, POLLIN, 0},
                         {line.out, short(line.pending.empty() ? 0 : POLLOUT), 0}};
        timespec ts{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
        int ready = ::ppoll(fds, 3, &ts, nullptr);
        now = MonotonicNs();
        const uint64_t nowUs = uint64_t(now / 1000);
        keyBytes.clear();
        if (ready > 0 && room > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP))) ReadLine(room, nowUs);
        // A caller who hangs up while the door is not reading is gone all the
        // same: the keys still on the line are no one's.
        else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLRDHUP))) line.lost = true;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char buf[16];
            while (::read(signals.wakeRead, buf, sizeof buf) > 0) {}
        }
        if (!line.pending.empty()) Flush(line);
        ExpireKeyDecoder(keys, nowUs, keyBytes);
        // Only keys are the caller's activity: a NUL or a telnet command that
        // a client sends to keep the line open is not.
        if (!keyBytes.empty()) lastInputNs = now;
        m.keyboard.Push(keyBytes);
        if (line.lost || signals.hangup) Finish(DoorEnd::CarrierLost);
        if (timeLimitNs != INT64_MAX && now - startNs >= timeLimitNs) Finish(DoorEnd::TimeUp);
        if (idleLimitNs != INT64_MAX && now - lastInputNs >= idleLimitNs) Finish(DoorEnd::Idle);
    }

    // How many bytes of the line may be read now: the decoder never makes
    // more key bytes than the bytes it was given and the ones it holds.
    size_t LineRoom(const Machine& m) const {
        const size_t held = keys.pending.size();
        return m.keyboard.Room() > held ? std::min(m.keyboard.Room() - held, kLineReadBytes) : 0;
    }

    void ReadLine(size_t room, uint64_t nowUs) {
        uint8_t buf[kLineReadBytes];
        ssize_t n = ::read(line.in, buf, room);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            line.lost = true;
            return;
        }
        text.clear();
        DecodeLineBytes(line.decoder, line.telnet, buf, size_t(n), text);
        if (text.empty()) return;  // telnet negotiation only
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
};

// Telnet: the door echoes and needs no go-ahead, so a client that has not
// been told already sends each key as it is typed.
constexpr char kTelnetStart[] = "\xff\xfb\x01\xff\xfb\x03";

std::string LimitText(int64_t seconds) {
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "qphapply: %s\n", why.c_str());
    return 2;
}

bool OpenDescriptor(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFL) != -1; }

}  // namespace

int RunDoor(const LaunchOptions& o) {
    DropFile drop;
    bool haveDrop = !o.doorDropFile.empty();
    std::string error;
    if (haveDrop && !LoadDropFile(o.doorDropFile, drop, error)) return Refuse(error);
    const std::string dir = o.doorDir.empty() ? "." : o.doorDir;
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Refuse("--door-dir " + dir + ": not a directory");

    DoorLine line;
    CallerKind caller = o.doorLocal || !haveDrop ? CallerKind::Local : drop.caller;
    // A drop file of the console with no terminal on standard input and
    // output: the BBS passes the caller through them (pipes or a socket).
    if (caller == CallerKind::Local && !o.doorLocal && haveDrop && !(::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)))
        caller = CallerKind::Stdio;
    switch (caller) {
    case CallerKind::Socket:
    case CallerKind::Serial:
        if (!OpenDescriptor(drop.handle))
            return Refuse(o.doorDropFile + " line 2: handle " + std::to_string(drop.handle) + " is not open");
        line.in = line.out = drop.handle;
        line.telnet = caller == CallerKind::Socket;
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

    const std::time_t sessionStart = std::time(nullptr);
    Machine m;
    m.files = MakeDoorFileLayer(dir, haveDrop ? drop.node : 1, sessionStart);
    DoorHost host(line);
    if (line.cp437) host.strings.blockCursor = host.strings.underlineCursor = host.strings.resetCursorShape = "";
    host.startNs = host.lastInputNs = MonotonicNs();
    if (haveDrop && drop.secondsLeft >= 0) host.timeLimitNs = int64_t(drop.secondsLeft) * 1'000'000'000;
    if (o.doorIdleSeconds > 0) host.idleLimitNs = int64_t(o.doorIdleSeconds) * 1'000'000'000;
    // BBSes write 115200 or more for telnet callers whose link is faster
    // still: only a modem's speed paces the frames.
    constexpr long kFastestModem = 57600;
    host.baud = o.doorBaud > 0 ? o.doorBaud : haveDrop && drop.baud <= kFastestModem ? drop.baud : 0;

    const std::string closing =
        "\x1b[0m" + host.strings.autowrapOn + host.strings.showCursor + host.strings.resetCursorShape +
        (line.local ? host.strings.leaveScreen : "");
    InstallSignals();
    TakeOverLine(line);
    crashRestore.out = line.out;
    crashRestore.in = line.in;
    crashRestore.bytes = closing;
    crashRestore.tty = line.rawTty;
    crashRestore.saved = line.savedTty;
    InstallCrashRestore();
    if (line.telnet) line.pending.append(kTelnetStart, sizeof kTelnetStart - 1);
    if (line.local) line.pending += host.strings.enterScreen;
    // The first frame clears the caller's screen.
    line.pending += "\x1b[0m" + host.strings.autowrapOff + host.strings.hideCursor;
    host.output.cursorVisible = false;
    host.output.fg = host.output.bg = kDefaultColour;
    Flush(line);

    int code = 0;
    try {
        code = RunProgramOn(m, host, o.machine, WallClockNow());
    } catch (...) {
        line.pending += closing;
        FlushWithin(line, kFinalFlushNs);
        GiveBackLine(line);
        RestoreSignals();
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
            host.SendFrame(m);
            line.pending += closing;
        }
        break;
    case DoorEnd::TimeUp:
    case DoorEnd::Idle: {
        std::string notice = host.end == DoorEnd::TimeUp
                                 ? "Your time on the board is up. Goodbye!"
                                 : "No key for " + LimitText(o.doorIdleSeconds) + ": the door closes. Goodbye!";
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
    FlushWithin(line, kFinalFlushNs);
    GiveBackLine(line);
    RestoreSignals();
    return code;
}
