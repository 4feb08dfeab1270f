// Palette fades, cell-height sweeps, wipes and the collapse on the emulated
// VGA, and the display set-up's VGA test.
#include "app/program_state.h"
#include "app/shell.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/harness.h"
#include "video/display.h"
#include "video/transitions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what every presented frame showed.
struct RecordingHost : Host {
    // One whole copy of the palette per presented frame, so index n is what frame n + 1 showed
    // even though the DAC goes on changing afterwards.
    std::vector<std::array<std::array<uint8_t, 3>, 256>> dacs;
    std::vector<int> scanLines;
    // Jumps straight to the requested time, so no test really sleeps. The max keeps the clock from
    // running backwards when `until` has already passed.
    void Advance(Machine& m, uint64_t until, bool) override { m.clock = std::max(m.clock, until); }
    void PresentFrame(const Machine& m) override {
        dacs.push_back(m.vga.dac);
        scanLines.push_back(MaximumScanLine(m.vga));
    }
};

// The effects take no machine argument, so `run` ties them to `m` and `program`. Members are built
// in declaration order, which is why those two must stay above `run`.
struct EffectsTest : ::testing::Test {
    Machine m;
    ProgramState program;
    RecordingHost host;
    RunContext run{m, program};
    void SetUp() override {
        PowerOn(m, MachineType::Vga, {});
        m.host = &host;
        InitConsole();
    }
    // Fills 26 rows of 80 cells, one more than the screen shows, so that a scroll or collapse that
    // pulls in row 26 can be seen. Cell 2000 gives 2000 / 80 % 26 = 25, the letter Z. Each cell is
    // a character byte followed by its attribute.
    void FillScreen() {
        for (int i = 0; i < 2080; ++i) {
            m.text[size_t(2 * i)] = uint8_t('A' + i / 80 % 26);  // row letter, row 26 included
            m.text[size_t(2 * i + 1)] = 0x1E;
        }
    }
    // Rows count from 1 here. One cell in the middle, column index 40, speaks for the whole row:
    // row 14 reads cell 1080.
    char RowLetter(int row) const { return char(CellChar(m, (row - 1) * 80 + 40)); }
};

TEST_F(EffectsTest, FadeToBlackLeavesEntryZeroAndDarkensTheRestIn63Steps) {
    // Entry 0 gets a colour other than black, or being left alone would look the same as being
    // faded.
    m.vga.dac[0] = {10, 20, 30};
    auto before = m.vga.dac;
    FadeToBlack();
    EXPECT_EQ(m.vga.dac[0], before[0]);
    for (int i = 1; i < 256; ++i) EXPECT_EQ(m.vga.dac[size_t(i)], (std::array<uint8_t, 3>{0, 0, 0})) << i;
    // Stops the test on a wrong count, because the next checks index frames 62 and 63 directly.
    // Frame index 62 shows the palette after 62 steps, hence 63 - 62 = 1.
    ASSERT_EQ(host.dacs.size(), 64u);
    // White (3Fh) reaches black after the 63rd step, shown from the 64th frame on.
    EXPECT_EQ(host.dacs[62][63][0], 1);
    EXPECT_EQ(host.dacs[63][63][0], 0);
}

TEST_F(EffectsTest, FadeInAfterRestoreChangesNothing) {
    SavePalette();
    RestorePalette();
    auto before = m.vga.dac;
    uint64_t start = m.clock;
    // The fade takes its full 64 frames even though every entry is already at its target.
    TransitionIn(1);
    EXPECT_EQ(m.vga.dac, before);
    EXPECT_EQ(host.dacs.size(), 64u);
    // Sixty-four frames have only 63 whole gaps between them, and the wait for the first can be
    // shorter than a frame.
    EXPECT_GT(m.clock - start, 63 * kDotsPerFrame);
}

// Entry 1 climbs from black to its saved blue and stops there, its red and green staying 0. Entry
// 2 shows that the fade only raises components and never lowers one to meet the saved value.
TEST_F(EffectsTest, FadeInRaisesTowardsTheSavedPaletteOnly) {
    SavePalette();
    m.vga.dac[1] = {0, 0, 0};
    m.vga.dac[2] = {0x3F, 0x3F, 0x3F};  // above its saved 00 00 2A: left alone
    FadeIn();
    EXPECT_EQ(m.vga.dac[1], (std::array<uint8_t, 3>{0, 0, 0x2A}));
    EXPECT_EQ(m.vga.dac[2], (std::array<uint8_t, 3>{0x3F, 0x3F, 0x3F}));
}

// Nothing has saved a palette in this fresh ProgramState, and kind 2 has no effect of its own, so
// the restore alone turns the DAC black.
TEST_F(EffectsTest, TransitionInBeforeAnyTransitionOutWritesBlack) {
    TransitionIn(2);
    for (auto& e : m.vga.dac) EXPECT_EQ(e, (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST_F(EffectsTest, KindsWithoutAnEffectOnlySaveAndRestore) {
    FillScreen();
    auto text = m.text;
    auto crtc = m.vga.crtc;
    for (uint8_t kind : std::initializer_list<uint8_t>{0, 2, 8, 9, 200, 255}) {
        uint64_t start = m.clock;
        // A marker colour that differs on each side of the save: it is blacked out before
        // TransitionIn, so it can come back only from SavedPalette.
        m.vga.dac[9] = {1, 2, 3};
        TransitionOut(kind);
        EXPECT_EQ(program.transitions.SavedPalette[9], (std::array<uint8_t, 3>{1, 2, 3}));
        m.vga.dac[9] = {0, 0, 0};
        TransitionIn(kind);
        EXPECT_EQ(m.vga.dac[9], (std::array<uint8_t, 3>{1, 2, 3}));
        // An unchanged clock means not even one retrace was waited for.
        EXPECT_EQ(m.clock, start) << int(kind);
        EXPECT_EQ(m.text, text) << int(kind);
        EXPECT_EQ(m.vga.crtc, crtc) << int(kind);
    }
}

TEST_F(EffectsTest, SetMaxScanLineRefusesZeroAndAboveThirtyOne) {
    // The register's other bits (here 6 and 7 set) are the program's to keep.
    auto reg = [&] { return m.vga.crtc[kCrtcMaximumScanLine]; };
    m.vga.crtc[kCrtcMaximumScanLine] = 0xCF;
    // Both edges of the refused range and values far beyond it. A refusal returns 255, leaves the
    // register as it was and takes no time.
    for (uint8_t v : std::initializer_list<uint8_t>{0, 32, 200, 255}) {
        uint64_t start = m.clock;
        EXPECT_EQ(SetMaxScanLine(v), 255);
        EXPECT_EQ(reg(), 0xCF);
        EXPECT_EQ(m.clock, start);
    }
    EXPECT_EQ(SetMaxScanLine(3), 0);
    // Only the low five bits are replaced: CFh keeps C0h and takes 3, giving C3h. With 31 the same
    // C0h gives DFh.
    EXPECT_EQ(reg(), 0xC3);
    EXPECT_EQ(SetMaxScanLine(31), 0);
    EXPECT_EQ(reg(), 0xDF);
}

TEST_F(EffectsTest, SweepFollowsTheCharacterHeightByte) {
    // The sweep starts from the height byte less one, so 15 values, 15 down to 1, each take one
    // frame.
    SweepCellHeight(true);
    EXPECT_EQ(host.scanLines.size(), 15u);
    EXPECT_EQ(MaximumScanLine(m.vga), 1);
    host.scanLines.clear();
    SweepCellHeight(false);
    ASSERT_EQ(host.scanLines.size(), 15u);
    // Each frame shows the value written at the previous retrace.
    EXPECT_EQ(host.scanLines[1], 1);
    EXPECT_EQ(MaximumScanLine(m.vga), 15);

    // A height of 1 leaves a start value of 0, so there is no step to make and no frame is shown.
    m.ram[kBiosData + kBdaCharHeight] = 1;
    host.scanLines.clear();
    SweepCellHeight(true);
    EXPECT_TRUE(host.scanLines.empty());

    // A height byte of 0 wraps to 255: only 31 down to 1 are written.
    m.ram[kBiosData + kBdaCharHeight] = 0;
    // The values 255 down to 32 are refused without a wait, so those 224 steps add no frames to
    // the 31.
    SweepCellHeight(true);
    EXPECT_EQ(host.scanLines.size(), 31u);
    EXPECT_EQ(MaximumScanLine(m.vga), 1);
    host.scanLines.clear();
    SweepCellHeight(false);
    EXPECT_EQ(host.scanLines.size(), 31u);
    // Going up, 31 is the last value accepted; the refused ones after it leave it in the register.
    EXPECT_EQ(MaximumScanLine(m.vga), 31);
}

TEST_F(EffectsTest, WipesBlankTheirRowsAndLeaveTheOthers) {
    struct Case {
        uint8_t kind;
        std::string after;  // letter of what each row 1-25 shows, '.' blank
        double ms;
    } cases[] = {
        {3, "A" + std::string(22, '.') + "XY", 550},
        {4, std::string(25, '.'), 600},
        {5, std::string(23, '.') + "XY", 1150},
    };
    for (const Case& c : cases) {
        // Refilled for each case, since the wipe before has left blank rows behind.
        FillScreen();
        SetTextColour(7);
        // Colour 7 on 2 makes attribute 27h, unlike the 1Eh of FillScreen, so the cell checked
        // below, in a row that all three kinds blank, shows which colours the wipe used.
        SetBackColour(2);
        uint64_t start = m.clock;
        TransitionOut(c.kind);
        std::string rows;
        for (int row = 1; row <= 25; ++row) rows += RowLetter(row) == ' ' ? '.' : RowLetter(row);
        EXPECT_EQ(rows, c.after) << int(c.kind);
        EXPECT_EQ(CellAttr(m, 80 * 1 + 3), 0x27) << "rows blank in CurrentAttr";
        // The clock counts dots, so dividing by the dot clock gives seconds. Kind 4's 600 ms are
        // 12 pauses of 50 ms, one for each pair of rows.
        EXPECT_NEAR(double(m.clock - start) / double(kDotClockHz) * 1000, c.ms, 1) << int(c.kind);
    }
}

// The wipe first scrolls the screen up a row, then blanks the rows in pairs
// from the edges inwards: at its first pause rows 1 and 24 are blank and
// the rows between hold what was one row further down.
TEST_F(EffectsTest, WipeFromEdgesScrollsFirst) {
    FillScreen();
    struct RowsAtEachPause : Host {
        std::vector<std::string> shown;  // letter of each row 1-25, '.' blank
        void Advance(Machine& mm, uint64_t until, bool) override {
            std::string rows;
            for (int row = 1; row <= 25; ++row) {
                const char c = char(CellChar(mm, (row - 1) * 80 + 40));
                rows += c == ' ' ? '.' : c;
            }
            // Keeps a picture only when it differs from the last, so several waits over the same
            // screen count once. It is taken before the clock moves, and so is what the pause
            // shows.
            if (shown.empty() || shown.back() != rows) shown.push_back(rows);
            mm.clock = std::max(mm.clock, until);
        }
    } pauses;
    m.host = &pauses;
    WipeFromEdges();
    // Rows 1 to 24 close in 12 pairs, 1 with 24 down to 12 with 13; row 25 is already blank from
    // the scroll.
    ASSERT_EQ(pauses.shown.size(), 12u);
    EXPECT_EQ(pauses.shown[0], ".CDEFGHIJKLMNOPQRSTUVWX..") << "scrolled, then rows 1 and 24 blanked";
    EXPECT_EQ(pauses.shown[1], "..DEFGHIJKLMNOPQRSTUVW...");
    EXPECT_EQ(pauses.shown[11], std::string(25, '.'));
}

TEST_F(EffectsTest, CollapseEndsBlankButForRowTwentySixsOldContentInRowFourteen) {
    FillScreen();
    CollapseScreen();
    for (int i = 0; i < 2080; ++i) {
        // Row index 13 is row 14 counted from 1, cells 1040 to 1119. The low byte of a word is the
        // character, so 0700h is character 0 in attribute 7, not a space.
        uint16_t expected = i / 80 == 13 ? uint16_t(0x1E00 | 'Z') : 0x0700;
        ASSERT_EQ(PeekWord(0xB800, uint16_t(2 * i)), expected) << "cell " << i;
    }
}

TEST_F(EffectsTest, CollapseMiddleRowsBeforeTheLastLineCloses) {
    FillScreen();
    struct StopAtPause : Host {
        std::vector<uint8_t> row13, row14;
        void Advance(Machine& mm, uint64_t until, bool) override {
            if (row13.empty()) {  // the first wait is the 100 ms pause after the passes
                for (int c = 0; c < 80; ++c) {
                    row13.push_back(CellChar(mm, 12 * 80 + c));
                    row14.push_back(CellChar(mm, 13 * 80 + c));
                }
            }
            mm.clock = std::max(mm.clock, until);
        }
    } stop;
    m.host = &stop;
    CollapseScreen();
    // Also catches a collapse that never waited, before the empty vectors are indexed.
    ASSERT_EQ(stop.row13.size(), 80u);
    EXPECT_EQ(stop.row13[40], 'A');  // old row 1
    EXPECT_EQ(stop.row14[40], 'Z');  // old row 26
}

TEST(DisplaySetUp, VgaTestByDisplayCode) {
    struct Case {
        bool known;
        uint8_t code;
        bool vga;
    } cases[] = {{true, 0x07, true},  {true, 0x08, true},  {true, 0x0A, true},  {true, 0x0B, true},
                 {true, 0x0C, true},  {true, 0x00, false}, {true, 0x01, false}, {true, 0x02, false},
                 {true, 0x04, false}, {true, 0x05, false}, {true, 0x06, false}, {true, 0xFF, false},
                 {false, 0x08, false}};
    for (const Case& c : cases) {
        Machine m;
        PowerOn(m, MachineType::Vga, {});
        // The machine is always powered on as a VGA; these two fields then override what the test
        // for a VGA has to go by.
        m.knowsDisplayCombination = c.known;
        m.displayCode = c.code;
        // IsVga takes no argument and needs a machine attached. Declared after `m`, the attachment
        // ends before the machine does.
        const Attachment<Machine> attached(&m);
        EXPECT_EQ(IsVga(), c.vga) << std::hex << int(c.code) << " known " << c.known;
    }
}

TEST(DisplaySetUp, RefusalWithoutVgaTouchesNothingElse) {
    for (MachineType t : {MachineType::Ega, MachineType::Cga, MachineType::Mda}) {
        HarnessOptions o;
        o.machine = t;
        RunResult r = RunScript("", std::move(o));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(r.ranOut);
        EXPECT_EQ(r.Row(1), "You'll need a VGA card to run thiz prog...");
        EXPECT_EQ(r.Attr(1, 1), 0x07);
        EXPECT_EQ(CursorOf(*r.machine).row, 1);
        // Compared with the font of a newly powered-on VGA, to show that the custom font was not
        // loaded before the refusal.
        EXPECT_EQ(r.machine->vga.font, [] {
            Machine fresh;
            PowerOn(fresh, MachineType::Vga, {});
            return fresh.vga.font;
        }());
        EXPECT_EQ(r.machine->clock, 0u) << "no effect ran";
        EXPECT_EQ(CursorOf(*r.machine).first, 13);
    }
}

TEST(DisplaySetUp, AfterSetUpTheFontIsLoadedAndTheScreenDark) {
    Machine m;
    ProgramState program;
    PowerOn(m, MachineType::Vga, {});
    const RunContext run(m, program);
    LoadProgramImage();
    InitConsole();
    m.vga.dac[0] = {5, 6, 7};
    SetUpDisplay();
    EXPECT_EQ(m.vga.dac[0], (std::array<uint8_t, 3>{5, 6, 7}));
    EXPECT_EQ(m.vga.dac[7], (std::array<uint8_t, 3>{0, 0, 0}));
    // The saved palette keeps the full colours while the DAC is dark, so a later TransitionIn has
    // something to return to.
    EXPECT_EQ(program.transitions.SavedPalette[7], (std::array<uint8_t, 3>{0x2A, 0x2A, 0x2A}));
    EXPECT_TRUE(CursorOf(m).hidden);
    EXPECT_EQ(m.ram[kBiosData + kBdaCharHeight], 16);
    EXPECT_EQ(MaximumScanLine(m.vga), 15);
    // Font memory gives each character 32 bytes, the custom font 16, so character 65 starts at
    // 2080 in one and at 1040 in the other.
    for (int c = 0; c < 256; ++c)
        for (int line = 0; line < 16; ++line)
            ASSERT_EQ(m.vga.font[size_t(32 * c + line)], CustomFont[size_t(16 * c + line)]) << c;
    // The cursor is already hidden here; a second hide must not lose the shape that ShowCursor
    // brings back.
    HideCursor();
    ShowCursor();
    EXPECT_FALSE(CursorOf(m).hidden);
    EXPECT_EQ(CursorOf(m).first, 13);
    EXPECT_EQ(m.ram[kBiosData + kBdaCursorType + 1], 6);
    EXPECT_EQ(m.ram[kBiosData + kBdaCursorType], 7);
}

}  // namespace
