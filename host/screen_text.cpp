/*
 * Reads the emulated text screen out of video memory, as raw code page 437 bytes or as UTF-8.
 * ExitText builds on the row functions to give what is left on the screen above and at the cursor,
 * without trailing blanks.
 */
#include "host/screen_text.h"

#include "pc/cp437.h"

#include <algorithm>

std::string ScreenRowBytes(const Machine& m, int row) {
    // Rows are counted from the adapter's start address, so the text follows the display when a
    // program moves it.
    const int start = int(StartAddress(m.vga));
    std::string s(kScreenColumns, ' ');
    for (int c = 0; c < kScreenColumns; ++c) s[size_t(c)] = char(CellChar(m, start + row * kScreenColumns + c));
    return s;
}

std::string ScreenRowText(const Machine& m, int row) { return Utf8FromCp437(ScreenRowBytes(m, row)); }

std::string ScreenText(const Machine& m) {
    std::string out;
    for (int row = 0; row < kScreenRows; ++row) out += ScreenRowText(m, row) + '\n';
    return out;
}

int ExitRowCount(const Machine& m) {
    const CursorView cursor = CursorOf(m);
    // The cursor's row counts only if the cursor has left column 0: at row 5, column 0 gives 5
    // rows, column 3 gives 6.
    return std::clamp(cursor.column > 0 ? cursor.row + 1 : cursor.row, 0, kScreenRows);
}

std::string ExitText(const Machine& m) {
    // Code page 437's blanks: NUL, the space and the no-break space.
    static const std::string kBlanks("\x00\x20\xFF", 3);
    std::string out, blankRows;
    for (int row = 0; row < ExitRowCount(m); ++row) {
        std::string bytes = ScreenRowBytes(m, row);
        // For a row of blanks the search returns npos, and adding 1 wraps it to 0, which empties
        // the string.
        bytes.resize(bytes.find_last_not_of(kBlanks) + 1);
        if (bytes.empty()) {
            // Blank rows are held back until a row with text follows, so those at the end are
            // dropped while leading and inner ones stay.
            blankRows += '\n';
            continue;
        }
        out += blankRows + Utf8FromCp437(bytes) + '\n';
        blankRows.clear();
    }
    return out;
}
