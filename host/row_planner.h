// How the terminal's cells are brought up to date: each changed row by the
// fewest bytes the planner finds for it, or after a clear in one
// background when that is cheaper.
#pragma once

#include "host/term_output.h"

#include <array>
#include <string>

// Appends to `cells` the bytes that turn the cells the terminal shows
// (`s`) into `target` on the frame rows shown; `wrong` is how many of them
// differ. True when the cursor moves on the way.
bool PaintCells(const std::array<CellLook, kTermColumns * kTermRows>& target, int wrong, const TermAbilities& a,
                const TermStrings& t, TermOutput& s, std::string& cells);
