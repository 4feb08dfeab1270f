#include "toolkit/encoder/term_output.h"

namespace {

uint32_t CodeOf(Rgb c, int textColour, const TermAbilities& a) {
    if (!a.paletteColours) return ColourCode(c, a.depth);
    if (textColour >= 0) return uint32_t(AnsiOfPcColour(textColour));
    const uint32_t code = ColourCode(c, a.depth);
    return a.depth == ColourDepth::TrueColour ? code | kRgbCode : code;
}

}  // namespace

CellLook LookOf(const TermCell& c, const TermAbilities& a) {
    // A bright background needs more than bold-as-bright terminals give.
    if (c.ch == U'█' && a.blockAsBlank && !a.boldBright) return {U' ', kAnyColour, CodeOf(c.fg, c.fgColour, a)};
    CellLook l{c.ch, kAnyColour, kAnyColour};
    if (ShowsForeground(c.ch)) l.fg = CodeOf(c.fg, c.fgColour, a);
    if (ShowsBackground(c.ch)) l.bg = CodeOf(c.bg, c.bgColour, a) & (a.boldBright ? 7u : ~0u);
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
