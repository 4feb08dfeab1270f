// What the terminal on standard output can do, from its terminfo entry and
// the environment.
#pragma once

#include "host/terminal/charset.h"
#include "toolkit/term/term_abilities.h"

struct TerminalCaps {
    TermStrings strings;
    TermAbilities abilities;  // its depth, erases, repeat, scrolls and shifts
    LineDrawing lineDrawing;  // empty when the terminal has none
};

// Reads the entry of $TERM for the terminal on `fd`. Where the entry lacks
// autowrap control the DEC private mode is used; without cursor shapes or
// bracketed paste those are left out; an unknown terminal gets xterm's.
// EL, ECH, REP, the scrolls (csr with ind and ri, indn and rin, il and
// dl) and the character shifts (ich, dch) are used only where the entry
// has them in their usual form, the erases only with back-colour erase. Padding ($<5>) is taken out
// of every string: the program sends them whole, and the terminals that
// once needed it are emulated today. Leaving, the cursor gets the
// terminal's default shape (Ss 0), not Se's.
TerminalCaps LoadTerminalCaps(int fd);
