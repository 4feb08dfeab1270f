// The board's limits on a call: the time-left warnings and the two ends.
#include "frontends/door/door.h"

#include "host/realtime.h"

#include <algorithm>
#include <iterator>

namespace {

// The time-left warnings: when, and how long the notice stays.
constexpr int64_t kWarnAtSeconds[] = {120, 60};
constexpr int64_t kNoticeNs = 5'000'000'000;

// The moment the next time-left warning is due, or INT64_MAX.
int64_t NextWarning(const BoardTime& t) {
    if (t.limitNs == INT64_MAX) return INT64_MAX;
    for (size_t i = t.warningsGiven; i < std::size(kWarnAtSeconds); ++i) {
        const int64_t before = kWarnAtSeconds[i] * 1'000'000'000;
        // Only a call that began with more time left than that.
        if (t.limitNs > before) return t.startNs + t.limitNs - before;
    }
    return INT64_MAX;
}

int64_t TimeUp(const BoardTime& t) { return t.limitNs == INT64_MAX ? INT64_MAX : t.startNs + t.limitNs; }

int64_t IdleEnd(const BoardTime& t, int64_t lastKeyNs) {
    return t.idleLimitNs == INT64_MAX ? INT64_MAX : lastKeyNs + t.idleLimitNs;
}

}  // namespace

int64_t BoardTimeDeadline(const BoardTime& t, int64_t lastKeyNs) {
    int64_t d = std::min({TimeUp(t), IdleEnd(t, lastKeyNs), NextWarning(t)});
    if (!t.notice.empty()) d = std::min(d, t.noticeUntilNs);
    return d;
}

BoardStep StepBoardTime(BoardTime& t, int64_t now, int64_t lastKeyNs) {
    BoardStep step;
    if (NextWarning(t) <= now) {
        while (t.warningsGiven < std::size(kWarnAtSeconds) && NextWarning(t) <= now) {
            const int64_t left = kWarnAtSeconds[t.warningsGiven++];
            t.notice = "You have " + DurationText(left) + " left on the board.";
        }
        t.noticeUntilNs = now + kNoticeNs;
        step.bell = true;
    }
    if (!t.notice.empty() && now >= t.noticeUntilNs) t.notice.clear();
    if (now >= TimeUp(t)) step.end = DoorEnd::TimeUp;
    else if (now >= IdleEnd(t, lastKeyNs)) step.end = DoorEnd::Idle;
    return step;
}
