// The board's time policy on a clock the test sets: a call's time left, its
// idle limit and keys at given moments in, the notice on row 25, the bells
// and the end out at each moment, for calls of any length (the warnings of
// a call of hours are reached without waiting for them).
#include "frontends/door/door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int64_t kSecond = 1'000'000'000;

int64_t At(double seconds) { return int64_t(seconds * 1e9); }

struct Look {
    double at;           // seconds into the call
    const char* notice;  // on row 25 then ("" none)
    int bells;           // rung so far
    DoorEnd end = DoorEnd::None;
};

struct Call {
    const char* name;
    long secondsLeft;          // -1: no limit
    long idleSeconds;          // 0: none
    std::vector<double> keys;  // moments of the caller's keys
    std::vector<Look> looks;
};

const char* const k2 = "You have 2 minutes left on the board.";
const char* const k1 = "You have 1 minute left on the board.";
const char* const kIdle4 = "No key for 4 minutes: the door closes in a minute.";

const Call kCalls[] = {
    {"50 minutes",
     50 * 60,
     0,
     {},
     {{0, "", 0},
      {47 * 60 + 59.9, "", 0},
      {48 * 60, k2, 1},
      {48 * 60 + 4.9, k2, 1},
      {48 * 60 + 5, "", 1},
      {49 * 60 - 0.1, "", 1},
      {49 * 60, k1, 2},
      {49 * 60 + 5, "", 2},
      {50 * 60 - 0.1, "", 2},
      {50 * 60, "", 2, DoorEnd::TimeUp}}},
    {"6 hours: the 1-minute warning of a long call",
     6 * 3600,
     0,
     {},
     {{6 * 3600 - 120, k2, 1}, {6 * 3600 - 61, "", 1}, {6 * 3600 - 60, k1, 2}, {6 * 3600, "", 2, DoorEnd::TimeUp}}},
    {"exactly 2 minutes: the 2-minute warning at once",
     120,
     0,
     {},
     {{0, k2, 1}, {4.9, k2, 1}, {5, "", 1}, {59.9, "", 1}, {60, k1, 2}, {65, "", 2}, {120, "", 2, DoorEnd::TimeUp}}},
    {"121 seconds: the 2-minute warning a second in", 121, 0, {}, {{0, "", 0}, {1, k2, 1}, {61, k1, 2}}},
    {"122 seconds", 122, 0, {}, {{1.9, "", 0}, {2, k2, 1}, {62, k1, 2}, {66.9, k1, 2}, {67, "", 2}, {122, "", 2, DoorEnd::TimeUp}}},
    {"90 seconds: only the warning still ahead", 90, 0, {}, {{29.9, "", 0}, {30, k1, 1}, {90, "", 1, DoorEnd::TimeUp}}},
    {"60 seconds: the 1-minute warning at once",
     60,
     0,
     {},
     {{0, k1, 1}, {4.9, k1, 1}, {5, "", 1}, {59.9, "", 1}, {60, "", 1, DoorEnd::TimeUp}}},
    {"30 seconds: the 1-minute warning at once", 30, 0, {}, {{0, k1, 1}, {29.9, "", 1}, {30, "", 1, DoorEnd::TimeUp}}},
    {"61 seconds: the warning a second in", 61, 0, {}, {{0, "", 0}, {1, k1, 1}, {61, "", 1, DoorEnd::TimeUp}}},
    {"no limit", -1, 0, {}, {{0, "", 0}, {86400, "", 0}}},
    {"idle: a minute before the limit, the warning",
     -1,
     300,
     {},
     {{239.9, "", 0}, {240, kIdle4, 1}, {244.9, kIdle4, 1}, {245, "", 1}, {299.9, "", 1}, {300, "", 1, DoorEnd::Idle}}},
    {"idle: a key puts the warning and the end off",
     -1,
     300,
     {100},
     {{239.9, "", 0}, {299.9, "", 0}, {340, kIdle4, 1}, {399.9, "", 1}, {400, "", 1, DoorEnd::Idle}}},
    {"idle: a key takes the warning back",
     -1,
     300,
     {242},
     {{241, kIdle4, 1}, {242, "", 1}, {481.9, "", 1}, {482, kIdle4, 2}, {541.9, "", 2}, {542, "", 2, DoorEnd::Idle}}},
    {"idle: a limit of 90 s says 30 seconds",
     -1,
     90,
     {},
     {{29.9, "", 0}, {30, "No key for 30 seconds: the door closes in a minute.", 1}, {90, "", 1, DoorEnd::Idle}}},
    {"idle: a limit of 61 s", -1, 61, {}, {{1, "No key for 1 second: the door closes in a minute.", 1}}},
    {"idle: no warning for a limit of a minute", -1, 60, {}, {{0, "", 0}, {59.9, "", 0}, {60, "", 0, DoorEnd::Idle}}},
    {"idle before the time runs out", 600, 300, {}, {{240, kIdle4, 1}, {299.9, "", 1}, {300, "", 1, DoorEnd::Idle}}},
    {"the time left over the idle warning at the same moment: both once",
     300,
     300,
     {},
     {{180, k2, 1}, {240, k1, 2}, {245, "", 2}, {300, "", 2, DoorEnd::TimeUp}}},
};

// Steps the policy as the door does, at each moment it names and at each
// key, up to `until` or the end of the call.
struct Stepper {
    BoardTime board;
    int64_t lastKey = 0;
    int bells = 0;
    DoorEnd end = DoorEnd::None;
    size_t nextKey = 0;

    void Step(int64_t now) {
        const BoardStep s = StepBoardTime(board, now, lastKey);
        bells += s.bell;
        if (s.end != DoorEnd::None) end = s.end;
    }

    void RunTo(int64_t until, const std::vector<double>& keys) {
        for (int steps = 0; end == DoorEnd::None; ++steps) {
            ASSERT_LT(steps, 100) << "the deadline does not move on";
            int64_t next = std::min(BoardTimeDeadline(board, lastKey), until);
            const bool key = nextKey < keys.size() && At(keys[nextKey]) <= next;
            if (key) next = At(keys[nextKey]);
            if (key) lastKey = next, ++nextKey;
            Step(next);
            if (next >= until && !key) return;
        }
    }
};

TEST(DoorBoardTime, NoticesAndEndsAtEachMoment) {
    for (const Call& c : kCalls) {
        SCOPED_TRACE(c.name);
        Stepper s;
        s.board.startNs = 5 * kSecond;  // any clock: the call starts where it likes
        s.lastKey = s.board.startNs;
        if (c.secondsLeft >= 0) s.board.limitNs = c.secondsLeft * kSecond;
        if (c.idleSeconds > 0) s.board.idleLimitNs = c.idleSeconds * kSecond;
        std::vector<double> keys;
        for (double k : c.keys) keys.push_back(k + 5);
        for (const Look& l : c.looks) {
            SCOPED_TRACE("at " + std::to_string(l.at) + " s");
            s.RunTo(s.board.startNs + At(l.at), keys);
            EXPECT_EQ(s.board.notice, l.notice);
            EXPECT_EQ(s.bells, l.bells);
            EXPECT_EQ(int(s.end), int(l.end));
        }
    }
}

}  // namespace
