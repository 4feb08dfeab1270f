#include "host/stream/stream_host.h"

#include "host/stream/taken_stream.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// The most of the stream's bytes taken in one read.
constexpr size_t kReadBytes = 4096;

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

StreamHost::StreamHost(StreamOptions options)
    : abilities(options.abilities), strings(options.strings), decoder(options.decoder), output(options.output),
      looks(options.looks), options_(std::move(options)), endBytes_(options_.endBytes) {
    tail_.iacPairs = options_.telnetPairs;
}

StreamHost::~StreamHost() { Release(); }

void StreamHost::Take() {
    const StreamSignals& s = options_.signals;
    signals_ = std::make_unique<HostSignals>(RestoreBeforeDeath);
    for (int sig : s.ending) signals_->Hold(sig);
    for (int sig : s.deadly) signals_->Hold(sig);
    for (const auto& [sig, handler] : s.caught) signals_->Hold(sig);
    StreamHandover h;
    h.in = options_.in;
    h.out = options_.out;
    h.nonBlocking = options_.nonBlocking;
    h.giveBackSane = options_.giveBackSane;
    h.enter = options_.enterBytes;
    h.end = endBytes_;
    h.alsoBeforeDeath = options_.alsoBeforeDeath;
    h.held = signals_->Held();
    HandOverStream(h);
    for (int sig : s.ending) signals_->Catch(sig, OnEndingSignal);
    for (int sig : s.deadly) signals_->Deadly(sig);
    for (int sig : kCrashSignals) signals_->Deadly(sig);
    for (int sig : s.ignored) signals_->Ignore(sig);
    for (const auto& [sig, handler] : s.caught) signals_->Catch(sig, handler);
    signals_->Unblock();
    lastKeyNs_ = clock_.now();
    TakeStreamNow();
    // A resume takes the screen again without the probe's queries.
    SetTakenEnterBytes(options_.resumeBytes);
}

void StreamHost::SetEndBytes(const std::string& bytes) {
    SignalsHeld held(StreamSignalsHeld());
    endBytes_ = bytes;
    SetTakenEndBytes(bytes);
}

void StreamHost::SendEnd(const std::string& goodbye) {
    SignalsHeld held(StreamSignalsHeld());
    if (!MarkEndSent()) return;
    pending_ += endBytes_ + goodbye;
    FlushWithin(kStreamEndFlushNs);
    if (pending_.empty() || lost_) return;
    // Of what a stalled stream did not take, only the rest of the sequence
    // or character in flight, so that the terminal is not left inside one.
    SentTail t = tail_;
    size_t keep = 0;
    while (keep < pending_.size() && t.state != SentTail::State::Between) t.Take(uint8_t(pending_[keep++]));
    pending_.resize(keep);
    pending_ += endBytes_;
    FlushWithin(kStreamEndFlushNs / 4);
}

void StreamHost::Release() {
    if (!signals_) return;  // not taken, or given back already
    // The end bytes went with SendEnd, or none are owed.
    GiveStreamBackSilently();
    signals_->Restore();
    signals_.reset();
}

int StreamHost::EndSignal() const { return TakenEndSignal(); }

void StreamHost::Send(const std::string& bytes) {
    pending_ += bytes;
    Flush();
}

void StreamHost::Flush() {
    // A handler's own bytes never tear a frame.
    SignalsHeld held(StreamSignalsHeld());
    size_t sent = 0;
    while (sent < pending_.size()) {
        const ssize_t n = ::write(options_.out, pending_.data() + sent, pending_.size() - sent);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) tail_.Take(uint8_t(pending_[sent + size_t(i)]));
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        lost_ = true;
        pending_.clear();
        return;
    }
    pending_.erase(0, sent);
}

void StreamHost::FlushWithin(int64_t limitNs) {
    const int64_t end = clock_.now() + limitNs;
    for (;;) {
        Flush();
        const int64_t left = end - clock_.now();
        if (pending_.empty() || lost_ || left <= 0) return;
        pollfd p{options_.out, POLLOUT, 0};
        ::poll(&p, 1, int(std::max<int64_t>(1, left / 1'000'000)));
    }
}

void StreamHost::MarkLineBusy(size_t bytes) {
    if (options_.baud <= 0) return;
    lineFreeNs_ = std::max(lineFreeNs_, clock_.now()) + int64_t(bytes) * 10'000'000'000 / options_.baud;
}

void StreamHost::SendFrame(const Machine& m) {
    frameOwed_ = false;
    BuildTermFrame(m, frame_);
    FinishFrame(frame_);
    frameBytes_.clear();
    // A new font shows only in cells drawn after it: all are drawn again.
    if (EncodeLooks(m, looks, frameBytes_)) output.cells.fill(CellLook{});
    EncodeFrame(frame_, abilities, strings, output, frameBytes_);
    if (frameBytes_.empty()) return;
    Send(frameBytes_);
    MarkLineBusy(frameBytes_.size());
}

// The frame goes out whole or not at all: while the stream still carries
// the last one, this one is skipped and a later frame brings it. On a line
// of known speed that is while the last one is still on its way, which the
// buffers between here and the caller would otherwise hide.
void StreamHost::PresentFrame(const Machine& m) {
    if (!StreamTaken() || !Shows()) return;
    Flush();
    frameOwed_ = true;
    if (!pending_.empty() || lost_) return;
    if (options_.baud > 0 && clock_.now() < lineFreeNs_) return;
    pollfd p{options_.out, POLLOUT, 0};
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
    if (!StreamTaken()) return;
    Send(strings.ringBell);
    MarkLineBusy(strings.ringBell.size());
}

void StreamHost::DecodeInput(const uint8_t* data, size_t size, uint64_t nowUs) {
    ReadProbeAnswers(data, size);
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
        TakeUpIdentity();
        // Without an alternate screen what comes after starts from a
        // cleared one, at its top left.
        SetEndBytes(LooksGivenBack(looks) + options_.endBytes +
                    (HasAlternateScreen(looks.probe.kind) ? "" : "\x1b[0m\x1b[H\x1b[2J"));
        FrameChanged();
    }
    if (!queries.empty()) Send(queries);
}

void StreamHost::Advance(Machine& m, uint64_t until, bool wakeOnKey) {
    AdvanceInRealTime(clock_, m, until, wakeOnKey, [&](int64_t timeoutNs) { LookAtStream(m, timeoutNs); });
}

// The decoder never makes more key bytes than the bytes it was given and
// the ones it holds, so the stream is read only while the keyboard has room
// for all it can bring: a caller who types faster than the program takes
// keys waits in the stream's own buffers instead of growing the host.
size_t StreamHost::ReadRoom(size_t keyboardRoom) const {
    const size_t held = decoder.pending.size() + keys.size();
    return keyboardRoom > held ? keyboardRoom - held : 0;
}

bool StreamHost::ReadWaiting(size_t keyboardRoom, uint64_t nowUs) {
    uint8_t buf[kReadBytes];
    for (size_t room = ReadRoom(keyboardRoom); room > 0; room = ReadRoom(keyboardRoom)) {
        const size_t want = std::min(room, sizeof buf);
        const ssize_t n = ::read(options_.in, buf, want);
        if (n < 0 && errno == EAGAIN) return true;
        if (n < 0 && errno == EINTR) return false;
        if (n <= 0) {
            lost_ = true;
            return false;
        }
        DecodeInput(buf, size_t(n), nowUs);
        if (size_t(n) < want) return true;
        pollfd p{options_.in, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return true;
    }
    return false;
}

// Waits up to `timeoutNs` for the stream, a signal's wake-up or the end of
// an Esc's wait, and reads what waits while the keyboard has room for it.
StreamHost::Reading StreamHost::ReadStream(int64_t timeoutNs, size_t keyboardRoom, bool toWrite) {
    Reading l;
    const int64_t now = clock_.now();
    const size_t room = ReadRoom(keyboardRoom);
    // An Esc waits for the rest of its sequence only while the stream may
    // be read: bytes that wait unread may be that rest.
    const uint64_t escDeadline = KeyDecoderDeadline(decoder);
    if (room > 0 && escDeadline != UINT64_MAX)
        timeoutNs = std::clamp<int64_t>(int64_t(escDeadline) * 1000 - now, 0, timeoutNs);
    pollfd fds[3] = {{options_.in, short(POLLRDHUP | (room > 0 ? POLLIN : 0)), 0},
                     {signals_ ? signals_->WakeFd() : -1, POLLIN, 0},
                     {options_.out, short(toWrite || !pending_.empty() ? POLLOUT : 0), 0}};
    const timespec ts{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
    const int ready = ::ppoll(fds, 3, &ts, nullptr);
    l.now = clock_.now();
    l.nowUs = uint64_t(l.now / 1000);
    // Everything already waiting is read before a pending Esc may expire.
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLRDHUP))) lost_ = true;
    else if (ready >= 0 && room > 0) l.drained = !(fds[0].revents & POLLIN) || ReadWaiting(keyboardRoom, l.nowUs);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        ssize_t n;
        while (l.woken < sizeof l.why && (n = ::read(fds[1].fd, l.why + l.woken, sizeof l.why - l.woken)) > 0)
            l.woken += size_t(n);
    }
    return l;
}

// Takes the keys that came and sends what the stream can take.
void StreamHost::LookAtStream(Machine& m, int64_t timeoutNs) {
    const int64_t now = clock_.now();
    // The last look's keys are in the keyboard: they take no more room here.
    keys.clear();
    int64_t deadline = std::min(NextDeadline(), LooksDeadline(looks));
    // While the program waits for a key, a frame the stream could not take
    // waits for the stream: no later frame would bring it.
    const bool owed = awaitingKey_ && frameOwed_;
    const bool lineBusy = options_.baud > 0 && now < lineFreeNs_;
    if (owed && lineBusy) deadline = std::min(deadline, lineFreeNs_);
    timeoutNs = std::clamp<int64_t>(deadline - now, 0, timeoutNs);
    const Reading l = ReadStream(timeoutNs, m.keyboard.Room(), owed && !lineBusy);
    // The other end gone: the keys still on the stream are no one's.
    if (lost_ || TakenEndSignal()) {
        hungUp_ = true;
        StopRun(0);
    }
    if (l.drained) ExpireKeyDecoder(decoder, l.nowUs, keys);
    // Only keys are the user's activity: a NUL or a telnet command that a
    // client sends to keep the line open is not.
    if (!keys.empty()) lastKeyNs_ = l.now;
    // What was typed that code page 437 lacks, or that was no character at
    // all, is answered with the bell.
    if (TakesKeys()) {
        m.keyboard.Push(keys);
        for (; decoder.refused > 0; --decoder.refused) Bell(m);
    }
    decoder.refused = 0;
    if (!pending_.empty()) Flush();
    StepProbe(l.now);
    AfterInput(m, l.now);
    if (l.woken > 0) AfterWakeUps(m, std::string_view(l.why, l.woken));
    if (awaitingKey_ && frameOwed_) PresentFrame(m);
}

void StreamHost::DropWaiting() {
    const uint64_t nowUs = uint64_t(clock_.now() / 1000);
    uint8_t buf[kReadBytes];
    // What a flood brings meanwhile is not waited out: a bounded number of
    // reads, each of what was there.
    for (int reads = 0; reads < 64 && !lost_; ++reads) {
        pollfd p{options_.in, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        if (p.revents & (POLLHUP | POLLERR)) {
            lost_ = true;
            break;
        }
        const ssize_t n = ::read(options_.in, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (n <= 0) {
            lost_ = true;
            break;
        }
        // Read as ever, so that a telnet command cut by the drop is whole.
        keys.clear();
        DecodeInput(buf, size_t(n), nowUs);
    }
    keys.clear();
    ResetKeyDecoder(decoder);
}

bool StreamHost::WaitForKey(int64_t untilNs) {
    keys.clear();
    decoder.refused = 0;
    for (;;) {
        const int64_t now = clock_.now();
        if (lost_ || TakenEndSignal() || now >= untilNs) return false;
        const Reading l = ReadStream(untilNs - now, kReadBytes, false);
        if (lost_ || TakenEndSignal()) return false;
        if (l.drained) ExpireKeyDecoder(decoder, l.nowUs, keys);
        // A character that code page 437 lacks is a key pressed all the same.
        if (!keys.empty() || decoder.refused > 0) return true;
        if (!pending_.empty()) Flush();
    }
}
