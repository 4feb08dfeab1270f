#include "host/stream/stream_host.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The most of the stream's bytes taken in one read.
constexpr size_t kReadBytes = 4096;
// A write from a signal handler waits this many times 100 ms for a stream
// that takes nothing, then gives up: a dying process never hangs on it.
constexpr int kHandlerWriteWaits = 20;

// What the signal handlers need of the taken stream, ready before they are
// set: no handler allocates or reads the host.
struct Taken {
    int in = -1, out = -1;
    bool tty = false;  // `in` is a terminal, raw while taken
    termios saved{};
    bool nonBlocking = false;
    int inFlags = -1, outFlags = -1;
    std::string enter, end;
    void (*alsoBeforeDeath)() = nullptr;
    sigset_t held{};
    volatile sig_atomic_t active = 0;   // the stream is in the host's hands
    volatile sig_atomic_t endSent = 0;  // the end bytes went with the run's last ones
    volatile sig_atomic_t endSignal = 0;
};
Taken taken;

}  // namespace

void WriteAllNow(int fd, const char* data, size_t size) {
    int waits = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && waits++ < kHandlerWriteWaits) {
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

namespace {

void RestoreBeforeDeath() {
    GiveStreamBackNow();
    if (auto also = taken.alsoBeforeDeath) also();
}

void OnEndingSignal(int sig) {
    taken.endSignal = sig;
    HostSignals::Wake('E');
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

void SentTail::Take(uint8_t b) {
    switch (state) {
    case State::Esc: state = b == '[' ? State::Csi : State::Between; return;
    case State::Csi: if (b >= 0x40 && b <= 0x7E) state = State::Between; return;
    case State::Utf8: if (--utf8Left == 0) state = State::Between; return;
    case State::Iac: state = State::Between; return;
    case State::Between: break;
    }
    if (b == 0x1B) state = State::Esc;
    else if (iacPairs && b == 0xFF) state = State::Iac;
    else if (b >= 0xC0 && b < 0xF8) {
        utf8Left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        state = State::Utf8;
    }
}

void GiveStreamBackNow() {
    SignalsHeld held(taken.held);
    if (!taken.active) return;
    if (!taken.endSent) WriteAllNow(taken.out, taken.end.data(), taken.end.size());
    if (taken.tty) ::tcsetattr(taken.in, TCSAFLUSH, &taken.saved);
    if (taken.nonBlocking) {
        if (taken.outFlags >= 0) ::fcntl(taken.out, F_SETFL, taken.outFlags);
        if (taken.inFlags >= 0 && taken.in != taken.out) ::fcntl(taken.in, F_SETFL, taken.inFlags);
    }
    taken.active = 0;
}

void TakeStreamNow() {
    SignalsHeld held(taken.held);
    if (taken.active) return;
    if (taken.nonBlocking) {
        if (taken.outFlags >= 0) ::fcntl(taken.out, F_SETFL, taken.outFlags | O_NONBLOCK);
        if (taken.inFlags >= 0 && taken.in != taken.out) ::fcntl(taken.in, F_SETFL, taken.inFlags | O_NONBLOCK);
    }
    if (taken.tty) {
        termios raw = taken.saved;
        raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~tcflag_t(OPOST);
        raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag = (raw.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(taken.in, TCSAFLUSH, &raw);
    }
    WriteAllNow(taken.out, taken.enter.data(), taken.enter.size());
    taken.active = 1;
}

bool StreamTaken() { return taken.active; }

const sigset_t& StreamSignalsHeld() { return taken.held; }

StreamHost::~StreamHost() { Release(); }

void StreamHost::Take(const StreamSignals& s) {
    taken = Taken{};
    taken.in = in;
    taken.out = out;
    taken.enter = enterBytes;
    taken.end = endBytes;
    taken.alsoBeforeDeath = alsoBeforeDeath;
    taken.tty = ::isatty(in) && ::tcgetattr(in, &taken.saved) == 0;
    if (taken.tty && giveBackSane) SaneIfRaw(taken.saved);
    taken.nonBlocking = nonBlocking;
    if (nonBlocking) {
        taken.inFlags = ::fcntl(in, F_GETFL);
        taken.outFlags = ::fcntl(out, F_GETFL);
    }
    signals_ = std::make_unique<HostSignals>(RestoreBeforeDeath);
    for (int sig : s.ending) signals_->Hold(sig);
    for (int sig : s.deadly) signals_->Hold(sig);
    for (const auto& [sig, handler] : s.caught) signals_->Hold(sig);
    taken.held = signals_->Held();
    for (int sig : s.ending) signals_->Catch(sig, OnEndingSignal);
    for (int sig : s.deadly) signals_->Deadly(sig);
    for (int sig : kCrashSignals) signals_->Deadly(sig);
    for (int sig : s.ignored) signals_->Ignore(sig);
    for (const auto& [sig, handler] : s.caught) signals_->Catch(sig, handler);
    signals_->Unblock();
    lastKeyNs = clock.now();
    frontendEnd_ = endBytes;
    TakeStreamNow();
}

void StreamHost::SetEnterBytes(const std::string& bytes) {
    SignalsHeld held(taken.held);
    enterBytes = taken.enter = bytes;
}

void StreamHost::SetEndBytes(const std::string& bytes) {
    SignalsHeld held(taken.held);
    endBytes = taken.end = bytes;
}

void StreamHost::SendEnd(const std::string& goodbye) {
    SignalsHeld held(taken.held);
    if (!taken.active || taken.endSent) return;
    taken.endSent = 1;
    pending += endBytes + goodbye;
    FlushWithin(kStreamEndFlushNs);
    if (pending.empty() || lost) return;
    // Of what a stalled stream did not take, only the rest of the sequence
    // or character in flight, so that the terminal is not left inside one.
    SentTail t = tail;
    size_t keep = 0;
    while (keep < pending.size() && t.state != SentTail::State::Between) t.Take(uint8_t(pending[keep++]));
    pending.resize(keep);
    pending += endBytes;
    FlushWithin(kStreamEndFlushNs / 4);
}

void StreamHost::Release() {
    if (!signals_) return;  // not taken, or given back already
    {
        SignalsHeld held(taken.held);
        // The end bytes went with SendEnd, or none are owed.
        taken.endSent = 1;
        GiveStreamBackNow();
    }
    signals_->Restore();
    signals_.reset();
}

int StreamHost::EndSignal() const { return taken.endSignal; }

void StreamHost::Send(const std::string& bytes) {
    pending += bytes;
    Flush();
}

void StreamHost::Flush() {
    // A handler's own bytes never tear a frame.
    SignalsHeld held(taken.held);
    size_t sent = 0;
    while (sent < pending.size()) {
        const ssize_t n = ::write(out, pending.data() + sent, pending.size() - sent);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) tail.Take(uint8_t(pending[sent + size_t(i)]));
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        lost = true;
        pending.clear();
        return;
    }
    pending.erase(0, sent);
}

void StreamHost::FlushWithin(int64_t limitNs) {
    const int64_t end = clock.now() + limitNs;
    for (;;) {
        Flush();
        const int64_t left = end - clock.now();
        if (pending.empty() || lost || left <= 0) return;
        pollfd p{out, POLLOUT, 0};
        ::poll(&p, 1, int(std::max<int64_t>(1, left / 1'000'000)));
    }
}

void StreamHost::Carried(size_t bytes) {
    if (baud <= 0) return;
    lineFreeNs = std::max(lineFreeNs, clock.now()) + int64_t(bytes) * 10'000'000'000 / baud;
}

void StreamHost::SendFrame(const Machine& m) {
    frameOwed_ = false;
    BuildTermFrame(m, frame);
    Compose(frame);
    frameBytes_.clear();
    // A new font shows only in cells drawn after it: all are drawn again.
    if (EncodeLooks(m, looks, frameBytes_)) output.cells.fill(CellLook{});
    EncodeFrame(frame, abilities, strings, output, frameBytes_);
    if (frameBytes_.empty()) return;
    Send(frameBytes_);
    Carried(frameBytes_.size());
}

// The frame goes out whole or not at all: while the stream still carries
// the last one, this one is skipped and a later frame brings it. On a line
// of known speed that is while the last one is still on its way, which the
// buffers between here and the caller would otherwise hide.
void StreamHost::PresentFrame(const Machine& m) {
    if (!taken.active || !Shows()) return;
    Flush();
    frameOwed_ = true;
    if (!pending.empty() || lost) return;
    if (baud > 0 && clock.now() < lineFreeNs) return;
    pollfd p{out, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 0) return;
    SendFrame(m);
}

bool StreamHost::AwaitKey(Machine& m, uint64_t until) {
    PresentFrame(m);
    struct Awaiting {
        bool& flag;
        explicit Awaiting(bool& f) : flag(f) { flag = true; }
        ~Awaiting() { flag = false; }
    } awaiting(awaitingKey_);
    Advance(m, until, true);
    return true;
}

void StreamHost::Bell(const Machine&) {
    if (!taken.active) return;
    Send(strings.ringBell);
    Carried(strings.ringBell.size());
}

void StreamHost::TakeBytes(const uint8_t* data, size_t size, uint64_t nowUs) {
    TakeAnswers(data, size);
    DecodeKeyBytes(decoder, data, size, nowUs, keys);
}

// The probe's next round, or its end: the cells go in the palette's indexes
// where the terminal repaints (the encoder sends each again in that form),
// frames go as synchronized updates where the terminal has them, CTerm's
// 7Fh is Delete, the frontend takes the rest, and the end bytes give the
// terminal's own looks back.
void StreamHost::StepProbe(int64_t now) {
    std::string queries;
    if (StepLooks(looks, now, queries)) {
        TakeUpLooks(looks, abilities);
        abilities.syncUpdate = UseOf(looks).syncUpdate;
        decoder.rubOutIsDelete = UseOf(looks).cterm;
        Identified();
        SetEndBytes(LooksGivenBack(looks) + frontendEnd_);
        Repaint();
    }
    if (!queries.empty()) Send(queries);
}

void StreamHost::Advance(Machine& m, uint64_t until, bool wakeOnKey) {
    AdvanceInRealTime(clock, m, until, wakeOnKey, [&](int64_t timeoutNs) { Check(m, timeoutNs); });
}

// The decoder never makes more key bytes than the bytes it was given and
// the ones it holds, so the stream is read only while the keyboard has room
// for all it can bring: a caller who types faster than the program takes
// keys waits in the stream's own buffers instead of growing the host.
size_t StreamHost::Room(size_t keyboardRoom) const {
    const size_t held = decoder.pending.size() + keys.size();
    return keyboardRoom > held ? keyboardRoom - held : 0;
}

bool StreamHost::ReadWaiting(size_t keyboardRoom, uint64_t nowUs) {
    uint8_t buf[kReadBytes];
    for (size_t room = Room(keyboardRoom); room > 0; room = Room(keyboardRoom)) {
        const size_t want = std::min(room, sizeof buf);
        const ssize_t n = ::read(in, buf, want);
        if (n < 0 && errno == EAGAIN) return true;
        if (n < 0 && errno == EINTR) return false;
        if (n <= 0) {
            lost = true;
            return false;
        }
        TakeBytes(buf, size_t(n), nowUs);
        if (size_t(n) < want) return true;
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return true;
    }
    return false;
}

// Waits up to `timeoutNs` for the stream, a signal's wake-up or the end of
// an Esc's wait, and reads what waits while the keyboard has room for it.
StreamHost::Reading StreamHost::ReadStream(int64_t timeoutNs, size_t keyboardRoom, bool toWrite) {
    Reading l;
    const int64_t now = clock.now();
    const size_t room = Room(keyboardRoom);
    // An Esc waits for the rest of its sequence only while the stream may
    // be read: bytes that wait unread may be that rest.
    const uint64_t escDeadline = KeyDecoderDeadline(decoder);
    if (room > 0 && escDeadline != UINT64_MAX)
        timeoutNs = std::clamp<int64_t>(int64_t(escDeadline) * 1000 - now, 0, timeoutNs);
    pollfd fds[3] = {{in, short(POLLRDHUP | (room > 0 ? POLLIN : 0)), 0},
                     {signals_ ? signals_->WakeFd() : -1, POLLIN, 0},
                     {out, short(toWrite || !pending.empty() ? POLLOUT : 0), 0}};
    const timespec ts{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
    const int ready = ::ppoll(fds, 3, &ts, nullptr);
    l.now = clock.now();
    l.nowUs = uint64_t(l.now / 1000);
    // Everything already waiting is read before a pending Esc may expire.
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLRDHUP))) lost = true;
    else if (ready >= 0 && room > 0) l.drained = !(fds[0].revents & POLLIN) || ReadWaiting(keyboardRoom, l.nowUs);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        ssize_t n;
        while (l.woken < sizeof l.why && (n = ::read(fds[1].fd, l.why + l.woken, sizeof l.why - l.woken)) > 0)
            l.woken += size_t(n);
    }
    return l;
}

// Takes the keys that came and sends what the stream can take.
void StreamHost::Check(Machine& m, int64_t timeoutNs) {
    const int64_t now = clock.now();
    // The last look's keys are in the keyboard: they take no more room here.
    keys.clear();
    int64_t deadline = std::min(Deadline(), LooksDeadline(looks));
    // While the program waits for a key, a frame the stream could not take
    // waits for the stream: no later frame would bring it.
    const bool owed = awaitingKey_ && frameOwed_;
    const bool lineBusy = baud > 0 && now < lineFreeNs;
    if (owed && lineBusy) deadline = std::min(deadline, lineFreeNs);
    timeoutNs = std::clamp<int64_t>(deadline - now, 0, timeoutNs);
    const Reading l = ReadStream(timeoutNs, m.keyboard.Room(), owed && !lineBusy);
    // The other end gone: the keys still on the stream are no one's.
    if (lost || taken.endSignal) {
        hungUp = true;
        StopRun(0);
    }
    if (l.drained) ExpireKeyDecoder(decoder, l.nowUs, keys);
    // Only keys are the user's activity: a NUL or a telnet command that a
    // client sends to keep the line open is not.
    if (!keys.empty()) lastKeyNs = l.now;
    // What was typed that code page 437 lacks, or that was no character at
    // all, is answered with the bell.
    if (TakesKeys()) {
        m.keyboard.Push(keys);
        for (; decoder.refused > 0; --decoder.refused) Bell(m);
    }
    decoder.refused = 0;
    if (!pending.empty()) Flush();
    StepProbe(l.now);
    AfterInput(m, l.now);
    if (l.woken > 0) Woken(m, l.why, l.woken);
    if (awaitingKey_ && frameOwed_) PresentFrame(m);
}

void StreamHost::DropWaiting() {
    const uint64_t nowUs = uint64_t(clock.now() / 1000);
    uint8_t buf[kReadBytes];
    // What a flood brings meanwhile is not waited out: a bounded number of
    // reads, each of what was there.
    for (int reads = 0; reads < 64 && !lost; ++reads) {
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        if (p.revents & (POLLHUP | POLLERR)) {
            lost = true;
            break;
        }
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (n <= 0) {
            lost = true;
            break;
        }
        // Read as ever, so that a telnet command cut by the drop is whole.
        keys.clear();
        TakeBytes(buf, size_t(n), nowUs);
    }
    keys.clear();
    ResetKeyDecoder(decoder);
}

bool StreamHost::WaitForKey(int64_t untilNs) {
    keys.clear();
    decoder.refused = 0;
    for (;;) {
        const int64_t now = clock.now();
        if (lost || taken.endSignal || now >= untilNs) return false;
        const Reading l = ReadStream(untilNs - now, kReadBytes, false);
        if (lost || taken.endSignal) return false;
        if (l.drained) ExpireKeyDecoder(decoder, l.nowUs, keys);
        // A character that code page 437 lacks is a key pressed all the same.
        if (!keys.empty() || decoder.refused > 0) return true;
        if (!pending.empty()) Flush();
    }
}
