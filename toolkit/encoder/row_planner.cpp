#include "toolkit/encoder/row_planner.h"

#include "toolkit/encoder/scroll_planner.h"
#include "toolkit/term/ansi_writer.h"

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
    int best = 0;          // the end node of the last plan
    bool nothing = false;  // the last plan has nothing to write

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

int FirstWrong(const CellLook* shown, const CellLook* target) {
    for (int i = 0; i < kTermColumns; ++i)
        if (!LooksLike(shown[i], target[i])) return i;
    return kTermColumns;
}

// How many cells look right in `after` that did not in `before`.
int CellsBroughtIn(const CellLook* before, const CellLook* after, const CellLook* target, int cells) {
    int n = 0;
    for (int i = 0; i < cells; ++i) n += !LooksLike(before[i], target[i]) && LooksLike(after[i], target[i]);
    return n;
}

// Plans frame row `row` over the cells `shown` from the cursor and colours
// of `pen`; the planner keeps the plan for WriteRow. The plan's bytes.
int PlanRow(FramePlan& p, int row, const CellLook* shown, const TermPen& pen, const TermAbilities& a) {
    const int first = row * kTermColumns;
    const CellLook* target = &p.target[size_t(first)];
    const int k0 = FirstWrong(shown, target);
    RowPlanner& rp = p.planner;
    rp.StartRow(target, shown, &p.glyphs[size_t(first)]);
    // A row that looks right already takes nothing.
    rp.nothing = k0 == kTermColumns;
    if (rp.nothing) return 0;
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
        Move(o, pen.row, pen.column, rp.termRow, a.originColumn + m);
        Node n;
        n.a = {pen.fg, pen.bg};
        n.cost = o.n;
        n.pos = int16_t(m);
        rp.Add(m, n);
    }
    for (int j = 0; j < kEnd; ++j) {
        rp.current = j;
        for (int i = 0; i < rp.count[size_t(j)]; ++i) rp.Steps(j, j * 2 * kBeam + i);
    }
    rp.current = -1;
    rp.best = 0;
    for (int i = 1; i < rp.count[kEnd]; ++i)
        if (rp.nodes[kEnd][size_t(i)].cost < rp.nodes[kEnd][size_t(rp.best)].cost) rp.best = i;
    return rp.nodes[kEnd][size_t(rp.best)].cost;
}

// Writes the plan PlanRow made last, for the cells the terminal shows now.
void WriteRow(FramePlan& p, int row, const TermAbilities& a, TermOutput& s, std::string& out) {
    const int first = row * kTermColumns;
    const CellLook* target = &p.target[size_t(first)];
    RowPlanner& rp = p.planner;
    if (rp.nothing) return;
    EncoderCounts& counts = s.counts;
    std::vector<const Node*> path;
    for (const Node* n = &rp.nodes[kEnd][size_t(rp.best)];;) {
        path.push_back(n);
        if (n->from < 0) break;
        n = &rp.nodes[size_t(n->from / (2 * kBeam))][size_t(n->from % (2 * kBeam))];
    }
    std::reverse(path.begin(), path.end());
    Bytes o;
    const Node* prev = nullptr;
    int drawn = 0;  // cells of the row written, repeated or erased
    for (const Node* n : path) {
        const int j = prev ? prev->pos : 0;
        auto moveTo = [&](int m) {
            if (m == kEnd) return;
            MoveAlong(o, s.column, a.originColumn + m);
            out.append(o.b, size_t(o.n));
            p.moved |= o.n > 0;
            counts.moves += o.n > 0;
            s.column = a.originColumn + m;
        };
        switch (n->step) {
        case Step::Entry:
            Move(o, s.row, s.column, rp.termRow, a.originColumn + n->pos);
            out.append(o.b, size_t(o.n));
            p.moved |= o.n > 0;
            counts.moves += o.n > 0;
            s.row = rp.termRow;
            s.column = a.originColumn + n->pos;
            break;
        case Step::Write:
        case Step::WriteReset: {
            Sgr(o, {s.fg, s.bg}, n->a, n->step == Step::WriteReset, a);
            out.append(o.b, size_t(o.n));
            counts.sgr += o.n > 0;
            const Glyph& g = p.glyphs[size_t(first + j)];
            out.append(g.b, g.n);
            ++counts.cellsWritten;
            ++drawn;
            s.fg = n->a.fg;
            s.bg = n->a.bg;
            AddShown(s, first + j, {target[j].ch, s.fg, s.bg});
            s.column = rp.TermColumn(j + 1);
            break;
        }
        case Step::Repeat:
            CsiCount(out, n->arg, 'b');
            counts.cellsRepeated += uint64_t(n->arg);
            drawn += n->arg;
            for (int i = j; i < j + n->arg; ++i) AddShown(s, first + i, {target[j - 1].ch, s.fg, s.bg});
            s.column = rp.TermColumn(j + n->arg);
            break;
        case Step::EraseChars:
            CsiCount(out, n->arg, 'X');
            counts.cellsErased += uint64_t(n->arg);
            drawn += n->arg;
            for (int i = j; i < j + n->arg; ++i) AddShown(s, first + i, {U' ', kUnknownColour, s.bg});
            moveTo(n->pos);
            break;
        case Step::EraseLine:
            out += "\x1b[K";
            counts.cellsErased += uint64_t(kTermColumns - j);
            drawn += kTermColumns - j;
            for (int i = j; i < kTermColumns; ++i) AddShown(s, first + i, {U' ', kUnknownColour, s.bg});
            moveTo(n->pos);
            break;
        case Step::Jump: moveTo(n->pos); break;
        case Step::Done: break;
        }
        prev = n;
    }
    counts.cellsSkipped += uint64_t(std::max(0, kTermColumns - drawn));
}

// Shifts of a row's cells by ICH and DCH that may bring its cells into
// place: from the first cell that looks wrong, the cells as they are
// shown moved right (characters typed in) or left (characters taken out)
// by up to kMostShift, the rest of the row moved back where it was.
constexpr int kMostShift = 16;

struct RowShift {
    CharShift ops[2];
    int count = 0;
};

std::vector<RowShift> ShiftsOf(const CellLook* shown, const CellLook* target, int k0) {
    std::vector<RowShift> shifts;
    // Cells that look wrong where they are and right shifted: a shift
    // costs at least three bytes, so it needs three of them.
    auto worthIt = [&](int from, int to, int by) {
        int n = 0;
        for (int i = from; i < to && n < 3; ++i) n += !LooksLike(shown[i], target[i]) && LooksLike(shown[i - by], target[i]);
        return n >= 3;
    };
    for (int k = 1; k <= kMostShift && k0 + k < kTermColumns; ++k) {
        if (LooksLike(shown[k0], target[k0 + k])) {
            int e = k0 + k;
            while (e < kTermColumns && LooksLike(shown[e - k], target[e])) ++e;
            if (worthIt(k0 + k, e, k)) {
                RowShift r;
                // The cells from e on stay: they are taken out before the
                // cells before them move right over them.
                if (e < kTermColumns) r.ops[r.count++] = {e - k, -k};
                r.ops[r.count++] = {k0, k};
                shifts.push_back(r);
            }
        }
        if (LooksLike(shown[k0 + k], target[k0])) {
            int e = k0;
            while (e + k < kTermColumns && LooksLike(shown[e + k], target[e])) ++e;
            if (worthIt(k0, e, -k)) {
                RowShift r;
                r.ops[r.count++] = {k0, -k};
                // The cells from e + k on go back where they were.
                if (e + k < kTermColumns) r.ops[r.count++] = {e, k};
                shifts.push_back(r);
            }
        }
    }
    return shifts;
}

// Plans and writes one frame row; `row` is the frame's. Where the
// terminal shifts characters, the row is also planned after each shift
// that may bring its cells into place, and the fewest bytes win.
void PaintRow(FramePlan& p, int row, const TermAbilities& a, TermOutput& s, std::string& out) {
    const int first = row * kTermColumns;
    const CellLook* target = &p.target[size_t(first)];
    CellLook* shown = &s.cells[size_t(first)];
    const int k0 = FirstWrong(shown, target);
    if (k0 == kTermColumns) return;
    if (!p.glyphsReady[size_t(row)]) {
        for (int i = 0; i < kTermColumns; ++i)
            p.glyphs[size_t(first + i)] = GlyphOf(target[i].ch, a, p.scratch);
        p.glyphsReady[size_t(row)] = true;
    }
    const TermPen pen = PenOf(s);
    int cost = PlanRow(p, row, shown, pen, a);
    if (CanShiftChars(a)) {
        const std::vector<RowShift> shifts = ShiftsOf(shown, target, k0);
        int best = -1, planned = -1;
        std::string bytes, bestBytes;
        std::array<CellLook, kTermColumns> cells, bestCells;
        TermPen bestPen;
        for (size_t k = 0; k < shifts.size(); ++k) {
            std::copy(shown, shown + kTermColumns, cells.begin());
            TermPen after = pen;
            bytes.clear();
            for (int i = 0; i < shifts[k].count; ++i) WriteCharShift(shifts[k].ops[i], row, a, after, cells.data(), bytes);
            const int c = int(bytes.size()) + PlanRow(p, row, cells.data(), after, a);
            planned = int(k);
            if (c < cost) {
                cost = c;
                best = int(k);
                bestBytes = bytes;
                bestCells = cells;
                bestPen = after;
            }
        }
        if (best >= 0) {
            out += bestBytes;
            s.counts.charShifts += uint64_t(shifts[size_t(best)].count);
            s.counts.cellsShifted += uint64_t(CellsBroughtIn(shown, bestCells.data(), target, kTermColumns));
            std::copy(bestCells.begin(), bestCells.end(), shown);
            SetPen(s, bestPen);
            p.moved = true;
        }
        if (planned != best) PlanRow(p, row, shown, PenOf(s), a);
    }
    WriteRow(p, row, a, s, out);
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

// How the picture is brought up to date: after scrolls, cell by cell, or
// after a clear in one background (kNoErase for the terminal's own
// colours). True when the cursor moves on the way.
bool PaintFrame(FramePlan& p, const TermAbilities& a, const TermStrings& t, bool clear, uint32_t clearBg,
                const std::vector<ScrollOp>& scrolls, TermOutput& s, std::string& out) {
    p.moved = clear || !scrolls.empty();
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
        ++s.counts.clears;
        s.counts.cellsErased += uint64_t(a.rows * kTermColumns);
    }
    if (!scrolls.empty()) {
        const TermLooks before = s.cells;
        TermPen pen = PenOf(s);
        for (const ScrollOp& op : scrolls) WriteScroll(op, a, pen, s.cells, out);
        SetPen(s, pen);
        s.counts.scrolls += scrolls.size();
        const int first = a.firstRow * kTermColumns;
        s.counts.cellsShifted +=
            uint64_t(CellsBroughtIn(&before[size_t(first)], &s.cells[size_t(first)], &p.target[size_t(first)],
                                    a.rows * kTermColumns));
    }
    for (int r = a.firstRow; r < a.firstRow + a.rows; ++r) PaintRow(p, r, a, s, out);
    return p.moved;
}
}  // namespace

bool PaintCells(const TermLooks& target, const RowCounts& wrongInRow, const TermAbilities& a, const TermStrings& t,
                TermOutput& s, std::string& cells) {
    auto plan = std::make_unique<FramePlan>(target, a);
    FramePlan& p = *plan;
    const bool whole = a.originRow == 0 && a.originColumn == 0 && a.rows == a.terminalRows &&
                       a.terminalColumns == kTermColumns;
    if (!s.known && !whole) {
        // The cells around the frame are cleared in the terminal's own colours.
        return PaintFrame(p, a, t, true, kNoErase, {}, s, cells);
    }
    int wrong = 0;
    for (int n : wrongInRow) wrong += n;
    const bool mayClear = a.backColourErase && whole && wrong >= 200;
    const uint32_t common = mayClear ? CommonBlankBackground(target, a) : kNoErase;
    const std::vector<ScrollOp> scrolls =
        s.known ? FindScrolls(target, s.cells, wrongInRow, a, PenOf(s)) : std::vector<ScrollOp>{};
    if (common == kNoErase && scrolls.empty()) return PaintFrame(p, a, t, false, 0, {}, s, cells);
    // The ways that may pay, each from the terminal as it is: the fewest
    // bytes win, and of equals the first.
    struct Way {
        bool clear;
        const std::vector<ScrollOp>* scrolls;
    };
    const std::vector<ScrollOp> none;
    std::vector<Way> ways{{false, &none}};
    if (common != kNoErase) ways.push_back({true, &none});
    if (!scrolls.empty()) ways.push_back({false, &scrolls});
    std::unique_ptr<TermOutput> best;
    bool moved = false;
    for (const Way& w : ways) {
        auto tried = std::make_unique<TermOutput>(s);
        std::string bytes;
        const bool m = PaintFrame(p, a, t, w.clear, common, *w.scrolls, *tried, bytes);
        if (!best || bytes.size() < cells.size()) {
            best = std::move(tried);
            cells = std::move(bytes);
            moved = m;
        }
    }
    s = *best;
    return moved;
}
