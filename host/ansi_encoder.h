// The machine's screen as terminal output: a frame of 80x25 character cells
// in 8-bit RGB built from the machine's state, and the bytes that bring a
// terminal from the last frame it was sent to the next one.
#pragma once

#include "pc/machine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int kTermColumns = 80;
inline constexpr int kTermRows = 25;

enum class ColourDepth { Colours16, Colours256, TrueColour };

struct TermCell {
    char32_t ch = U' ';
    Rgb fg, bg;
    bool operator==(const TermCell&) const = default;
};

struct TermFrame {
    std::array<TermCell, kTermColumns * kTermRows> cells{};
    bool cursorShown = false;
    int cursorRow = 0, cursorColumn = 0;  // 0-based
    bool blockCursor = false;             // else an underline
};

// The frame the terminal shows for the machine now. At the full cell height
// every cell is its code page 437 character; while cells are shorter (the
// squash) the 400 pixel lines are drawn as half blocks, each half of a
// terminal cell in the mean colour of the 8x9 pixels it covers.
void BuildTermFrame(const Machine& m, TermFrame& f);

// The bytes of each code page 437 character for a terminal that does not
// take UTF-8; a glyph may come from the terminal's line-drawing set.
struct GlyphTable {
    struct Glyph {
        std::string bytes;
        bool lineDrawing = false;
    };
    std::array<Glyph, 256> ofCp437;
    std::string enterLineDrawing, leaveLineDrawing;
};

// Control strings that differ between terminals; the defaults are xterm's.
struct TermStrings {
    std::string hideCursor = "\x1b[?25l";
    std::string showCursor = "\x1b[?25h";
    std::string blockCursor = "\x1b[1 q";
    std::string underlineCursor = "\x1b[3 q";
    std::string resetCursorShape = "\x1b[0 q";
    std::string enterScreen = "\x1b[?1049h";
    std::string leaveScreen = "\x1b[?1049l";
    std::string autowrapOff = "\x1b[?7l";
    std::string autowrapOn = "\x1b[?7h";
    std::string pasteOn = "\x1b[?2004h";
    std::string pasteOff = "\x1b[?2004l";
    std::string clearScreen = "\x1b[H\x1b[2J";
    std::string ringBell = "\a";
    std::shared_ptr<const GlyphTable> glyphs;  // none: the characters as UTF-8
};

inline constexpr uint32_t kUnknownColour = 0xFFFFFFFF;

// What the terminal shows, as far as the output so far has set it.
struct TermOutput {
    bool known = false;  // the terminal holds `last`
    TermFrame last;
    int row = -1, column = -1;  // the terminal's cursor; -1 when unknown
    uint32_t fg = kUnknownColour, bg = kUnknownColour;
    bool cursorVisible = true;
    int cursorShape = -1;  // 1 block, 0 underline, -1 unknown
    int lineDrawing = -1;  // the line-drawing set is in use: 1, 0, -1 unknown
    // Where the frame goes: frame rows firstRow .. firstRow + shownRows - 1
    // onto the terminal from (originRow, originColumn), 0-based. A reset
    // keeps these.
    int firstRow = 0, shownRows = kTermRows;
    int originRow = 0, originColumn = 0;
};

// Forget what the terminal shows (after a clear, a resume or a resize), so
// that the next frame is sent whole.
void ResetTermOutput(TermOutput& s);

// Appends the bytes that turn the terminal's picture into `next`: nothing
// when nothing visible changed.
void EncodeFrame(const TermFrame& next, ColourDepth depth, const TermStrings& t, TermOutput& s, std::string& out);

// The SGR that sets a black background at that depth.
std::string BlackBackground(ColourDepth depth);

// A colour as the terminal takes it: 24-bit RGB, an index of the xterm
// 256-colour cube and grey ramp (16-255), or one of the 16 ANSI colours.
uint32_t ColourCode(Rgb c, ColourDepth depth);

// What the DOS command line would show once the program has ended: the
// rows from the top to the cursor's (that one only when the cursor is past
// column 1), trailing blanks trimmed, in their colours, each line ended by
// SGR 0 and a newline. The text keeps its own black background, so that it
// reads on a light terminal as on a dark one.
std::string ExitTranscript(const Machine& m, ColourDepth depth, const GlyphTable* glyphs = nullptr);

// Appends a character as the terminal takes it: UTF-8 without a glyph
// table, else its glyph, entering or leaving line drawing as it needs.
void AppendCharacter(std::string& out, char32_t ch, const GlyphTable* glyphs, int& lineDrawing);
