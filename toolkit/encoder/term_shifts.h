// What the terminal's scrolls and character shifts do: their bytes, and
// the cells, cursor and colours they leave behind.
#pragma once

#include "toolkit/encoder/term_output.h"

#include <array>
#include <string>

using TermLooks = std::array<CellLook, kTermColumns * kTermRows>;
using RowCounts = std::array<int, kTermRows>;

// The cursor and the colours set; -1 and kUnknownColour when not known.
struct TermPen {
    int row = -1, column = -1;
    uint32_t fg = kUnknownColour, bg = kUnknownColour;
};
TermPen PenOf(const TermOutput& s);
void SetPen(TermOutput& s, const TermPen& pen);

bool CanScroll(const TermAbilities& a);
// ICH and DCH move the cells up to the terminal's right side: only where
// the frame reaches it.
bool CanShiftChars(const TermAbilities& a);

// Frame rows top..bottom move up by n, or down by -n; the rows they leave
// are blank.
struct ScrollOp {
    int top = 0, bottom = 0, n = 0;
};

// The background of the rows a scroll leaves blank, with the colours of
// `pen` set when it starts.
uint32_t ScrollBlankBackground(const TermAbilities& a, const TermPen& pen);

// Writes a scroll, the cheapest way the terminal has, and applies it to
// `cells`, the frame's cells as the terminal shows them; nothing where the
// terminal cannot scroll those rows.
void WriteScroll(const ScrollOp& op, const TermAbilities& a, TermPen& pen, TermLooks& cells, std::string& out);
// Its bytes, counted; -1 where the terminal cannot scroll those rows.
int ScrollLen(const ScrollOp& op, const TermAbilities& a, const TermPen& pen);

// The cells of a frame row from `column` on move right by `count` (ICH:
// blanks come in at `column`) or, with a negative count, left (DCH: the
// blanks come in at the right side).
struct CharShift {
    int column = 0, count = 0;
};

// Writes a shift on frame row `row` and applies it to `cells`, that row's
// cells as the terminal shows them.
void WriteCharShift(const CharShift& op, int row, const TermAbilities& a, TermPen& pen, CellLook* cells,
                    std::string& out);
