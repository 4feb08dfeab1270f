// The control sequences of the encoder's output and what each costs: SGR
// colours, cursor moves along a row and between rows, and the bytes of one
// character. Each is built in a small buffer without allocating, so that
// the planner can weigh many of them for each one it writes.
#pragma once

#include "toolkit/term/term_abilities.h"

#include <cstdint>
#include <string>

struct Attrs {
    uint32_t fg = kUnknownColour, bg = kUnknownColour;
    bool operator==(const Attrs&) const = default;
};

// A colour the terminal takes as such (not unknown, not "any").
inline bool Concrete(uint32_t code) { return code < kAnyColour; }
// How a code goes: as the terminal's depth has it, but the 16 indexes of a
// terminal whose palette holds the VGA's colours as the 16 colours.
inline ColourDepth DepthOfCode(uint32_t code, const TermAbilities& a) {
    return a.paletteColours && code < 16 ? ColourDepth::Colours16 : a.depth;
}
inline bool Bright(uint32_t code) { return code >= 8 && code < 16; }

// A few bytes of one escape sequence or move.
struct Bytes {
    char b[64];
    int n = 0;
    void Add(char c) { b[n++] = c; }
    void Add(const char* s) {
        while (*s) b[n++] = *s++;
    }
    void Number(uint32_t v) {
        char d[10];
        int k = 0;
        do {
            d[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k) b[n++] = d[--k];
    }
    void Sep(int start) {
        if (n > start) Add(';');
    }
};

inline int NumberLen(uint32_t v) {
    int n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

// The SGR that takes the colours from `cur` to `next`, only the parameters
// that change; with `reset` from SGR 0 on. Nothing when nothing changes.
void Sgr(Bytes& o, Attrs cur, Attrs next, bool reset, const TermAbilities& a);

// The lengths of the colour parameters and of Sgr, counted without
// writing. Inline: the planner weighs many SGRs for each one it writes.
inline int ColourParamsLen(uint32_t code, bool background, const TermAbilities& a) {
    if (code == kDefaultColour) return 2;
    switch (DepthOfCode(code, a)) {
    case ColourDepth::TrueColour:
        return 7 + NumberLen((code >> 16) & 0xFF) + NumberLen((code >> 8) & 0xFF) + NumberLen(code & 0xFF);
    case ColourDepth::Colours256: return 5 + NumberLen(code);
    case ColourDepth::Colours16: return background && !a.boldBright && code >= 8 ? 3 : 2;
    }
    return 0;
}

inline int SgrLen(Attrs cur, Attrs next, bool reset, const TermAbilities& a) {
    int params = 0, len = 0;
    auto param = [&](int n) {
        ++params;
        len += n;
    };
    if (reset) {
        param(1);
        cur = {kDefaultColour, kDefaultColour};
    }
    if (next.fg != cur.fg) {
        if (a.boldBright) {
            const bool boldKnown = cur.fg != kUnknownColour;
            if (!boldKnown || Bright(cur.fg) != Bright(next.fg)) param(Bright(next.fg) ? 1 : 2);
            if (!(cur.fg < 16 && next.fg < 16 && (cur.fg & 7) == (next.fg & 7))) param(ColourParamsLen(next.fg, false, a));
        } else {
            param(ColourParamsLen(next.fg, false, a));
        }
    }
    if (next.bg != cur.bg) param(ColourParamsLen(next.bg, true, a));
    return params == 0 ? 0 : 3 + len + params - 1;
}

// Along one terminal row from column c0 (-1: not known) to c.
void MoveAlong(Bytes& o, int c0, int c);
// The cheapest cursor move between terminal cells; r0 or c0 -1 when not
// known.
void Move(Bytes& o, int r0, int c0, int r, int c);

// CSI, the count (left out when 1, the default) and the final byte: the
// form of ECH, REP, ICH, DCH, IL, DL, SU and SD.
void CsiCount(std::string& out, int count, char final);

// One character's bytes on the terminal.
struct Glyph {
    char b[15];
    uint8_t n = 0;
    bool single = false;  // one graphic character, which REP may repeat
};

// `scratch` is the buffer the glyph is built in, kept by the caller so
// that a frame's glyphs need no allocation each.
Glyph GlyphOf(char32_t ch, const TermAbilities& a, std::string& scratch);
