#include "toolkit/encoder/ansi_encoder.h"

#include "toolkit/encoder/row_planner.h"
#include "toolkit/term/ansi_writer.h"

namespace {

// Synchronized update (mode 2026): the terminal holds the picture until
// the frame is whole, so that no one sees it half drawn.
constexpr char kBeginSync[] = "\x1b[?2026h";
constexpr char kEndSync[] = "\x1b[?2026l";

// The frame's bytes, without the synchronized update around them.
void EncodeCells(const TermFrame& next, const TermAbilities& a, const TermStrings& t, TermOutput& s,
                 std::string& out) {
    if (!s.known) s.cells.fill(CellLook{});
    if (!s.lastValid || s.lastDepth != a.depth || s.lastBoldBright != a.boldBright ||
        s.lastPaletteColours != a.paletteColours) {
        s.lastCells = next.cells;
        for (size_t i = 0; i < s.lastCells.size(); ++i) s.lastLooks[i] = LookOf(next.cells[i], a);
        s.lastValid = true;
        s.lastDepth = a.depth;
        s.lastBoldBright = a.boldBright;
        s.lastPaletteColours = a.paletteColours;
    }
    int wrong = 0;
    RowCounts wrongInRow{};
    for (int r = a.firstRow; r < a.firstRow + a.rows; ++r) {
        for (int c = 0; c < kTermColumns; ++c) {
            const size_t i = size_t(r * kTermColumns + c);
            if (!(next.cells[i] == s.lastCells[i])) {
                s.lastCells[i] = next.cells[i];
                s.lastLooks[i] = LookOf(next.cells[i], a);
            }
            wrongInRow[size_t(r)] += !LooksLike(s.cells[i], s.lastLooks[i]);
        }
        wrong += wrongInRow[size_t(r)];
    }
    if (wrong > 0) {
        // The frame's cells are the looks kept from the last frame, brought up to date above.
        std::string cells;
        const bool moved = PaintCells(s.lastLooks, wrongInRow, a, t, s, cells);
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
        s.counts.moves += o.n > 0;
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

}  // namespace

void EncodeFrame(const TermFrame& next, const TermAbilities& a, const TermStrings& t, TermOutput& s,
                 std::string& out) {
    std::string frame;
    EncodeCells(next, a, t, s, frame);
    if (frame.empty()) return;
    const size_t before = out.size();
    if (a.syncUpdate) out += kBeginSync;
    out += frame;
    if (a.syncUpdate) out += kEndSync;
    ++s.counts.frames;
    s.counts.bytes += out.size() - before;
}
