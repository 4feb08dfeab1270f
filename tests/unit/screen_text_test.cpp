// The screen as text, which the headless --screen file, the window's last
// words, the terminal's exit transcript and the test harness all read.
#include "toolkit/picture/screen_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct ScreenTextTest : ::testing::Test {
    Machine m;
    void SetUp() override { PowerOn(m, MachineType::Vga, WallClock{}); }
    void Put(int row, int column, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) m.text[size_t(2 * (row * 80 + column) + 2 * int(i))] = uint8_t(bytes[i]);
    }
    void CursorAt(int row, int column) { SetCursorLocation(m.vga, unsigned(row * 80 + column)); }
};

TEST_F(ScreenTextTest, RowsAreTheDisplayedCellsInUtf8) {
    Put(0, 0, "\xC9\xCD\xBB Ab");  // box corner, line, corner
    Put(24, 79, "\xB0");
    EXPECT_EQ(ScreenRowBytes(m, 0).substr(0, 6), "\xC9\xCD\xBB Ab");
    EXPECT_EQ(ScreenRowText(m, 0), "╔═╗ Ab" + std::string(74, ' '));
    const std::string text = ScreenText(m);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    EXPECT_EQ(text.substr(text.size() - 4), "░\n");
    // The display may start further into text memory.
    SetStartAddress(m.vga, 80);
    EXPECT_EQ(ScreenRowBytes(m, 23)[79], '\xB0');
}

TEST_F(ScreenTextTest, ExitTextKeepsTheRowsUpToTheCursor) {
    struct Case {
        int row, column;
        std::string text;
    };
    Put(0, 0, "Thank you");
    Put(2, 0, "\x01 bye  \xFF");
    Put(3, 0, "typed");
    const Case cases[] = {
        {4, 0, "Thank you\n\n☺ bye\ntyped\n"},  // the cursor's row not yet begun
        {3, 0, "Thank you\n\n☺ bye\n"},
        {3, 2, "Thank you\n\n☺ bye\ntyped\n"},
        {10, 0, "Thank you\n\n☺ bye\ntyped\n"},  // blank rows at the end go
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        CursorAt(c.row, c.column);
        EXPECT_EQ(ExitText(m), c.text) << "cursor at " << c.row << "," << c.column;
        // The terminal's coloured transcript keeps the same rows.
        const std::string transcript = ExitTranscript(m, ColourDepth::Colours16);
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), '\n'), ExitRowCount(m));
    }
}

}  // namespace
