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

// The 16 text colours as the attribute palette and the DAC give them now.
struct TextColours {
    std::array<Rgb, 16> rgb;
    bool blink = true;
    Rgb Fg(uint8_t attr) const { return rgb[attr & 15]; }
    // With blinking on, bit 7 blinks the character and the background has
    // only 8 colours. The blinking itself is not drawn: text stays steady.
    Rgb Bg(uint8_t attr) const { return rgb[blink ? (attr >> 4) & 7 : attr >> 4]; }
};

TextColours TextColoursOf(const Machine& m);
