// The VGA picture of text mode: cells, the ninth dot, squashed rows, the
// cursor, colours through the DAC, blinking, and PNG files.
#include "host/picture/png.h"
#include "toolkit/picture/picture.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr uint32_t kBlack = 0x000000, kBlue = 0x0000AA, kBrown = 0xAA5500, kGrey = 0xAAAAAA;
constexpr uint32_t kLightBlue = 0x5555FF, kLightRed = 0xFF5555, kYellow = 0xFFFF55, kWhite = 0xFFFFFF;

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        PowerOn(m, MachineType::Vga, {});
        HideCursor();
    }
    void HideCursor() { SetCursorStart(m.vga, 0, true); }
    void PutCursor(int col, int row, int first, int last, bool off = false) {
        SetCursorLocation(m.vga, unsigned(row * 80 + col));
        SetCursorStart(m.vga, first, off);
        SetCursorEnd(m.vga, last);
    }
    // A cell by its offset in text memory (cell i = byte 2i).
    void PutCell(unsigned cell, uint8_t ch, uint8_t attr) {
        m.text[(2 * cell) & 0x7FFF] = ch;
        m.text[(2 * cell + 1) & 0x7FFF] = attr;
    }
    void SetGlyph(uint8_t ch, const std::vector<uint8_t>& lines) {
        for (size_t i = 0; i < 32; ++i) m.vga.font[ch * 32u + i] = i < lines.size() ? lines[i] : 0;
    }
    void SetMaxScanLine(int msl) { SetMaximumScanLine(m.vga, msl); }
    uint32_t At(int x, int y) {
        return picture[size_t(y) * kPictureWidth + size_t(x)];
    }
    void Render() { RenderPicture(m, picture); }

    Machine m;
    Picture picture;
};

// Each glyph line's eight bits, leftmost bit 7, in the cell's colours; the
// ninth dot of an ordinary code is background.
TEST_F(PictureTest, CellShowsGlyphLinesInItsColours) {
    std::vector<uint8_t> glyph(16);
    for (int i = 0; i < 16; ++i) glyph[i] = uint8_t(0x81 ^ (i * 0x17));
    SetGlyph('A', glyph);
    PutCell(2 * 80 + 3, 'A', 0x1E);  // yellow on blue, row 2 column 3
    Render();
    ASSERT_EQ(picture.size(), size_t(kPictureWidth * kPictureHeight));
    for (int line = 0; line < 16; ++line) {
        for (int dot = 0; dot < 9; ++dot) {
            const bool set = dot < 8 && (glyph[line] & (0x80 >> dot));
            EXPECT_EQ(At(3 * 9 + dot, 2 * 16 + line), set ? kYellow : kBlue) << "line " << line << " dot " << dot;
        }
    }
    // The neighbours are the blank grey-on-black cells mode 3 leaves.
    EXPECT_EQ(At(3 * 9 - 1, 2 * 16), kBlack);
    EXPECT_EQ(At(4 * 9, 2 * 16), kBlack);
    EXPECT_EQ(At(3 * 9, 2 * 16 - 1), kBlack);
    EXPECT_EQ(At(3 * 9, 3 * 16), kBlack);
}

TEST_F(PictureTest, NinthDotRepeatsEighthOnlyForLineGraphics) {
    struct Case {
        uint8_t ch;
        bool lineGraphics;
        bool ninthLit;
    };
    const Case cases[] = {
        {0xBF, true, false}, {0xC0, true, true},  {0xC4, true, true},   {0xDF, true, true},
        {0xE0, true, false}, {0x41, true, false}, {0xC4, false, false}, {0xDB, false, false},
    };
    for (const Case& c : cases) {
        SetGlyph(c.ch, std::vector<uint8_t>(16, 0x01));  // only the eighth dot
        PutCell(0, c.ch, 0x4F);                          // white on red
        m.vga.lineGraphics = c.lineGraphics;
        Render();
        const uint32_t red = 0xAA0000;
        EXPECT_EQ(At(7, 5), kWhite) << std::hex << int(c.ch);
        EXPECT_EQ(At(8, 5), c.ninthLit ? kWhite : red) << std::hex << int(c.ch) << " lineGraphics " << c.lineGraphics;
        EXPECT_EQ(At(9, 5), kBlack);
    }
}

// Short rows: every row shows the glyph's top lines, and the display's 400
// lines run on through the memory after the 25th row, wrapping in 32 KiB.
TEST_F(PictureTest, SquashedRowsShowTopLinesAndMemoryBelow) {
    std::vector<uint8_t> glyph(16);
    for (int i = 0; i < 16; ++i) glyph[i] = uint8_t(1 << (i % 8));
    SetGlyph('X', glyph);
    struct Case {
        int msl;
        unsigned row;      // displayed row to look at
        int linesShown;    // lines of that row within the 400
    };
    const Case cases[] = {
        {1, 0, 2}, {1, 25, 2}, {1, 199, 2},  // 200 rows: all 32,000 bytes
        {2, 133, 1},                          // ceil(400/3) = 134, the last cut to one line
        {6, 57, 1},                           // ceil(400/7) = 58
        {0, 399, 1},                          // 400 rows: row 399 at byte 63840 wraps to 31072
        {15, 24, 16},
    };
    for (const Case& c : cases) {
        m.text.fill(0);
        SetMaxScanLine(c.msl);
        const int height = c.msl + 1;
        PutCell(c.row * 80 + 7, 'X', 0x0E);
        Render();
        const int top = int(c.row) * height;
        for (int line = 0; line < c.linesShown; ++line)
            for (int dot = 0; dot < 8; ++dot)
                EXPECT_EQ(At(7 * 9 + dot, top + line), (glyph[line] & (0x80 >> dot)) ? kYellow : kBlack)
                    << "msl " << c.msl << " row " << c.row << " line " << line << " dot " << dot;
        if (top + height < kPictureHeight) {
            // The row below starts with the next row of memory, not the
            // glyph's lower lines.
            for (int dot = 0; dot < 9; ++dot) EXPECT_EQ(At(7 * 9 + dot, top + height), kBlack);
        }
        if (c.row > 0) {
            for (int dot = 0; dot < 9; ++dot) EXPECT_EQ(At(7 * 9 + dot, top - 1), kBlack);
        }
    }
}

TEST_F(PictureTest, WholeSquashedScreenMatchesMemoryRows) {
    // Rows of memory tagged by their row number's colour; at MSL 1 row r of
    // memory lies on lines 2r and 2r+1.
    SetGlyph(0xDB, std::vector<uint8_t>(16, 0xFF));
    for (unsigned cell = 0; cell < 16000; ++cell) PutCell(cell, 0xDB, uint8_t((cell / 80) % 16));
    SetMaxScanLine(1);
    Render();
    for (int y = 0; y < kPictureHeight; ++y) {
        const Rgb c = TextColourRgb(m, (y / 2) % 16);
        ASSERT_EQ(At(100, y), uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b) << "line " << y;
    }
}

TEST_F(PictureTest, CursorCoversItsLinesOfTheCell) {
    struct Case {
        int msl, first, last;
        bool hiddenBit;
        std::vector<int> lines;  // cell lines drawn as cursor
    };
    const Case cases[] = {
        {15, 0x0D, 0x0E, false, {13, 14}},
        {15, 0x08, 0x0F, false, {8, 9, 10, 11, 12, 13, 14, 15}},
        {15, 0x0D, 0x0E, true, {}},
        {15, 0x0E, 0x0D, false, {}},  // last before first
        {7, 0x0D, 0x0E, false, {}},   // squashed below the underline
        {7, 0x05, 0x0F, false, {5, 6, 7}},
        {1, 0x00, 0x1F, false, {0, 1}},
    };
    for (const Case& c : cases) {
        SetMaxScanLine(c.msl);
        const int height = c.msl + 1;
        PutCell(3 * 80 + 5, 'A', 0x1C);  // light red on blue
        SetGlyph('A', std::vector<uint8_t>(16, 0x00));
        PutCursor(5, 3, c.first, c.last, c.hiddenBit);
        Render();
        for (int line = 0; line < height; ++line) {
            const bool drawn = std::find(c.lines.begin(), c.lines.end(), line) != c.lines.end();
            for (int dot = 0; dot < 8; ++dot)
                EXPECT_EQ(At(5 * 9 + dot, 3 * height + line), drawn ? kLightRed : kBlue)
                    << "msl " << c.msl << " cursor " << c.first << "-" << c.last << " line " << line;
            EXPECT_EQ(At(5 * 9 + 8, 3 * height + line), kBlue) << "ninth dot, line " << line;
        }
    }
}

TEST_F(PictureTest, CursorBlinksSixteenFramesOnSixteenOff) {
    PutCell(0, ' ', 0x07);
    PutCursor(0, 0, 0x0D, 0x0E);
    const std::pair<uint64_t, bool> frames[] = {{0, true}, {15, true}, {16, false}, {31, false}, {32, true}, {48, false}};
    for (auto [frame, on] : frames) {
        m.clock = frame * kDotsPerFrame + kDotsPerFrame / 2;
        Render();
        EXPECT_EQ(At(0, 13), on ? kGrey : kBlack) << "frame " << frame;
    }
}

TEST_F(PictureTest, ColoursGoThroughAttributePaletteAndDac) {
    SetGlyph(0xDB, std::vector<uint8_t>(16, 0xFF));
    PutCell(0, 0xDB, 0x06);  // brown: attribute palette entry 6 is DAC 20
    PutCell(1, 0xDB, 0x09);  // light blue: DAC 57
    Render();
    EXPECT_EQ(At(0, 0), kBrown);
    EXPECT_EQ(At(9, 0), kLightBlue);

    m.vga.dac[20] = {0x3F, 0x15, 0x00};
    m.vga.dac[6] = {0x00, 0x00, 0x00};  // the entry that colour 6 does not use
    m.vga.dac[57] = {0x01, 0x20, 0x3E};
    Render();
    EXPECT_EQ(At(0, 0), 0xFF5500u);
    EXPECT_EQ(At(9, 0), uint32_t(4) << 16 | uint32_t(130) << 8 | 251);

    m.vga.attrPalette[9] = 20;
    Render();
    EXPECT_EQ(At(9, 0), 0xFF5500u);
}

TEST_F(PictureTest, BlinkBitBlinksTextOrBrightensBackground) {
    SetGlyph(0xDB, std::vector<uint8_t>(16, 0xF0));
    PutCell(0, 0xDB, 0x9E);  // blink, background 1 (or 9), yellow
    m.clock = 0;
    Render();
    EXPECT_EQ(At(0, 0), kYellow);
    EXPECT_EQ(At(4, 0), kBlue);
    m.clock = 16 * kDotsPerFrame;
    Render();
    EXPECT_EQ(At(0, 0), kBlue);
    m.clock = 32 * kDotsPerFrame;
    Render();
    EXPECT_EQ(At(0, 0), kYellow);

    m.vga.blinkEnabled = false;
    for (uint64_t frame : {0, 16}) {
        m.clock = frame * kDotsPerFrame;
        Render();
        EXPECT_EQ(At(0, 0), kYellow);
        EXPECT_EQ(At(4, 0), kLightBlue);
    }
}

// Whether the picture changes when the blink turns, against the pictures
// of both halves of the blink: a host that sleeps through a wait for a key
// wakes for the turn exactly when it shows.
TEST_F(PictureTest, PictureBlinksWhenTheTwoHalvesOfTheBlinkDiffer) {
    struct Case {
        const char* name;
        std::function<void()> set;
        bool blinks;
    };
    const Case cases[] = {
        {"plain text, no cursor", [] {}, false},
        {"an underline cursor", [this] { PutCursor(5, 3, 0x0D, 0x0E); }, true},
        {"a cursor switched off", [this] { PutCursor(5, 3, 0x0D, 0x0E, true); }, false},
        {"a cursor ending above its start", [this] { PutCursor(5, 3, 0x0E, 0x0D); }, false},
        {"an underline below squashed cells",
         [this] {
             PutCursor(5, 3, 0x0D, 0x0E);
             SetMaxScanLine(1);
         },
         false},
        {"a cursor on the last row of squashed cells",
         [this] {
             PutCursor(5, 199, 0, 1);
             SetMaxScanLine(1);
         },
         true},
        {"a cursor past the rows shown", [this] { PutCursor(5, 30, 0x0D, 0x0E); }, false},
        {"blinking text", [this] { PutCell(81, 'A', 0x9E); }, true},
        {"blinking text in its background's colour", [this] { PutCell(81, 'A', 0x91); }, false},
        {"the blink bit of a blank", [this] { PutCell(81, ' ', 0x9E); }, false},
        {"the blink bit with blinking off",
         [this] {
             PutCell(81, 'A', 0x9E);
             m.vga.blinkEnabled = false;
         },
         false},
        {"blinking text past the rows shown", [this] { PutCell(26 * 80, 'A', 0x9E); }, false},
    };
    std::vector<uint8_t> letter(16, 0);
    letter[4] = 0x3C;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        SetGlyph('A', letter);
        SetGlyph(' ', {});
        for (unsigned cell = 0; cell < 4000; ++cell) PutCell(cell, ' ', 0x1F);
        k.set();
        m.clock = 0;
        Render();
        const Picture on = picture;
        m.clock = kBlinkFrames * kDotsPerFrame;
        Render();
        EXPECT_EQ(on != picture, k.blinks) << "the pictures";
        EXPECT_EQ(PictureBlinks(m), k.blinks);
    }
    EXPECT_EQ(NextBlinkTurn(0), kBlinkFrames * kDotsPerFrame);
    EXPECT_EQ(NextBlinkTurn(kBlinkFrames * kDotsPerFrame - 1), kBlinkFrames * kDotsPerFrame);
    EXPECT_EQ(NextBlinkTurn(kBlinkFrames * kDotsPerFrame), 2 * kBlinkFrames * kDotsPerFrame);
}

TEST_F(PictureTest, PngRoundTripKeepsEveryPixel) {
    for (unsigned cell = 0; cell < 2000; ++cell) PutCell(cell, uint8_t(cell * 7), uint8_t(cell * 13));
    m.vga.dac[5] = {0x01, 0x02, 0x03};
    Render();
    const TempDirOwner dir{MakeTempDir()};
    const std::string path = dir.path + "/picture.png";
    ASSERT_TRUE(WritePng(path, picture));
    Picture back;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPng(path, back, w, h));
    EXPECT_EQ(w, kPictureWidth);
    EXPECT_EQ(h, kPictureHeight);
    EXPECT_TRUE(back == picture);

    const Picture small = {0x123456, 0xFEDCBA, 0x000001, 0xFFFFFF, 0x808080, 0x010203};
    ASSERT_TRUE(WritePng(path, small, 3, 2));
    ASSERT_TRUE(ReadPng(path, back, w, h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_TRUE(back == small);
    std::remove(path.c_str());

    EXPECT_FALSE(WritePng(path, small, 4, 2));  // wrong size
    EXPECT_FALSE(ReadPng(path, back, w, h));     // gone
    EXPECT_FALSE(WritePng("/nonexistent-dir/x.png", small, 3, 2));
}

}  // namespace
