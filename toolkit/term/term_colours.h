// Colours as a terminal takes them: 24-bit RGB, an index of the xterm
// 256-colour cube and grey ramp, or one of the 16 ANSI colours.
#pragma once

#include "pc/vga.h"

#include <cstdint>

enum class ColourDepth { Colours16, Colours256, TrueColour };

// Colour codes besides those of ColourCode: the terminal's own colour (as
// after SGR 0), one not known, and one that does not show.
inline constexpr uint32_t kUnknownColour = 0xFFFFFFFF;
inline constexpr uint32_t kDefaultColour = 0xFFFFFFFE;
inline constexpr uint32_t kAnyColour = 0xFFFFFFFD;

// A colour as the terminal takes it at `depth`: RGB packed as 0xRRGGBB, an
// index of the cube and grey ramp (16-255), or one of the 16 ANSI colours
// (0-15), the nearest by a perceptual distance.
uint32_t ColourCode(Rgb c, ColourDepth depth);

// The ANSI index of a PC text colour: the PC counts blue, green, red from
// bit 0, ANSI red, green, blue (the PC's 1, blue, is ANSI's 4).
inline constexpr int AnsiOfPcColour(int c) { return (c & 10) | (c & 1) << 2 | (c & 4) >> 2; }

// Where the terminal's 16 colours hold the VGA's text colours, a 24-bit
// colour's code carries this bit, so that no RGB code reads as one of the
// 16 indexes.
inline constexpr uint32_t kRgbCode = 0x01000000;
