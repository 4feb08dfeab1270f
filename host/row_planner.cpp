#include "host/row_planner.h"

#include "host/ansi_writer.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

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

bool PaintCells(const std::array<CellLook, kTermColumns * kTermRows>& target, int wrong, const TermAbilities& a,
                const TermStrings& t, TermOutput& s, std::string& cells) {
    auto plan = std::make_unique<FramePlan>(target, a);
    FramePlan& p = *plan;
    bool moved = false;
    const bool whole = a.originRow == 0 && a.originColumn == 0 && a.rows == a.terminalRows &&
                       a.terminalColumns == kTermColumns;
    const bool mayClear = a.backColourErase && whole && wrong >= 200;
    const uint32_t common = mayClear ? CommonBlankBackground(target, a) : kNoErase;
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
    return moved;
}
