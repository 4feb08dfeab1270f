// The main menu, the member-list notice and the exit screen, driven through
// the whole program.
#include "app/shell.h"
#include "app/text_data.h"
#include "pc/console.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Rows here count from 1. Each bar is 25 characters wide and fills columns 27 to 51.
constexpr int kEntryRows[4] = {16, 17, 18, 19};
const char* const kEntryBars[4] = {"  QUENTAPHiR Info File   ", "  Apply For QUENTAPHiR   ", "       Memberlist        ",
                                   "      Quit Da Crap!      "};

TEST(MainMenu, DrawsTheLogoAndTheFourEntries) {
    RunResult r = RunScript("");
    ASSERT_TRUE(r.ranOut);
    for (int row = 1; row <= 9; ++row) {
        // The logo's 72 characters start at column 2, and its nine lines stand on rows 4 to 12.
        // The offset into RowBytes counts from 0, whereas Attr counts columns from 1.
        EXPECT_EQ(r.RowBytes(row + 3).substr(1, 72), LogoArt[size_t(row - 1)]) << "logo row " << row;
        EXPECT_EQ(r.Attr(2, row + 3), 0x0F);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.RowBytes(kEntryRows[k]).substr(26, 25), kEntryBars[k]);
        EXPECT_EQ(r.Attr(26, kEntryRows[k]), 0x07) << "the bar starts at column 27";
        // Column 51 is the bar's last cell; 0x50 marks the chosen entry, the first at the start.
        // Columns 26 and 52 lie just outside the bar and must keep 0x07.
        EXPECT_EQ(r.Attr(51, kEntryRows[k]), k == 0 ? 0x50 : 0x0F);
        EXPECT_EQ(r.Attr(52, kEntryRows[k]), 0x07);
    }
    EXPECT_EQ(HighlightedMenuEntry(r), 1);
    // The start-up fade is undone and the cells are full height again.
    EXPECT_EQ(TextColourRgb(*r.machine, 15), (Rgb{255, 255, 255}));
    EXPECT_EQ(MaximumScanLine(r.machine->vga), 15);
    EXPECT_TRUE(CursorOf(*r.machine).hidden);
}

TEST(MainMenu, StateMachineMovesTheBarByByte) {
    // An arrow key arrives as a 0 and then a scan code, 80 for down and 72 for up, which are also
    // the codes of "P" and "H". The menu acts on the second byte alone, so capital letters move
    // the bar while "p", "h" and a lone 0 do not. The bar wraps: "PPPPP" goes 1, 2, 3, 4, 1, 2.
    struct Case {
        const char* keys;
        int entry;
    } cases[] = {
        {"<Down>", 2},         {"<Down><Down>", 3},     {"<Down><Down><Down>", 4}, {"<Down><Down><Down><Down>", 1},
        {"<Up>", 4},           {"<Up><Up>", 3},         {"P", 2},                  {"H", 4},
        {"PPPPP", 2},          {"p", 1},                {"h", 1},                  {"<Home><End><PgUp><PgDn>", 1},
        {"<Down><0x00>", 2},   {"<Down>x", 2},   {"<F3><Ins><Del>", 1},     {" 1<Tab>", 1},
    };
    for (const Case& c : cases) {
        RunResult r = RunScript(c.keys);
        // Running out of keys shows that the program was still going, so none of these keys left
        // the menu.
        EXPECT_TRUE(r.ranOut) << c.keys;
        EXPECT_EQ(HighlightedMenuEntry(r), c.entry) << c.keys;
    }
}

TEST(MainMenu, EscQuitsFromEveryEntryAndEnterOnlyOnTheLast) {
    // "<Up>" wraps from the first entry to the last, where Enter quits.
    for (const char* keys : {"<Esc>", "<Down><Esc>", "<Down><Down><Esc>", "<Up><Esc>", "<Up><Enter>"}) {
        RunResult r = RunScript(keys);
        // False here means that the program ended by itself before the script did.
        EXPECT_FALSE(r.ranOut) << keys;
        EXPECT_EQ(r.exitCode, 0) << keys;
        EXPECT_EQ(r.RowBytes(1).substr(0, std::string(kBanner).size()), kBanner) << keys;
    }
}

TEST(MainMenu, ArrowDismissingTheNoticeMovesTheBar) {
    RunResult notice = RunScript("<Down><Down><Enter>");
    ASSERT_TRUE(notice.ranOut);
    EXPECT_EQ(notice.Row(1), "Sorry, not implemented yet!");
    EXPECT_EQ(notice.Attr(1, 1), 0x0F);
    EXPECT_EQ(notice.Row(2), "");
    EXPECT_EQ(MaximumScanLine(notice.machine->vga), 15);

    // Its 0 ends the notice; its scan code is the menu's first key.
    RunResult r = RunScript("<Down><Down><Enter><Down>");
    EXPECT_TRUE(r.ranOut);
    // The menu comes back with its bar on entry 1, not on the entry that opened the notice, and
    // the leftover 80 then moves it to 2. The "x" below is a single byte that the notice uses up,
    // so the bar stays on 1.
    EXPECT_EQ(HighlightedMenuEntry(r), 2);
    RunResult any = RunScript("<Down><Down><Enter>x");
    EXPECT_EQ(HighlightedMenuEntry(any), 1);
}

TEST(ExitScreen, BannerAloneWithoutAnApplication) {
    RunResult r = RunScript("<Esc>");
    ASSERT_EQ(r.exitCode, 0);
    // A banner of 80 characters or more would fill row 1 and could spill into row 2, which is
    // expected to be blank.
    EXPECT_LT(std::string(kBanner).size(), 80u);
    EXPECT_EQ(r.Attr(1, 1), 0x0F);
    EXPECT_EQ(r.Row(2), "");
    EXPECT_EQ(CursorOf(*r.machine).row, 1);
    EXPECT_EQ(CursorOf(*r.machine).column, 0);
    EXPECT_FALSE(CursorOf(*r.machine).hidden);
    EXPECT_EQ(r.machine->console.currentAttr, 0x07);
    // The adapter's own font is back.
    EXPECT_EQ(0, std::memcmp(r.machine->vga.font.data() + 32 * 'A', kBuiltinFont.data() + 16 * 'A', 16));
}

TEST(Transitions, AScreenChangeTakesThirtyFrames) {
    // Menu -> notice -> menu: squash out and in twice.
    RunResult start = RunScript("");
    RunResult r = RunScript("<Down><Down><Enter>x");
    // Subtracting the run without keys takes out the start-up's frames. What is left is two screen
    // changes of 30 frames, so moving the bar must add none.
    EXPECT_EQ(r.frames - start.frames, 60u);
}

}  // namespace
