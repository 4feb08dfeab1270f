#include "toolkit/term/term_frame.h"

#include "pc/cp437.h"

#include <bit>

namespace {

constexpr int kHalfLines = 8;      // pixel lines under one half of a terminal cell
constexpr int kCellDots = 9;       // dots across a character cell
constexpr int kFullHeightMsl = 15; // 25 rows of 16 lines

// The cell the display starts with (CRTC 0Ch/0Dh).
int StartCell(const Machine& m) { return int(StartAddress(m.vga)); }

void BuildCharacterFrame(const Machine& m, const TextColours& colours, TermFrame& f) {
    const int start = StartCell(m);
    for (int i = 0; i < kTermColumns * kTermRows; ++i) {
        uint8_t attr = CellAttr(m, start + i);
        f.cells[size_t(i)] = {UnicodeOfCp437(CellChar(m, start + i)), colours.Fg(attr), colours.Bg(attr),
                              int8_t(attr & 15), int8_t(colours.BgColour(attr))};
    }
    CursorView c = CursorOf(m);
    f.cursorShown = !c.hidden && c.row < kTermRows && c.column < kTermColumns;
    f.cursorRow = c.row;
    f.cursorColumn = c.column;
    // The insert shape (lower half) shows as a block, the underline as one.
    f.blockCursor = c.last - c.first + 1 >= 8;
}

// The mean colour of the pixels of one cell column over 8 pixel lines
// starting at `firstLine`, with rows of `lineHeight` lines.
Rgb MeanColour(const Machine& m, const TextColours& colours, int column, int firstLine, int lineHeight) {
    unsigned r = 0, g = 0, b = 0;
    const int start = StartCell(m);
    for (int y = firstLine; y < firstLine + kHalfLines; ++y) {
        int row = y / lineHeight, line = y % lineHeight;
        int cell = start + row * kTermColumns + column;
        uint8_t ch = CellChar(m, cell), attr = CellAttr(m, cell);
        uint8_t bits = m.vga.font[size_t(ch) * 32 + size_t(line)];
        int set = std::popcount(bits);
        if (m.vga.lineGraphics && ch >= 0xC0 && ch <= 0xDF) set += bits & 1;
        Rgb fg = colours.Fg(attr), bg = colours.Bg(attr);
        r += unsigned(fg.r * set + bg.r * (kCellDots - set));
        g += unsigned(fg.g * set + bg.g * (kCellDots - set));
        b += unsigned(fg.b * set + bg.b * (kCellDots - set));
    }
    constexpr unsigned n = kHalfLines * kCellDots;
    return {uint8_t((r + n / 2) / n), uint8_t((g + n / 2) / n), uint8_t((b + n / 2) / n)};
}

void BuildHalfBlockFrame(const Machine& m, const TextColours& colours, int lineHeight, TermFrame& f) {
    for (int t = 0; t < kTermRows; ++t) {
        for (int x = 0; x < kTermColumns; ++x) {
            Rgb upper = MeanColour(m, colours, x, t * 16, lineHeight);
            Rgb lower = MeanColour(m, colours, x, t * 16 + kHalfLines, lineHeight);
            TermCell& c = f.cells[size_t(t * kTermColumns + x)];
            if (upper == lower) c = {U' ', upper, upper};
            else c = {U'▀', upper, lower};
        }
    }
    // The cursor of a squashed screen sits on no terminal row of its own.
    f.cursorShown = false;
    f.cursorRow = f.cursorColumn = 0;
    f.blockCursor = false;
}

}  // namespace

TextColours TextColoursOf(const Machine& m) {
    TextColours c;
    for (int i = 0; i < 16; ++i) c.rgb[size_t(i)] = TextColourRgb(m, i);
    c.blink = m.vga.blinkEnabled;
    return c;
}

void BuildTermFrame(const Machine& m, TermFrame& f) {
    TextColours colours = TextColoursOf(m);
    int msl = MaximumScanLine(m.vga);
    if (msl == kFullHeightMsl) BuildCharacterFrame(m, colours, f);
    else BuildHalfBlockFrame(m, colours, msl + 1, f);
}

namespace {

// A row of the frame that shows nothing: blanks on black.
bool BlankRow(const TermFrame& f, int row) {
    for (int c = 0; c < kTermColumns; ++c) {
        const TermCell& cell = f.cells[size_t(row * kTermColumns + c)];
        if (ShowsForeground(cell.ch) || cell.bg != Rgb{}) return false;
    }
    return true;
}

}  // namespace

int FirstRowOf24(const TermFrame& f) { return BlankRow(f, 0) && !BlankRow(f, kTermRows - 1) ? 1 : 0; }
