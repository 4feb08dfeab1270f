#include "toolkit/encoder/term_shifts.h"

#include "toolkit/term/ansi_writer.h"

#include <algorithm>
#include <cstdlib>

namespace {

void AddMove(std::string& out, TermPen& pen, int row, int column) {
    Bytes o;
    Move(o, pen.row, pen.column, row, column);
    out.append(o.b, size_t(o.n));
    pen.row = row;
    pen.column = column;
}

// The background of the blanks a scroll or shift brings in: the one set
// where the terminal erases in it (bce) and `anyBackground` allows (the
// blanks stay inside the frame), else the terminal's own, which an SGR
// sets first when another is set.
bool KeepsBackground(const TermAbilities& a, bool anyBackground, const TermPen& pen) {
    return a.backColourErase && anyBackground && Concrete(pen.bg);
}

uint32_t BlankBackground(const TermAbilities& a, bool anyBackground, TermPen& pen, std::string& out) {
    if (KeepsBackground(a, anyBackground, pen)) return pen.bg;
    if (pen.bg != kDefaultColour) {
        const Attrs cur{pen.fg, pen.bg};
        const Attrs kept{pen.fg, kDefaultColour}, reset{kDefaultColour, kDefaultColour};
        const bool useReset = SgrLen(cur, reset, true, a) <= SgrLen(cur, kept, false, a);
        Bytes o;
        Sgr(o, cur, useReset ? reset : kept, useReset, a);
        out.append(o.b, size_t(o.n));
        if (useReset) pen.fg = kDefaultColour;
        pen.bg = kDefaultColour;
    }
    return kDefaultColour;
}

// The frame's rows move; those left are blank in `bg`.
void ShiftRows(const ScrollOp& op, uint32_t bg, TermLooks& cells) {
    const int n = std::abs(op.n);
    auto row = [&](int r) { return cells.begin() + r * kTermColumns; };
    if (op.n > 0) std::copy(row(op.top + n), row(op.bottom + 1), row(op.top));
    else std::copy_backward(row(op.top), row(op.bottom + 1 - n), row(op.bottom + 1));
    const int blank = op.n > 0 ? op.bottom + 1 - n : op.top;
    std::fill(row(blank), row(blank + n), CellLook{U' ', kUnknownColour, bg});
}

// One way of scrolling terminal rows top..bottom by n (up when positive);
// false when the terminal lacks it.
enum class ScrollWay { Lines, RegionLines, RegionIndex, InsertDelete };

bool ScrollBy(ScrollWay way, int top, int bottom, int n, const TermAbilities& a, TermPen& pen, std::string& out) {
    const int count = std::abs(n);
    const bool whole = top == 0 && bottom == a.terminalRows - 1;
    auto setRegion = [&] {
        out += "\x1b[" + std::to_string(top + 1) + ';' + std::to_string(bottom + 1) + 'r';
        // DECSTBM puts the cursor home, and so does its reset.
        pen.row = pen.column = 0;
    };
    auto resetRegion = [&] {
        out += "\x1b[r";
        pen.row = pen.column = 0;
    };
    switch (way) {
    case ScrollWay::Lines:
        if (!a.scrollLines || !whole) return false;
        CsiCount(out, count, n > 0 ? 'S' : 'T');
        return true;
    case ScrollWay::RegionLines:
        if (!a.scrollRegion || !a.scrollLines || whole) return false;
        setRegion();
        CsiCount(out, count, n > 0 ? 'S' : 'T');
        resetRegion();
        return true;
    case ScrollWay::RegionIndex:
        // A line feed on the region's bottom row scrolls it up; a reverse
        // index on its top row scrolls it down. From column 1, a line feed
        // that the line turns into CR LF leaves the cursor as it is.
        if (!a.scrollRegion) return false;
        if (!whole) setRegion();
        AddMove(out, pen, n > 0 ? bottom : top, 0);
        for (int k = 0; k < count; ++k) out += n > 0 ? "\n" : "\x1bM";
        if (!whole) resetRegion();
        return true;
    case ScrollWay::InsertDelete: {
        // Lines deleted at the top and inserted under the region (or the
        // other way round) move the region alone; IL and DL leave the
        // cursor in column 1 or where it was, which is column 1 here.
        if (!a.insertLines) return false;
        const bool toEnd = bottom == a.terminalRows - 1;
        if (n > 0) {
            AddMove(out, pen, top, 0);
            CsiCount(out, count, 'M');
            if (!toEnd) {
                AddMove(out, pen, bottom + 1 - count, 0);
                CsiCount(out, count, 'L');
            }
        } else {
            if (!toEnd) {
                AddMove(out, pen, bottom + 1 - count, 0);
                CsiCount(out, count, 'M');
            }
            AddMove(out, pen, top, 0);
            CsiCount(out, count, 'L');
        }
        return true;
    }
    }
    return false;
}

}  // namespace

TermPen PenOf(const TermOutput& s) { return {s.row, s.column, s.fg, s.bg}; }

void SetPen(TermOutput& s, const TermPen& pen) {
    s.row = pen.row;
    s.column = pen.column;
    s.fg = pen.fg;
    s.bg = pen.bg;
}

bool CanScroll(const TermAbilities& a) { return a.scrollRegion || a.scrollLines || a.insertLines; }

bool CanShiftChars(const TermAbilities& a) {
    return a.insertChars && a.originColumn + kTermColumns == a.terminalColumns;
}

namespace {

// The bytes of a scroll, the cheapest way the terminal has; the background
// of the rows it leaves.
// The blanks of a scroll span the terminal's width: any background only
// where the frame does too.
bool FrameIsWide(const TermAbilities& a) { return a.originColumn == 0 && a.terminalColumns == kTermColumns; }

// The bytes of a scroll, the cheapest way the terminal has (false when it
// has none for these rows); the background of the rows it leaves.
bool ScrollBytes(const ScrollOp& op, const TermAbilities& a, TermPen& pen, uint32_t& bg, std::string& out) {
    TermPen p = pen;
    std::string sgr;
    bg = BlankBackground(a, FrameIsWide(a), p, sgr);
    const int top = a.originRow + op.top - a.firstRow, bottom = a.originRow + op.bottom - a.firstRow;
    std::string best, bytes;
    TermPen bestPen;
    bool any = false;
    for (ScrollWay way : {ScrollWay::Lines, ScrollWay::RegionLines, ScrollWay::RegionIndex, ScrollWay::InsertDelete}) {
        TermPen tried = p;
        bytes.clear();
        if (!ScrollBy(way, top, bottom, op.n, a, tried, bytes)) continue;
        if (!any || bytes.size() < best.size()) {
            best = bytes;
            bestPen = tried;
            any = true;
        }
    }
    if (!any) return false;
    out += sgr + best;
    pen = bestPen;
    return true;
}

}  // namespace

uint32_t ScrollBlankBackground(const TermAbilities& a, const TermPen& pen) {
    return KeepsBackground(a, FrameIsWide(a), pen) ? pen.bg : kDefaultColour;
}

int ScrollLen(const ScrollOp& op, const TermAbilities& a, const TermPen& pen) {
    TermPen p = pen;
    uint32_t bg = 0;
    std::string bytes;
    return ScrollBytes(op, a, p, bg, bytes) ? int(bytes.size()) : -1;
}

void WriteScroll(const ScrollOp& op, const TermAbilities& a, TermPen& pen, TermLooks& cells, std::string& out) {
    uint32_t bg = 0;
    if (ScrollBytes(op, a, pen, bg, out)) ShiftRows(op, bg, cells);
}

void WriteCharShift(const CharShift& op, int row, const TermAbilities& a, TermPen& pen, CellLook* cells,
                    std::string& out) {
    const uint32_t bg = BlankBackground(a, true, pen, out);
    AddMove(out, pen, a.originRow + row - a.firstRow, a.originColumn + op.column);
    const int n = std::abs(op.count);
    CsiCount(out, n, op.count > 0 ? '@' : 'P');
    const CellLook blank{U' ', kUnknownColour, bg};
    if (op.count > 0) {
        std::copy_backward(cells + op.column, cells + kTermColumns - n, cells + kTermColumns);
        std::fill(cells + op.column, cells + op.column + n, blank);
    } else {
        std::copy(cells + op.column + n, cells + kTermColumns, cells + op.column);
        std::fill(cells + kTermColumns - n, cells + kTermColumns, blank);
    }
}
