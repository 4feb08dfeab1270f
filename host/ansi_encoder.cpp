/*
 * Compares a frame with what the terminal is known to show and appends the bytes that make up the
 * difference. Cells are first turned into looks, cached between frames, then the differing ones
 * are painted, and the cursor is settled last. TermOutput carries the terminal's state from call
 * to call, so the appended bytes must reach the terminal complete and in order.
 */
#include "host/ansi_encoder.h"

#include "host/ansi_writer.h"
#include "host/row_planner.h"

void EncodeFrame(const TermFrame& next, const TermAbilities& a, const TermStrings& t, TermOutput& s,
                 std::string& out) {
    // A cleared look has character 0, which matches nothing, so every cell in view counts as wrong
    // and gets painted.
    if (!s.known) s.cells.fill(CellLook{});
    // Cached looks hold colour codes made for particular abilities; when those change, unchanged
    // cells need new looks too.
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
    for (int r = a.firstRow; r < a.firstRow + a.rows; ++r) {
        for (int c = 0; c < kTermColumns; ++c) {
            const size_t i = size_t(r * kTermColumns + c);
            if (!(next.cells[i] == s.lastCells[i])) {
                s.lastCells[i] = next.cells[i];
                s.lastLooks[i] = LookOf(next.cells[i], a);
            }
            // Counted even for cells that did not change, since the terminal may still differ from
            // the cached look.
            wrong += !LooksLike(s.cells[i], s.lastLooks[i]);
        }
    }
    if (wrong > 0) {
        // The frame's cells are the looks kept from the last frame, brought up to date above.
        std::string cells;
        // Painted into a separate string because only afterwards is it known whether the hide
        // sequence must go ahead of it.
        const bool moved = PaintCells(s.lastLooks, wrong, a, t, s, cells);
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
        // From frame to terminal coordinates: with firstRow 5 and originRow 2, frame row 7 lands
        // on terminal row 4.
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
