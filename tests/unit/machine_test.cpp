// The emulated PC and its console: ports, clock, BIOS, console output.
#include "pc/attachment.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct MachineTest : ::testing::Test {
    Machine m;
    const Attachment<Machine> attached{&m};
    void SetUp() override {
        PowerOn(m, MachineType::Vga, WallClock{1997, 2, 16, 15, 32, 28});
        InitConsole();
    }
    std::string Row(int row) {
        std::string s;
        for (int c = 0; c < 80; ++c) s += char(CellChar(m, (row - 1) * 80 + c));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST_F(MachineTest, DacPowersOnWithTheModeThreePaletteAndAutoIncrements) {
    // The sixteen text colours through the attribute palette.
    const uint32_t expected[16] = {0x000000, 0x00002A, 0x002A00, 0x002A2A, 0x2A0000, 0x2A002A, 0x2A1500, 0x2A2A2A,
                                   0x151515, 0x15153F, 0x153F15, 0x153F3F, 0x3F1515, 0x3F153F, 0x3F3F15, 0x3F3F3F};
    for (int c = 0; c < 16; ++c) {
        OutPort(0x3C7, m.vga.attrPalette[size_t(c)]);
        uint32_t rgb = uint32_t(InPort(0x3C9)) << 16;
        rgb |= uint32_t(InPort(0x3C9)) << 8;
        rgb |= InPort(0x3C9);
        EXPECT_EQ(rgb, expected[c]) << "colour " << c;
    }
    EXPECT_EQ(TextColourRgb(m, 6), (Rgb{170, 85, 0}));
    // Writing runs on from entry to entry; components keep 6 bits.
    OutPort(0x3C8, 254);
    for (uint8_t v : std::initializer_list<uint8_t>{1, 2, 3, 0xFF, 5, 6}) OutPort(0x3C9, v);
    EXPECT_EQ(m.vga.dac[254], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(m.vga.dac[255], (std::array<uint8_t, 3>{0x3F, 5, 6}));
    // A new index restarts the component count.
    OutPort(0x3C7, 255);
    (void)InPort(0x3C9);
    OutPort(0x3C7, 254);
    EXPECT_EQ(InPort(0x3C9), 1);
}

TEST_F(MachineTest, InputStatusFollowsTheFrameTiming) {
    // Bit 3 only in lines 412-413, bit 0 in blanking.
    EXPECT_EQ(InputStatusAt(0), 0);
    EXPECT_EQ(InputStatusAt(720), 1);
    EXPECT_EQ(InputStatusAt(882), 0);
    EXPECT_EQ(InputStatusAt(400 * kDotsPerLine), 1);
    EXPECT_EQ(InputStatusAt(412 * kDotsPerLine), 9);
    EXPECT_EQ(InputStatusAt(414 * kDotsPerLine - 1), 9);
    EXPECT_EQ(InputStatusAt(414 * kDotsPerLine), 1);
    // A retrace wait on the port returns one frame apart, at the retrace start.
    auto waitRetrace = [] {
        while (InPort(0x3DA) & 8) {
        }
        while (!(InPort(0x3DA) & 8)) {
        }
    };
    waitRetrace();
    uint64_t first = m.clock;
    EXPECT_EQ(first, 412 * kDotsPerLine);
    waitRetrace();
    EXPECT_EQ(m.clock - first, kDotsPerFrame);
    EXPECT_LT(m.statusReads, 2000u);  // a poll moves on to the next change, never spins in place
}

TEST_F(MachineTest, BiosWaitAndKeyPollLetMachineTimePass) {
    Registers r;
    r.ax = 0x8600;
    r.cx = 0x0001;
    r.dx = 0x86A0;  // 100000 us
    CallSystemBios(r);
    EXPECT_EQ(m.clock, DotsFromMicroseconds(100000));
    uint64_t before = m.clock;
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(m.clock - before, kKeyPollDots);
    m.keyboard.push_back('x');
    before = m.clock;
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(m.clock, before);
    EXPECT_EQ(ReadKeyByte(), 'x');
}

// The keyboard buffer keeps its bytes in order, says how much room is
// left, and takes nothing past its size; it wraps around without loss.
TEST(KeyboardBufferTest, BoundedInOrderAndWrapsAround) {
    KeyboardBuffer k;
    EXPECT_TRUE(k.empty());
    EXPECT_EQ(k.Room(), KeyboardBuffer::kCapacity);
    for (size_t i = 0; i < KeyboardBuffer::kCapacity; ++i) ASSERT_TRUE(k.push_back(uint8_t(i)));
    EXPECT_EQ(k.Room(), 0u);
    EXPECT_FALSE(k.push_back(0xAA));
    EXPECT_EQ(k.Push(std::vector<uint8_t>{1, 2, 3}), 0u);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(k.front(), uint8_t(i));
        k.pop_front();
    }
    EXPECT_EQ(k.Push(std::vector<uint8_t>(150, 7)), 100u);
    for (size_t i = 100; i < KeyboardBuffer::kCapacity; ++i) {
        ASSERT_EQ(k.front(), uint8_t(i));
        k.pop_front();
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(k.front(), 7);
        k.pop_front();
    }
    EXPECT_TRUE(k.empty());
    k.push_back(9);
    k.clear();
    EXPECT_TRUE(k.empty());
    EXPECT_EQ(k.Room(), KeyboardBuffer::kCapacity);
}

TEST_F(MachineTest, ConsoleWrapsAtColumnEightyAndScrollsAtRowTwentyFive) {
    ClearScreen();
    MoveCursor(79, 1);
    WriteString("abc");
    EXPECT_EQ(CellChar(m, 78), 'a');
    EXPECT_EQ(CellChar(m, 79), 'b');
    EXPECT_EQ(Row(2), "c");
    EXPECT_EQ(CursorColumn(), 2);
    EXPECT_EQ(CursorRow(), 2);

    MoveCursor(1, 25);
    SetTextColour(14);
    SetBackColour(1);
    WriteLineString("bottom");
    EXPECT_EQ(CursorRow(), 25);
    EXPECT_EQ(Row(24), "bottom");
    EXPECT_EQ(Row(1), "c");  // everything moved up one row
    EXPECT_EQ(Row(25), "");
    EXPECT_EQ(CellAttr(m, 24 * 80), 0x1E);  // the new row is blank in CurrentAttr
}

TEST_F(MachineTest, ConsoleControlCodes) {
    ClearScreen();
    MoveCursor(5, 3);
    WriteString(std::string("ab\x08X\x0D" "C\x0A" "D\x07\x1E", 10));
    EXPECT_EQ(Row(3), "C   aX");
    EXPECT_EQ(Row(4), " D\x1E");
    EXPECT_EQ(m.bellCount, 1u);
    MoveCursor(1, 10);
    WriteChar(8);  // never left of column 1
    EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(MachineTest, CurrentAttrStartsFromTheCellUnderTheCursor) {
    m.text[2 * (2 * 80 + 4) + 1] = 0x9E;
    Registers r;
    r.ax = 0x0200;
    r.dx = 0x0204;
    CallVideoBios(r);
    InitConsole();
    EXPECT_EQ(CurrentAttr(), 0x1E);  // bit 7 cleared
    SetTextColour(0x1F);
    EXPECT_EQ(CurrentAttr(), 0x1F);
}

TEST_F(MachineTest, RandomBelowStartsFromSeedZero) {
    const uint16_t n[8] = {73, 26, 81, 26, 81, 26, 100, 100};
    const uint16_t expected[8] = {0, 0, 69, 5, 22, 17, 31, 16};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(RandomBelow(n[i]), expected[i]) << "draw " << i;
}

TEST_F(MachineTest, SystemDateAndTimeRunWithTheMachineClock) {
    DosDate d = GetSystemDate();
    EXPECT_EQ(d.year, 1997);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 16);
    EXPECT_EQ(d.dayOfWeek, 0);  // Sunday
    m.clock = kDotClockHz * (8 * 3600 + 27 * 60 + 32) + kDotClockHz / 2;  // past midnight
    DosTime t = GetSystemTime();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 50);
    EXPECT_EQ(GetSystemDate().day, 17);
    EXPECT_EQ(GetSystemDate().dayOfWeek, 1);
}

// The moment the seconds of the time of day next change, from any clock:
// the second read just before it is the one read now, at it the next one.
TEST_F(MachineTest, NextSecondClockIsWhereTheSecondsTurn) {
    struct Case {
        WallClock start;
        uint64_t clock;
    } cases[] = {
        {{1997, 2, 16, 15, 32, 28}, 0},
        {{1997, 2, 16, 15, 32, 28}, kDotClockHz / 2},
        {{1997, 2, 16, 15, 32, 28}, kDotClockHz - 1},
        {{1997, 2, 16, 15, 32, 28}, kDotClockHz},
        {{1997, 2, 16, 23, 59, 59}, kDotClockHz / 3},      // into the next day
        {{1999, 12, 31, 23, 59, 59}, 7 * kDotClockHz / 8},  // and the next year
        {{1969, 12, 31, 23, 59, 58}, kDotClockHz + 5},      // before 1970
        {{1997, 3, 4, 10, 0, 0}, 3600 * kDotClockHz + 12345},
    };
    for (const Case& k : cases) {
        PowerOn(m, MachineType::Vga, k.start);
        m.clock = k.clock;
        const uint8_t now = GetSystemTime().second;
        const uint64_t next = NextSecondClock(m);
        SCOPED_TRACE(std::to_string(k.start.year) + " " + std::to_string(k.clock));
        ASSERT_GT(next, k.clock);
        EXPECT_LE(next - k.clock, kDotClockHz);
        m.clock = next - 1;
        EXPECT_EQ(GetSystemTime().second, now);
        m.clock = next;
        EXPECT_EQ(GetSystemTime().second, (now + 1) % 60);
    }
}

// A poll whose loop said it is idle until the next second, or until a key,
// lets that time pass at once and ends on the one-poll grid where polling
// one by one would have: the first poll that reads the new second. Said
// for one poll only, the next poll is one poll's time again.
TEST_F(MachineTest, IdlePollsPassInOneStepOnThePollGrid) {
    struct CountingHost : Host {
        int advances = 0;
        void Advance(Machine& mm, uint64_t until, bool) override {
            ++advances;
            mm.clock = std::max(mm.clock, until);
        }
    } host;
    m.host = &host;
    m.clock = kDotClockHz / 4 + 7;
    const uint64_t start = m.clock, next = NextSecondClock(m);
    DeclareIdlePolls(IdlePolls::UntilNextSecond);
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ((m.clock - start) % kKeyPollDots, 0u);
    EXPECT_GE(m.clock, next);
    EXPECT_LT(m.clock - next, kKeyPollDots);
    EXPECT_EQ(GetSystemTime().second, 29);

    uint64_t before = m.clock;
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(m.clock - before, kKeyPollDots);

    // A key waiting already: the poll takes no time, and what was said is spent.
    m.keyboard.push_back('k');
    DeclareIdlePolls(IdlePolls::UntilNextSecond);
    before = m.clock;
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(m.clock, before);
    EXPECT_EQ(ReadKeyByte(), 'k');
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(m.clock - before, kKeyPollDots);
    m.host = nullptr;
}

TEST_F(MachineTest, VideoBiosFunctions) {
    Registers r;
    r.ax = 0x1A00;
    CallVideoBios(r);
    EXPECT_EQ(r.al(), 0x1A);
    EXPECT_EQ(r.bl(), 0x08);
    // Cursor shapes for 8-line cells as a VGA shows them on 16 lines.
    struct {
        uint16_t cx;
        int first, last;
        bool hidden;
    } shapes[] = {{0x0607, 13, 14, false}, {0x0407, 8, 15, false}, {0x2000, 0, 0, true}, {0x0007, 0, 15, false}};
    for (auto s : shapes) {
        r = {};
        r.ax = 0x0100;
        r.cx = s.cx;
        CallVideoBios(r);
        CursorView c = CursorOf(m);
        EXPECT_EQ(c.hidden, s.hidden) << std::hex << s.cx;
        if (!s.hidden) {
            EXPECT_EQ(c.first, s.first) << std::hex << s.cx;
            EXPECT_EQ(c.last, s.last) << std::hex << s.cx;
        }
    }
    // Mode 3 clears all of text memory and restores the palette and cell height.
    m.text[5000] = 'x';
    m.vga.dac[7] = {0, 0, 0};
    SetMaximumScanLine(m.vga, 1);
    r = {};
    r.ax = 0x0003;
    CallVideoBios(r);
    EXPECT_EQ(m.text[5000], ' ');
    EXPECT_EQ(m.vga.dac[7], (std::array<uint8_t, 3>{0x2A, 0x2A, 0x2A}));
    EXPECT_EQ(MaximumScanLine(m.vga), 15);
    EXPECT_EQ(CursorOf(m).first, 13);
}

TEST(MachineTypes, OnlyTheVgaKnowsTheDisplayCombination) {
    for (MachineType t : {MachineType::Ega, MachineType::Cga, MachineType::Mda}) {
        Machine m;
        PowerOn(m, t, {});
        const Attachment<Machine> attached(&m);
        Registers r;
        r.ax = 0x1A00;
        r.bx = 0x0077;
        CallVideoBios(r);
        EXPECT_EQ(r.ax, 0x1A00);
        EXPECT_EQ(r.bx, 0x0077);
    }
    Machine mda;
    PowerOn(mda, MachineType::Mda, {});
    EXPECT_EQ(VideoMode(mda), 7);
    EXPECT_EQ(TextSegment(mda), 0xB000u);
}

}  // namespace
