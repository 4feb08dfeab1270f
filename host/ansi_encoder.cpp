#include "host/ansi_encoder.h"

#include "host/screen_text.h"
#include "pc/cp437.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {

constexpr int kHalfLines = 8;      // pixel lines under one half of a terminal cell
constexpr int kCellDots = 9;       // dots across a character cell
constexpr int kFullHeightMsl = 15; // 25 rows of 16 lines

struct TextColours {
    std::array<Rgb, 16> rgb;
    bool blink = true;
    Rgb Fg(uint8_t attr) const { return rgb[attr & 15]; }
    // With blinking on, bit 7 blinks the character and the background has
    // only 8 colours. The blinking itself is not drawn: text stays steady.
    Rgb Bg(uint8_t attr) const { return rgb[blink ? (attr >> 4) & 7 : attr >> 4]; }
};

TextColours ColoursOf(const Machine& m) {
    TextColours c;
    for (int i = 0; i < 16; ++i) c.rgb[size_t(i)] = TextColourRgb(m, i);
    c.blink = m.vga.blinkEnabled;
    return c;
}

// The cell the display starts with (CRTC 0Ch/0Dh).
int StartCell(const Machine& m) { return int(StartAddress(m.vga)); }

void BuildCharacterFrame(const Machine& m, const TextColours& colours, TermFrame& f) {
    const int start = StartCell(m);
    for (int i = 0; i < kTermColumns * kTermRows; ++i) {
        uint8_t attr = CellAttr(m, start + i);
        f.cells[size_t(i)] = {UnicodeOfCp437(CellChar(m, start + i)), colours.Fg(attr), colours.Bg(attr)};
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

bool NeedsFg(char32_t ch) { return ch != U' ' && ch != U'\u00A0'; }
bool NeedsBg(char32_t ch) { return ch != U'█'; }

// Two cells look alike on the terminal: a blank's foreground and a full
// block's background do not show.
bool SameLook(const TermCell& a, const TermCell& b, ColourDepth depth) {
    if (a.ch != b.ch) return false;
    if (NeedsBg(a.ch) && a.bg != b.bg && ColourCode(a.bg, depth) != ColourCode(b.bg, depth)) return false;
    if (NeedsFg(a.ch) && a.fg != b.fg && ColourCode(a.fg, depth) != ColourCode(b.fg, depth)) return false;
    return true;
}

// Squared distance weighted by the mean red ("redmean"), close to what the
// eye sees for the small palettes of terminals.
long Distance(Rgb a, int r, int g, int b) {
    long rm = (long(a.r) + r) / 2;
    long dr = long(a.r) - r, dg = long(a.g) - g, db = long(a.b) - b;
    return ((512 + rm) * dr * dr >> 8) + 4 * dg * dg + ((767 - rm) * db * db >> 8);
}

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int NearestCubeLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
    return best;
}

uint32_t Nearest256(Rgb c) {
    int ri = NearestCubeLevel(c.r), gi = NearestCubeLevel(c.g), bi = NearestCubeLevel(c.b);
    uint32_t cube = uint32_t(16 + 36 * ri + 6 * gi + bi);
    long cubeDistance = Distance(c, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
    // Grey ramp 232-255: 8, 18, ..., 238.
    int mean = (c.r + c.g + c.b) / 3;
    int gi2 = mean < 8 ? 0 : mean > 238 ? 23 : (mean - 8 + 5) / 10;
    int grey = 8 + 10 * gi2;
    return Distance(c, grey, grey, grey) < cubeDistance ? uint32_t(232 + gi2) : cube;
}

// The 16 ANSI colours taken as the PC's own, so that each text colour lands
// on its namesake (ANSI order: black, red, green, yellow, blue, ...).
constexpr Rgb kAnsi16[16] = {
    {0, 0, 0}, {170, 0, 0}, {0, 170, 0}, {170, 85, 0}, {0, 0, 170}, {170, 0, 170}, {0, 170, 170}, {170, 170, 170},
    {85, 85, 85}, {255, 85, 85}, {85, 255, 85}, {255, 255, 85}, {85, 85, 255}, {255, 85, 255}, {85, 255, 255},
    {255, 255, 255},
};

uint32_t Nearest16(Rgb c) {
    uint32_t best = 0;
    long bestDistance = -1;
    for (uint32_t i = 0; i < 16; ++i) {
        long d = Distance(c, kAnsi16[i].r, kAnsi16[i].g, kAnsi16[i].b);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The terminal's own colour, as after SGR 0.
constexpr uint32_t kDefaultColour = kUnknownColour - 1;

void AppendNumber(std::string& out, uint32_t n) { out += std::to_string(n); }

// One SGR colour parameter list for a code: 38/48 forms, or 30-37/90-97
// and 40-47/100-107.
void AppendColourParams(std::string& out, uint32_t code, ColourDepth depth, bool background) {
    if (code == kDefaultColour) {
        out += background ? "49" : "39";
        return;
    }
    switch (depth) {
    case ColourDepth::TrueColour:
        out += background ? "48;2;" : "38;2;";
        AppendNumber(out, (code >> 16) & 0xFF);
        out += ';';
        AppendNumber(out, (code >> 8) & 0xFF);
        out += ';';
        AppendNumber(out, code & 0xFF);
        return;
    case ColourDepth::Colours256:
        out += background ? "48;5;" : "38;5;";
        AppendNumber(out, code);
        return;
    case ColourDepth::Colours16:
        AppendNumber(out, (code < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (code & 7));
        return;
    }
}

// Sets the colours a cell needs, sending only those that differ.
void AppendColours(std::string& out, uint32_t fg, uint32_t bg, bool needFg, bool needBg, ColourDepth depth,
                   TermOutput& s) {
    bool sendFg = needFg && fg != s.fg, sendBg = needBg && bg != s.bg;
    if (!sendFg && !sendBg) return;
    out += "\x1b[";
    if (sendFg) {
        AppendColourParams(out, fg, depth, false);
        s.fg = fg;
    }
    if (sendBg) {
        if (sendFg) out += ';';
        AppendColourParams(out, bg, depth, true);
        s.bg = bg;
    }
    out += 'm';
}

// Moves to a cell of the frame, wherever the frame sits on the terminal.
void MoveTo(std::string& out, int row, int column, TermOutput& s) {
    if (s.row == row && s.column == column) return;
    out += "\x1b[";
    const int terminalRow = row - s.firstRow + s.originRow, terminalColumn = column + s.originColumn;
    if (s.row != row) {
        AppendNumber(out, uint32_t(terminalRow + 1));
        out += ';';
        AppendNumber(out, uint32_t(terminalColumn + 1));
        out += 'H';
    } else {
        AppendNumber(out, uint32_t(terminalColumn + 1));
        out += 'G';
    }
    s.row = row;
    s.column = column;
}

}  // namespace

uint32_t ColourCode(Rgb c, ColourDepth depth) {
    switch (depth) {
    case ColourDepth::TrueColour: return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    case ColourDepth::Colours256: return Nearest256(c);
    case ColourDepth::Colours16: return Nearest16(c);
    }
    return 0;
}

std::string BlackBackground(ColourDepth depth) {
    std::string out = "\x1b[";
    AppendColourParams(out, ColourCode(Rgb{}, depth), depth, true);
    return out + "m";
}

void BuildTermFrame(const Machine& m, TermFrame& f) {
    TextColours colours = ColoursOf(m);
    int msl = MaximumScanLine(m.vga);
    if (msl == kFullHeightMsl) BuildCharacterFrame(m, colours, f);
    else BuildHalfBlockFrame(m, colours, msl + 1, f);
}

void ResetTermOutput(TermOutput& s) {
    s.known = false;
    s.row = s.column = -1;
    s.fg = s.bg = kUnknownColour;
    s.cursorVisible = true;
    s.cursorShape = -1;
    s.lineDrawing = -1;
}

void AppendCharacter(std::string& out, char32_t ch, const GlyphTable* glyphs, int& lineDrawing) {
    if (glyphs == nullptr) {
        AppendUtf8(out, ch);
        return;
    }
    const int b = Cp437OfUnicode(ch);
    const GlyphTable::Glyph& g = glyphs->ofCp437[size_t(b < 0 ? '?' : b)];
    if (lineDrawing != int(g.lineDrawing)) {
        out += g.lineDrawing ? glyphs->enterLineDrawing : glyphs->leaveLineDrawing;
        lineDrawing = int(g.lineDrawing);
    }
    out += g.bytes;
}

void EncodeFrame(const TermFrame& next, ColourDepth depth, const TermStrings& t, TermOutput& s, std::string& out) {
    bool hidden = false;
    const GlyphTable* glyphs = t.glyphs.get();
    const int endRow = std::min(kTermRows, s.firstRow + s.shownRows);
    for (int r = s.firstRow; r < endRow; ++r) {
        for (int c = 0; c < kTermColumns; ++c) {
            const size_t i = size_t(r * kTermColumns + c);
            const TermCell& cell = next.cells[i];
            if (s.known && SameLook(cell, s.last.cells[i], depth)) continue;
            if (!hidden && s.cursorVisible) {
                out += t.hideCursor;
                s.cursorVisible = false;
            }
            hidden = true;
            MoveTo(out, r, c, s);
            bool needFg = NeedsFg(cell.ch), needBg = NeedsBg(cell.ch);
            AppendColours(out, needFg ? ColourCode(cell.fg, depth) : 0, needBg ? ColourCode(cell.bg, depth) : 0,
                          needFg, needBg, depth, s);
            AppendCharacter(out, cell.ch, glyphs, s.lineDrawing);
            // Past the last column a terminal may hold the cursor at its margin.
            s.column = c + 1 < kTermColumns ? c + 1 : -1;
            s.last.cells[i] = cell;
        }
    }
    s.known = true;
    if (next.cursorShown && next.cursorRow >= s.firstRow && next.cursorRow < endRow) {
        MoveTo(out, next.cursorRow, next.cursorColumn, s);
        int shape = next.blockCursor ? 1 : 0;
        if (s.cursorShape != shape) {
            out += next.blockCursor ? t.blockCursor : t.underlineCursor;
            s.cursorShape = shape;
        }
        if (!s.cursorVisible) {
            out += t.showCursor;
            s.cursorVisible = true;
        }
    } else if (s.cursorVisible) {
        out += t.hideCursor;
        s.cursorVisible = false;
    }
    s.last.cursorShown = next.cursorShown;
    s.last.cursorRow = next.cursorRow;
    s.last.cursorColumn = next.cursorColumn;
    s.last.blockCursor = next.blockCursor;
}

std::string ExitTranscript(const Machine& m, ColourDepth depth, const GlyphTable* glyphs) {
    TextColours colours = ColoursOf(m);
    int lastRow = ExitRowCount(m) - 1;
    const Rgb black{};
    std::string out;
    for (int r = 0; r <= lastRow; ++r) {
        auto blank = [&](int c) {
            uint8_t ch = CellChar(m, r * kTermColumns + c);
            return (ch == 0x00 || ch == 0x20 || ch == 0xFF) && colours.Bg(CellAttr(m, r * kTermColumns + c)) == black;
        };
        int end = kTermColumns;
        while (end > 0 && blank(end - 1)) --end;
        TermOutput s;
        s.fg = s.bg = kDefaultColour;
        s.lineDrawing = 0;
        for (int c = 0; c < end; ++c) {
            const int i = r * kTermColumns + c;
            uint8_t attr = CellAttr(m, i);
            char32_t ch = UnicodeOfCp437(CellChar(m, i));
            AppendColours(out, ColourCode(colours.Fg(attr), depth), ColourCode(colours.Bg(attr), depth), NeedsFg(ch),
                          NeedsBg(ch), depth, s);
            AppendCharacter(out, ch, glyphs, s.lineDrawing);
        }
        if (s.lineDrawing == 1) out += glyphs->leaveLineDrawing;
        if (end > 0) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}
