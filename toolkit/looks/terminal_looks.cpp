/*
 * Carries the terminal's looks through a session. StartLooks begins the probe, StepLooks moves it
 * on and sets `ready` when it ends, and until then EncodeLooks and LooksGivenBack produce nothing.
 * After that, each frame sends palette and font changes against the state kept in TerminalLooks.
 */
#include "toolkit/looks/terminal_looks.h"

void StartLooks(TerminalLooks& l, TerminalKind known, Choice palette, Choice font, bool askSize, int64_t waitNs,
                int64_t nowNs, std::string& out, const char* termName) {
    l = TerminalLooks{};
    StartProbe(l.probe, known, palette, font, askSize, waitNs, nowNs, out);
    if (termName) l.probe.reader.id.termName = termName;
}

bool StepLooks(TerminalLooks& l, int64_t nowNs, std::string& out) {
    if (!StepProbe(l.probe, nowNs, out)) return false;
    // The first slot CTerm loads into and the caller's own font, where its
    // answer names them.
    const TerminalIdentity& id = l.probe.reader.id;
    if (id.fontFirstSlot >= kFirstLoadableSlot && id.fontFirstSlot <= kLastSlot) l.font.slot = id.fontFirstSlot;
    // Recording the caller's font as already selected means nothing is sent while the VGA holds
    // its built-in font.
    if (id.fontNormalSlot >= 0 && id.fontNormalSlot <= kLastSlot) l.font.selected = l.font.own = id.fontNormalSlot;
    l.ready = true;
    return true;
}

void TakeUpLooks(TerminalLooks& l, TermAbilities& a) {
    a.paletteColours = l.ready && UseOf(l).palette != PaletteWay::None;
    // A locale without a full block has set it already.
    a.blockAsBlank = a.blockAsBlank || (l.ready && UseOf(l).blockAsBlank);
}

bool EncodeLooks(const Machine& m, TerminalLooks& l, std::string& out) {
    if (!l.ready) return false;
    const TerminalUse& use = UseOf(l);
    if (use.palette != PaletteWay::None) EncodePalette(AttributePalette(m), use.palette, l.palette, out);
    if (!use.ctermFont) return false;
    // Measured after the palette bytes, so a palette change alone does not ask for a full redraw.
    const size_t before = out.size();
    EncodeFont(m, l.font, out);
    return out.size() != before;
}

std::string LooksGivenBack(const TerminalLooks& l) {
    if (!l.ready) return "";
    const TerminalUse& use = UseOf(l);
    std::string out = PaletteGiveBack(use.palette, l.probe.reader.id.palette);
    if (use.ctermFont) out += CtermFontSelect(l.font.own);
    return out;
}

void ForgetLooksShown(TerminalLooks& l) {
    l.palette = PaletteOutput{};
    // `loaded` stays set: the next frame selects the slot again without resending its glyphs,
    // unless they have changed.
    l.font.selected = l.font.own;
}
