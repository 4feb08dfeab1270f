// The terminal's 16 colours as the VGA's 16 text colours: where the
// terminal repaints what it has drawn when an entry changes, the cells go
// in the 16 indexed colours and the entries hold the colours the DAC gives
// the attribute palette now, so that every depth shows the exact colours
// and a fade step is one palette update instead of every cell again.
#pragma once

#include "pc/machine.h"
#include "toolkit/looks/terminal_probe.h"
#include "toolkit/term/term_colours.h"

#include <array>
#include <cstdint>
#include <string>

using TermPalette = std::array<Rgb, 16>;  // in ANSI order

// What the 16 entries are to hold now: entry AnsiOfPcColour(i) text colour
// i, 6-bit DAC values made 8-bit as the picture makes them.
TermPalette AttributePalette(const Machine& m);

// What the terminal's entries hold as far as the program has set them.
struct PaletteOutput {
    TermPalette shown{};
    uint16_t set = 0;  // bit n: entry n holds shown[n]
};

// Appends the bytes that bring the terminal's entries to `want`: only the
// entries that differ, in as few sequences as the way takes; nothing when
// none does.
void EncodePalette(const TermPalette& want, PaletteWay way, PaletteOutput& s, std::string& out);

// The bytes that give the user's palette back: the entries the terminal
// answered with as they were, every other one reset to the terminal's own.
std::string PaletteGiveBack(PaletteWay way, const std::array<SavedColour, 16>& saved);
