#include "host/ansi_encoder.h"

#include "host/screen_text.h"
#include "pc/cp437.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kHalfLines = 8;      // pixel lines under one half of a terminal cell
constexpr int kCellDots = 9;       // dots across a character cell
constexpr int kFullHeightMsl = 15; // 25 rows of 16 lines

struct TextColours {
    std::array<Rgb, 16> rgb;
    bool blink = true;
    Rgb Fg(uint8_t attr) const { return rgb[attr & 15]; }
    // With blinking on, bit 7 blinks the character and the background has
    // only 8 colours. The blinking itself is not drawn: text stays steady.
    Rgb Bg(uint8_t attr) const { return rgb[blink ? (attr >> 4) & 7 : attr >> 4]; }
};

TextColours ColoursOf(const Machine& m) {
    TextColours c;
    for (int i = 0; i < 16; ++i) c.rgb[size_t(i)] = TextColourRgb(m, i);
    c.blink = m.vga.blinkEnabled;
    return c;
}

// The cell the display starts with (CRTC 0Ch/0Dh).
int StartCell(const Machine& m) { return int(StartAddress(m.vga)); }

void BuildCharacterFrame(const Machine& m, const TextColours& colours, TermFrame& f) {
    const int start = StartCell(m);
    for (int i = 0; i < kTermColumns * kTermRows; ++i) {
        uint8_t attr = CellAttr(m, start + i);
        f.cells[size_t(i)] = {UnicodeOfCp437(CellChar(m, start + i)), colours.Fg(attr), colours.Bg(attr)};
    }
    CursorView c = CursorOf(m);
    f.cursorShown = !c.hidden && c.row < kTermRows && c.column < kTermColumns;
    f.cursorRow = c.row;
    f.cursorColumn = c.column;
    // The insert shape (lower half) shows as a block, the underline as one.
    f.blockCursor = c.last - c.first + 1 >= 8;
}

// The mean colour of the pixels of one cell column over 8 pixel lines
// starting at `firstLine`, with rows of `lineHeight` lines.
Rgb MeanColour(const Machine& m, const TextColours& colours, int column, int firstLine, int lineHeight) {
    unsigned r = 0, g = 0, b = 0;
    const int start = StartCell(m);
    for (int y = firstLine; y < firstLine + kHalfLines; ++y) {
        int row = y / lineHeight, line = y % lineHeight;
        int cell = start + row * kTermColumns + column;
        uint8_t ch = CellChar(m, cell), attr = CellAttr(m, cell);
        uint8_t bits = m.vga.font[size_t(ch) * 32 + size_t(line)];
        int set = std::popcount(bits);
        if (m.vga.lineGraphics && ch >= 0xC0 && ch <= 0xDF) set += bits & 1;
        Rgb fg = colours.Fg(attr), bg = colours.Bg(attr);
        r += unsigned(fg.r * set + bg.r * (kCellDots - set));
        g += unsigned(fg.g * set + bg.g * (kCellDots - set));
        b += unsigned(fg.b * set + bg.b * (kCellDots - set));
    }
    constexpr unsigned n = kHalfLines * kCellDots;
    return {uint8_t((r + n / 2) / n), uint8_t((g + n / 2) / n), uint8_t((b + n / 2) / n)};
}

void BuildHalfBlockFrame(const Machine& m, const TextColours& colours, int lineHeight, TermFrame& f) {
    for (int t = 0; t < kTermRows; ++t) {
        for (int x = 0; x < kTermColumns; ++x) {
            Rgb upper = MeanColour(m, colours, x, t * 16, lineHeight);
            Rgb lower = MeanColour(m, colours, x, t * 16 + kHalfLines, lineHeight);
            TermCell& c = f.cells[size_t(t * kTermColumns + x)];
            if (upper == lower) c = {U' ', upper, upper};
            else c = {U'▀', upper, lower};
        }
    }
    // The cursor of a squashed screen sits on no terminal row of its own.
    f.cursorShown = false;
    f.cursorRow = f.cursorColumn = 0;
    f.blockCursor = false;
}

// Squared distance weighted by the mean red ("redmean"), close to what the
// eye sees for the small palettes of terminals.
long Distance(Rgb a, int r, int g, int b) {
    long rm = (long(a.r) + r) / 2;
    long dr = long(a.r) - r, dg = long(a.g) - g, db = long(a.b) - b;
    return ((512 + rm) * dr * dr >> 8) + 4 * dg * dg + ((767 - rm) * db * db >> 8);
}

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int NearestCubeLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
    return best;
}

uint32_t Nearest256(Rgb c) {
    int ri = NearestCubeLevel(c.r), gi = NearestCubeLevel(c.g), bi = NearestCubeLevel(c.b);
    uint32_t cube = uint32_t(16 + 36 * ri + 6 * gi + bi);
    long cubeDistance = Distance(c, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
    // Grey ramp 232-255: 8, 18, ..., 238.
    int mean = (c.r + c.g + c.b) / 3;
    int gi2 = mean < 8 ? 0 : mean > 238 ? 23 : (mean - 8 + 5) / 10;
    int grey = 8 + 10 * gi2;
    return Distance(c, grey, grey, grey) < cubeDistance ? uint32_t(232 + gi2) : cube;
}

// The 16 ANSI colours taken as the PC's own, so that each text colour lands
// on its namesake (ANSI order: black, red, green, yellow, blue, ...).
constexpr Rgb kAnsi16[16] = {
    {0, 0, 0}, {170, 0, 0}, {0, 170, 0}, {170, 85, 0}, {0, 0, 170}, {170, 0, 170}, {0, 170, 170}, {170, 170, 170},
    {85, 85, 85}, {255, 85, 85}, {85, 255, 85}, {255, 255, 85}, {85, 85, 255}, {255, 85, 255}, {85, 255, 255},
    {255, 255, 255},
};

uint32_t Nearest16(Rgb c) {
    uint32_t best = 0;
    long bestDistance = -1;
    for (uint32_t i = 0; i < 16; ++i) {
        long d = Distance(c, kAnsi16[i].r, kAnsi16[i].g, kAnsi16[i].b);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// ---- the bytes of one update ----

struct Attrs {
    uint32_t fg = kUnknownColour, bg = kUnknownColour;
    bool operator==(const Attrs&) const = default;
};

bool Concrete(uint32_t code) { return code < kAnyColour; }
bool Bright(uint32_t code) { return code >= 8 && code < 16; }

// A few bytes of one escape sequence or move, built without allocating so
// that the planner can weigh many of them.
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

void ColourParams(Bytes& o, uint32_t code, bool background, const TermAbilities& a) {
    if (code == kDefaultColour) {
        o.Add(background ? "49" : "39");
        return;
    }
    switch (a.depth) {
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
        if (a.boldBright) o.Number((background ? 40 : 30) + (code & 7));
        else o.Number((code < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (code & 7));
        return;
    }
}

// The SGR that takes the colours from `cur` to `next`, only the parameters
// that change; with `reset` from SGR 0 on.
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
    if (o.n == start) {
        o.n = 0;
        return;
    }
    o.Add('m');
}

// The lengths of ColourParams and Sgr, counted without writing: the
// planner weighs many SGRs for each one it writes.
int NumberLen(uint32_t v) {
    int n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

int ColourParamsLen(uint32_t code, bool background, const TermAbilities& a) {
    if (code == kDefaultColour) return 2;
    switch (a.depth) {
    case ColourDepth::TrueColour:
        return 7 + NumberLen((code >> 16) & 0xFF) + NumberLen((code >> 8) & 0xFF) + NumberLen(code & 0xFF);
    case ColourDepth::Colours256: return 5 + NumberLen(code);
    case ColourDepth::Colours16: return background && !a.boldBright && code >= 8 ? 3 : 2;
    }
    return 0;
}

int SgrLen(Attrs cur, Attrs next, bool reset, const TermAbilities& a) {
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
void MoveAlong(Bytes& o, int c0, int c) {
    o.n = 0;
    if (c0 == c) return;
    Bytes t;
    auto consider = [&] {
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

// The cheapest cursor move between terminal cells; r0 or c0 -1 when not
// known. Line feeds go only after a carriage return, so that a line that
// turns LF into CR LF moves the same.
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
    if (c0 >= 0) {
        t.Add("\x1b[");
        if (std::abs(r - r0) > 1) t.Number(uint32_t(std::abs(r - r0)));
        t.Add(r > r0 ? 'B' : 'A');
        MoveAlong(along, c0, c);
        for (int k = 0; k < along.n; ++k) t.Add(along.b[k]);
        if (t.n < o.n) o = t;
    }
}

// One character's bytes on the terminal.
struct Glyph {
    char b[15];
    uint8_t n = 0;
    bool single = false;  // one graphic character, which REP may repeat
};

Glyph GlyphOf(char32_t ch, const TermAbilities& a, std::string& scratch) {
    scratch.clear();
    if (a.glyph) a.glyph(ch, scratch);
    else AppendUtf8(scratch, ch);
    Glyph g;
    g.n = uint8_t(std::min(scratch.size(), sizeof g.b));
    std::copy_n(scratch.data(), g.n, g.b);
    size_t at = 0;
    g.single = g.n > 0 && uint8_t(g.b[0]) >= 0x20 && uint8_t(g.b[0]) != 0x7F && (DecodeUtf8(scratch, at), at == g.n);
    return g;
}

constexpr uint32_t kNoErase = kUnknownColour;

bool SameLook(const CellLook& x, const CellLook& y) { return x.ch == y.ch && x.fg == y.fg && x.bg == y.bg; }

// Each row is planned by a shortest path over its cells: a node is a
// column reached with the cursor on it, the colours set, whether REP may
// follow and the background of an EL earlier in the row; steps write a
// cell (setting colours), repeat, erase, or move over cells that already
// look right. A bounded number of nodes per column keeps it fast.
enum class Step : uint8_t { Entry, Write, WriteReset, Repeat, EraseChars, EraseLine, Jump, Done };

struct Node {
    Attrs a;
    uint32_t erased = kNoErase;
    bool rep = false;
    int cost = 0;
    Step step = Step::Entry;
    int16_t pos = 0, arg = 0, cursor = -1;  // cursor: the end node's column
    int from = -1;
};

constexpr int kBeam = 12;
constexpr int kEnd = kTermColumns + 1;

struct RowPlanner {
    const TermAbilities& a;
    const CellLook* target = nullptr;  // the row's cells
    const CellLook* shown = nullptr;
    const Glyph* glyphs = nullptr;
    int termRow = 0;
    bool eraseToEdge = false;
    std::array<std::array<Node, 2 * kBeam>, kEnd + 1> nodes;
    std::array<int, kEnd + 1> count{};
    // The dearest node of each full column: a node no cheaper than it
    // can neither replace its own kind there nor push another out.
    std::array<int, kEnd + 1> worst{};
    std::array<bool, kTermColumns> wrong{};
    std::array<int, kTermColumns + 1> nextWrong{};
    // From each cell: how many cells on look the same as it, and for a
    // blank how many blanks on have its background.
    std::array<int, kTermColumns + 1> sameRun{}, blankRun{};
    std::array<uint32_t, kTermColumns + 1> aheadFg{}, aheadBg{};
    // Moves along the row, by the frame columns from and to.
    std::array<std::array<int8_t, kTermColumns>, kTermColumns + 1> moveLen;
    uint32_t erasedFor = kNoErase;
    std::array<int, kTermColumns + 1> nextWrongErased{};
    int current = -1;  // the column being stepped from

    // The moves depend on the terminal only: they are kept from row to
    // row of a frame.
    explicit RowPlanner(const TermAbilities& ab) : a(ab) {
        for (auto& row : moveLen) row.fill(-1);
    }

    void StartRow(const CellLook* t, const CellLook* s, const Glyph* g) {
        target = t;
        shown = s;
        glyphs = g;
        count.fill(0);
        erasedFor = kNoErase;
        current = -1;
    }

    int TermColumn(int j) const {
        int c = a.originColumn + j;
        return c < a.terminalColumns ? c : -1;
    }

    bool Wrong(int i, uint32_t erased) const {
        if (erased == kNoErase) return wrong[size_t(i)];
        return !LooksLike(CellLook{U' ', kUnknownColour, erased}, target[i]);
    }

    int NextWrong(int p, uint32_t erased) {
        if (erased == kNoErase) return nextWrong[size_t(p)];
        if (erased != erasedFor) {
            erasedFor = erased;
            nextWrongErased[kTermColumns] = kTermColumns;
            for (int i = kTermColumns - 1; i >= 0; --i)
                nextWrongErased[size_t(i)] = Wrong(i, erased) ? i : nextWrongErased[size_t(i + 1)];
        }
        return nextWrongErased[size_t(p)];
    }

    int MoveLen(int from, int j) {
        int8_t& len = moveLen[size_t(from)][size_t(j)];
        if (len < 0) {
            Bytes o;
            MoveAlong(o, TermColumn(from), a.originColumn + j);
            len = int8_t(o.n);
        }
        return len;
    }

    void Add(int pos, const Node& n) {
        auto& list = nodes[size_t(pos)];
        int& c = count[size_t(pos)];
        // Nodes of the column being stepped from may have steps already:
        // new ones there only go on the end.
        if (pos == current) {
            if (c < 2 * kBeam) list[size_t(c++)] = n;
            return;
        }
        if (c == kBeam && n.cost >= worst[size_t(pos)]) return;
        for (int i = 0; i < c; ++i) {
            Node& o = list[size_t(i)];
            if (!SameKind(o, n, pos == kEnd)) continue;
            if (n.cost < o.cost) {
                o = n;
                if (c == kBeam) FindWorst(pos);
            }
            return;
        }
        if (c < kBeam) {
            list[size_t(c++)] = n;
            if (c == kBeam) FindWorst(pos);
            return;
        }
        int dearest = 0;
        for (int i = 1; i < c; ++i)
            if (list[size_t(i)].cost > list[size_t(dearest)].cost) dearest = i;
        list[size_t(dearest)] = n;
        FindWorst(pos);
    }

    // Nodes of one kind differ in cost only: the better one is kept. The
    // fields are compared all at once, without a branch for each.
    static bool SameKind(const Node& x, const Node& y, bool end) {
        const uint32_t cursor = end ? uint32_t(x.cursor ^ y.cursor) : 0;
        return ((x.a.fg ^ y.a.fg) | (x.a.bg ^ y.a.bg) | (x.erased ^ y.erased) | uint32_t(x.rep != y.rep) | cursor) == 0;
    }

    void FindWorst(int pos) {
        int w = 0;
        for (int i = 0; i < count[size_t(pos)]; ++i) w = std::max(w, nodes[size_t(pos)][size_t(i)].cost);
        worst[size_t(pos)] = w;
    }

    // After an erase or over cells that look right: on to the next cell to
    // change from the cursor at `cursor`, or the row's end.
    void JumpFrom(int j, int p, Node n, int fromId, Step step, int arg, bool moveOnly) {
        n.from = fromId;
        n.step = step;
        n.arg = int16_t(arg);
        n.rep = false;
        const int k = NextWrong(p, n.erased);
        const int c0 = TermColumn(j);
        if (k == kTermColumns) {
            n.cursor = int16_t(c0);
            n.pos = kEnd;
            Add(kEnd, n);
            return;
        }
        const int base = n.cost;
        for (int m = std::max(moveOnly ? j + 1 : p, k - 8); m <= k; ++m) {
            n.cost = base + MoveLen(j, m);
            n.pos = int16_t(m);
            Add(m, n);
        }
    }

    void Steps(int j, int id) {
        const Node n = nodes[size_t(j)][size_t(id % (2 * kBeam))];
        if (j == kTermColumns) {
            Node e = n;
            e.from = id;
            e.step = Step::Done;
            e.cursor = int16_t(TermColumn(kTermColumns));
            e.pos = kEnd;
            Add(kEnd, e);
            return;
        }
        const CellLook& t = target[j];
        const Glyph& g = glyphs[j];
        // Write the cell: the colours it needs, and for the colour that does
        // not show either the one set or the next one the row needs.
        {
            uint32_t fgs[3] = {t.fg, kAnyColour, kAnyColour}, bgs[3] = {t.bg, kAnyColour, kAnyColour};
            if (t.fg == kAnyColour) {
                fgs[0] = n.a.fg;
                fgs[1] = aheadFg[size_t(j)];
                fgs[2] = kDefaultColour;
            }
            if (t.bg == kAnyColour) {
                bgs[0] = n.a.bg;
                bgs[1] = aheadBg[size_t(j)];
                bgs[2] = kDefaultColour;
            }
            for (uint32_t fg : fgs) {
                if (fg == kAnyColour) continue;
                for (uint32_t bg : bgs) {
                    if (bg == kAnyColour) continue;
                    const Attrs next{fg, bg};
                    for (bool reset : {false, true}) {
                        // Without a reset only the colours set can stay as
                        // they are; the terminal's own come only from one.
                        if (!reset && ((fg == kDefaultColour && n.a.fg != kDefaultColour) ||
                                       (bg == kDefaultColour && n.a.bg != kDefaultColour)))
                            continue;
                        if (reset && (fg == kUnknownColour || bg == kUnknownColour)) continue;
                        Node w = n;
                        w.a = next;
                        w.rep = g.single;
                        w.cost = n.cost + SgrLen(n.a, next, reset, a) + g.n;
                        w.step = reset ? Step::WriteReset : Step::Write;
                        w.from = id;
                        w.pos = int16_t(j + 1);
                        Add(j + 1, w);
                    }
                }
            }
        }
        const bool wrongHere = Wrong(j, n.erased);
        if (a.repeatChar && n.rep && SameLook(target[j], target[j - 1])) {
            const int len = sameRun[size_t(j)];
            const int e = j + len;
            const int cost = 3 + (len > 1 ? NumberLen(uint32_t(len)) : 0);
            if (len > 0 && cost < len * glyphs[j - 1].n) {
                Node r = n;
                r.cost = n.cost + cost;
                r.step = Step::Repeat;
                r.arg = int16_t(len);
                r.from = id;
                r.pos = int16_t(e);
                Add(e, r);
            }
        }
        const bool bce = a.backColourErase && Concrete(n.a.bg);
        if (bce && a.eraseChars && target[j].ch == U' ' && target[j].bg == n.a.bg) {
            const int len = blankRun[size_t(j)];
            const int e = j + len;
            if (len > 3 && NextWrong(j, n.erased) < e) {
                Node r = n;
                r.cost = n.cost + 3 + (len > 1 ? NumberLen(uint32_t(len)) : 0);
                JumpFrom(j, e, r, id, Step::EraseChars, len, false);
            }
        }
        if (bce && eraseToEdge && n.erased == kNoErase) {
            Node r = n;
            r.cost = n.cost + 3;
            r.erased = n.a.bg;
            JumpFrom(j, j, r, id, Step::EraseLine, 0, false);
        }
        if (!wrongHere) JumpFrom(j, j, n, id, Step::Jump, 0, true);
    }
};

// The cells of the frame in its colour codes, and their bytes.
struct FramePlan {
    const std::array<CellLook, kTermColumns * kTermRows>& target;
    std::array<Glyph, kTermColumns * kTermRows> glyphs;
    std::array<bool, kTermRows> glyphsReady{};
    std::string scratch;
    RowPlanner planner;
    bool moved = false;  // the painting moves the cursor

    FramePlan(const std::array<CellLook, kTermColumns * kTermRows>& t, const TermAbilities& a)
        : target(t), planner(a) {}
};

void AddShown(TermOutput& s, int i, const CellLook& c) { s.cells[size_t(i)] = c; }

// Plans and writes one frame row; `row` is the frame's.
void PaintRow(FramePlan& p, int row, const TermAbilities& a, TermOutput& s, std::string& out) {
    const int first = row * kTermColumns;
    const CellLook* target = &p.target[size_t(first)];
    const CellLook* shown = &s.cells[size_t(first)];
    int k0 = kTermColumns;
    for (int i = kTermColumns - 1; i >= 0; --i)
        if (!LooksLike(shown[i], target[i])) k0 = i;
    if (k0 == kTermColumns) return;
    if (!p.glyphsReady[size_t(row)]) {
        for (int i = 0; i < kTermColumns; ++i)
            p.glyphs[size_t(first + i)] = GlyphOf(target[i].ch, a, p.scratch);
        p.glyphsReady[size_t(row)] = true;
    }
    RowPlanner& rp = p.planner;
    rp.StartRow(target, shown, &p.glyphs[size_t(first)]);
    rp.termRow = a.originRow + row - a.firstRow;
    rp.eraseToEdge = a.eraseLine && a.originColumn + kTermColumns == a.terminalColumns;
    rp.nextWrong[kTermColumns] = kTermColumns;
    rp.aheadFg[kTermColumns] = rp.aheadBg[kTermColumns] = kAnyColour;
    uint32_t fg = kAnyColour, bg = kAnyColour;
    for (int i = kTermColumns - 1; i >= 0; --i) {
        rp.wrong[size_t(i)] = !LooksLike(shown[i], target[i]);
        rp.nextWrong[size_t(i)] = rp.wrong[size_t(i)] ? i : rp.nextWrong[size_t(i + 1)];
        const bool last = i + 1 == kTermColumns;
        rp.sameRun[size_t(i)] = 1 + (!last && SameLook(target[i], target[i + 1]) ? rp.sameRun[size_t(i + 1)] : 0);
        rp.blankRun[size_t(i)] = target[i].ch != U' ' ? 0
                                 : 1 + (!last && target[i + 1].ch == U' ' && target[i + 1].bg == target[i].bg
                                            ? rp.blankRun[size_t(i + 1)]
                                            : 0);
        rp.aheadFg[size_t(i)] = fg;
        rp.aheadBg[size_t(i)] = bg;
        if (target[i].fg != kAnyColour) fg = target[i].fg;
        if (target[i].bg != kAnyColour) bg = target[i].bg;
    }
    for (int m = std::max(0, k0 - 8); m <= k0; ++m) {
        Bytes o;
        Move(o, s.row, s.column, rp.termRow, a.originColumn + m);
        Node n;
        n.a = {s.fg, s.bg};
        n.cost = o.n;
        n.pos = int16_t(m);
        rp.Add(m, n);
    }
    for (int j = 0; j < kEnd; ++j) {
        rp.current = j;
        for (int i = 0; i < rp.count[size_t(j)]; ++i) rp.Steps(j, j * 2 * kBeam + i);
    }
    rp.current = -1;
    int best = 0;
    for (int i = 1; i < rp.count[kEnd]; ++i)
        if (rp.nodes[kEnd][size_t(i)].cost < rp.nodes[kEnd][size_t(best)].cost) best = i;

    std::vector<const Node*> path;
    for (const Node* n = &rp.nodes[kEnd][size_t(best)];;) {
        path.push_back(n);
        if (n->from < 0) break;
        n = &rp.nodes[size_t(n->from / (2 * kBeam))][size_t(n->from % (2 * kBeam))];
    }
    std::reverse(path.begin(), path.end());
    Bytes o;
    const Node* prev = nullptr;
    for (const Node* n : path) {
        const int j = prev ? prev->pos : 0;
        auto moveTo = [&](int m) {
            if (m == kEnd) return;
            MoveAlong(o, s.column, a.originColumn + m);
            out.append(o.b, size_t(o.n));
            p.moved |= o.n > 0;
            s.column = a.originColumn + m;
        };
        switch (n->step) {
        case Step::Entry:
            Move(o, s.row, s.column, rp.termRow, a.originColumn + n->pos);
            out.append(o.b, size_t(o.n));
            p.moved |= o.n > 0;
            s.row = rp.termRow;
            s.column = a.originColumn + n->pos;
            break;
        case Step::Write:
        case Step::WriteReset: {
            Sgr(o, {s.fg, s.bg}, n->a, n->step == Step::WriteReset, a);
            out.append(o.b, size_t(o.n));
            const Glyph& g = p.glyphs[size_t(first + j)];
            out.append(g.b, g.n);
            s.fg = n->a.fg;
            s.bg = n->a.bg;
            AddShown(s, first + j, {target[j].ch, s.fg, s.bg});
            s.column = rp.TermColumn(j + 1);
            break;
        }
        case Step::Repeat:
            out += "\x1b[";
            if (n->arg > 1) out += std::to_string(n->arg);
            out += 'b';
            for (int i = j; i < j + n->arg; ++i) AddShown(s, first + i, {target[j - 1].ch, s.fg, s.bg});
            s.column = rp.TermColumn(j + n->arg);
            break;
        case Step::EraseChars:
            out += "\x1b[";
            if (n->arg > 1) out += std::to_string(n->arg);
            out += 'X';
            for (int i = j; i < j + n->arg; ++i) AddShown(s, first + i, {U' ', kUnknownColour, s.bg});
            moveTo(n->pos);
            break;
        case Step::EraseLine:
            out += "\x1b[K";
            for (int i = j; i < kTermColumns; ++i) AddShown(s, first + i, {U' ', kUnknownColour, s.bg});
            moveTo(n->pos);
            break;
        case Step::Jump: moveTo(n->pos); break;
        case Step::Done: break;
        }
        prev = n;
    }
}

// The most common background of the frame's blanks, for a clear that
// leaves the fewest cells to paint; kNoErase when there are none.
uint32_t CommonBlankBackground(const std::array<CellLook, kTermColumns * kTermRows>& looks, const TermAbilities& a) {
    std::array<int, 256> blankBgs{};
    std::vector<std::pair<uint32_t, int>> wideBgs;
    for (int i = a.firstRow * kTermColumns; i < (a.firstRow + a.rows) * kTermColumns; ++i) {
        if (looks[size_t(i)].ch != U' ') continue;
        const uint32_t bg = looks[size_t(i)].bg;
        if (bg < 256) {
            ++blankBgs[bg];
            continue;
        }
        auto at = std::find_if(wideBgs.begin(), wideBgs.end(), [&](const auto& e) { return e.first == bg; });
        if (at == wideBgs.end()) wideBgs.push_back({bg, 1});
        else ++at->second;
    }
    uint32_t common = kNoErase;
    int most = 0;
    for (uint32_t bg = 0; bg < 256; ++bg)
        if (blankBgs[bg] > most) most = blankBgs[bg], common = bg;
    for (const auto& [bg, n] : wideBgs)
        if (n > most) most = n, common = bg;
    return common;
}

// How the picture is brought up to date: cell by cell, or after a clear in
// one background (kNoErase for the terminal's own colours). True when the
// cursor moves on the way.
bool PaintFrame(FramePlan& p, const TermAbilities& a, const TermStrings& t, bool clear, uint32_t clearBg,
                TermOutput& s, std::string& out) {
    p.moved = clear;
    if (clear) {
        Bytes o;
        if (clearBg == kNoErase) {
            out += "\x1b[0m";
            s.fg = s.bg = kDefaultColour;
        } else {
            Sgr(o, {s.fg, s.bg}, {s.fg, clearBg}, false, a);
            out.append(o.b, size_t(o.n));
            s.bg = clearBg;
        }
        out += t.clearScreen;
        const bool home = t.clearScreen.rfind("\x1b[H", 0) == 0;
        s.row = s.column = home ? 0 : -1;
        s.cells.fill(CellLook{U' ', kUnknownColour, s.bg});
    }
    for (int r = a.firstRow; r < a.firstRow + a.rows; ++r) PaintRow(p, r, a, s, out);
    return p.moved;
}
}  // namespace

uint32_t ColourCode(Rgb c, ColourDepth depth) {
    switch (depth) {
    case ColourDepth::TrueColour: return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    case ColourDepth::Colours256: return Nearest256(c);
    case ColourDepth::Colours16: return Nearest16(c);
    }
    return 0;
}

void BuildTermFrame(const Machine& m, TermFrame& f) {
    TextColours colours = ColoursOf(m);
    int msl = MaximumScanLine(m.vga);
    if (msl == kFullHeightMsl) BuildCharacterFrame(m, colours, f);
    else BuildHalfBlockFrame(m, colours, msl + 1, f);
}

bool ShowsForeground(char32_t ch) { return ch != U' ' && ch != U'\u00A0'; }
bool ShowsBackground(char32_t ch) { return ch != U'█'; }

CellLook LookOf(const TermCell& c, const TermAbilities& a) {
    CellLook l{c.ch, kAnyColour, kAnyColour};
    if (ShowsForeground(c.ch)) l.fg = ColourCode(c.fg, a.depth);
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

void EncodeFrame(const TermFrame& next, const TermAbilities& a, const TermStrings& t, TermOutput& s,
                 std::string& out) {
    if (!s.known) s.cells.fill(CellLook{});
    if (!s.lastValid || s.lastDepth != a.depth || s.lastBoldBright != a.boldBright) {
        s.lastCells = next.cells;
        for (size_t i = 0; i < s.lastCells.size(); ++i) s.lastLooks[i] = LookOf(next.cells[i], a);
        s.lastValid = true;
        s.lastDepth = a.depth;
        s.lastBoldBright = a.boldBright;
    }
    int wrong = 0;
    for (int r = a.firstRow; r < a.firstRow + a.rows; ++r) {
        for (int c = 0; c < kTermColumns; ++c) {
            const size_t i = size_t(r * kTermColumns + c);
            if (!(next.cells[i] == s.lastCells[i])) {
                s.lastCells[i] = next.cells[i];
                s.lastLooks[i] = LookOf(next.cells[i], a);
            }
            wrong += !LooksLike(s.cells[i], s.lastLooks[i]);
        }
    }
    if (wrong > 0) {
        // The frame's cells are the looks kept from the last frame, brought up to date above.
        auto plan = std::make_unique<FramePlan>(s.lastLooks, a);
        FramePlan& p = *plan;
        std::string cells;
        bool moved = false;
        const bool whole = a.originRow == 0 && a.originColumn == 0 && a.rows == a.terminalRows &&
                           a.terminalColumns == kTermColumns;
        const bool mayClear = a.backColourErase && whole && wrong >= 200;
        const uint32_t common = mayClear ? CommonBlankBackground(s.lastLooks, a) : kNoErase;
        if (!s.known && !whole) {
            // The cells around the frame are cleared in the terminal's own colours.
            moved = PaintFrame(p, a, t, true, kNoErase, s, cells);
        } else if (mayClear && common != kNoErase) {
            TermOutput cleared = s;
            std::string clearBytes;
            PaintFrame(p, a, t, true, common, cleared, clearBytes);
            TermOutput painted = s;
            std::string paintBytes;
            moved = PaintFrame(p, a, t, false, 0, painted, paintBytes);
            const bool useClear = clearBytes.size() < paintBytes.size();
            moved |= useClear;
            s = useClear ? cleared : painted;
            cells = useClear ? clearBytes : paintBytes;
        } else {
            moved = PaintFrame(p, a, t, false, 0, s, cells);
        }
        // The cursor is hidden while it moves about the picture; cells
        // written where it stands move it no further than typing would.
        if (moved && s.cursorVisible) {
            out += t.hideCursor;
            s.cursorVisible = false;
        }
        out += cells;
    }
    s.known = true;
    const bool cursorInView = next.cursorRow >= a.firstRow && next.cursorRow < a.firstRow + a.rows;
    if (next.cursorShown && cursorInView) {
        Bytes o;
        Move(o, s.row, s.column, a.originRow + next.cursorRow - a.firstRow, a.originColumn + next.cursorColumn);
        out.append(o.b, size_t(o.n));
        s.row = a.originRow + next.cursorRow - a.firstRow;
        s.column = a.originColumn + next.cursorColumn;
        int shape = next.blockCursor ? 1 : 0;
        if (s.cursorShape != shape) {
            out += next.blockCursor ? t.blockCursor : t.underlineCursor;
            s.cursorShape = shape;
        }
        if (!s.cursorVisible) {
            out += t.showCursor;
            s.cursorVisible = true;
        }
    } else if (s.cursorVisible) {
        out += t.hideCursor;
        s.cursorVisible = false;
    }
}
std::string ExitTranscript(const Machine& m, ColourDepth depth, const std::function<void(char32_t, std::string&)>& glyph) {
    TextColours colours = ColoursOf(m);
    int lastRow = ExitRowCount(m) - 1;
    const Rgb black{};
    std::string out;
    for (int r = 0; r <= lastRow; ++r) {
        auto blank = [&](int c) {
            uint8_t ch = CellChar(m, r * kTermColumns + c);
            return (ch == 0x00 || ch == 0x20 || ch == 0xFF) && colours.Bg(CellAttr(m, r * kTermColumns + c)) == black;
        };
        int end = kTermColumns;
        while (end > 0 && blank(end - 1)) --end;
        TermAbilities a;
        a.depth = depth;
        Attrs cur{kDefaultColour, kDefaultColour};
        Bytes o;
        for (int c = 0; c < end; ++c) {
            const int i = r * kTermColumns + c;
            uint8_t attr = CellAttr(m, i);
            char32_t ch = UnicodeOfCp437(CellChar(m, i));
            Rgb bg = colours.Bg(attr);
            Attrs next = cur;
            if (ShowsForeground(ch)) next.fg = ColourCode(colours.Fg(attr), depth);
            if (ShowsBackground(ch)) next.bg = ColourCode(bg, depth);
            Sgr(o, cur, next, false, a);
            out.append(o.b, size_t(o.n));
            cur = next;
            if (glyph) glyph(ch, out);
            else AppendUtf8(out, ch);
        }
        if (end > 0) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}
