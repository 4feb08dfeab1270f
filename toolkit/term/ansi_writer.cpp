/*
 * Builds the escape sequences that set colours and move the cursor, choosing short forms. Sgr
 * writes only the parameters that differ between two colour states, with ColourParams spelling out
 * each colour. Move compares an absolute jump with relative routes and leaves the column part to
 * MoveAlong. These start by emptying the caller's buffer, so a length of 0 afterwards means that
 * nothing need be sent. SgrLen in the header repeats Sgr's decisions to count its bytes, so the
 * two must change together.
 */
#include "toolkit/term/ansi_writer.h"

#include "pc/cp437.h"

#include <algorithm>
#include <cstdlib>

namespace {

void ColourParams(Bytes& o, uint32_t code, bool background, const TermAbilities& a) {
    if (code == kDefaultColour) {
        o.Add(background ? "49" : "39");
        return;
    }
    // The depth decides how the code is read: as packed red, green and blue, or as an index. With
    // paletteColours, codes below 16 are indexes even on a true-colour terminal.
    switch (DepthOfCode(code, a)) {
    case ColourDepth::TrueColour:
        o.Add(background ? "48;2;" : "38;2;");
        o.Number((code >> 16) & 0xFF);
        o.Add(';');
        o.Number((code >> 8) & 0xFF);
        o.Add(';');
        o.Number(code & 0xFF);
        return;
    case ColourDepth::Colours256:
        o.Add(background ? "48;5;" : "38;5;");
        o.Number(code);
        return;
    case ColourDepth::Colours16:
        // With boldBright the foreground's brightness travels as SGR 1 or 22, so only the low
        // three bits go here. Otherwise foreground 9 gives 91 and background 9 gives 101.
        if (a.boldBright) o.Number((background ? 40 : 30) + (code & 7));
        else o.Number((code < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (code & 7));
        return;
    }
}

}  // namespace

void Sgr(Bytes& o, Attrs cur, Attrs next, bool reset, const TermAbilities& a) {
    o.n = 0;
    o.Add("\x1b[");
    const int start = o.n;
    if (reset) {
        o.Add('0');
        cur = {kDefaultColour, kDefaultColour};
    }
    if (next.fg != cur.fg) {
        if (a.boldBright) {
            const bool boldKnown = cur.fg != kUnknownColour;
            if (!boldKnown || Bright(cur.fg) != Bright(next.fg)) {
                o.Sep(start);
                o.Add(Bright(next.fg) ? "1" : "22");
            }
            // Going from 1 to 9 changes only the brightness, so the bold parameter above is enough
            // and the colour is left out.
            if (!(cur.fg < 16 && next.fg < 16 && (cur.fg & 7) == (next.fg & 7))) {
                o.Sep(start);
                ColourParams(o, next.fg, false, a);
            }
        } else {
            o.Sep(start);
            ColourParams(o, next.fg, false, a);
        }
    }
    if (next.bg != cur.bg) {
        o.Sep(start);
        ColourParams(o, next.bg, true, a);
    }
    // An SGR without parameters would act as a reset, so the opening bytes are dropped too.
    if (o.n == start) {
        o.n = 0;
        return;
    }
    o.Add('m');
}

void MoveAlong(Bytes& o, int c0, int c) {
    o.n = 0;
    if (c0 == c) return;
    Bytes t;
    auto consider = [&] {
        // On a tie the earlier candidate stays.
        if (o.n == 0 || t.n < o.n) o = t;
        t.n = 0;
    };
    if (c == 0) {
        t.Add('\r');
        consider();
    }
    t.Add("\x1b[");
    if (c > 0) t.Number(uint32_t(c + 1));
    t.Add('G');
    consider();
    // Relative moves need a known starting column. From 10 to 12, ESC [2C takes 4 bytes and beats
    // ESC [13G with 5.
    if (c0 >= 0 && c > c0) {
        t.Add("\x1b[");
        if (c - c0 > 1) t.Number(uint32_t(c - c0));
        t.Add('C');
        consider();
    }
    if (c0 >= 0 && c < c0) {
        if (c0 - c <= 3) {
            for (int k = c; k < c0; ++k) t.Add('\b');
        } else {
            t.Add("\x1b[");
            t.Number(uint32_t(c0 - c));
            t.Add('D');
        }
        consider();
    }
}

// Line feeds go only after a carriage return, so that a line that turns LF
// into CR LF moves the same.
void Move(Bytes& o, int r0, int c0, int r, int c) {
    o.n = 0;
    if (r0 == r && c0 == c) return;
    if (r0 == r) {
        MoveAlong(o, c0, c);
        return;
    }
    o.Add("\x1b[");
    if (r > 0) o.Number(uint32_t(r + 1));
    if (c > 0) {
        o.Add(';');
        o.Number(uint32_t(c + 1));
    }
    o.Add('H');
    // From an unknown row only the absolute jump is certain to arrive.
    if (r0 < 0) return;
    Bytes t, along;
    if (r > r0 && r - r0 <= 3) {
        t.Add('\r');
        for (int k = r0; k < r; ++k) t.Add('\n');
        MoveAlong(along, 0, c);
        for (int k = 0; k < along.n; ++k) t.Add(along.b[k]);
        if (t.n < o.n) o = t;
        t.n = 0;
    }
    // A vertical move keeps the column, so the rest of the way starts at c0, not at 0 as after the
    // carriage return.
    if (c0 >= 0) {
        t.Add("\x1b[");
        if (std::abs(r - r0) > 1) t.Number(uint32_t(std::abs(r - r0)));
        t.Add(r > r0 ? 'B' : 'A');
        MoveAlong(along, c0, c);
        for (int k = 0; k < along.n; ++k) t.Add(along.b[k]);
        if (t.n < o.n) o = t;
    }
}

// A count of 0 would also be left out and taken as 1, so callers pass at least 1.
void CsiCount(std::string& out, int count, char final) {
    out += "\x1b[";
    if (count > 1) out += std::to_string(count);
    out += final;
}

Glyph GlyphOf(char32_t ch, const TermAbilities& a, std::string& scratch) {
    scratch.clear();
    if (a.glyph) a.glyph(ch, scratch);
    else AppendUtf8(scratch, ch);
    Glyph g;
    g.n = uint8_t(std::min(scratch.size(), sizeof g.b));
    std::copy_n(scratch.data(), g.n, g.b);
    size_t at = 0;
    // Single means no control byte in front and one UTF-8 character that uses up all the bytes; a
    // glyph that begins with ESC is not.
    g.single = g.n > 0 && uint8_t(g.b[0]) >= 0x20 && uint8_t(g.b[0]) != 0x7F && (DecodeUtf8(scratch, at), at == g.n);
    return g;
}
