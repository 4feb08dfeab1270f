// The terminal's scrolls as a terminal emulator (libvterm) carries them
// out: for each way a terminal may have of scrolling (a region with SU/SD,
// a region with line feeds and reverse indexes, IL/DL, SU/SD of the whole
// screen), frames that fill a terminal of their size or sit inside a larger
// one, and scrolls up and down of the whole frame or of rows within it, the
// rows the emulator shows afterwards are those WriteScroll says the terminal
// shows, and the cursor is where it says.
#include "toolkit/encoder/term_shifts.h"
#include "tests/support/term_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Way {
    const char* name;
    bool region, lines, insertLines;
};

char32_t RowMark(int row) { return char32_t(U'A' + row); }

TEST(TermShifts, ScrollsDoOnATerminalWhatTheyTellTheCells) {
    const Way ways[] = {
        {"a region, SU and SD", true, true, false},
        {"a region, line feeds and reverse indexes", true, false, false},
        {"IL and DL", false, false, true},
        {"SU and SD alone", false, true, false},
    };
    struct Place {
        const char* name;
        int rows, columns, originRow, originColumn;
    };
    const Place places[] = {{"80x25", 25, 80, 0, 0}, {"inside 100x30", 30, 100, 2, 10}};
    const ScrollOp ops[] = {{0, 24, 1}, {0, 24, -1}, {0, 24, 3}, {4, 19, 2}, {4, 19, -2}, {0, 10, 1}, {12, 24, -3}};
    int scrolled = 0;
    for (const Way& way : ways) {
        for (const Place& place : places) {
            for (const ScrollOp& op : ops) {
                SCOPED_TRACE(std::string(way.name) + ", " + place.name + ", rows " + std::to_string(op.top + 1) + "-" +
                             std::to_string(op.bottom + 1) + " by " + std::to_string(op.n));
                TermAbilities a;
                a.scrollRegion = way.region;
                a.scrollLines = way.lines;
                a.insertLines = way.insertLines;
                a.terminalRows = place.rows;
                a.terminalColumns = place.columns;
                a.originRow = place.originRow;
                a.originColumn = place.originColumn;
                if (ScrollLen(op, a, TermPen{}) < 0) continue;  // this way cannot scroll these rows

                // Each frame row shows its own letter, on the terminal and in the cells.
                TermScreen e(place.rows, place.columns);
                TermLooks cells;
                std::string start;
                for (int r = 0; r < kTermRows; ++r) {
                    start += "\x1b[" + std::to_string(place.originRow + r + 1) + ";" +
                             std::to_string(place.originColumn + 1) + "H";
                    for (int c = 0; c < kTermColumns; ++c) {
                        start += char(RowMark(r));
                        cells[size_t(r * kTermColumns + c)] = CellLook{RowMark(r), kDefaultColour, kDefaultColour};
                    }
                }
                e.Feed(start);
                TermPen pen;  // where the cursor is and the colours are, not known
                std::string out;
                WriteScroll(op, a, pen, cells, out);
                e.Feed(out);
                ++scrolled;

                std::string wrong;
                for (int r = 0; r < kTermRows && wrong.empty(); ++r) {
                    for (int c = 0; c < kTermColumns; ++c) {
                        const VTermScreenCell cell = e.Cell(place.originRow + r, place.originColumn + c);
                        const char32_t got = cell.chars[0] ? char32_t(cell.chars[0]) : U' ';
                        const char32_t want = cells[size_t(r * kTermColumns + c)].ch;
                        if (got != want) {
                            wrong = "frame row " + std::to_string(r + 1) + " shows '" + char(got) + "', the cells say '" +
                                    char(want) + "'";
                            break;
                        }
                    }
                }
                EXPECT_EQ(wrong, "");
                if (pen.row >= 0) {
                    EXPECT_EQ(e.Cursor().row, pen.row);
                    EXPECT_EQ(e.Cursor().col, pen.column);
                }
            }
        }
    }
    EXPECT_GT(scrolled, 30);
}

}  // namespace
