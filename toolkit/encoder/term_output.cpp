#include "toolkit/encoder/term_output.h"

#include "toolkit/term/ansi_writer.h"

namespace {

uint32_t CodeOf(Rgb c, int textColour, const TermAbilities& a) {
    if (!a.paletteColours) return ColourCode(c, a.depth);
    if (textColour >= 0) return uint32_t(AnsiOfPcColour(textColour));
    const uint32_t code = ColourCode(c, a.depth);
    return a.depth == ColourDepth::TrueColour ? code | kRgbCode : code;
}

}  // namespace

CellLook LookOf(const TermCell& c, const TermAbilities& a) {
    if (c.ch == U'█' && a.blockAsBlank) {
        // Only where the block's colour can be a background: a bright one of
        // 16 colours is not in every 16-colour terminal, nor in
        // bold-as-bright ones.
        const uint32_t code = CodeOf(c.fg, c.fgColour, a);
        const bool brightOf16 = DepthOfCode(code, a) == ColourDepth::Colours16 && Bright(code);
        if (!a.boldBright && !(brightOf16 && a.depth == ColourDepth::Colours16)) return {U' ', kAnyColour, code};
    }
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
