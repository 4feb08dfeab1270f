// Which rows of what the terminal shows come back shifted in the next
// frame, and the scrolls that bring them there for fewer bytes than
// drawing them again.
#pragma once

#include "toolkit/encoder/term_shifts.h"

#include <vector>

// The scrolls, in order, that the estimate of the bytes left to draw says
// are worth their own bytes: rows whose cells all come back, moved by the
// same number of rows, within one region. None where the terminal cannot
// scroll or nothing comes back.
// `wrongInRow`: how many cells of each frame row look wrong now.
std::vector<ScrollOp> FindScrolls(const TermLooks& target, const TermLooks& shown, const RowCounts& wrongInRow,
                                  const TermAbilities& a, const TermPen& pen);
