// The whole program on a host that keeps real time as the terminal, the door
// and the window do (toolkit/clock/realtime), on a clock of the test's: the host
// sleeps through the program's waits for a key, wakes for the key at once,
// and shows the program's answer as soon as the program has drawn it.
#include "app/program.h"
#include "pc/machine.h"
#include "toolkit/clock/realtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

int64_t fakeNs = 0;
int64_t FakeNow() { return fakeNs; }

constexpr int64_t kMs = 1'000'000, kSecondNs = 1'000 * kMs;

// A sleep is the test clock moving to its end, or to the next key of the
// script when that comes first; with no key left the run ends at `endNs`.
struct SleepingHost : Host {
    struct Key {
        int64_t atNs;
        std::vector<uint8_t> bytes;
    };
    struct Frame {
        int64_t atNs;
        uint64_t clock;
        std::vector<uint8_t> page;  // the 25 rows' characters and attributes
        int cellHeight;
    };
    RealTimeClock clock;
    std::deque<Key> keys;
    int64_t endNs = 0;
    std::vector<int64_t> sleepEnds;
    std::vector<Frame> frames;  // each presented frame that differs from the one before

    SleepingHost() { clock.now = FakeNow; }

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        AdvanceInRealTime(clock, m, until, wakeOnKey, [&](int64_t timeoutNs) { Sleep(m, timeoutNs); });
    }
    bool AwaitKey(Machine& m, uint64_t until) override {
        PresentFrame(m);
        Advance(m, until, true);
        return true;
    }
    void PresentFrame(const Machine& m) override {
        std::vector<uint8_t> page(m.text.begin(), m.text.begin() + 4000);
        const int cellHeight = MaximumScanLine(m.vga) + 1;
        if (frames.empty() || frames.back().page != page || frames.back().cellHeight != cellHeight)
            frames.push_back({fakeNs, m.clock, std::move(page), cellHeight});
    }

    void Sleep(Machine& m, int64_t timeoutNs) {
        if (timeoutNs <= 0) return;  // only a look at the input
        const int64_t end = fakeNs + timeoutNs;
        if (!keys.empty() && keys.front().atNs <= end) {
            fakeNs = std::max(fakeNs, keys.front().atNs);
            m.keyboard.Push(keys.front().bytes);
            keys.pop_front();
        } else if (keys.empty() && end >= endNs) {
            fakeNs = endNs;
            StopRun(124);
        } else {
            fakeNs = end;
        }
        sleepEnds.push_back(fakeNs);
    }

    size_t SleepsIn(int64_t fromNs, int64_t toNs) const {
        return size_t(std::count_if(sleepEnds.begin(), sleepEnds.end(),
                                    [&](int64_t t) { return t > fromNs && t <= toNs; }));
    }
    // The first frame shown at or after `atNs`.
    const Frame* FrameFrom(int64_t atNs) const {
        for (const Frame& f : frames)
            if (f.atNs >= atNs) return &f;
        return nullptr;
    }
    size_t FramesIn(int64_t fromNs, int64_t toNs) const {
        return size_t(std::count_if(frames.begin(), frames.end(),
                                    [&](const Frame& f) { return f.atNs > fromNs && f.atNs < toNs; }));
    }
};

uint8_t AttrOf(const std::vector<uint8_t>& page, int column, int row) {
    return page[size_t(2 * ((row - 1) * 80 + column - 1) + 1)];
}
std::string RowOf(const std::vector<uint8_t>& page, int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(page[size_t(2 * ((row - 1) * 80 + c))]);
    return s;
}

struct SleepingHostTest : ::testing::Test {
    SleepingHost host;
    Machine m;
    int code = -1;

    void SetUp() override { fakeNs = 0; }
    void Run(std::deque<SleepingHost::Key> keys, int64_t endNs) {
        host.keys = std::move(keys);
        host.endNs = endNs;
        code = RunProgramOn(m, host, MachineType::Vga, WallClock{1997, 2, 16, 15, 32, 28});
    }
};

const std::vector<uint8_t> kDown = {0, 80}, kEnter = {13}, kEsc = {27};

// At the menu and in the viewer the program reads its keys as they come:
// the host sleeps from the end of the screen change to the key, however
// long, and the key's answer is shown at the key's own moment.
TEST_F(SleepingHostTest, AtTheMenuAndInTheViewerOneSleepLastsUntilTheKey) {
    const int64_t enter = 5 * 3600 * kSecondNs + 17 * kMs;  // five hours at the menu
    const int64_t scroll = enter + 30 * kSecondNs, esc = scroll + 30 * kSecondNs, down = esc + 30 * kSecondNs;
    Run({{enter, kEnter}, {scroll, kDown}, {esc, kEsc}, {down, kDown}}, down + 10 * kSecondNs);
    EXPECT_EQ(code, 124);

    // The menu is up within two seconds of the start (the fade, the squash).
    EXPECT_EQ(host.SleepsIn(2 * kSecondNs, enter), 1u);
    // Enter: the menu squashes away and the viewer grows, a frame a retrace.
    EXPECT_GE(host.FramesIn(enter, enter + 2 * kSecondNs), 28u);
    EXPECT_EQ(host.SleepsIn(enter + 2 * kSecondNs, scroll), 1u);
    const SleepingHost::Frame* scrolled = host.FrameFrom(scroll);
    ASSERT_NE(scrolled, nullptr);
    EXPECT_EQ(scrolled->atNs, scroll) << "the page scrolls with the key, not at the next retrace";
    EXPECT_EQ(scrolled->clock, DotsOfNs(scroll));
    EXPECT_EQ(RowOf(scrolled->page, 1), RowOf((scrolled - 1)->page, 2));
    EXPECT_EQ(host.SleepsIn(scroll, esc), 1u);

    EXPECT_EQ(host.SleepsIn(esc + 2 * kSecondNs, down), 1u);
    const SleepingHost::Frame* moved = host.FrameFrom(down);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->atNs, down);
    EXPECT_EQ(AttrOf(moved->page, 27, 17), 0x50) << "the bar on the second entry";
}

// In a form field the key wait counts the seconds: the host sleeps from
// one to the next, and the saver's clock comes at its second although no
// frame was shown for two minutes before it.
TEST_F(SleepingHostTest, InAFieldTheHostWakesAtEachSecondAndTheClockComesOnTime) {
    const int64_t toForm = 3 * kSecondNs;
    const int64_t typed = 10 * kSecondNs + 500 * kMs;  // the wait counts from here
    Run({{toForm, kDown}, {toForm + 1, kEnter}, {typed, {'a'}}}, typed + 125 * kSecondNs);
    EXPECT_EQ(code, 124);

    const SleepingHost::Frame* echo = host.FrameFrom(typed);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->atNs, typed) << "the letter shows with the key";
    EXPECT_EQ(RowOf(echo->page, 10).substr(30, 2), "a\xB0");

    // Seconds 11 to 130 of machine time, each its own wake-up; the 121st
    // change of the seconds (at 131 s) brings the clock, 15:32:28 + 131 s.
    const int64_t shows = 131 * kSecondNs;
    EXPECT_EQ(host.FramesIn(typed, shows), 0u);
    EXPECT_EQ(host.SleepsIn(typed, shows - kMs), 120u);
    for (int64_t t : host.sleepEnds) {
        if (t > typed && t < shows) {
            EXPECT_LT(t % kSecondNs, kMs) << "a wake-up at " << t << " ns";
        }
    }
    const SleepingHost::Frame* clock = host.FrameFrom(typed + 1);
    ASSERT_NE(clock, nullptr);
    // It is drawn at the poll of that second and shown at the next retrace.
    EXPECT_GE(clock->atNs, shows);
    EXPECT_LT(clock->atNs, shows + NsOfDots(kDotsPerFrame));
    bool found = false;
    for (int row = 1; row <= 25; ++row) found |= RowOf(clock->page, row).find("15:34:39") != std::string::npos;
    EXPECT_TRUE(found) << "the clock shows the time of its second";
    // From then on the saver blanks a cell a poll, and every frame shows.
    EXPECT_GT(host.FramesIn(shows, shows + 2 * kSecondNs), 100u);
}

// An effect shows one frame a retrace to its last: the squash's and the
// growing viewer's last steps are on screen as long as the ones before
// them, at the start and after a key, and the first frame after a key
// with no effect still goes at once (the tests above).
TEST_F(SleepingHostTest, AnEffectsLastFrameKeepsItsRetrace) {
    const int64_t enter = 3 * kSecondNs;
    Run({{enter, kEnter}}, enter + 3 * kSecondNs);
    EXPECT_EQ(code, 124);
    size_t squashed = 0;
    for (size_t i = 1; i < host.frames.size(); ++i) {
        const SleepingHost::Frame &before = host.frames[i - 1], &f = host.frames[i];
        squashed += f.cellHeight != before.cellHeight;
        EXPECT_GE(f.clock - before.clock, kDotsPerFrame) << "frame " << i << ", cells " << before.cellHeight
                                                         << " then " << f.cellHeight;
        EXPECT_GE(f.atNs - before.atNs, NsOfDots(kDotsPerFrame) - 1) << "frame " << i << " in real time";
    }
    EXPECT_GE(squashed, 40u) << "the effects ran";
}

}  // namespace
