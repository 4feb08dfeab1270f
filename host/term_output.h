// What the terminal shows, as far as the output sent to it has set it:
// its cells in colour codes, its cursor and colours, and the last frame.
#pragma once

#include "host/term_abilities.h"

#include <array>
#include <cstdint>

// A cell as the terminal shows it, in colour codes: kAnyColour for a
// colour that does not show (a blank's foreground, a full block's
// background).
struct CellLook {
    char32_t ch = 0;  // 0: not known
    uint32_t fg = kUnknownColour, bg = kUnknownColour;
};

CellLook LookOf(const TermCell& c, const TermAbilities& a);
// What the terminal shows in `shown` looks like `want`. Inline: the
// encoder asks it of every cell of every frame.
inline bool LooksLike(const CellLook& shown, const CellLook& want) {
    return shown.ch != 0 && shown.ch == want.ch && (want.fg == kAnyColour || want.fg == shown.fg) &&
           (want.bg == kAnyColour || want.bg == shown.bg);
}

struct TermOutput {
    bool known = false;  // the terminal holds `cells`
    std::array<CellLook, kTermColumns * kTermRows> cells{};
    int row = -1, column = -1;  // the terminal's cursor, 0-based; -1 when unknown
    uint32_t fg = kUnknownColour, bg = kUnknownColour;
    bool cursorVisible = true;
    int cursorShape = -1;  // 1 block, 0 underline, -1 unknown
    // The last frame's cells and their looks, so that a frame works out
    // the colour codes only of the cells that changed.
    std::array<TermCell, kTermColumns * kTermRows> lastCells{};
    std::array<CellLook, kTermColumns * kTermRows> lastLooks{};
    bool lastValid = false;
    ColourDepth lastDepth = ColourDepth::TrueColour;
    bool lastBoldBright = false, lastPaletteColours = false;
};

// Forget what the terminal shows (after a resume or a resize): the next
// frame clears the terminal and is sent whole.
void ResetTermOutput(TermOutput& s);
