// What an update of the terminal's picture costs at the least, to weigh
// the encoder's bytes against:
//
// The row model's optimum is the fewest bytes of any encoding that takes
// the changed rows one after the other, each left to right in one pass,
// with the commands of the encoder's row model: the characters, REP, ECH
// and EL (with back-colour erase), a clear (ED) in any background, CR, BS,
// CUF, CUB, CHA and SGR with only the parameters that change or from SGR
// 0. It is exact within each row (a shortest path over the row's cells,
// all colour states kept), carries the colours from row to row exactly,
// and takes one byte to reach each row (a line feed) wherever the cursor
// was. It counts the cursor's show, hide and shape and its move to its
// cell after the last row, but not its hiding while the picture is drawn. It knows no scrolling and no shifting of
// characters: where rows come back moved, an encoder that has them goes
// below it.
//
// The glyph floor is the bytes of the characters of the cells that
// change, and nothing else: no encoder that draws each changed cell sends
// fewer, whatever its commands for moves and colours.
#pragma once

#include "toolkit/encoder/ansi_encoder.h"

#include <cstddef>

// The update from `from` (or a screen not known) to `to`, from the
// terminal's state `before` (the cursor, its visibility, the colours set).
size_t RowOptimum(const TermFrame& from, bool fromKnown, const TermFrame& to, const TermAbilities& a,
                  const TermStrings& t, const TermOutput& before);
size_t GlyphFloor(const TermFrame& from, bool fromKnown, const TermFrame& to, const TermAbilities& a);
