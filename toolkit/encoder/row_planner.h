// How the terminal's cells are brought up to date: each changed row by the
// fewest bytes the planner finds for it (shifting its characters where
// that pays), after scrolls or a clear in one background where they are
// cheaper.
#pragma once

#include "toolkit/encoder/term_shifts.h"

#include <array>
#include <string>

// Appends to `cells` the bytes that turn the cells the terminal shows
// (`s`) into `target` on the frame rows shown; `wrong` is how many cells
// of each row differ. True when the cursor moves on the way.
bool PaintCells(const TermLooks& target, const RowCounts& wrong, const TermAbilities& a, const TermStrings& t,
                TermOutput& s, std::string& cells);
