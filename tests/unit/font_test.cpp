// The program's font as compiled from video/font.txt, and the adapter's
// built-in font converted from the 8x16 PCF.
#include "pc/machine.h"
#include "video/display.h"

#include <gtest/gtest.h>

#include <bitset>
#include <string>
#include <vector>

namespace {

uint8_t Line(const std::array<uint8_t, 4096>& font, int code, int line) {
    return font[size_t(16 * code + line)];
}

// Names a glyph in failure messages; code must be 0 to 255, since each half indexes the 16 digits.
std::string Hex(int code) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[code >> 4] + digits[code & 15];
}

// The first and last scan lines with a set pixel, or {-1, -1} for a blank glyph.
std::pair<int, int> InkLines(const std::array<uint8_t, 4096>& font, int code) {
    int first = -1, last = -1;
    for (int r = 0; r < 16; ++r)
        if (Line(font, code, r)) {
            if (first < 0) first = r;
            last = r;
        }
    return {first, last};
}

// Column 0 is the leftmost pixel and the highest bit, so 0xF0 sets columns 0 to 3.
bool Pixel(int code, int line, int column) { return Line(CustomFont, code, line) >> (7 - column) & 1; }

TEST(CustomFontTest, GlyphsTheScreensRelyOnAreExact) {
    struct Case {
        int code;
        // Lines left out of a list are zero, so each entry below stops at its glyph's last inked
        // line.
        std::array<uint8_t, 16> lines;
    };
    // The order matters: the full and half blocks at 0 and 1 and the shades at 7 and 8 are filled
    // in by index below.
    std::vector<Case> cases = {
        {0xDB, {}}, {0xDD, {}},
        {0xFA, {0, 0, 0, 0, 0, 0, 0, 0, 0x18}},
        {0x1E, {0, 0, 0, 0, 0x10, 0x38, 0x38, 0x7C, 0x7C, 0xFE, 0xFE}},
        {0x1F, {0, 0, 0, 0, 0xFE, 0xFE, 0x7C, 0x7C, 0x38, 0x38, 0x10}},
        {0xEE, {0, 0, 0x1C, 0x30, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x60, 0x30, 0x1C}},
        {0xEF, {0, 0, 0, 0x7C, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6}},
        {0xB0, {}}, {0xB1, {}},
    };
    cases[0].lines.fill(0xFF);
    cases[1].lines.fill(0xF0);
    for (int r = 0; r < 16; ++r) {
        // Two pixels a line, with the odd lines shifted by two columns; the next glyph has four a
        // line.
        cases[7].lines[size_t(r)] = r % 2 == 0 ? 0x11 : 0x44;
        cases[8].lines[size_t(r)] = r % 2 == 0 ? 0x55 : 0xAA;
    }
    for (const auto& c : cases)
        for (int r = 0; r < 16; ++r)
            EXPECT_EQ(Line(CustomFont, c.code, r), c.lines[size_t(r)]) << Hex(c.code) << " line " << r;
}

TEST(CustomFontTest, OnlyTheBlankCodesAreEmpty) {
    for (int c = 0; c < 256; ++c) {
        const bool blank = c == 0x00 || c == 0x20 || c == 0xFF;
        // Works both ways: a blank code with ink fails, and so does any other code without it.
        EXPECT_EQ(InkLines(CustomFont, c).first < 0, blank) << Hex(c);
    }
}

TEST(CustomFontTest, LettersAndDigitsKeepToTheirLines) {
    const std::string risers = "BDFHIKL", capitalDescenders = "FGLPQYZ";
    for (char ch = 'A'; ch <= 'Z'; ++ch) {
        const auto [top, bottom] = InkLines(CustomFont, ch);
        const bool rises = risers.find(ch) != std::string::npos;
        const bool descends = capitalDescenders.find(ch) != std::string::npos;
        // Compares two truth values, so a listed letter that stays low fails just as an unlisted
        // one that rises does.
        EXPECT_EQ(top < 4, rises) << ch << " top line " << top;
        EXPECT_EQ(bottom > 11, descends) << ch << " bottom line " << bottom;
        if (!rises) {
            EXPECT_EQ(top, 4) << ch;
        }
        if (!descends) {
            EXPECT_EQ(bottom, 11) << ch;
        }
        EXPECT_GE(top, 1) << ch;
        EXPECT_LE(bottom, 14) << ch;
    }
    // Small letters are smaller still: a body on lines 6-11, ascenders from
    // line 2 or 3, descenders no lower than 14; i and j carry a dot instead.
    const std::string ascenders = "bdfhklt", descenders = "gjpqy";
    for (char ch = 'a'; ch <= 'z'; ++ch) {
        const auto [top, bottom] = InkLines(CustomFont, ch);
        const bool ascends = ascenders.find(ch) != std::string::npos;
        const bool descends = descenders.find(ch) != std::string::npos;
        const bool dotted = ch == 'i' || ch == 'j';
        // The lowest line the glyph may start on: 3 for ascenders other than t, 5 for t and the
        // dotted i and j, 6 for the rest.
        const int lowestTop = ascends && ch != 't' ? 3 : ascends || dotted ? 5 : 6;
        // A plain small letter must start exactly on 6; the others may start anywhere from 2 down
        // to their limit.
        EXPECT_TRUE(top <= lowestTop && top >= (lowestTop == 6 ? 6 : 2)) << ch << " top line " << top;
        EXPECT_TRUE(descends ? bottom > 11 && bottom <= 14 : bottom == 11) << ch << " bottom line " << bottom;
    }
    for (char ch = '0'; ch <= '9'; ++ch) {
        const auto [top, bottom] = InkLines(CustomFont, ch);
        EXPECT_EQ(top, 3) << ch;
        EXPECT_TRUE(bottom == 11 || bottom == 12) << ch << " bottom line " << bottom;
    }
}

// The arms of a line-drawing character: 0 none, 1 single, 2 double.
struct Arms {
    int code, up, down, left, right;
};
// Covers 0xB3 to 0xDA without a gap. 0xB5, for example, is {1, 1, 2, 0}: single arms up and down,
// a double arm to the left and none to the right.
const Arms kLineDrawing[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
    {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
    {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
    {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
    {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
    {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
    {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// The pixels of a glyph's edge as a string: a row (top 0, bottom 15) or a
// column (left 0, right 7).
std::string Edge(int code, bool row, int at) {
    std::string s;
    // A row has 8 pixels and a column 16; the top row of 0xDD reads "####....".
    for (int i = 0; i < (row ? 8 : 16); ++i) s += (row ? Pixel(code, at, i) : Pixel(code, i, at)) ? '#' : '.';
    return s;
}

// Counts runs of set pixels, whatever their width: ".##.##.." has 2.
int Strokes(const std::string& edge) {
    int n = 0;
    for (size_t i = 0; i < edge.size(); ++i)
        if (edge[i] == '#' && (i == 0 || edge[i - 1] == '.')) ++n;
    return n;
}

TEST(CustomFontTest, LineDrawingStrokesMeetTheirNeighbours) {
    // The stroke where each kind of arm crosses the edge, taken from the
    // plain lines; every arm must cross at the same place so cells join.
    const std::string single[2] = {Edge(0xB3, true, 0), Edge(0xC4, false, 0)};
    const std::string twin[2] = {Edge(0xBA, true, 0), Edge(0xCD, false, 0)};
    // Checks the templates first: a plain line that missed its edge would look like no arm at all
    // and make the comparisons below worthless.
    ASSERT_EQ(Strokes(single[0]), 1);
    ASSERT_EQ(Strokes(single[1]), 1);
    ASSERT_EQ(Strokes(twin[0]), 2);
    ASSERT_EQ(Strokes(twin[1]), 2);
    const std::string none[2] = {std::string(8, '.'), std::string(16, '.')};
    auto expected = [&](int kind, int vertical) {
        return kind == 0 ? none[vertical] : kind == 1 ? single[vertical] : twin[vertical];
    };
    for (const Arms& a : kLineDrawing) {
        EXPECT_EQ(Edge(a.code, true, 0), expected(a.up, 0)) << Hex(a.code) << " top edge";
        // Compared with the pattern taken from a top edge, so a stroke leaves a cell in the same
        // columns where it enters the one below. The right edge is held to the left one's pattern
        // likewise.
        EXPECT_EQ(Edge(a.code, true, 15), expected(a.down, 0)) << Hex(a.code) << " bottom edge";
        EXPECT_EQ(Edge(a.code, false, 0), expected(a.left, 1)) << Hex(a.code) << " left edge";
        EXPECT_EQ(Edge(a.code, false, 7), expected(a.right, 1)) << Hex(a.code) << " right edge";
    }
}

TEST(CustomFontTest, BlocksFillTheirPartOfTheCellAndShadesDarkenInTurn) {
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(Line(CustomFont, 0xDC, r), r < 8 ? 0x00 : 0xFF) << "lower half line " << r;
        EXPECT_EQ(Line(CustomFont, 0xDF, r), r < 8 ? 0xFF : 0x00) << "upper half line " << r;
        EXPECT_EQ(Line(CustomFont, 0xDE, r), 0x0F) << "right half line " << r;
    }
    // Set pixels in the whole glyph. With the exact glyphs checked above, 0xB0 has 32, 0xB1 has 64
    // and 0xDB has 128, so 0xB2 must lie between 64 and 128.
    auto ink = [](int code) {
        size_t n = 0;
        for (int r = 0; r < 16; ++r) n += std::bitset<8>(Line(CustomFont, code, r)).count();
        return n;
    };
    EXPECT_LT(ink(0xB0), ink(0xB1));
    EXPECT_LT(ink(0xB1), ink(0xB2));
    EXPECT_LT(ink(0xB2), ink(0xDB));
}

TEST(BuiltinFontTest, IsACompleteAdapterFontOfItsOwn) {
    for (int c : {0x00, 0x20, 0xFF}) EXPECT_LT(InkLines(kBuiltinFont, c).first, 0) << Hex(c);
    // 07h and 0Eh are the glyphs the converted font lacks.
    for (int c : {0x07, 0x0E, int{'A'}, int{'g'}, int{'0'}, 0xC5, 0xFE}) EXPECT_GE(InkLines(kBuiltinFont, c).first, 0) << Hex(c);
    // The 16 bytes from 3504 up to 3520 are the full block, which must be solid here as well.
    EXPECT_EQ(std::vector<uint8_t>(kBuiltinFont.begin() + 16 * 0xDB, kBuiltinFont.begin() + 16 * 0xDC),
              std::vector<uint8_t>(16, 0xFF));
    // The adapter's capitals stand taller than the program's small-letter ones.
    EXPECT_LT(InkLines(kBuiltinFont, 'A').first, InkLines(CustomFont, 'A').first);
    EXPECT_GT(InkLines(kBuiltinFont, 'g').second, 11);
}

}  // namespace
