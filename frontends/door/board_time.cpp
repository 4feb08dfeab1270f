// The board's limits on a call: the time-left warnings, the warning that no
// key came, and the two ends.
#include "frontends/door/door.h"

#include "toolkit/clock/realtime.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int64_t kSecond = 1'000'000'000;
// The time-left warnings: when, and how long a notice stays.
constexpr int64_t kWarnAtSeconds[] = {120, 60};
constexpr int64_t kNoticeNs = 5 * kSecond;
// How long before the idle limit a caller is told.
constexpr int64_t kIdleWarnNs = 60 * kSecond;

// When time-left warning `i` is due, or INT64_MAX for a call that never
// gets it: each comes that long before the end of a call that began with
// at least that much left (at once for one that began with just that), and
// a call that began with less than a minute gets the last one at once.
int64_t WarningDue(const BoardTime& t, size_t i) {
    if (t.limitNs == INT64_MAX) return INT64_MAX;
    const int64_t before = kWarnAtSeconds[i] * kSecond;
    if (t.limitNs >= before) return t.startNs + t.limitNs - before;
    return i + 1 == std::size(kWarnAtSeconds) ? t.startNs : INT64_MAX;
}

int64_t NextWarning(const BoardTime& t) {
    for (size_t i = t.warningsGiven; i < std::size(kWarnAtSeconds); ++i)
        if (const int64_t due = WarningDue(t, i); due != INT64_MAX) return due;
    return INT64_MAX;
}

// When the caller is told that no key came, once for each last key; never
// for a limit of a minute or less.
int64_t IdleWarning(const BoardTime& t, int64_t lastKeyNs) {
    if (t.idleLimitNs == INT64_MAX || t.idleLimitNs <= kIdleWarnNs || t.idleWarnedForKeyNs == lastKeyNs)
        return INT64_MAX;
    return lastKeyNs + t.idleLimitNs - kIdleWarnNs;
}

int64_t TimeUp(const BoardTime& t) { return t.limitNs == INT64_MAX ? INT64_MAX : t.startNs + t.limitNs; }

int64_t IdleEnd(const BoardTime& t, int64_t lastKeyNs) {
    return t.idleLimitNs == INT64_MAX ? INT64_MAX : lastKeyNs + t.idleLimitNs;
}

}  // namespace

int64_t BoardTimeDeadline(const BoardTime& t, int64_t lastKeyNs) {
    int64_t d = std::min({TimeUp(t), IdleEnd(t, lastKeyNs), NextWarning(t), IdleWarning(t, lastKeyNs)});
    if (!t.notice.empty()) d = std::min(d, t.noticeUntilNs);
    return d;
}

BoardStep StepBoardTime(BoardTime& t, int64_t now, int64_t lastKeyNs) {
    BoardStep step;
    // A key takes back the word that none came.
    if (t.idleNotice && lastKeyNs != t.idleWarnedForKeyNs) {
        t.notice.clear();
        t.idleNotice = false;
    }
    bool warned = false;
    if (now >= IdleWarning(t, lastKeyNs)) {
        // As the goodbye says it: the time without a key so far.
        t.notice = "No key for " + DurationText((t.idleLimitNs - kIdleWarnNs) / kSecond) +
                   ": the door closes in a minute.";
        t.idleNotice = true;
        t.idleWarnedForKeyNs = lastKeyNs;
        warned = true;
    }
    // The time left goes before it: the call ends then whatever the caller
    // types.
    while (t.warningsGiven < std::size(kWarnAtSeconds)) {
        const int64_t due = WarningDue(t, t.warningsGiven);
        if (due != INT64_MAX && due > now) break;
        if (due != INT64_MAX) {
            t.notice = "You have " + DurationText(kWarnAtSeconds[t.warningsGiven]) + " left on the board.";
            t.idleNotice = false;
            warned = true;
        }
        ++t.warningsGiven;
    }
    if (warned) {
        t.noticeUntilNs = now + kNoticeNs;
        step.bell = true;
    }
    if (!t.notice.empty() && now >= t.noticeUntilNs) {
        t.notice.clear();
        t.idleNotice = false;
    }
    if (now >= TimeUp(t)) step.end = DoorEnd::TimeUp;
    else if (now >= IdleEnd(t, lastKeyNs)) step.end = DoorEnd::Idle;
    return step;
}
