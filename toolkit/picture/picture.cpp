// The VGA's picture of 80-column text mode, scan line by scan line, as the
// attribute controller and the DAC produce it: each character clock is nine
// dots wide, each row MaximumScanLine+1 lines high, and the 400 displayed lines
// run on through text memory past the 25th row when the rows are short.
#include "toolkit/picture/picture.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kColumns = 80;
constexpr int kCellWidth = 9;
constexpr int kRowBytes = 2 * kColumns;
constexpr int kGlyphBytes = 32;

uint32_t Pixel(const Rgb& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Codes C0h-DFh are the line-drawing characters whose ninth dot repeats the
// eighth when line graphics are on, so horizontal strokes join.
bool ExtendsNinthDot(const Machine& m, uint8_t ch) { return m.vga.lineGraphics && ch >= 0xC0 && ch <= 0xDF; }

}  // namespace

void RenderPicture(const Machine& m, Picture& out) {
    out.resize(size_t(kPictureWidth) * kPictureHeight);
    RenderPictureRows(m, out, 0, kPictureHeight);
}

void RenderPictureRows(const Machine& m, Picture& out, int first, int end) {
    std::array<uint32_t, 16> colours{};
    for (int c = 0; c < 16; ++c) colours[c] = Pixel(TextColourRgb(m, c));

    const uint64_t frame = m.clock / kDotsPerFrame;
    // Blinking text and the cursor alike: 16 frames on, 16 off.
    const bool blinkOn = (frame / kBlinkFrames) % 2 == 0;
    const CursorView cursor = CursorOf(m);

    const int cellHeight = MaximumScanLine(m.vga) + 1;
    const unsigned start = 2 * StartAddress(m.vga);

    for (int y = std::max(first, 0); y < std::min(end, kPictureHeight); ++y) {
        const int row = y / cellHeight;
        const int line = y % cellHeight;
        const unsigned rowOffset = start + unsigned(row) * kRowBytes;
        const bool cursorLine = !cursor.hidden && blinkOn && row == cursor.row && line >= cursor.first &&
                                line <= cursor.last;
        uint32_t* px = &out[size_t(y) * kPictureWidth];
        for (int col = 0; col < kColumns; ++col, px += kCellWidth) {
            const unsigned at = (rowOffset + 2u * unsigned(col)) & (kTextMemorySize - 1);
            const uint8_t ch = m.text[at];
            const uint8_t attr = m.text[(at + 1) & (kTextMemorySize - 1)];
            // With blinking on, bit 7 selects blinking instead of a bright
            // background.
            const bool blinks = m.vga.blinkEnabled && (attr & 0x80);
            const uint32_t bg = colours[m.vga.blinkEnabled ? (attr >> 4) & 7 : attr >> 4];
            const uint32_t fg = (blinks && !blinkOn) ? bg : colours[attr & 15];

            const uint8_t glyph = m.vga.font[size_t(ch) * kGlyphBytes + size_t(line)];
            // The cursor fills its lines of the cell's eight glyph dots in
            // the foreground colour, blinking or not.
            const bool underCursor = cursorLine && col == cursor.column;
            const uint8_t bits = underCursor ? 0xFF : glyph;
            const uint32_t ink = underCursor ? colours[attr & 15] : fg;
            for (int dot = 0; dot < 8; ++dot) px[dot] = (bits & (0x80 >> dot)) ? ink : bg;
            px[8] = (ExtendsNinthDot(m, ch) && (glyph & 1)) ? fg : bg;
        }
    }
}

namespace {

// Whether cell `cell` of the display (from its start) has blinking dots.
bool CellBlinks(const Machine& m, unsigned start, int cell, int cellHeight) {
    const unsigned at = (start + 2u * unsigned(cell)) & (kTextMemorySize - 1);
    const uint8_t attr = m.text[(at + 1) & (kTextMemorySize - 1)];
    if (!(attr & 0x80) || TextColourRgb(m, attr & 15) == TextColourRgb(m, (attr >> 4) & 7)) return false;
    const uint8_t* glyph = &m.vga.font[size_t(m.text[at]) * kGlyphBytes];
    for (int line = 0; line < cellHeight && line < kGlyphBytes; ++line)
        if (glyph[line]) return true;
    return false;
}

bool CursorShows(const CursorView& cursor, int rowsShown, int cellHeight) {
    return !cursor.hidden && cursor.row < rowsShown && cursor.first < cellHeight;
}

}  // namespace

bool PictureBlinks(const Machine& m) {
    const int cellHeight = MaximumScanLine(m.vga) + 1;
    const int rowsShown = (kPictureHeight + cellHeight - 1) / cellHeight;
    if (CursorShows(CursorOf(m), rowsShown, cellHeight)) return true;
    if (!m.vga.blinkEnabled) return false;
    const unsigned start = 2 * StartAddress(m.vga);
    for (int cell = 0; cell < rowsShown * kColumns; ++cell)
        if (CellBlinks(m, start, cell, cellHeight)) return true;
    return false;
}

void BlinkingPixelRows(const Machine& m, int& first, int& end) {
    const int cellHeight = MaximumScanLine(m.vga) + 1;
    const int rowsShown = (kPictureHeight + cellHeight - 1) / cellHeight;
    int firstRow = rowsShown, endRow = 0;
    const CursorView cursor = CursorOf(m);
    if (CursorShows(cursor, rowsShown, cellHeight)) firstRow = cursor.row, endRow = cursor.row + 1;
    if (m.vga.blinkEnabled) {
        const unsigned start = 2 * StartAddress(m.vga);
        for (int cell = 0; cell < rowsShown * kColumns; ++cell)
            if (CellBlinks(m, start, cell, cellHeight)) {
                firstRow = std::min(firstRow, cell / kColumns);
                endRow = std::max(endRow, cell / kColumns + 1);
            }
    }
    first = std::min(firstRow * cellHeight, kPictureHeight);
    end = std::max(std::min(endRow * cellHeight, kPictureHeight), first);
}
