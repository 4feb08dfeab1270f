#include "tests/support/row_optimum.h"

#include "pc/cp437.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// A colour to be set later at no more than its parameters' cost, in an
// SGR that other parameters need anyway.
constexpr uint32_t kWild = 0xFFFFFFFC;

// The characters of the parameters that take one colour from `from` to
// `to` (0 when it stays).
int ColourParamsLen(uint32_t from, uint32_t to, bool background, const TermAbilities& a) {
    if (to == from || to == kWild || to == kAnyColour) return 0;
    if (to == kDefaultColour) return 2;
    const ColourDepth depth = a.paletteColours && to < 16 ? ColourDepth::Colours16 : a.depth;
    if (depth == ColourDepth::TrueColour) return 5 + Digits(int(to >> 16 & 255)) + 1 + Digits(int(to >> 8 & 255)) + 1 +
                                                  Digits(int(to & 255));
    if (depth == ColourDepth::Colours256) return 5 + Digits(int(to));
    if (!a.boldBright) return background && to >= 8 ? 3 : 2;
    if (background) return 2;
    const bool known = from < 16 || from == kDefaultColour;
    const bool fromBright = from >= 8 && from < 16;
    int len = 0, parts = 0;
    if (!known || fromBright != (to >= 8)) len += to >= 8 ? 1 : 2, ++parts;
    if (!(from < 16 && (from & 7) == (to & 7))) len += 2, ++parts;
    return len + (parts - 1);
}

struct Attrs {
    uint32_t fg, bg;
    bool operator<(const Attrs& o) const { return fg != o.fg ? fg < o.fg : bg < o.bg; }
    bool operator==(const Attrs&) const = default;
};

// The fewest bytes of SGR from `from` to `to`: the changed parameters, or
// SGR 0 and those that are not the terminal's own. A wild colour's
// parameters cost what they would add to an SGR sent anyway.
int SgrLen(Attrs from, Attrs to, const TermAbilities& a) {
    int len[2] = {ColourParamsLen(from.fg, to.fg, false, a), ColourParamsLen(from.bg, to.bg, true, a)};
    bool wild[2] = {from.fg == kWild, from.bg == kWild};
    int total = 0, parts = 0;
    bool concrete = false;
    for (int k = 0; k < 2; ++k) {
        if (!len[k]) continue;
        total += len[k];
        ++parts;
        concrete |= !wild[k];
    }
    int best = parts == 0 ? 0 : concrete ? 3 + total + parts - 1 : total + parts;
    int reset = 4;
    if (to.fg != kWild && to.fg != kDefaultColour) reset += 1 + ColourParamsLen(kDefaultColour, to.fg, false, a);
    if (to.bg != kWild && to.bg != kDefaultColour) reset += 1 + ColourParamsLen(kDefaultColour, to.bg, true, a);
    return std::min(best, reset);
}

// The fewest bytes to move along a row from column c0 (-1: not known) to
// c: CR, CHA, CUF, CUB or BS.
int MoveAlongLen(int c0, int c) {
    if (c0 == c) return 0;
    int best = c == 0 ? 1 : 3 + Digits(c + 1);
    if (c0 >= 0 && c > c0) best = std::min(best, 3 + (c - c0 > 1 ? Digits(c - c0) : 0));
    if (c0 >= 0 && c < c0) best = std::min({best, c0 - c, 3 + (c0 - c > 1 ? Digits(c0 - c) : 0)});
    return best;
}

// The fewest bytes to move from (r0, c0) to (r, c), -1 for not known: CUP,
// CR and line feeds, or CUU or CUD and a move along the row.
int MoveLen(int r0, int c0, int r, int c) {
    if (r0 == r) return MoveAlongLen(c0, c);
    int best = 3 + (r > 0 ? Digits(r + 1) : 0) + (c > 0 ? 1 + Digits(c + 1) : 0);
    if (r0 < 0) return best;
    if (r > r0) best = std::min(best, 1 + (r - r0) + MoveAlongLen(0, c));
    if (c0 >= 0) best = std::min(best, 3 + (std::abs(r - r0) > 1 ? Digits(std::abs(r - r0)) : 0) + MoveAlongLen(c0, c));
    return best;
}

struct LbKey {
    Attrs a;
    uint32_t erased;
    bool rep;
    bool operator<(const LbKey& o) const {
        if (!(a == o.a)) return a < o.a;
        if (erased != o.erased) return erased < o.erased;
        return rep < o.rep;
    }
};

constexpr uint32_t kNoErase = kUnknownColour;

// One row: from the colours of `entry` (each at its cost) to the fewest
// bytes for each set of colours at the row's end.
std::map<Attrs, int> RowBound(const CellLook* want, const CellLook* shown, const std::string* glyphs,
                              const std::map<Attrs, int>& entry, const std::function<int(int)>& reach,
                              const std::function<int(int)>& leave, const TermAbilities& a) {
    auto wrong = [&](int i, uint32_t erased) {
        const CellLook s = erased == kNoErase ? shown[i] : CellLook{U' ', kUnknownColour, erased};
        return !LooksLike(s, want[i]);
    };
    int first = kTermColumns;
    for (int i = kTermColumns - 1; i >= 0; --i)
        if (wrong(i, kNoErase)) first = i;
    if (first == kTermColumns) return entry;
    std::vector<std::map<LbKey, int>> at(kTermColumns + 1);
    std::map<Attrs, int> end;
    // The row done with the cursor in `column`: the cost of leaving it
    // from there is added.
    auto done = [&](LbKey k, int cost, int column) {
        cost += leave(column);
        auto [it, fresh] = end.try_emplace(k.a, cost);
        if (!fresh) it->second = std::min(it->second, cost);
    };
    auto add = [&](int pos, LbKey k, int cost) {
        if (pos == kTermColumns + 1) {
            auto [it, fresh] = end.try_emplace(k.a, cost);
            if (!fresh) it->second = std::min(it->second, cost);
            return;
        }
        auto [it, fresh] = at[size_t(pos)].try_emplace(k, cost);
        if (!fresh) it->second = std::min(it->second, cost);
    };
    // From the cursor at column c, cells from p on looking right until the
    // next to change: on to any column up to it, or the row is done.
    auto onFrom = [&](int c, int p, LbKey k, int cost) {
        int next = p;
        while (next < kTermColumns && !wrong(next, k.erased)) ++next;
        k.rep = false;
        if (next == kTermColumns) done(k, cost, c);
        for (int m = std::max(p, c + 1); m <= next && m < kTermColumns; ++m) add(m, k, cost + MoveAlongLen(c, m));
    };
    for (const auto& [attrs, cost] : entry)
        for (int m = 0; m <= first; ++m) add(m, {attrs, kNoErase, false}, cost + reach(m));
    const bool bce = a.backColourErase;
    for (int j = 0; j <= kTermColumns; ++j) {
        // An EL leaves the cursor where it was: those nodes join this column.
        std::vector<std::pair<LbKey, int>> nodes(at[size_t(j)].begin(), at[size_t(j)].end());
        for (size_t n = 0; n < nodes.size(); ++n) {
            const LbKey k = nodes[n].first;
            const int cost = nodes[n].second;
            if (j == kTermColumns) {
                // Past the last column the cursor stays on it.
                done(k, cost, kTermColumns - 1);
                continue;
            }
            const CellLook& t = want[j];
            // Write the cell.
            const uint32_t fgs[2] = {t.fg == kAnyColour ? k.a.fg : t.fg, t.fg == kAnyColour ? kWild : t.fg};
            const uint32_t bgs[2] = {t.bg == kAnyColour ? k.a.bg : t.bg, t.bg == kAnyColour ? kWild : t.bg};
            for (uint32_t fg : fgs)
                for (uint32_t bg : bgs) {
                    const Attrs to{fg, bg};
                    const bool single = glyphs[j].size() == 1 || (uint8_t(glyphs[j][0]) >= 0xC0 && glyphs[j].size() <= 4);
                    add(j + 1, {to, k.erased, single}, cost + SgrLen(k.a, to, a) + int(glyphs[j].size()));
                }
            if (a.repeatChar && k.rep) {
                const CellLook same{want[j - 1].ch, k.a.fg, k.a.bg};
                for (int e = j; e < kTermColumns && LooksLike(same, want[e]); ++e)
                    add(e + 1, {k.a, k.erased, true}, cost + 3 + (e - j + 1 > 1 ? Digits(e - j + 1) : 0));
            }
            const bool erases = bce && k.a.bg < kWild;
            if (erases && a.eraseChars) {
                const CellLook blank{U' ', kUnknownColour, k.a.bg};
                for (int e = j; e < kTermColumns && LooksLike(blank, want[e]); ++e)
                    onFrom(j, e + 1, k, cost + 3 + (e - j + 1 > 1 ? Digits(e - j + 1) : 0));
            }
            if (erases && a.eraseLine && k.erased == kNoErase) {
                LbKey e = k;
                e.erased = k.a.bg;
                // The cursor stays on the first erased cell.
                nodes.push_back({e, cost + 3});
            }
            if (!wrong(j, k.erased)) onFrom(j, j + 1, k, cost);
        }
    }
    return end;
}

// The optimum for turning the cells `shown` into `to` from the colours of
// `entry`, the cursor at (row, column), -1 when not known.
int BoundFrom(const std::array<CellLook, kTermColumns * kTermRows>& shown, const TermFrame& to, int row, int column,
              const TermAbilities& a, std::map<Attrs, int> entry) {
    std::array<CellLook, kTermColumns * kTermRows> want;
    std::vector<std::string> glyphs(want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        want[i] = LookOf(to.cells[i], a);
        if (a.glyph) a.glyph(want[i].ch, glyphs[i]);
        else AppendUtf8(glyphs[i], want[i].ch);
    }
    std::vector<int> changed;
    for (int r = 0; r < kTermRows; ++r) {
        const size_t first = size_t(r * kTermColumns);
        bool changes = false;
        for (int c = 0; c < kTermColumns; ++c) changes |= !LooksLike(shown[first + size_t(c)], want[first + size_t(c)]);
        if (changes) changed.push_back(r);
    }
    for (size_t k = 0; k < changed.size(); ++k) {
        const int r = changed[k];
        const size_t first = size_t(r * kTermColumns);
        // Onto the first changed row from where the cursor is; onto each
        // later one with a line feed at least; from the last to the
        // cursor's cell where it shows: along the row, or at least a byte
        // to another.
        auto reach = [&](int m) { return k == 0 ? MoveLen(row, column, r, m) : 1; };
        auto leave = [&](int c) {
            if (k + 1 < changed.size() || !to.cursorShown) return 0;
            return to.cursorRow == r ? MoveAlongLen(c, to.cursorColumn) : 1;
        };
        entry = RowBound(&want[first], &shown[first], &glyphs[first], entry, reach, leave, a);
    }
    int best = INT32_MAX;
    for (const auto& [attrs, cost] : entry) best = std::min(best, cost);
    return best;
}

}  // namespace

size_t RowOptimum(const TermFrame& from, bool fromKnown, const TermFrame& to, const TermAbilities& a,
                  const TermStrings& t, const TermOutput& before) {
    std::array<CellLook, kTermColumns * kTermRows> shown;
    for (size_t i = 0; i < shown.size(); ++i) shown[i] = fromKnown ? LookOf(from.cells[i], a) : CellLook{};
    const std::map<Attrs, int> colours{{{before.fg, before.bg}, 0}};
    int best = BoundFrom(shown, to, before.row, before.column, a, colours);
    // Or a clear (ED 2J) in the background of some blank first.
    std::map<uint32_t, int> blanks;
    for (const TermCell& c : to.cells)
        if (c.ch == U' ') ++blanks[LookOf(c, a).bg];
    std::vector<std::pair<int, uint32_t>> common;
    for (const auto& [bg, n] : blanks) common.push_back({n, bg});
    std::sort(common.rbegin(), common.rend());
    if (a.backColourErase && (!fromKnown || common.size() > 0)) {
        for (size_t k = 0; k < std::min<size_t>(3, common.size()); ++k) {
            const uint32_t bg = common[k].second;
            std::array<CellLook, kTermColumns * kTermRows> cleared;
            cleared.fill({U' ', kUnknownColour, bg});
            const int sgr = before.bg == bg ? 0 : 3 + ColourParamsLen(before.bg, bg, true, a);
            const std::map<Attrs, int> entry{{{before.fg, bg}, 0}};
            best = std::min(best, sgr + 4 + BoundFrom(cleared, to, before.row, before.column, a, entry));
        }
    }
    size_t bytes = size_t(best);
    if (to.cursorShown) {
        if (!before.cursorVisible) bytes += t.showCursor.size();
        if (before.cursorShape != (to.blockCursor ? 1 : 0))
            bytes += (to.blockCursor ? t.blockCursor : t.underlineCursor).size();
    } else if (before.cursorVisible) {
        bytes += t.hideCursor.size();
    }
    return bytes;
}


size_t GlyphFloor(const TermFrame& from, bool fromKnown, const TermFrame& to, const TermAbilities& a) {
    size_t bytes = 0;
    std::string glyph;
    for (size_t i = 0; i < to.cells.size(); ++i) {
        const CellLook want = LookOf(to.cells[i], a);
        if (fromKnown && LooksLike(LookOf(from.cells[i], a), want)) continue;
        glyph.clear();
        if (a.glyph) a.glyph(want.ch, glyph);
        else AppendUtf8(glyph, want.ch);
        bytes += glyph.size();
    }
    return bytes;
}
