#include "toolkit/encoder/scroll_planner.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kMostScrolls = 3;

// The bytes of a character, near enough for an estimate.
int GlyphEstimate(char32_t ch, const TermAbilities& a) {
    if (a.glyph || ch < 0x80) return 1;
    return ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
}

// An estimate of the bytes that draw the row `want` over `shown`: the
// characters of the cells that look wrong, a move and a colour for each
// run of them, and no more than an erase for a long run of blanks where
// the terminal erases in colour.
int DrawEstimate(const CellLook* shown, const CellLook* want, const TermAbilities& a) {
    const bool erases = a.backColourErase && (a.eraseChars || a.eraseLine);
    int bytes = 0;
    for (int c = 0; c < kTermColumns;) {
        if (LooksLike(shown[c], want[c])) {
            ++c;
            continue;
        }
        bytes += 6;
        while (c < kTermColumns && !LooksLike(shown[c], want[c])) {
            int blanks = 0;
            while (c + blanks < kTermColumns && want[c + blanks].ch == U' ' && want[c + blanks].bg == want[c].bg &&
                   !LooksLike(shown[c + blanks], want[c + blanks]))
                ++blanks;
            if (blanks > 0) {
                bytes += erases ? std::min(blanks, 4) : blanks;
                c += blanks;
            } else {
                bytes += GlyphEstimate(want[c].ch, a);
                ++c;
            }
        }
    }
    return bytes;
}

// What a row looks like, hashed: its characters and the colours that
// show, one multiply a cell. A row comes back only where its hash does.
uint64_t LooksHash(const CellLook* row) {
    uint64_t h = 0;
    for (int c = 0; c < kTermColumns; ++c) {
        const CellLook& l = row[c];
        const uint64_t fg = ShowsForeground(l.ch) ? l.fg : kAnyColour;
        const uint64_t bg = ShowsBackground(l.ch) ? l.bg : kAnyColour;
        h = (h ^ (uint64_t(l.ch) << 40 ^ fg << 20 ^ bg)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return h;
}

// Any row to draw (`toDraw` above 0) that looks as another row shown does.
bool AnyComesBack(const std::array<uint64_t, kTermRows>& target, const std::array<uint64_t, kTermRows>& shown,
                  const RowCounts& toDraw, int first, int count) {
    for (int r = first; r < first + count; ++r) {
        if (toDraw[size_t(r)] == 0) continue;
        for (int q = first; q < first + count; ++q)
            if (q != r && shown[size_t(q)] == target[size_t(r)]) return true;
    }
    return false;
}

struct Rows {
    const TermLooks& target;
    const TermAbilities& a;
    TermLooks shown;
    int first, count;  // the frame rows shown
    std::array<uint64_t, kTermRows> targetHash{}, shownHash{};
    // Estimates for each target row: over the row shown in its place, over
    // cells not known.
    std::array<int, kTermRows> inPlace{}, whole{};

    Rows(const TermLooks& t, const TermLooks& s, const std::array<uint64_t, kTermRows>& hashes, const TermAbilities& ab)
        : target(t), a(ab), shown(s), first(ab.firstRow), count(ab.rows), targetHash(hashes) {
        std::array<CellLook, kTermColumns> unknown;
        unknown.fill(CellLook{});
        for (int r = first; r < first + count; ++r)
            whole[size_t(r)] = DrawEstimate(unknown.data(), &target[size_t(r * kTermColumns)], a);
        Update();
    }

    void Update() {
        for (int r = first; r < first + count; ++r) {
            shownHash[size_t(r)] = LooksHash(&shown[size_t(r * kTermColumns)]);
            inPlace[size_t(r)] = DrawEstimate(&shown[size_t(r * kTermColumns)], &target[size_t(r * kTermColumns)], a);
        }
    }

    // The estimate for target row r drawn over shown row q.
    int Over(int q, int r) const {
        if (shownHash[size_t(q)] != targetHash[size_t(r)]) return whole[size_t(r)];
        return DrawEstimate(&shown[size_t(q * kTermColumns)], &target[size_t(r * kTermColumns)], a);
    }

    bool AnyComesBack() const {
        return ::AnyComesBack(targetHash, shownHash, inPlace, first, count);
    }
};

// The best scroll of the rows as they are now, by its estimated saving; n
// is 0 when none saves anything.
ScrollOp BestScroll(Rows& rows, const TermPen& pen, int& saving) {
    const TermAbilities& a = rows.a;
    const int f = rows.first, end = rows.first + rows.count;
    ScrollOp best;
    saving = 0;
    // The saving of the blank rows a scroll leaves, for each row: what it
    // costs in place less what it costs over a blank of the background
    // that the scroll would bring.
    const uint32_t bg = ScrollBlankBackground(a, pen);
    std::array<CellLook, kTermColumns> blank;
    blank.fill(CellLook{U' ', kUnknownColour, bg});
    std::array<int, kTermRows + 1> blankSum{};
    for (int r = f; r < end; ++r)
        blankSum[size_t(r + 1)] = blankSum[size_t(r)] + rows.inPlace[size_t(r)] -
                                  DrawEstimate(blank.data(), &rows.target[size_t(r * kTermColumns)], a);
    std::array<int, kTermRows + 1> moved{};
    for (int n = -(rows.count - 1); n < rows.count; ++n) {
        if (n == 0) continue;
        const int k = std::abs(n);
        // The saving of each target row r that shown row r + n moves onto.
        bool any = false;
        for (int r = f; r < end; ++r) {
            const int q = r + n;
            const int gain = q >= f && q < end ? rows.inPlace[size_t(r)] - rows.Over(q, r) : 0;
            any |= gain > 0;
            moved[size_t(r + 1)] = moved[size_t(r)] + gain;
        }
        if (!any) continue;
        for (int top = f; top < end; ++top) {
            for (int bottom = top + k; bottom < end; ++bottom) {
                // Up: rows top..bottom-k take the rows k below, the last k
                // are blank; down: rows top+k..bottom take those k above.
                const int gain = n > 0 ? moved[size_t(bottom + 1 - k)] - moved[size_t(top)] + blankSum[size_t(bottom + 1)] -
                                             blankSum[size_t(bottom + 1 - k)]
                                       : moved[size_t(bottom + 1)] - moved[size_t(top + k)] + blankSum[size_t(top + k)] -
                                             blankSum[size_t(top)];
                // No scroll costs fewer than 3 bytes.
                if (gain - 3 <= saving) continue;
                const ScrollOp op{top, bottom, n};
                const int len = ScrollLen(op, a, pen);
                if (len >= 0 && gain - len > saving) {
                    saving = gain - len;
                    best = op;
                }
            }
        }
    }
    return best;
}

}  // namespace

std::vector<ScrollOp> FindScrolls(const TermLooks& target, const TermLooks& shown, const RowCounts& wrongInRow,
                                  const TermAbilities& a, const TermPen& pen) {
    std::vector<ScrollOp> ops;
    if (!CanScroll(a)) return ops;
    // Most frames have no row that comes back elsewhere: the hashes say so
    // before anything is weighed.
    std::array<uint64_t, kTermRows> targetHash{}, shownHash{};
    for (int r = a.firstRow; r < a.firstRow + a.rows; ++r) {
        targetHash[size_t(r)] = LooksHash(&target[size_t(r * kTermColumns)]);
        shownHash[size_t(r)] = LooksHash(&shown[size_t(r * kTermColumns)]);
    }
    if (!AnyComesBack(targetHash, shownHash, wrongInRow, a.firstRow, a.rows)) return ops;
    Rows rows(target, shown, targetHash, a);
    TermPen p = pen;
    std::string scratch;
    for (int k = 0; k < kMostScrolls && rows.AnyComesBack(); ++k) {
        int saving = 0;
        const ScrollOp op = BestScroll(rows, p, saving);
        if (op.n == 0) break;
        ops.push_back(op);
        scratch.clear();
        WriteScroll(op, a, p, rows.shown, scratch);
        rows.Update();
    }
    return ops;
}
