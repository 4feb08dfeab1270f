/*
 * Each sigaction call made through Install saves the action it replaces in a table, which Restore
 * walks backwards. Handlers take no object, so they reach the host through file-level variables
 * that the constructor sets and Restore clears.
 */
#include "host/stream/signals.h"

#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

void (*volatile restoreOnDeath)() = nullptr;
volatile int wakeWrite = -1;
alignas(16) char deadlyStack[64 * 1024];

void OnDeadly(int sig) {
    if (auto restore = restoreOnDeath) restore();
    RaiseByDefault(sig);
}

}  // namespace

void SetSignalHandler(int sig, void (*handler)(int), int flags, const sigset_t& mask) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_mask = mask;
    sa.sa_flags = flags;
    ::sigaction(sig, &sa, nullptr);
}

// A signal is normally blocked while its own handler runs, so without the unblocking the raise
// would stay pending until that handler returned.
void RaiseByDefault(int sig) {
    sigset_t none;
    sigemptyset(&none);
    SetSignalHandler(sig, SIG_DFL, 0, none);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    ::sigprocmask(SIG_UNBLOCK, &s, nullptr);
    ::raise(sig);
}

HostSignals::HostSignals(void (*restore)()) {
    sigemptyset(&held_);
    restoreOnDeath = restore;
    int p[2];
    // Non-blocking, so that a handler's write to a full pipe fails instead of stalling. If no pipe
    // can be made, Wake does nothing.
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = p[0];
        wakeWrite = p[1];
    }
}

void HostSignals::Hold(int sig) { sigaddset(&held_, sig); }

void HostSignals::Install(int sig, void (*handler)(int), int flags) {
    // With all 32 entries used, the signal keeps its present action.
    if (count_ == std::size(entries_)) return;
    Entry& e = entries_[count_++];
    e.sig = sig;
    e.mine = handler;
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_mask = held_;  // one handler at a time
    sa.sa_flags = flags;
    ::sigaction(sig, &sa, &e.previous);
}

void HostSignals::Catch(int sig, void (*handler)(int), int flags) { Install(sig, handler, flags); }

void HostSignals::Ignore(int sig) { Install(sig, SIG_IGN, 0); }

void HostSignals::Deadly(int sig) {
    if (!stackSet_) {
        stack_t st{};
        st.ss_sp = deadlyStack;
        st.ss_size = sizeof deadlyStack;
        stackSet_ = ::sigaltstack(&st, &previousStack_) == 0;
    }
    Install(sig, OnDeadly, SA_ONSTACK);
}

void HostSignals::Unblock() {
    sigset_t handled;
    sigemptyset(&handled);
    for (size_t i = 0; i < count_; ++i) sigaddset(&handled, entries_[i].sig);
    ::sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

void HostSignals::Restore() {
    if (restored_) return;
    restored_ = true;
    // The last one set first, so that a signal set twice ends as it began.
    for (size_t i = count_; i-- > 0;) {
        // Where B replaced A and then C replaced B, C's entry puts B back and B's entry then finds
        // B and puts A back. Walked forwards, B's entry would find C and be skipped, leaving B.
        const Entry& e = entries_[i];
        struct sigaction now{};
        if (::sigaction(e.sig, nullptr, &now) == 0 && now.sa_handler == e.mine)
            ::sigaction(e.sig, &e.previous, nullptr);
    }
    count_ = 0;
    if (stackSet_) ::sigaltstack(&previousStack_, nullptr);
    stackSet_ = false;
    restoreOnDeath = nullptr;
    const int w = wakeWrite;
    // Cleared before the close, so that a handler running in between does not write to a closed or
    // reused descriptor.
    wakeWrite = -1;
    if (w >= 0) ::close(w);
    if (wakeRead_ >= 0) ::close(wakeRead_);
    wakeRead_ = -1;
}

void HostSignals::Wake(char why) {
    // The handler may have interrupted code that is about to read errno, which write can change.
    const int saved = errno;
    const int w = wakeWrite;
    if (w >= 0) (void)!::write(w, &why, 1);
    errno = saved;
}
