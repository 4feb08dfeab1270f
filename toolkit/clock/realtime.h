// Machine time against the wall clock, for the frontends that run in real
// time: the machine may run a little ahead of real time before its host
// sleeps, and its clock jumps forward when it has fallen far behind.
#pragma once

#include "pc/machine.h"

#include <cstdint>
#include <functional>
#include <string>

// The host's local time of day, for a machine that runs in real time.
WallClock WallClockNow();

int64_t MonotonicNs();
// A limit in words for a notice: "5 minutes", "1 minute", "90 seconds".
std::string DurationText(int64_t seconds);
uint64_t DotsOfNs(int64_t ns);
int64_t NsOfDots(uint64_t dots);

struct RealTimeClock {
    // Running ahead by half a frame lets a waiting program's 1 ms polls come
    // in bursts with one sleep between them instead of one sleep each; a key
    // still ends the sleep at once. A retrace's start is never run ahead to.
    uint64_t aheadSlackDots = DotsFromMicroseconds(8'000);
    uint64_t behindLimitDots = DotsFromMicroseconds(50'000);
    // Where real time is read: the monotonic clock, or a test's own.
    int64_t (*now)() = MonotonicNs;
    bool anchored = false;
    int64_t anchorNs = 0;
    uint64_t anchorDots = 0;
    int64_t lastCheckNs = 0;

    uint64_t RealDots(int64_t at) const { return anchorDots + DotsOfNs(at - anchorNs); }
};

// While the program computes without waiting, input is still looked at this often.
inline constexpr int64_t kInputCheckNs = 1'000'000;

// Host::Advance in real time. `check(timeoutNs)` waits up to that long for
// input (0: only looks) and puts the keys that came into the keyboard.
void AdvanceInRealTime(RealTimeClock& c, Machine& m, uint64_t until, bool wakeOnKey,
                       const std::function<void(int64_t timeoutNs)>& check);
