#include "toolkit/clock/realtime.h"

#include <algorithm>
#include <ctime>

WallClock WallClockNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int64_t MonotonicNs() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string DurationText(int64_t seconds) {
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

uint64_t DotsOfNs(int64_t ns) {
    return uint64_t(ns / 1'000'000'000) * kDotClockHz + uint64_t(ns % 1'000'000'000) * kDotClockHz / 1'000'000'000;
}

int64_t NsOfDots(uint64_t dots) {
    return int64_t(dots / kDotClockHz) * 1'000'000'000 + int64_t(dots % kDotClockHz * 1'000'000'000 / kDotClockHz);
}

namespace {

// A wait for a key alone has no end; the host sleeps this long at a time.
constexpr int64_t kLongestSleepNs = int64_t(24) * 3600 * 1'000'000'000;
const uint64_t kLongestSleepDots = DotsOfNs(kLongestSleepNs);

// The time in which real time has gone `dots` further: rounded up, so that
// a sleep of it is never a dot short.
int64_t NsUntilDots(uint64_t dots) {
    return int64_t(dots / kDotClockHz) * 1'000'000'000 +
           int64_t((dots % kDotClockHz * 1'000'000'000 + kDotClockHz - 1) / kDotClockHz);
}

}  // namespace

void AdvanceInRealTime(RealTimeClock& c, Machine& m, uint64_t until, bool wakeOnKey,
                       const std::function<void(int64_t)>& check) {
    int64_t now = c.now();
    if (!c.anchored) {
        c.anchored = true;
        c.anchorNs = now;
        c.anchorDots = m.clock;
    }
    uint64_t real = c.RealDots(now);
    // A retrace is not run ahead to: the frame shown there goes out at its
    // moment, a retrace after the one before, the last of an effect too.
    const bool retrace = until % kDotsPerFrame == kRetraceFirstLine * kDotsPerLine;
    if (until <= real + (retrace ? 0 : c.aheadSlackDots)) {
        m.clock = real > until + c.behindLimitDots ? real : until;
        if (now - c.lastCheckNs >= kInputCheckNs) {
            check(0);
            c.lastCheckNs = c.now();
        }
        return;
    }
    for (;;) {
        check(until - real >= kLongestSleepDots ? kLongestSleepNs : NsUntilDots(until - real));
        c.lastCheckNs = c.now();
        real = c.RealDots(c.lastCheckNs);
        if (wakeOnKey && !m.keyboard.empty()) {
            m.clock = std::clamp(real, m.clock, until);
            return;
        }
        if (real >= until) {
            m.clock = until;
            return;
        }
        // The machine's time goes on with real time while the host sleeps,
        // so that what the host draws of its own accord (the cursor's blink)
        // is drawn for this moment.
        m.clock = std::max(m.clock, real);
    }
}
