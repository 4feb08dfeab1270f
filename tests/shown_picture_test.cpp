// The picture a real-time host shows: drawn again only when what it is made
// of or the blink phase changed, shown only when it differs, with the rows
// that changed.
#include "host/shown_picture.h"

#include <gtest/gtest.h>

namespace {

class ShownPictureTest : public ::testing::Test {
protected:
    // The cursor is turned off and the first picture taken here, so a later Update reports only
    // what the test itself changed.
    void SetUp() override {
        PowerOn(m, MachineType::Vga, {});
        SetCursorStart(m.vga, 0, true);
        ASSERT_TRUE(shown.Update(m));
    }
    // Text memory holds two bytes a cell, the character and then its attribute, with 80 cells to a
    // row.
    void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
        m.text[size_t(2 * (row * 80 + col))] = ch;
        m.text[size_t(2 * (row * 80 + col) + 1)] = attr;
    }
    // Sixteen frames make one blink phase, so a call swaps what blinks between on and off.
    void NextBlinkPhase() { m.clock += 16 * kDotsPerFrame; }

    Machine m;
    ShownPicture shown;
};

TEST_F(ShownPictureTest, TheFirstPictureIsShownWhole) {
    // The fixture's own picture has already been updated once, so only a new object can show the
    // first-time case.
    ShownPicture fresh;
    ASSERT_TRUE(fresh.Update(m));
    EXPECT_EQ(fresh.firstChangedRow(), 0);
    // The end is one past the last changed row, and both bounds count picture rows, not text rows.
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
    // Text row 3 covers picture rows 48 to 63. The bounds are loose because a glyph need not touch
    // the top and bottom lines of its cell.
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
    // The fixture's picture had no cursor, so its first appearance is a change too. With four
    // phases after it, that makes five.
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

}  // namespace
