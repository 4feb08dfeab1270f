/*
 * Reads a machine's text cells back as text, for screen dumps and for what stays on a terminal
 * after the program. ScreenRowBytes gathers one row in code page 437, and the plain-text functions
 * convert that to UTF-8. ExitRowCount turns the cursor position into the number of rows that
 * ExitText and ExitTranscript walk. ExitTranscript reads the cells itself, since it needs their
 * attributes too, and has Sgr write the colour changes.
 */
#include "toolkit/picture/screen_text.h"

#include "pc/cp437.h"
#include "toolkit/term/ansi_writer.h"
#include "toolkit/term/term_frame.h"

#include <algorithm>

std::string ScreenRowBytes(const Machine& m, int row) {
    // Counted in cells: with a start of 160, row 0 is read from cell 160 on.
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

// With the cursor at column 0 of row 5, rows 0 to 4 count; at column 3, row 5 counts too. The
// clamp covers a cursor placed off the screen.
int ExitRowCount(const Machine& m) {
    const CursorView cursor = CursorOf(m);
    return std::clamp(cursor.column > 0 ? cursor.row + 1 : cursor.row, 0, kScreenRows);
}

std::string ExitText(const Machine& m) {
    // Code page 437's blanks: NUL, the space and the no-break space.
    static const std::string kBlanks("\x00\x20\xFF", 3);
    std::string out, blankRows;
    for (int row = 0; row < ExitRowCount(m); ++row) {
        std::string bytes = ScreenRowBytes(m, row);
        // In a row of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, which
        // empties the string.
        bytes.resize(bytes.find_last_not_of(kBlanks) + 1);
        if (bytes.empty()) {
            // Held back until a row with text follows, so that blank rows at the end are dropped.
            blankRows += '\n';
            continue;
        }
        out += blankRows + Utf8FromCp437(bytes) + '\n';
        blankRows.clear();
    }
    return out;
}

std::string ExitTranscript(const Machine& m, ColourDepth depth, const std::function<void(char32_t, std::string&)>& glyph) {
    TextColours colours = TextColoursOf(m);
    int lastRow = ExitRowCount(m) - 1;
    const Rgb black{};
    std::string out;
    for (int r = 0; r <= lastRow; ++r) {
        auto blank = [&](int c) {
            uint8_t ch = CellChar(m, r * kScreenColumns + c);
            return (ch == 0x00 || ch == 0x20 || ch == 0xFF) && colours.Bg(CellAttr(m, r * kScreenColumns + c)) == black;
        };
        int end = kScreenColumns;
        while (end > 0 && blank(end - 1)) --end;
        TermAbilities a;
        a.depth = depth;
        // The row before ended in SGR 0, so each row starts from the default colours.
        Attrs cur{kDefaultColour, kDefaultColour};
        Bytes o;
        for (int c = 0; c < end; ++c) {
            const int i = r * kScreenColumns + c;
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
