// Machine time against real time, as the terminal, the door, the window and
// the web page run it, on a clock the test moves: a sleep is the check's
// timeout passing, a key is a byte the check puts into the keyboard.
#include "toolkit/clock/realtime.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int64_t fakeNs = 0;
int64_t FakeNow() { return fakeNs; }

constexpr int64_t kMs = 1'000'000;

struct RealTimeTest : ::testing::Test {
    Machine m;
    RealTimeClock c;
    std::vector<int64_t> checks;  // the timeout of each check
    int64_t keyAfterNs = -1;      // a key comes this long into a sleep

    void SetUp() override {
        fakeNs = 1'000 * kMs;
        c.now = FakeNow;
    }
    void Advance(uint64_t until, bool wakeOnKey = true) {
        AdvanceInRealTime(c, m, until, wakeOnKey, [&](int64_t timeoutNs) {
            checks.push_back(timeoutNs);
            if (keyAfterNs >= 0 && keyAfterNs <= timeoutNs) {
                fakeNs += keyAfterNs;
                m.keyboard.push_back('k');
                return;
            }
            fakeNs += timeoutNs;
        });
    }
};

TEST_F(RealTimeTest, AMachineLittleAheadRunsOnWithoutSleeping) {
    Advance(DotsFromMicroseconds(5'000));  // within the 8 ms it may run ahead
    EXPECT_EQ(m.clock, DotsFromMicroseconds(5'000));
    EXPECT_EQ(fakeNs, 1'000 * kMs) << "no time slept";
    EXPECT_EQ(checks, (std::vector<int64_t>{0})) << "input looked at, not waited for";
}

TEST_F(RealTimeTest, FurtherAheadItSleepsUntilRealTimeCatchesUp) {
    const uint64_t until = DotsFromMicroseconds(20'000);
    Advance(until);
    EXPECT_EQ(m.clock, until);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_NEAR(double(checks[0]), 20.0 * kMs, 1e3);
    EXPECT_NEAR(double(fakeNs - 1'000 * kMs), 20.0 * kMs, 1e3);
}

TEST_F(RealTimeTest, AKeyEndsTheSleepAtItsMoment) {
    keyAfterNs = 5 * kMs;
    Advance(DotsFromMicroseconds(20'000));
    EXPECT_EQ(m.clock, DotsFromMicroseconds(5'000));
    EXPECT_EQ(m.keyboard.size(), 1u);
    // A wait that does not wake on keys sleeps on to its end.
    m.keyboard.clear();
    checks.clear();
    keyAfterNs = -1;
    const uint64_t until = m.clock + DotsFromMicroseconds(30'000);
    Advance(until, false);
    EXPECT_EQ(m.clock, until);
}

TEST_F(RealTimeTest, FarBehindTheClockJumpsToRealTime) {
    Advance(DotsFromMicroseconds(1'000));  // anchors the machine at this moment
    fakeNs += 200 * kMs;                    // the host was away for 200 ms
    Advance(DotsFromMicroseconds(2'000));
    EXPECT_NEAR(double(m.clock), double(DotsFromMicroseconds(200'000)), double(DotsFromMicroseconds(1)));
    // Behind by less than 50 ms, it keeps the machine's own pace instead.
    fakeNs += 30 * kMs;
    const uint64_t until = m.clock + DotsFromMicroseconds(1'000);
    Advance(until);
    EXPECT_EQ(m.clock, until);
}

TEST_F(RealTimeTest, WhileTheProgramComputesInputIsLookedAtEachMillisecond) {
    // 100 short steps of machine time, each as real time passes 0.25 ms.
    for (int i = 1; i <= 100; ++i) {
        Advance(DotsFromMicroseconds(uint64_t(i) * 250));
        fakeNs += kMs / 4;
    }
    EXPECT_GE(checks.size(), 24u);
    EXPECT_LE(checks.size(), 26u);
    for (int64_t t : checks) EXPECT_EQ(t, 0);
}

}  // namespace
