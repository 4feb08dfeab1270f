// The picture a real-time host shows: drawn again only when what it is made
// of or the blink phase changed, shown only when it differs, with the rows
// that changed.
#include "toolkit/picture/shown_picture.h"

#include <gtest/gtest.h>

namespace {

// Every test starts from a machine just powered on, with its cursor hidden and its first picture
// already taken. The next Update of `shown` therefore answers only for what the test itself
// changes.
class ShownPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        PowerOn(m, MachineType::Vga, {});
        SetCursorStart(m.vga, 0, true);
        ASSERT_TRUE(shown.Update(m));
    }
    // A cell is two bytes of text memory, character then attribute, 80 cells to a line: column 10
    // of row 3 is cell 250, at bytes 500 and 501.
    void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
        m.text[size_t(2 * (row * 80 + col))] = ch;
        m.text[size_t(2 * (row * 80 + col) + 1)] = attr;
    }
    void NextBlinkPhase() { m.clock += 16 * kDotsPerFrame; }

    Machine m;
    ShownPicture shown;
};

TEST_F(ShownPictureTest, TheFirstPictureIsShownWhole) {
    ShownPicture fresh;
    ASSERT_TRUE(fresh.Update(m));
    EXPECT_EQ(fresh.firstChangedRow(), 0);
    EXPECT_EQ(fresh.endChangedRow(), kPictureHeight);
    Picture drawn;
    RenderPicture(m, drawn);
    EXPECT_EQ(fresh.picture(), drawn);
}

TEST_F(ShownPictureTest, NothingChangedNothingShown) {
    EXPECT_FALSE(shown.Update(m));
    m.clock += kDotsPerFrame;
    EXPECT_FALSE(shown.Update(m));
}

TEST_F(ShownPictureTest, ACellShowsWithTheRowsOfItsLine) {
    PutCell(10, 3, 'A', 0x07);
    ASSERT_TRUE(shown.Update(m));
    EXPECT_GE(shown.firstChangedRow(), 3 * 16);
    EXPECT_LE(shown.endChangedRow(), 4 * 16);
    EXPECT_LT(shown.firstChangedRow(), shown.endChangedRow());
    Picture drawn;
    RenderPicture(m, drawn);
    EXPECT_EQ(shown.picture(), drawn);
    EXPECT_FALSE(shown.Update(m)) << "shown once";
}

TEST_F(ShownPictureTest, ChangesThatDoNotShowAreNotShown) {
    // A cell in black on black, and a new blink phase with no cursor and no
    // blinking text: the picture is the same.
    PutCell(0, 0, 'X', 0x00);
    EXPECT_FALSE(shown.Update(m));
    NextBlinkPhase();
    EXPECT_FALSE(shown.Update(m));
}

TEST_F(ShownPictureTest, TheCursorBlinksWithThePhase) {
    SetCursorLocation(m.vga, 5 * 80 + 7);
    SetCursorStart(m.vga, 14, false);
    SetCursorEnd(m.vga, 15);
    // The cursor coming into view counts as the first showing. The four phases after it must each
    // add one to make the five expected below.
    int shownTimes = shown.Update(m) ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        NextBlinkPhase();
        if (shown.Update(m)) {
            ++shownTimes;
            EXPECT_GE(shown.firstChangedRow(), 5 * 16);
            EXPECT_LE(shown.endChangedRow(), 6 * 16);
        }
    }
    EXPECT_EQ(shownTimes, 5) << "on, off, on, off, on";
}

TEST_F(ShownPictureTest, ABlinkRedrawsOnlyWhatBlinksAndEqualsTheWholePicture) {
    struct Case {
        const char* name;
        int cursorCell;  // -1: none
        int cellHeight;
        std::vector<std::pair<int, uint8_t>> cells;  // cell, attribute of an 'X' there
        int firstRow, endRow;                        // the text rows that may change
    };
    // Bit 7 of an attribute makes a cell blink. In the last case 0xA2 has colour 2 both in front
    // and behind, so its blinking cannot be seen, and the equal row limits 0 and 0 stand for no
    // change at all.
    const Case cases[] = {
        {"the cursor alone", 5 * 80 + 7, 16, {}, 5, 6},
        {"blinking text on two rows", -1, 16, {{2 * 80 + 1, 0x8E}, {20 * 80 + 79, 0x9F}}, 2, 21},
        {"the cursor and blinking text", 12 * 80, 16, {{3 * 80, 0x87}}, 3, 13},
        {"blinking text in squashed cells", -1, 4, {{40 * 80 + 3, 0x8A}}, 40, 41},
        {"blinking text in its own background does not blink", -1, 16, {{9 * 80, 0x82 | 0x20}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerOn(m, MachineType::Vga, {});
        SetMaximumScanLine(m.vga, c.cellHeight - 1);
        SetCursorStart(m.vga, c.cellHeight - 2, c.cursorCell < 0);
        SetCursorEnd(m.vga, c.cellHeight - 1);
        if (c.cursorCell >= 0) SetCursorLocation(m.vga, unsigned(c.cursorCell));
        // The steady text must go in before the case's own cells: cell 161 (row 2, column 1) is a
        // multiple of 7, so the other order would overwrite its blinking X. It fills 50 rows so
        // that the case with cells 4 dots high has text around its row 40.
        for (int cell = 0; cell < 80 * 50; cell += 7) PutCell(cell % 80, cell / 80, uint8_t('a' + cell % 26), 0x17);
        for (const auto& [cell, attr] : c.cells) PutCell(cell % 80, cell / 80, 'X', attr);
        ShownPicture fresh;
        ASSERT_TRUE(fresh.Update(m));
        int changes = 0;
        for (int phase = 0; phase < 4; ++phase) {
            NextBlinkPhase();
            if (fresh.Update(m)) {
                ++changes;
                EXPECT_GE(fresh.firstChangedRow(), c.firstRow * c.cellHeight);
                EXPECT_LE(fresh.endChangedRow(), std::min(c.endRow * c.cellHeight, kPictureHeight));
            }
            Picture whole;
            RenderPicture(m, whole);
            // The row limits above catch a blink that redraws too much; this comparison with a
            // picture drawn from nothing catches one that redraws too little.
            EXPECT_EQ(fresh.picture(), whole) << "phase " << phase;
        }
        // Something visible that blinks changes at each of the four phases.
        EXPECT_EQ(changes, c.endRow > c.firstRow ? 4 : 0);
        // A change of the text after blinks is drawn whole again.
        PutCell(0, 0, 'Q', 0x4F);
        ASSERT_TRUE(fresh.Update(m));
        Picture whole;
        RenderPicture(m, whole);
        EXPECT_EQ(fresh.picture(), whole);
    }
}

}  // namespace
