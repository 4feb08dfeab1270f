// The terminal's screen output: frames built from the machine's state, the
// bytes sent for a change against the last frame, colours for each depth,
// the squashed screen as half blocks, and what stays after the program.
#include "toolkit/encoder/ansi_encoder.h"

#include "host/terminal/charset.h"
#include "toolkit/picture/screen_text.h"

#include "pc/machine.h"
#include "toolkit/picture/picture.h"

#include "tests/support/printable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TerminalOutput : ::testing::Test {
    Machine m;
    TermStrings strings;  // xterm's
    TermOutput out;
    TermFrame frame;

    void SetUp() override { PowerOn(m, MachineType::Vga, WallClock{}); }

    void Put(int row, int column, uint8_t ch, uint8_t attr) {
        m.text[size_t(2 * (row * 80 + column))] = ch;
        m.text[size_t(2 * (row * 80 + column) + 1)] = attr;
    }
    void SetMaxScanLine(int msl) { SetMaximumScanLine(m.vga, msl); }
    void SetCursor(int row, int column, int first, int last, bool off = false) {
        SetCursorLocation(m.vga, unsigned(row * 80 + column));
        SetCursorStart(m.vga, first, off);
        SetCursorEnd(m.vga, last);
    }
    void HideCursor() { SetCursor(0, 0, 0, 0, true); }
    std::string Send(ColourDepth depth = ColourDepth::TrueColour, bool paletteColours = false, bool boldBright = false) {
        BuildTermFrame(m, frame);
        std::string bytes;
        TermAbilities a;
        a.depth = depth;
        a.paletteColours = paletteColours;
        a.boldBright = boldBright;
        EncodeFrame(frame, a, strings, out, bytes);
        return bytes;
    }
    const TermCell& Cell(int row, int column) const { return frame.cells[size_t(row * 80 + column)]; }
};

// The rows a terminal of 24 rows shows: 2-25 only while row 25 holds
// something and row 1 is blank, where blank is blanks on black, whatever
// their foreground, across the whole row.
TEST(TerminalRows, FirstOfTwentyFourRows) {
    const Rgb black{}, white{0xFF, 0xFF, 0xFF}, blue{0x00, 0x00, 0xAA};
    struct Put {
        int row, column;  // 1-based
        TermCell cell;
    };
    const struct {
        const char* name;
        std::vector<Put> cells;
        int first;  // 0-based
    } cases[] = {
        {"all blank", {}, 0},
        {"text on row 25 only", {{25, 10, {U'P', white, black}}}, 1},
        {"text on rows 1 and 25", {{1, 1, {U'Q', white, black}}, {25, 10, {U'P', white, black}}}, 0},
        {"text on row 1 only", {{1, 40, {U'Q', white, black}}}, 0},
        {"row 25's last column", {{25, 80, {U'x', white, black}}}, 1},
        {"row 1's last column", {{1, 80, {U'x', white, black}}, {25, 1, {U'P', white, black}}}, 0},
        {"a space on blue on row 25", {{25, 3, {U' ', white, blue}}}, 1},
        {"a space on blue on row 1", {{1, 3, {U' ', white, blue}}, {25, 1, {U'P', white, black}}}, 0},
        {"a no-break space on row 25 is blank", {{25, 5, {U'\u00A0', white, black}}}, 0},
        {"a no-break space on row 1 is blank", {{1, 5, {U'\u00A0', white, black}}, {25, 5, {U'P', white, black}}}, 1},
        {"blanks in a colour of their own are blank", {{1, 2, {U' ', blue, black}}, {25, 2, {U'P', white, black}}}, 1},
        {"a half block on row 25", {{25, 7, {U'\u2580', white, blue}}}, 1},
        {"text on row 24 alone", {{24, 7, {U'Z', white, black}}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TermFrame f;
        for (TermCell& cell : f.cells) cell = {U' ', white, black};
        for (const Put& p : c.cells) f.cells[size_t((p.row - 1) * kTermColumns + p.column - 1)] = p.cell;
        EXPECT_EQ(FirstRowOf24(f), c.first);
    }
}

TEST_F(TerminalOutput, UnchangedFrameSendsNothing) {
    Put(0, 0, 'Q', 0x1E);
    EXPECT_FALSE(Send().empty());
    EXPECT_EQ(Send(), "");
    // A blank's foreground does not show, so changing only it is no change.
    Put(5, 5, ' ', 0x0C);
    EXPECT_EQ(Send(), "");
}

TEST_F(TerminalOutput, SmallChangesSendShortSequences) {
    SetCursor(0, 0, 13, 14);
    Send();
    // One cell: cursor hidden while drawing, CUP to the cell, its colour
    // (blanks set only the background so far), the character, and the
    // cursor put back (home in its shortest form) and shown.
    Put(3, 5, 'A', 0x07);
    EXPECT_EQ(Send(), "\x1b[?25l\x1b[4;6H\x1b[38;2;170;170;170mA\x1b[H\x1b[?25h");
    // Neighbours on one row: no move between them, CHA when only the column
    // changes, no SGR while the colour stays, CR LF to the next row's start.
    Put(3, 6, 'B', 0x07);
    Put(3, 7, 'C', 0x07);
    Put(3, 20, 'D', 0x07);
    Put(4, 0, 'E', 0x0F);
    EXPECT_EQ(Send(), "\x1b[?25l\x1b[4;7HBC\x1b[21GD\r\n\x1b[38;2;255;255;255mE\x1b[H\x1b[?25h");
    // A blank that already looks right is written again where that is
    // shorter than a move (CUF would be 3 bytes).
    Put(3, 9, 'F', 0x0F);
    Put(3, 11, 'I', 0x0F);
    Put(3, 30, 'G', 0x0F);
    EXPECT_EQ(Send(), "\x1b[?25l\x1b[4;10HF I\x1b[31GG\x1b[H\x1b[?25h");
    // Only the cursor moves: no hiding, no cells.
    SetCursor(10, 40, 13, 14);
    EXPECT_EQ(Send(), "\x1b[11;41H");
}

TEST_F(TerminalOutput, CodePageCharactersAsUnicode) {
    HideCursor();
    Send();
    Put(0, 0, 0x01, 0x07);
    Put(0, 1, 0xC9, 0x07);
    Put(0, 2, 0x00, 0x07);
    Put(0, 3, 0x7F, 0x07);
    Send();
    EXPECT_EQ(Cell(0, 0).ch, U'☺');
    EXPECT_EQ(Cell(0, 1).ch, U'╔');
    EXPECT_EQ(Cell(0, 2).ch, U' ');
    EXPECT_EQ(Cell(0, 3).ch, U'⌂');
}

// A fade is re-sent cell colours: darkening the background colour of the
// whole blank screen is one SGR and a clear in that background.
TEST_F(TerminalOutput, PaletteChangeResendsColoursOnce) {
    HideCursor();
    Send();
    m.vga.dac[0] = {0x10, 0, 0};
    EXPECT_EQ(Send(), "\x1b[48;2;65;0;0m\x1b[H\x1b[2J");
    // The attribute goes through the attribute palette: pointing colour 0 at
    // another DAC entry is a change too.
    m.vga.attrPalette[0] = 1;
    EXPECT_EQ(Send(), "\x1b[48;2;0;0;170m\x1b[H\x1b[2J");
}

TEST_F(TerminalOutput, ColourDepths) {
    // Every text colour lands on its namesake of the 16 ANSI colours.
    const uint32_t ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int c = 0; c < 16; ++c) EXPECT_EQ(ColourCode(TextColourRgb(m, c), ColourDepth::Colours16), ansi[c]) << c;
    EXPECT_EQ(ColourCode({0, 0, 0}, ColourDepth::Colours256), 16u);
    EXPECT_EQ(ColourCode({255, 255, 255}, ColourDepth::Colours256), 231u);
    EXPECT_EQ(ColourCode({255, 0, 0}, ColourDepth::Colours256), 196u);
    EXPECT_EQ(ColourCode({128, 128, 128}, ColourDepth::Colours256), 244u);
    EXPECT_EQ(ColourCode({170, 0, 170}, ColourDepth::Colours256), 127u);
    EXPECT_EQ(ColourCode({1, 2, 3}, ColourDepth::TrueColour), 0x010203u);

    HideCursor();
    Send(ColourDepth::Colours16);
    Put(0, 0, 'x', 0x5F);
    EXPECT_EQ(Send(ColourDepth::Colours16), "\x1b[97;45mx");
    Put(0, 0, 'y', 0x1E);
    EXPECT_EQ(Send(ColourDepth::Colours16), "\r\x1b[93;44my");
}

// With 8-line rows the 400 lines hold 50 rows, read on past the screen's
// 4000 bytes: terminal row t shows rows 2t and 2t+1 as upper and lower half.
TEST_F(TerminalOutput, SquashedRowsAsHalfBlocks) {
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 80; ++c) Put(r, c, ' ', uint8_t((r % 8) << 4));
    SetMaxScanLine(7);
    Send();
    for (int t = 0; t < 25; ++t) {
        const TermCell& cell = Cell(t, 17);
        EXPECT_EQ(cell.ch, U'▀') << t;
        EXPECT_EQ(cell.fg, TextColourRgb(m, (2 * t) % 8)) << t;
        EXPECT_EQ(cell.bg, TextColourRgb(m, (2 * t + 1) % 8)) << t;
    }
    EXPECT_FALSE(frame.cursorShown);

    // Two-line rows: each half covers four rows; all of one colour is a blank.
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 80; ++c) Put(r % 200, c, ' ', 0x40);
    SetMaxScanLine(1);
    Send();
    EXPECT_EQ(Cell(24, 79).ch, U' ');
    EXPECT_EQ(Cell(24, 79).bg, TextColourRgb(m, 4));

    // Back at full height the exact characters return.
    SetMaxScanLine(15);
    Put(0, 0, 'Z', 0x07);
    Send();
    EXPECT_EQ(Cell(0, 0).ch, U'Z');
}

// A glyph's set pixels blend its colour into the background.
TEST_F(TerminalOutput, SquashedGlyphCoverageBlendsColours) {
    for (int line = 0; line < 32; ++line) m.vga.font[size_t('X') * 32 + size_t(line)] = line < 4 ? 0xFF : 0x00;
    for (int line = 0; line < 32; ++line) m.vga.font[0xC4 * 32 + size_t(line)] = line == 0 ? 0xFF : 0x00;
    // Line-drawing characters: the 9th dot repeats the 8th.
    Put(0, 0, 'X', 0x0F);
    Put(0, 1, 0xC4, 0x0F);
    SetMaxScanLine(7);
    Send();
    // Upper half: lines 0-7 of row 0, 4 lines of 8 of 9 dots white.
    EXPECT_EQ(Cell(0, 0).fg, (Rgb{113, 113, 113}));
    EXPECT_EQ(Cell(0, 1).fg, (Rgb{32, 32, 32}));
}

// Each half cell of a squashed screen is the mean colour of the VGA picture
// under it, for any text memory and any cell height.
TEST_F(TerminalOutput, SquashedHalvesAreMeansOfThePicture) {
    uint32_t seed = 12345;
    for (auto& b : m.text) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    HideCursor();
    Picture picture;
    for (int msl : {0, 1, 4, 7, 11, 14}) {
        SetMaxScanLine(msl);
        RenderPicture(m, picture);
        Send();
        for (int t = 0; t < 25; ++t) {
            for (int x = 0; x < 80; ++x) {
                Rgb mean[2];
                for (int half = 0; half < 2; ++half) {
                    unsigned sum[3] = {0, 0, 0};
                    for (int y = 16 * t + 8 * half; y < 16 * t + 8 * half + 8; ++y)
                        for (int dx = 0; dx < 9; ++dx) {
                            uint32_t p = picture[size_t(y * kPictureWidth + 9 * x + dx)];
                            sum[0] += p >> 16 & 0xFF;
                            sum[1] += p >> 8 & 0xFF;
                            sum[2] += p & 0xFF;
                        }
                    mean[half] = {uint8_t((sum[0] + 36) / 72), uint8_t((sum[1] + 36) / 72), uint8_t((sum[2] + 36) / 72)};
                }
                const TermCell& c = Cell(t, x);
                Rgb upper = c.ch == U'▀' ? c.fg : c.bg;
                ASSERT_EQ(upper, mean[0]) << "msl " << msl << " row " << t << " column " << x;
                ASSERT_EQ(c.bg, mean[1]) << "msl " << msl << " row " << t << " column " << x;
            }
        }
    }
}

TEST_F(TerminalOutput, CursorShapeAndVisibility) {
    SetCursor(2, 3, 8, 15);  // the insert shape: lower half
    EXPECT_NE(Send().find("\x1b[3;4H\x1b[1 q\x1b[?25h"), std::string::npos);
    SetCursor(2, 3, 13, 14);  // the underline
    EXPECT_EQ(Send(), "\x1b[3 q");
    SetCursor(2, 3, 13, 14, true);  // hidden
    EXPECT_EQ(Send(), "\x1b[?25l");
}

TEST_F(TerminalOutput, ExitTranscriptUpToTheCursor) {
    const char* hello = "Hello";
    for (int i = 0; i < 5; ++i) Put(0, i, uint8_t(hello[i]), 0x0F);
    Put(2, 0, 'x', 0x07);
    Put(2, 1, ' ', 0x17);  // a blank on blue is kept, those after it trimmed
    SetCursor(3, 0, 13, 14);
    // The text on its own black, readable on a light terminal too.
    EXPECT_EQ(ExitTranscript(m, ColourDepth::TrueColour),
              "\x1b[38;2;255;255;255;48;2;0;0;0mHello\x1b[0m\n"
              "\n"
              "\x1b[38;2;170;170;170;48;2;0;0;0mx\x1b[48;2;0;0;170m \x1b[0m\n");
    // The cursor's own row counts once the cursor is past column 1.
    SetCursor(1, 0, 13, 14);
    EXPECT_EQ(ExitTranscript(m, ColourDepth::Colours16), "\x1b[97;40mHello\x1b[0m\n");
    SetCursor(1, 4, 13, 14);
    EXPECT_EQ(ExitTranscript(m, ColourDepth::Colours16), "\x1b[97;40mHello\x1b[0m\n\n");
    SetCursor(0, 0, 13, 14);
    EXPECT_EQ(ExitTranscript(m, ColourDepth::Colours16), "");
}

// In a locale that is not UTF-8: Latin-1's own characters where it has
// them, line drawing for the lines, shades and blocks, ASCII stand-ins for
// the rest; with no line drawing, ASCII for all of them.
TEST_F(TerminalOutput, GlyphsForEightBitAndAsciiTerminals) {
    const LineDrawing vt100{"``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x1b(0", "\x1b(B", ""};
    auto latin1 = MakeGlyphTable(CharsetNamed("ISO-8859-1"), vt100);
    auto ascii = MakeGlyphTable(CharsetNamed("ANSI_X3.4-1968"), LineDrawing{});
    const struct {
        uint8_t cp437;
        std::string latin1, ascii;
        bool lineDrawing;
    } glyphs[] = {
        {'A', "A", "A", false},       {0x82, "\xe9", "e", false},  {0x9C, "\xa3", "L", false},
        {0xFA, "\xb7", ".", false},   {0xC4, "q", "-", true},       {0xCD, "q", "-", true},
        {0xB3, "x", "|", true},       {0xC9, "l", "+", true},       {0xB1, "a", "#", true},
        {0xB0, "a", ":", true},       {0xDB, "#", "#", false},      {0xDF, "#", "#", false},
        {0xFE, "#", "#", false},      {0x1E, "^", "^", false},      {0x1F, "v", "v", false},
        {0xFF, "\xa0", " ", false},
    };
    for (const auto& g : glyphs) {
        EXPECT_EQ(latin1->ofCp437[g.cp437].bytes, g.latin1) << int(g.cp437);
        EXPECT_EQ(latin1->ofCp437[g.cp437].lineDrawing, g.lineDrawing) << int(g.cp437);
        EXPECT_EQ(ascii->ofCp437[g.cp437].bytes, g.ascii) << int(g.cp437);
        EXPECT_FALSE(ascii->ofCp437[g.cp437].lineDrawing) << int(g.cp437);
    }
    // A frame and the transcript: line drawing entered and left around each
    // such character, the rest as the set's bytes.
    Put(0, 0, 0xC4, 0x07);
    Put(0, 1, 0x82, 0x07);
    Put(0, 2, 'x', 0x07);
    auto glyphOf = [](std::shared_ptr<const GlyphTable> t) {
        return [t](char32_t ch, std::string& into) { AppendGlyph(*t, ch, into); };
    };
    BuildTermFrame(m, frame);
    TermAbilities a;
    a.depth = ColourDepth::Colours16;
    a.glyph = glyphOf(latin1);
    std::string bytes;
    EncodeFrame(frame, a, strings, out, bytes);
    EXPECT_NE(bytes.find("\x1b(0q\x1b(B\xe9x"), std::string::npos) << bytes;
    SetCursor(1, 0, 13, 14);
    EXPECT_EQ(ExitTranscript(m, ColourDepth::Colours16, glyphOf(latin1)), "\x1b[37;40m\x1b(0q\x1b(B\xe9x\x1b[0m\n");
    EXPECT_EQ(ExitTranscript(m, ColourDepth::Colours16, glyphOf(ascii)), "\x1b[37;40m-ex\x1b[0m\n");
}

// A full block goes as a blank in its colour where the terminal asks for
// it (its locale has no block, or its own is drawn short of the cell), and
// only where that colour can be a background: a bright one of 16 colours
// cannot in every 16-colour terminal, nor in a bold-as-bright one.
TEST_F(TerminalOutput, FullBlockGoesAsABlankInItsColourWhereItCan) {
    const LineDrawing vt100{"``aa00jjkkllmmqqxx", "\x1b(0", "\x1b(B", ""};
    // A locale's set has a block of its own or not; line drawing's is not
    // counted, as some draw it as an outline.
    auto latin1 = MakeGlyphTable(CharsetNamed("ISO-8859-1"), vt100);
    EXPECT_FALSE(latin1->fullBlock);
    EXPECT_FALSE(MakeGlyphTable(CharsetNamed("ANSI_X3.4-1968"), LineDrawing{})->fullBlock);
    auto cp850 = MakeGlyphTable(CharsetNamed("CP850"), vt100);
    EXPECT_TRUE(cp850->fullBlock);
    EXPECT_EQ(cp850->ofCp437[0xDB].bytes, "\xdb");
    const struct {
        const char* name;
        uint8_t attribute;  // the blocks' and the x's
        bool asBlank, latin1, palette, boldBright;
        ColourDepth depth;
        std::string shown;  // what the row's bytes hold (a blank's run ends at the x's SGR)
    } cases[] = {
        {"not asked", 0x1C, false, false, false, false, ColourDepth::TrueColour, "\u2588\u2588x"},
        {"24-bit", 0x1C, true, false, false, false, ColourDepth::TrueColour, "48;2;255;85;85m  \x1b"},
        {"256 colours", 0x1C, true, false, false, false, ColourDepth::Colours256, "48;5;203m  \x1b"},
        {"the palette's bright index", 0x1C, true, false, true, false, ColourDepth::TrueColour, "101m  \x1b"},
        {"16 colours, a dark block", 0x14, true, false, false, false, ColourDepth::Colours16, "41m  \x1b"},
        {"16 colours, a bright block", 0x1C, true, false, false, false, ColourDepth::Colours16, "\u2588\u2588x"},
        {"bold as bright", 0x14, true, false, false, true, ColourDepth::Colours16, "\u2588\u2588x"},
        {"no locale, 24-bit", 0x1C, true, true, false, false, ColourDepth::TrueColour, "48;2;255;85;85m  \x1b"},
        {"no locale, 16 colours, a bright block", 0x1C, true, true, false, false, ColourDepth::Colours16, "\x1b(00\x1b(B\x1b(00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(0, 0, 0xDB, c.attribute);
        Put(0, 1, 0xDB, c.attribute);
        Put(0, 2, 'x', c.attribute);
        HideCursor();
        BuildTermFrame(m, frame);
        out = TermOutput{};
        TermAbilities a;
        a.depth = c.depth;
        a.paletteColours = c.palette;
        a.boldBright = c.boldBright;
        a.blockAsBlank = c.asBlank;
        if (c.latin1) a.glyph = [latin1](char32_t ch, std::string& into) { AppendGlyph(*latin1, ch, into); };
        std::string bytes;
        EncodeFrame(frame, a, strings, out, bytes);
        EXPECT_NE(bytes.find(c.shown), std::string::npos) << Printable(bytes);
    }
}

// ---- the terminal's palette holding the VGA's colours ----

// Where the terminal's 16 entries hold the text colours, a cell's colours
// go as their index at every depth: SGR 30-37, 90-97, 40-47, 100-107, or
// bold for a bright foreground where the terminal takes it so.
TEST_F(TerminalOutput, PaletteColoursGoByIndexAtEveryDepth) {
    struct Case {
        const char* name;
        ColourDepth depth;
        bool boldBright;
        const char *first, *second;
    };
    const Case cases[] = {
        {"24-bit", ColourDepth::TrueColour, false, "\x1b[97;45mx", "\r\x1b[33;44my"},
        {"256 colours", ColourDepth::Colours256, false, "\x1b[97;45mx", "\r\x1b[33;44my"},
        {"16 colours", ColourDepth::Colours16, false, "\x1b[97;45mx", "\r\x1b[33;44my"},
        {"16 colours, bright as bold", ColourDepth::Colours16, true, "\x1b[1;37;45mx", "\r\x1b[0;33;44my"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out = TermOutput{};
        Put(0, 0, ' ', 0x07);
        HideCursor();
        Send(c.depth, true, c.boldBright);
        // White on magenta, then brown (DAC 20) on blue.
        Put(0, 0, 'x', 0x5F);
        EXPECT_EQ(Printable(Send(c.depth, true, c.boldBright)), Printable(c.first));
        Put(0, 0, 'y', 0x16);
        EXPECT_EQ(Printable(Send(c.depth, true, c.boldBright)), Printable(c.second));
    }
}

// A fade is the palette's to show: the cells are the same indexes at every
// step and cost nothing, while without the palette every cell goes again.
TEST_F(TerminalOutput, PaletteColoursMakeAFadeStepCostNoCells) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) Put(r, c, uint8_t('A' + (r + c) % 26), uint8_t(1 + (r * 80 + c) % 126));
    HideCursor();
    for (ColourDepth depth : {ColourDepth::TrueColour, ColourDepth::Colours256, ColourDepth::Colours16}) {
        SCOPED_TRACE(int(depth));
        const auto dac = m.vga.dac;
        const auto attrPalette = m.vga.attrPalette;
        out = TermOutput{};
        EXPECT_GT(Send(depth, true).size(), 2000u);
        TermOutput indexed = out;
        out = TermOutput{};
        Send(depth, false);
        TermOutput rgb = out;
        // One step of the fade to black: every component above 0 less by 1.
        for (auto& e : m.vga.dac)
            for (auto& v : e) v = v > 0 ? uint8_t(v - 1) : 0;
        out = indexed;
        EXPECT_EQ(Send(depth, true), "");
        out = rgb;
        if (depth == ColourDepth::TrueColour) {
            EXPECT_GT(Send(depth, false).size(), 2000u);
        }
        // The attribute palette pointing a colour at another entry is the
        // palette's change too.
        m.vga.attrPalette[3] = 40;
        out = indexed;
        EXPECT_EQ(Send(depth, true), "");
        m.vga.dac = dac;
        m.vga.attrPalette = attrPalette;
    }
}

// Colours mixed of several (the squash's half blocks) keep the depth's own
// codes: exact in 24 bits, never taken for one of the 16 indexes, whose
// entries hold the VGA's colours.
TEST_F(TerminalOutput, PaletteColoursKeepMixesInTheDepthsCodes) {
    // A dark blue that a plain code would read as index 4.
    m.vga.dac[1] = {0, 0, 1};
    HideCursor();
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 80; ++c) Put(r, c, ' ', 0x10);
    SetMaxScanLine(7);
    struct Case {
        ColourDepth depth;
        const char* clear;
    };
    const Case cases[] = {
        {ColourDepth::TrueColour, "\x1b[?25l\x1b[48;2;0;0;4m\x1b[H\x1b[2J"},
        {ColourDepth::Colours256, "\x1b[?25l\x1b[48;5;16m\x1b[H\x1b[2J"},
        {ColourDepth::Colours16, "\x1b[?25l\x1b[40m\x1b[H\x1b[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.depth));
        out = TermOutput{};
        EXPECT_EQ(Printable(Send(c.depth, true)), Printable(c.clear));
    }
    // At the full height the same cells are index 4's.
    SetMaxScanLine(15);
    out = TermOutput{};
    EXPECT_EQ(Printable(Send(ColourDepth::TrueColour, true)), Printable("\x1b[?25l\x1b[44m\x1b[H\x1b[2J"));
}

// Taking the palette up, or giving it back, changes how every cell's
// colours go: the frame after it sends each cell in the new form.
TEST_F(TerminalOutput, PaletteColoursTakenUpResendTheCells) {
    HideCursor();
    Put(2, 3, 'Q', 0x1E);
    Send(ColourDepth::TrueColour, false);
    EXPECT_EQ(Printable(Send(ColourDepth::TrueColour, true)), Printable("\b\x1b[93;44mQ"));
    EXPECT_EQ(Send(ColourDepth::TrueColour, true), "");
    EXPECT_EQ(Printable(Send(ColourDepth::TrueColour, false)),
              Printable("\b\x1b[38;2;255;255;85;48;2;0;0;170mQ"));
}

}  // namespace
