// The signal handling of a host that borrows a terminal or a line, written
// once: it remembers each handler it replaces and, when it is done, puts
// back only the signals whose handler is still its own, so that one set by
// someone else in the meantime stays. A deadly signal (a crash, or one that
// ends the process) first runs the host's restore function, which gives
// the screen back, and then kills the process as if no handler had been
// there. Handlers wake the host's poll through a pipe.
//
// One HostSignals is active in a process at a time: the restore function
// and the wake pipe are the process's.
#pragma once

#include <csignal>
#include <cstddef>

// Signals that mean the process is broken.
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

class HostSignals {
public:
    // `restore` runs inside a deadly signal's handler: write(), tcsetattr()
    // and the like only.
    explicit HostSignals(void (*restore)());
    ~HostSignals() { Restore(); }
    HostSignals(const HostSignals&) = delete;
    HostSignals& operator=(const HostSignals&) = delete;

    // Held back while any handler of this set runs, and in a SignalsHeld.
    // Call before the Catch and Deadly calls it is to apply to.
    void Hold(int sig);
    const sigset_t& Held() const { return held_; }

    // `handler` for `sig`, with sigaction's flags.
    void Catch(int sig, void (*handler)(int), int flags = SA_RESTART);
    void Ignore(int sig);
    // `sig` runs the restore function, then kills the process; on a stack
    // of its own, so that a stack overflow can still be put right.
    void Deadly(int sig);
    // Unblocks the signals this set handles, which a parent may have left
    // blocked: a hang-up held back would leave the host polling a dead line.
    void Unblock();
    // Gives back every handler this set still holds, and the signal stack.
    void Restore();

    // The read end of the wake pipe (-1 if it could not be made); a handler
    // calls Wake(byte) to end the host's wait on it.
    int WakeFd() const { return wakeRead_; }
    static void Wake(char why);

private:
    struct Entry {
        int sig;
        void (*mine)(int);
        struct sigaction previous;
    };
    void Install(int sig, void (*handler)(int), int flags);

    sigset_t held_{};
    Entry entries_[32]{};
    size_t count_ = 0;
    bool stackSet_ = false;
    stack_t previousStack_{};
    int wakeRead_ = -1;
    bool restored_ = false;
};

// Sets `handler` for `sig` without remembering anything: a handler that
// sets itself up again after raising its signal by default.
void SetSignalHandler(int sig, void (*handler)(int), int flags, const sigset_t& mask);

// From inside a handler: `sig` again with its default action.
void RaiseByDefault(int sig);

// The held signals blocked for a scope, so that no handler finds the screen
// half written or half given back.
class SignalsHeld {
public:
    explicit SignalsHeld(const sigset_t& held) { ::sigprocmask(SIG_BLOCK, &held, &old_); }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};
