#include "host/stream/taken_stream.h"

#include "host/stream/signals.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A write from a signal handler waits this many times 100 ms for a stream
// that takes nothing, then gives up: a dying process never hangs on it.
constexpr int kHandlerWriteWaits = 20;

// The one taken stream: global because the handlers can reach nothing
// else (taken_stream.h). Ready before they are set, so that no handler
// allocates or reads the host.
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

// A terminal that was already raw when the program started gets sane
// settings back rather than its raw ones.
void SaneIfRaw(termios& t) {
    if ((t.c_lflag & ICANON) || (t.c_lflag & ECHO)) return;
    t.c_iflag |= ICRNL | BRKINT | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
}

}  // namespace

void HandOverStream(const StreamHandover& h) {
    taken = Taken{};
    taken.in = h.in;
    taken.out = h.out;
    taken.enter = h.enter;
    taken.end = h.end;
    taken.alsoBeforeDeath = h.alsoBeforeDeath;
    taken.tty = ::isatty(h.in) && ::tcgetattr(h.in, &taken.saved) == 0;
    if (taken.tty && h.giveBackSane) SaneIfRaw(taken.saved);
    taken.nonBlocking = h.nonBlocking;
    if (h.nonBlocking) {
        taken.inFlags = ::fcntl(h.in, F_GETFL);
        taken.outFlags = ::fcntl(h.out, F_GETFL);
    }
    taken.held = h.held;
}

void SetTakenEnterBytes(const std::string& bytes) {
    SignalsHeld held(taken.held);
    taken.enter = bytes;
}

void SetTakenEndBytes(const std::string& bytes) {
    SignalsHeld held(taken.held);
    taken.end = bytes;
}

bool MarkEndSent() {
    SignalsHeld held(taken.held);
    if (!taken.active || taken.endSent) return false;
    taken.endSent = 1;
    return true;
}

void GiveStreamBackSilently() {
    SignalsHeld held(taken.held);
    taken.endSent = 1;
    GiveStreamBackNow();
}

void RestoreBeforeDeath() {
    GiveStreamBackNow();
    if (auto also = taken.alsoBeforeDeath) also();
}

void OnEndingSignal(int sig) {
    taken.endSignal = sig;
    HostSignals::Wake('E');
}

int TakenEndSignal() { return taken.endSignal; }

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
