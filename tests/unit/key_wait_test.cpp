// The key wait and its idle clock, run in the machine's virtual time: keys
// plain and extended, the counted seconds, the clock's places from the run's
// seeded draws, the blanking, and the screen given back by the key.
#include "tests/support/field_input_fixture.h"
#include "tests/support/harness.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// The run's generator as its definition gives it, kept apart from the
// program's so that the order of the draws is checked, not copied.
struct Draws {
    uint32_t seed = 0;
    int Below(uint32_t n) {
        seed = seed * 134775813u + 1u;
        return int((uint64_t(seed) * n) >> 32);
    }
};

// The test's eye on every poll of the wait: IdleHook runs once a poll.
std::function<void()> onPoll;
void PollProbe() { onPoll(); }

// A machine clock that jumps a whole second on every poll, so that hours of
// waiting pass in a few thousand polls.
struct SecondJumpHost : Host {
    void Advance(Machine& m, uint64_t until, bool) override { m.clock = std::max(m.clock, until) + kDotClockHz; }
};

constexpr uint64_t kSecond = kDotClockHz;

class KeyWaitTest : public FieldInputTest {
  protected:
    void SetUp() override {
        FieldInputTest::SetUp();
        Watch();
    }
    void Watch() {
        Program().keyWait.IdleHook = PollProbe;
        onPoll = [] {};
    }
    void TearDown() override { onPoll = nullptr; }

    // Seconds of machine time since power-on.
    double Now() { return double(M().clock) / double(kSecond); }

    bool SameAsPage(const std::vector<uint8_t>& page) { return std::memcmp(page.data(), M().text.data(), 4000) == 0; }
};

TEST_F(KeyWaitTest, InitFieldInputSetsTheIdleSettingsAndTurnsCtrlBreakOff) {
    Program().keyWait = {};
    SetBreakCheck(true);
    InitFieldInput();
    EXPECT_TRUE(Program().keyWait.IdleEnabled);
    EXPECT_EQ(Program().keyWait.IdleTimeout, 120);
    ASSERT_NE(Program().keyWait.IdleHook, nullptr);
    Program().keyWait.IdleHook();
    EXPECT_FALSE(BreakCheck());

    // Ctrl-C is now a key like any other.
    PushKey(3);
    uint8_t key = 0;
    EXPECT_FALSE(WaitKey(key));
    EXPECT_EQ(key, 3);
}

TEST_F(KeyWaitTest, PlainAndExtendedKeysComeApartByTheResult) {
    struct KeyCase {
        std::vector<uint8_t> bytes;
        bool extended;
        uint8_t key;
    };
    const KeyCase cases[] = {
        {{'P'}, false, 80}, {{0, 80}, true, 80}, {{0, 61}, true, 61}, {{0, 71}, true, 71},
        {{0, 72}, true, 72}, {{0, 75}, true, 75}, {{0, 77}, true, 77}, {{0, 79}, true, 79},
        {{0, 82}, true, 82}, {{0, 83}, true, 83}, {{13}, false, 13}, {{27}, false, 27},
        {{0xB0}, false, 0xB0}, {{0, 0}, true, 0},
    };
    FillPage();
    MoveCursor(12, 13);
    const std::vector<uint8_t> page = Page();
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(int(k.key));
        for (uint8_t b : k.bytes) PushKey(b);
        uint8_t key = 0xEE;
        EXPECT_EQ(WaitKey(key), k.extended);
        EXPECT_EQ(key, k.key);
        EXPECT_TRUE(M().keyboard.empty());
    }
    // Keys that were waiting take one poll each and no time.
    EXPECT_EQ(M().clock, 0u);
    EXPECT_TRUE(SameAsPage(page));
    EXPECT_FALSE(Program().directScreen.held[1]);
}

TEST_F(KeyWaitTest, KeysBeforeTheTimeOutChangeNothingAndEachWaitCountsAfresh) {
    FillPage();
    MoveCursor(3, 4);
    const std::vector<uint8_t> page = Page();
    int changed = 0, firstCount = -1;
    uint64_t polls = 0;
    int16_t most = 0;
    onPoll = [&] {
        if (polls++ == 0) firstCount = Program().keyWait.IdleSeconds;
        most = std::max(most, Program().keyWait.IdleSeconds);
        if (!SameAsPage(page)) ++changed;
        if (polls == 100'001) PushKey('a');
    };
    for (int wait = 0; wait < 2; ++wait) {
        SCOPED_TRACE(wait);
        polls = 0;
        most = 0;
        uint8_t key = 0;
        EXPECT_FALSE(WaitKey(key));
        EXPECT_EQ(key, 'a');
        EXPECT_EQ(firstCount, 0);
        EXPECT_EQ(most, 100);  // a hundred seconds of one-millisecond polls
    }
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(SameAsPage(page));
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 4);
}

TEST_F(KeyWaitTest, TheClockShowsAfter121SecondChangesAndTheKeyBringsTheScreenBack) {
    Boot(MachineType::Vga, WallClock{1997, 3, 4, 10, 0, 0});
    Watch();
    FillPage();
    MoveCursor(44, 17);
    M().clock = kSecond / 2;  // the wait begins half-way through 10:00:00
    const std::vector<uint8_t> page = Page();

    // StartIdleClock draws the first place, the 121st change the second.
    Draws draws;
    const int firstColumn = draws.Below(73), firstRow = draws.Below(26);
    const int column = draws.Below(73), row = draws.Below(26);
    const int blankColumn = draws.Below(81), blankRow = draws.Below(26);

    int changedWhileCounting = 0;
    double shownAt = -1;
    int shownPolls = 0, moves = 0, badPolls = 0;
    std::vector<uint8_t> last;
    int16_t lastColumn = -1, lastRow = -1;
    onPoll = [&] {
        if (Program().keyWait.IdleSeconds <= 120) {
            if (!SameAsPage(page)) ++changedWhileCounting;
            return;
        }
        const std::string time = ClockText();
        ++shownPolls;
        if (shownPolls == 1) {
            shownAt = Now();
            EXPECT_EQ(Program().keyWait.IdleSeconds, 121);
            EXPECT_EQ(time, "10:02:01");
            EXPECT_EQ(Program().keyWait.ClockColumn, column);
            EXPECT_EQ(Program().keyWait.ClockRow, row);
            // The first place had nothing to leave a trail of and lies off the
            // page; only the clock's eight cells differ.
            EXPECT_EQ(firstColumn, 0);
            EXPECT_EQ(firstRow, 0);
            std::vector<uint8_t> want = page;
            for (int i = 0; i < 8; ++i) {
                want[size_t(2 * (Cell(column, row) + i))] = uint8_t(time[size_t(i)]);
                want[size_t(2 * (Cell(column, row) + i) + 1)] = 0x7F;
            }
            EXPECT_EQ(Page(), want);
        } else {
            if (shownPolls == 2) {
                EXPECT_EQ(CharAt(blankColumn, blankRow), ' ');
                EXPECT_EQ(AttrAt(blankColumn, blankRow), 0x00);
            }
            const bool moved = Program().keyWait.ClockColumn != lastColumn || Program().keyWait.ClockRow != lastRow;
            // Outside the clock's old and new cells, at most one cell went, to black.
            int others = 0;
            for (int c = 0; c < 2000; ++c) {
                const bool clockCell = (c >= Cell(Program().keyWait.ClockColumn, Program().keyWait.ClockRow) &&
                                        c < Cell(Program().keyWait.ClockColumn, Program().keyWait.ClockRow) + 8) ||
                                       (moved && c >= Cell(lastColumn, lastRow) && c < Cell(lastColumn, lastRow) + 8);
                if (clockCell || (last[size_t(2 * c)] == M().text[size_t(2 * c)] &&
                                  last[size_t(2 * c + 1)] == M().text[size_t(2 * c + 1)]))
                    continue;
                ++others;
                if (M().text[size_t(2 * c)] != ' ' || M().text[size_t(2 * c + 1)] != 0) ++badPolls;
            }
            if (others > 1) ++badPolls;
            if (moved) {
                ++moves;
                // The old place keeps the time in light grey on black.
                for (int i = 0; i < 8; ++i) {
                    const int c = Cell(lastColumn, lastRow) + i;
                    if (c < 0 || c >= 2000) continue;
                    EXPECT_EQ(CellChar(M(), c), uint8_t(time[size_t(i)]));
                    EXPECT_EQ(CellAttr(M(), c), 0x07);
                }
                EXPECT_EQ(Program().keyWait.IdleSeconds, 121);
            }
        }
        // Wherever the clock stands on the page, it shows the time, white on light grey.
        for (int i = 0; i < 8; ++i) {
            const int c = Cell(Program().keyWait.ClockColumn, Program().keyWait.ClockRow) + i;
            if (c < 0) continue;
            EXPECT_EQ(CellChar(M(), c), uint8_t(time[size_t(i)]));
            EXPECT_EQ(CellAttr(M(), c), 0x7F);
        }
        last = Page();
        lastColumn = Program().keyWait.ClockColumn;
        lastRow = Program().keyWait.ClockRow;
        if (Now() >= 125.8) PushExtended(80);
    };

    uint8_t key = 0;
    EXPECT_TRUE(WaitKey(key));
    EXPECT_EQ(key, 80);
    EXPECT_EQ(changedWhileCounting, 0);
    // The 121st change of the seconds is 120.5 seconds into the wait.
    EXPECT_NEAR(shownAt, 121.0, 0.0011);
    EXPECT_EQ(moves, 4);
    EXPECT_EQ(badPolls, 0);
    // Nearly five seconds of one blank a poll have darkened most of the page.
    int black = 0;
    for (int c = 0; c < 2000; ++c) black += last[size_t(2 * c)] == ' ' && last[size_t(2 * c + 1)] == 0;
    EXPECT_GT(black, 1500);
    EXPECT_TRUE(SameAsPage(page));
    EXPECT_EQ(CursorColumn(), 44);
    EXPECT_EQ(CursorRow(), 17);
    EXPECT_FALSE(Program().directScreen.held[1]);
}

TEST_F(KeyWaitTest, HoursOfWaitingHoldIdleSecondsAtTheTimeOutPlusOne) {
    SecondJumpHost host;
    M().host = &host;
    FillPage();
    const std::vector<uint8_t> page = Page();
    int16_t most = 0;
    uint64_t polls = 0;
    onPoll = [&] {
        most = std::max(most, Program().keyWait.IdleSeconds);
        if (++polls == 4 * 3600) PushKey('z');
    };
    uint8_t key = 0;
    EXPECT_FALSE(WaitKey(key));
    EXPECT_EQ(key, 'z');
    EXPECT_GE(M().clock, 4 * 3600 * kSecond - kSecond);
    EXPECT_EQ(most, 121);
    EXPECT_EQ(Program().keyWait.IdleSeconds, 121);
    EXPECT_TRUE(SameAsPage(page));
}

TEST_F(KeyWaitTest, ATimeOutOfZeroShowsTheClockAtTheFirstChange) {
    Boot(MachineType::Vga, WallClock{1997, 3, 4, 23, 59, 59});
    Watch();
    Program().keyWait.IdleTimeout = 0;
    FillPage();
    M().clock = kSecond * 3 / 10;
    const std::vector<uint8_t> page = Page();
    Draws draws;
    draws.Below(73);
    draws.Below(26);
    const int column = draws.Below(73), row = draws.Below(26);
    double shownAt = -1;
    bool changedBefore = false;
    onPoll = [&] {
        if (Program().keyWait.IdleSeconds == 0) {
            changedBefore |= !SameAsPage(page);
        } else if (shownAt < 0) {
            shownAt = Now();
            EXPECT_EQ(Program().keyWait.IdleSeconds, 1);
            EXPECT_EQ(ClockText(), "00:00:00");  // the change from 59 to 0 counts too
            EXPECT_EQ(CharAt(column, row), '0');
            EXPECT_EQ(AttrAt(column, row), 0x7F);
            PushKey('k');
        }
    };
    uint8_t key = 0;
    EXPECT_FALSE(WaitKey(key));
    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(changedBefore);
    EXPECT_NEAR(shownAt, 1.0, 0.0011);
    EXPECT_TRUE(SameAsPage(page));
}

TEST_F(KeyWaitTest, WithTheClockDisabledTheHookStillRunsOnEveryPoll) {
    Program().keyWait.IdleEnabled = false;
    FillPage();
    const std::vector<uint8_t> page = Page();
    uint64_t polls = 0;
    bool changed = false;
    onPoll = [&] {
        changed |= !SameAsPage(page);
        if (++polls == 200'000) PushKey('q');
    };
    uint8_t key = 0;
    EXPECT_FALSE(WaitKey(key));
    EXPECT_FALSE(changed);
    EXPECT_EQ(Program().keyWait.IdleSeconds, 0);
    // One poll is one keyboard check of a millisecond; the last one finds the key.
    EXPECT_EQ(M().clock, (polls - 1) * kKeyPollDots);
    // Only StartIdleClock drew from the generator.
    Draws draws;
    draws.Below(73);
    draws.Below(26);
    EXPECT_EQ(M().dos.randSeed, draws.seed);
}

// A machine clock that runs only while the program waits and gives the
// key at `keyAt` to the first wait that reaches that moment, as headless
// does. A wait the machine hands over whole (AwaitKey) is taken whole, as a
// host that sleeps through it takes it, and its end is kept.
struct KeyAtHost : Host {
    uint64_t keyAt = 0;
    uint8_t key = 0;
    bool given = false;
    std::vector<uint8_t> pageAtKey;
    uint64_t advances = 0;
    std::vector<uint64_t> awaited;

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        ++advances;
        if (!given && wakeOnKey && keyAt <= until) {
            m.clock = std::max(m.clock, keyAt);
            pageAtKey.assign(m.text.begin(), m.text.begin() + 4000);
            m.keyboard.push_back(key);
            given = true;
            return;
        }
        m.clock = std::max(m.clock, until);
    }
    bool AwaitKey(Machine& m, uint64_t until) override {
        awaited.push_back(until);
        Advance(m, until, true);
        return true;
    }
};

// The polls that change nothing pass in one step each: a second at a time
// while the seconds are counted, all at once with the clock off. Each step
// ends on the poll that polling one by one reaches (a test hook on every
// poll makes the wait poll one by one), so the clock shows at the same
// poll, blanks the same cells and takes the key at the same moment.
TEST_F(KeyWaitTest, IdlePollsPassInStepsThatEndWherePollingOneByOneWould) {
    struct Case {
        const char* name;
        bool idleEnabled;
        double keyAt;  // seconds of machine time
        size_t steps;  // whole waits the machine hands over, the last one ended by the key
    } cases[] = {
        {"a key while the seconds are counted", true, 57.2, 58},
        {"a key while the clock shows", true, 123.45, 121},
        {"the clock off", false, 300.0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        struct Run {
            KeyAtHost host;
            std::vector<uint64_t> secondsSeen;  // polls at which IdleSeconds went up
            uint8_t key = 0;
            uint64_t clock = 0;
            uint32_t seed = 0;
            KeyWaitState keyWait;
            std::vector<uint8_t> page;
            int16_t seen = 0;  // IdleSeconds at the last poll, for the hook that outlives this block
        } runs[2];
        for (int everyPoll = 0; everyPoll < 2; ++everyPoll) {
            Run& r = runs[everyPoll];
            Boot(MachineType::Vga, WallClock{1997, 3, 4, 10, 0, 0});
            Program().keyWait.IdleEnabled = k.idleEnabled;
            if (everyPoll) {
                Watch();
                onPoll = [this, &r] {
                    if (Program().keyWait.IdleSeconds == r.seen) return;
                    r.seen = Program().keyWait.IdleSeconds;
                    r.secondsSeen.push_back(M().clock);
                };
            }
            FillPage();
            M().clock = kSecond * 3 / 10 + 12345;  // polls that fall between whole milliseconds
            r.host.keyAt = uint64_t(k.keyAt * double(kSecond));
            r.host.key = 'q';
            M().host = &r.host;
            EXPECT_FALSE(WaitKey(r.key));
            r.clock = M().clock;
            r.seed = M().dos.randSeed;
            r.keyWait = Program().keyWait;
            r.page = Page();
            M().host = nullptr;
        }
        const Run &quiet = runs[0], &polled = runs[1];
        EXPECT_EQ(quiet.key, 'q');
        EXPECT_EQ(polled.key, 'q');
        EXPECT_EQ(quiet.clock, polled.clock);
        EXPECT_EQ(quiet.clock, quiet.host.keyAt);
        EXPECT_TRUE(quiet.host.pageAtKey == polled.host.pageAtKey) << "the saver's screen differs at the key";
        EXPECT_EQ(quiet.seed, polled.seed);
        EXPECT_EQ(quiet.keyWait.IdleSeconds, polled.keyWait.IdleSeconds);
        EXPECT_EQ(quiet.keyWait.ClockColumn, polled.keyWait.ClockColumn);
        EXPECT_EQ(quiet.keyWait.ClockRow, polled.keyWait.ClockRow);
        EXPECT_TRUE(quiet.page == polled.page);
        // Polling one by one hands no wait over whole.
        EXPECT_TRUE(polled.host.awaited.empty());
        ASSERT_EQ(quiet.host.awaited.size(), k.steps);
        if (!k.idleEnabled) {
            EXPECT_EQ(quiet.host.awaited[0], UINT64_MAX);
            EXPECT_EQ(quiet.host.advances, 1u);
            continue;
        }
        // Each step ends at the poll where the next second is seen.
        for (size_t i = 0; i < k.steps && i < polled.secondsSeen.size(); ++i)
            EXPECT_EQ(quiet.host.awaited[i], polled.secondsSeen[i]) << "second " << i + 1;
        EXPECT_LT(quiet.host.advances * 20, polled.host.advances);
    }
}

struct TimeCase {
    int hour, minute, second, hundredths;
    bool h, m, s, c;
    const char* want;
};

TEST_F(KeyWaitTest, TimeTextPutsColonsByTheNumberOfDigits) {
    const TimeCase cases[] = {
        {23, 59, 59, 7, false, false, false, false, ""},
        {23, 59, 59, 7, true, true, true, true, "23:59:59:07"},
        {23, 59, 59, 7, true, false, false, false, "23"},
        {23, 59, 59, 7, true, true, false, false, "23:59"},
        {23, 58, 57, 7, false, true, true, false, "58:57"},
        {23, 58, 57, 7, true, false, false, true, "23:07"},
        {9, 5, 3, 0, true, true, true, false, "09:05:03"},
        {0, 0, 0, 0, false, false, true, true, "00:00"},
    };
    for (const TimeCase& k : cases) {
        SCOPED_TRACE(k.want);
        Boot(MachineType::Vga, WallClock{1997, 1, 1, k.hour, k.minute, k.second});
        M().clock = uint64_t(k.hundredths) * (kDotClockHz / 100);
        EXPECT_EQ(TimeText(k.h, k.m, k.s, k.c), k.want);
        if (k.h && k.m && k.s && !k.c) {
            EXPECT_EQ(ClockText(), k.want);
        }
    }
}

TEST(TextRoutines, RightCharsByTable) {
    struct Case {
        int count;
        std::string text, want;
    } cases[] = {
        {2, "10:02:33", "33"}, {0, "abc", ""}, {5, "", ""}, {3, "abc", "abc"}, {200, "abc", "abc"}, {1, "abc", "c"},
    };
    for (const Case& k : cases) EXPECT_EQ(RightChars(uint8_t(k.count), k.text), k.want) << k.count << " " << k.text;
}

TEST(TextRoutines, TextToIntByTable) {
    struct Case {
        std::string text;
        int want;
    } cases[] = {
        {"", 0},       {"07", 7},     {"59", 59},          {"5a", 0},         {"a5", 0},  {"-12", -12},
        {"+8", 8},     {" 3", 3},     {"32767", 32767},    {"32768", 0},      {"-32768", -32768},
        {"+", 0},      {"-", 0},      {"1 ", 0},           {"+-1", 0},        {"12:30", 0},
    };
    for (const Case& k : cases) EXPECT_EQ(TextToInt(k.text), k.want) << '"' << k.text << '"';
}

}  // namespace

// The whole program: the saver runs while a form field waits, and the next
// key brings back the form exactly as a run without the pause leaves it.
namespace {

int CellsIn(const RunResult& r, uint8_t ch, uint8_t attr) {
    int n = 0;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) n += r.Char(column, row) == ch && r.Attr(column, row) == attr;
    return n;
}

TEST(IdleClockInTheProgram, AFieldLeftAloneDarkensAndTheKeyRestoresTheForm) {
    const std::string toField = "<Down><Enter>abc";
    RunResult idle = RunScript(toField + "<wait 125s>");
    ASSERT_TRUE(idle.ranOut);
    // About four seconds of one blank a millisecond poll, and the clock in white on light grey.
    EXPECT_GT(CellsIn(idle, ' ', 0x00), 1500);
    EXPECT_GE(CellsIn(idle, ':', 0x7F), 1);

    RunResult paused = RunScript(toField + "<wait 125s>x");
    RunResult straight = RunScript(toField + "x");
    ASSERT_TRUE(paused.ranOut);
    ASSERT_TRUE(straight.ranOut);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(paused.RowBytes(row), straight.RowBytes(row)) << "row " << row;
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(paused.Attr(column, row), straight.Attr(column, row)) << column << "," << row;
    }
    const CursorView a = CursorOf(*paused.machine), b = CursorOf(*straight.machine);
    EXPECT_EQ(a.column, b.column);
    EXPECT_EQ(a.row, b.row);
    EXPECT_NE(paused.RowBytes(10).find("abcx"), std::string::npos);
}

}  // namespace
