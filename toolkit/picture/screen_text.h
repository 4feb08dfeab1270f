// The machine's screen as text, the one dump every host and test reads it
// through: the rows the display shows (from the CRTC's start address), as
// code page 437 bytes or as UTF-8.
#pragma once

#include "pc/machine.h"
#include "toolkit/term/term_colours.h"

#include <functional>
#include <string>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Row `row` (0-based) as its 80 code page 437 bytes.
std::string ScreenRowBytes(const Machine& m, int row);
// Row `row` as UTF-8, trailing blanks kept.
std::string ScreenRowText(const Machine& m, int row);
// All rows as UTF-8, one line each, trailing blanks kept.
std::string ScreenText(const Machine& m);

// How many rows a DOS prompt keeps on the screen once the program has
// ended: those from the top to the cursor's, that one only when the cursor
// is past column 1.
int ExitRowCount(const Machine& m);
// Those rows as UTF-8 lines, trailing blanks trimmed, without the blank
// rows at the end: what the command line shows after the program.
std::string ExitText(const Machine& m);
// Those rows as the terminal shows them: each in its colours, trailing
// blanks trimmed, ended by SGR 0 and a newline. The text keeps its own
// black background, so that it reads on a light terminal as on a dark
// one; `glyph` gives the bytes of one character (UTF-8 when empty).
std::string ExitTranscript(const Machine& m, ColourDepth depth,
                           const std::function<void(char32_t, std::string&)>& glyph = {});
