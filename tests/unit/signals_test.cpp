// The hosts' signal component: it gives back what it replaced, and only
// where its own handler is still there; a deadly signal puts the screen
// right before the process dies of it; handlers wake the host's poll.
#include "host/stream/signals.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void Theirs(int) {}
void Ours(int) {}
void Later(int) {}

using Handler = void (*)(int);

Handler Current(int sig) {
    struct sigaction now{};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

void Set(int sig, Handler h) {
    sigset_t none;
    sigemptyset(&none);
    SetSignalHandler(sig, h, 0, none);
}

TEST(HostSignals, RestoreGivesBackOnlyWhatIsStillItsOwn) {
    Set(SIGUSR1, Theirs);
    Set(SIGUSR2, Theirs);
    Set(SIGPIPE, SIG_DFL);
    {
        HostSignals s(nullptr);
        s.Catch(SIGUSR1, Ours);
        s.Catch(SIGUSR2, Ours);
        s.Ignore(SIGPIPE);
        EXPECT_EQ(Current(SIGUSR1), Ours);
        EXPECT_EQ(Current(SIGPIPE), SIG_IGN);
        Set(SIGUSR2, Later);  // someone else's since
        s.Restore();
        EXPECT_EQ(Current(SIGUSR1), Theirs);
        EXPECT_EQ(Current(SIGUSR2), Later);
        EXPECT_EQ(Current(SIGPIPE), SIG_DFL);
        Set(SIGUSR1, Later);
    }  // a second restore, by the destructor, changes nothing
    EXPECT_EQ(Current(SIGUSR1), Later);
    Set(SIGUSR1, SIG_DFL);
    Set(SIGUSR2, SIG_DFL);
}

TEST(HostSignals, UnblocksWhatItHandlesAndWakesThePoll) {
    sigset_t usr1, old, now;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, &old);
    HostSignals s(nullptr);
    s.Catch(SIGUSR1, Ours);
    s.Unblock();
    ::sigprocmask(SIG_BLOCK, nullptr, &now);
    EXPECT_FALSE(sigismember(&now, SIGUSR1));
    ASSERT_GE(s.WakeFd(), 0);
    HostSignals::Wake('W');
    char got = 0;
    EXPECT_EQ(::read(s.WakeFd(), &got, 1), 1);
    EXPECT_EQ(got, 'W');
    s.Restore();
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void SayRestored() { (void)!::write(STDERR_FILENO, "screen given back\n", 18); }

TEST(HostSignalsDeathTest, ADeadlySignalRestoresThenKillsAsWithoutAHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGTERM, SIGSEGV}) {
        EXPECT_EXIT(
            {
                HostSignals s(SayRestored);
                s.Deadly(sig);
                ::raise(sig);
            },
            ::testing::KilledBySignal(sig), "screen given back")
            << "signal " << sig;
    }
}

}  // namespace
