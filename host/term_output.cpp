/*
 * Turns cells into colour codes and resets the record of what the terminal shows.
 */
#include "host/term_output.h"

CellLook LookOf(const TermCell& c, const TermAbilities& a) {
    CellLook l{c.ch, kAnyColour, kAnyColour};
    if (ShowsForeground(c.ch)) l.fg = ColourCode(c.fg, a.depth);
    // With boldBright a background keeps three bits: code 12 becomes 4.
    if (ShowsBackground(c.ch)) l.bg = ColourCode(c.bg, a.depth) & (a.boldBright ? 7u : ~0u);
    return l;
}

void ResetTermOutput(TermOutput& s) {
    s.known = false;
    s.cells.fill(CellLook{});
    s.row = s.column = -1;
    s.fg = s.bg = kUnknownColour;
    s.cursorVisible = true;
    s.cursorShape = -1;
}
