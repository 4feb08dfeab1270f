// The emulated PC's devices one by one, through the ports and services the
// program and the hosts use: the CRTC by its named registers, the video and
// system BIOS functions, the memory map, the heap's joining of freed
// blocks, UTF-8.
#include "pc/attachment.h"
#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

struct PcTest : ::testing::Test {
    Machine m;
    const Attachment<Machine> attached{&m};
    void SetUp() override { PowerOn(m, MachineType::Vga, WallClock{1997, 2, 16, 15, 32, 28}); }
};

TEST_F(PcTest, CrtcRegistersAreReachedThroughTheIndexPort) {
    OutPort(kPortCrtcIndex, kCrtcCursorStart);
    OutPort(kPortCrtcData, 0x2B);  // off, from line 11
    OutPort(kPortCrtcIndex, kCrtcCursorEnd);
    OutPort(kPortCrtcData, 0xEC);  // bits 5-7 are not the line
    EXPECT_TRUE(CursorOff(m.vga));
    EXPECT_EQ(CursorStart(m.vga), 11);
    EXPECT_EQ(CursorEnd(m.vga), 12);
    OutPort(kPortCrtcIndex, kCrtcCursorStart);
    EXPECT_EQ(InPort(kPortCrtcData), 0x2B);

    // Past the last register nothing is stored and nothing answers.
    const auto before = m.vga.crtc;
    OutPort(kPortCrtcIndex, kCrtcRegisterCount);
    OutPort(kPortCrtcData, 0x55);
    EXPECT_EQ(InPort(kPortCrtcData), 0xFF);
    EXPECT_EQ(m.vga.crtc, before);
}

TEST_F(PcTest, CrtcFieldSettersKeepTheRegistersOtherBits) {
    m.vga.crtc[kCrtcMaximumScanLine] = 0xCF;
    SetMaximumScanLine(m.vga, 3);
    EXPECT_EQ(m.vga.crtc[kCrtcMaximumScanLine], 0xC3);
    EXPECT_EQ(MaximumScanLine(m.vga), 3);

    m.vga.crtc[kCrtcCursorStart] = 0xC0;
    SetCursorStart(m.vga, 13, true);
    EXPECT_EQ(m.vga.crtc[kCrtcCursorStart], 0xED);
    SetCursorStart(m.vga, 13, false);
    EXPECT_EQ(m.vga.crtc[kCrtcCursorStart], 0xCD);

    SetStartAddress(m.vga, 80);
    SetCursorLocation(m.vga, 80 * 4 + 7);
    EXPECT_EQ(m.vga.crtc[kCrtcStartAddressHigh], 0);
    EXPECT_EQ(m.vga.crtc[kCrtcStartAddressLow], 80);
    const CursorView c = CursorOf(m);  // from the display's first cell
    EXPECT_EQ(c.row, 3);
    EXPECT_EQ(c.column, 7);
}

TEST_F(PcTest, VideoBiosReadsTheCursorBackAsRowInDhAndColumnInDl) {
    Registers r;
    r.ax = 0x0200;
    r.dx = 0x0A05;  // row 10, column 5
    CallVideoBios(r);
    EXPECT_EQ(CursorLocation(m.vga), 10u * 80 + 5);
    r = {};
    r.ax = 0x0300;
    CallVideoBios(r);
    EXPECT_EQ(r.dx >> 8, 10) << "DH is the row";
    EXPECT_EQ(r.dx & 0xFF, 5) << "DL is the column";
    EXPECT_EQ(r.cx, 0x0607) << "the shape mode 3 sets";
}

TEST_F(PcTest, VideoBiosReportsTheModeColumnsAndTheActivePage) {
    Registers r;
    r.ax = 0x0502;  // page 2
    CallVideoBios(r);
    EXPECT_EQ(m.ram[kBiosData + kBdaActivePage], 2);
    r = {};
    r.ax = 0x0F00;
    r.bx = 0x0077;
    CallVideoBios(r);
    EXPECT_EQ(r.al(), 3) << "mode";
    EXPECT_EQ(r.ah(), 80) << "columns";
    EXPECT_EQ(r.bx, 0x0277) << "BH the page, BL kept";
}

TEST_F(PcTest, SystemBiosWaitsOnlyForFunction86h) {
    Registers r;
    r.ax = 0x8600;
    r.cx = 0;
    r.dx = 1000;  // 1 ms
    r.flags = kCarryFlag;
    const uint64_t before = m.clock;
    CallSystemBios(r);
    EXPECT_EQ(m.clock - before, DotsFromMicroseconds(1000));
    EXPECT_FALSE(r.flags & kCarryFlag);
    r.ax = 0x8700;
    CallSystemBios(r);
    EXPECT_TRUE(r.flags & kCarryFlag) << "a function it lacks";
    EXPECT_EQ(m.clock - before, DotsFromMicroseconds(1000));
}

TEST_F(PcTest, MemoryOutsideRamAndTheTextWindowReadsFFhAndCountsWrites) {
    PokeWord(0xB800, 0x0000, 0x1E41);
    EXPECT_EQ(CellChar(m, 0), 'A');
    EXPECT_EQ(CellAttr(m, 0), 0x1E);
    EXPECT_EQ(PeekWord(0xB800, 0x0000), 0x1E41);
    PokeByte(0x1000, 0x0010, 0x5A);
    EXPECT_EQ(m.ram[0x10010], 0x5A);
    // B0000h is the monochrome window, not this mode's; A0000h has no memory here.
    for (uint16_t segment : std::initializer_list<uint16_t>{0xB000, 0xA000}) {
        EXPECT_EQ(PeekByte(segment, 0x0000), 0xFF) << std::hex << segment;
        PokeByte(segment, 0x0000, 1);
    }
    EXPECT_EQ(m.outOfRangeWrites, 2u);
}

// Three neighbouring blocks freed in every order join into one with the
// rest of the heap, so the first fit for all three is the first block.
TEST_F(PcTest, FreedBlocksJoinTheirNeighboursInAnyOrder) {
    std::array<int, 3> order = {0, 1, 2};
    do {
        m.dos = {};
        const std::array<uint32_t, 3> block = {GetMem(16), GetMem(16), GetMem(16)};
        ASSERT_EQ(block[1], block[0] + 16);
        ASSERT_EQ(block[2], block[1] + 16);
        for (int i : order) FreeMem(block[size_t(i)], 16);
        EXPECT_EQ(GetMem(48), block[0]) << "freed in the order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Utf8Test, DecodesEachLengthAndRefusesBrokenSequences) {
    struct Case {
        const char* bytes;
        char32_t u;
        size_t used;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9", U'\u00E9', 2},          // é
        {"\xE2\x96\x91", U'\u2591', 3},      // light shade
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
        {"\x80", U'\uFFFD', 1},              // a continuation byte alone
        {"\xF8\x88\x80\x80\x80", U'\uFFFD', 1},  // no five-byte form
        {"\xF0\x9F\x98", U'\uFFFD', 3},      // cut short at the end
        {"\xF0\x9F" "A", U'\uFFFD', 2},      // cut short by a character
        // The edges of the well-formed forms, and what lies just past them:
        // overlong forms, surrogates, beyond U+10FFFF, bytes that lead nothing.
        {"\xC2\x80", U'\u0080', 2},
        {"\xE0\xA0\x80", U'\u0800', 3},
        {"\xED\x9F\xBF", U'\uD7FF', 3},
        {"\xEE\x80\x80", U'\uE000', 3},
        {"\xEF\xBF\xBD", U'\uFFFD', 3},     // U+FFFD itself, well-formed
        {"\xF0\x90\x80\x80", U'\U00010000', 4},
        {"\xC0\xAF", U'\uFFFD', 1},          // overlong /
        {"\xC1\xBF", U'\uFFFD', 1},
        {"\xE0\x80\xAF", U'\uFFFD', 1},      // overlong /
        {"\xE0\x9F\xBF", U'\uFFFD', 1},
        {"\xF0\x80\x80\xAF", U'\uFFFD', 1},  // overlong /
        {"\xF0\x8F\xBF\xBF", U'\uFFFD', 1},
        {"\xED\xA0\x80", U'\uFFFD', 1},      // surrogate D800
        {"\xED\xBF\xBF", U'\uFFFD', 1},      // surrogate DFFF
        {"\xF4\x90\x80\x80", U'\uFFFD', 1},  // U+110000
        {"\xF5\x80\x80\x80", U'\uFFFD', 1},
        {"\xFF", U'\uFFFD', 1},
        {"\xE1\x80" "A", U'\uFFFD', 2},       // cut short after a good second byte
    };
    for (const Case& c : cases) {
        const std::string s = c.bytes;
        size_t i = 0;
        EXPECT_EQ(DecodeUtf8(s, i), c.u) << "bytes of " << s;
        EXPECT_EQ(i, c.used) << "bytes of " << s;
        EXPECT_EQ(ScanUtf8(s.data(), s.size()).wellFormed, c.u != U'\uFFFD' || s == "\xEF\xBF\xBD") << "bytes of " << s;
        if (c.u != U'\uFFFD') {
            std::string again;
            AppendUtf8(again, c.u);
            EXPECT_EQ(again, s);
        }
    }
}

}  // namespace
