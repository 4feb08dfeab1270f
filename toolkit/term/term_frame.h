// The machine's screen as a terminal can show it: a frame of 80x25
// character cells in 8-bit RGB, built from the machine's state.
#pragma once

#include "pc/machine.h"

#include <array>
#include <cstdint>

inline constexpr int kTermColumns = 80;
inline constexpr int kTermRows = 25;

struct TermCell {
    char32_t ch = U' ';
    Rgb fg, bg;
    // The text colours (0-15) the cell's colours are; -1 for a colour
    // mixed of several (the squash's half blocks).
    int8_t fgColour = -1, bgColour = -1;
    bool operator==(const TermCell&) const = default;
};

// Whether a character shows its foreground (blanks do not) and its
// background (a full block does not).
inline bool ShowsForeground(char32_t ch) { return ch != U' ' && ch != U'\u00A0'; }
inline bool ShowsBackground(char32_t ch) { return ch != U'█'; }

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

// The first of the 24 frame rows (0-based) that a terminal of 24 rows shows:
// rows 2-25 while row 25 holds something and row 1 is blank (blanks on
// black), else rows 1-24.
int FirstRowOf24(const TermFrame& f);

// The 16 text colours as the attribute palette and the DAC give them now.
struct TextColours {
    std::array<Rgb, 16> rgb;
    bool blink = true;
    Rgb Fg(uint8_t attr) const { return rgb[attr & 15]; }
    // With blinking on, bit 7 blinks the character and the background has
    // only 8 colours. The blinking itself is not drawn: text stays steady.
    Rgb Bg(uint8_t attr) const { return rgb[BgColour(attr)]; }
    int BgColour(uint8_t attr) const { return blink ? (attr >> 4) & 7 : attr >> 4; }
};

TextColours TextColoursOf(const Machine& m);
