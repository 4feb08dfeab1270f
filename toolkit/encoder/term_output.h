// What the terminal shows, as far as the output sent to it has set it:
// its cells in colour codes, its cursor and colours, and the last frame.
#pragma once

#include "toolkit/term/term_abilities.h"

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

// What the encoder has written and what it left out, counted over all
// frames, so that tests and benchmarks see where the bytes went.
struct EncoderCounts {
    uint64_t frames = 0;         // frames that sent bytes
    uint64_t bytes = 0;
    uint64_t cellsWritten = 0;   // characters sent
    uint64_t cellsRepeated = 0;  // cells drawn by REP
    uint64_t cellsErased = 0;    // frame cells blanked by ECH, EL or a clear
    uint64_t cellsSkipped = 0;   // cells of changed rows passed over as they were
    uint64_t cellsShifted = 0;   // cells brought into place by a scroll, ICH or DCH
    uint64_t sgr = 0;            // SGR sequences
    uint64_t moves = 0;          // cursor moves
    uint64_t clears = 0;
    uint64_t scrolls = 0;        // scrolls of a region (one op, whichever commands)
    uint64_t charShifts = 0;     // ICH and DCH
};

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
    EncoderCounts counts;
};

// Forget what the terminal shows (after a resume or a resize): the next
// frame clears the terminal and is sent whole.
void ResetTermOutput(TermOutput& s);
