// The bytes that bring a terminal from the last frame it was sent to the
// next one. The frame comes from toolkit/term/term_frame, its colours
// from toolkit/term/term_colours; toolkit/encoder/row_planner finds the
// bytes of the changed rows and toolkit/term/ansi_writer writes each
// control sequence.
#pragma once

#include "toolkit/encoder/term_output.h"

#include <string>

// Appends the bytes that turn the terminal's picture into `next`, the
// fewest the encoder finds: nothing when nothing visible changed.
void EncodeFrame(const TermFrame& next, const TermAbilities& a, const TermStrings& t, TermOutput& s, std::string& out);
