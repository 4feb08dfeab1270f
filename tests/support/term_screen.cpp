/*
 * Plays bytes into a libvterm terminal and reads the resulting cells and cursor back to hold them
 * against a frame. ScreenDiff walks the whole terminal rather than just the frame's area, so stray
 * output around the frame is caught too. Colours from both sides are reduced to the same codes, by
 * ColourCodeOf and LookOf, before they are compared.
 */
#include "tests/support/term_screen.h"

#include "pc/cp437.h"

TermScreen::TermScreen(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    // Feed turns code page 437 into UTF-8 first, so the emulator reads UTF-8 in either mode.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
}

// The screen belongs to the VTerm and goes with it, so screen_ needs no freeing of its own.
TermScreen::~TermScreen() { vterm_free(vt_); }

void TermScreen::Feed(const std::string& bytes, bool cp437) {
    std::string utf8;
    for (char c : bytes) {
        if (cp437 && uint8_t(c) >= 0x80) AppendUtf8(utf8, UnicodeOfCp437(uint8_t(c)));
        else utf8 += c;
    }
    vterm_input_write(vt_, utf8.data(), utf8.size());
}

VTermScreenCell TermScreen::Cell(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
}

VTermPos TermScreen::Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
}

uint32_t ColourCodeOf(const VTermColor& c, bool background, bool bold, const TermAbilities& a, bool lowIndexes) {
    // Must come first: a libvterm default colour also carries an RGB or index value and would
    // otherwise pass for an ordinary colour.
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return kDefaultColour;
    if (a.depth == ColourDepth::TrueColour) {
        if (lowIndexes && VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 8) return c.indexed.idx;
        if (!VTERM_COLOR_IS_RGB(&c)) return kUnknownColour;
        return uint32_t(c.rgb.red) << 16 | uint32_t(c.rgb.green) << 8 | c.rgb.blue;
    }
    if (!VTERM_COLOR_IS_INDEXED(&c)) return kUnknownColour;
    // With boldBright, a bold foreground of index 4 gives 12, while a background of index 4 stays
    // 4.
    return c.indexed.idx + (a.boldBright && !background && bold && c.indexed.idx < 8 ? 8 : 0);
}

std::string ScreenDiff(const TermScreen& e, const TermFrame& f, const TermAbilities& a,
                       const std::function<char32_t(char32_t)>& shown, bool lowIndexes) {
    std::string diff;
    int count = 0;
    for (int r = 0; r < a.terminalRows; ++r) {
        for (int col = 0; col < a.terminalColumns; ++col) {
            const VTermScreenCell cell = e.Cell(r, col);
            // A cell never written or erased holds no character and counts as a blank.
            const char32_t got = cell.chars[0] ? cell.chars[0] : U' ';
            // With originRow 0 and firstRow 1, terminal row 0 shows frame row 1.
            const int fr = r - a.originRow + a.firstRow, fc = col - a.originColumn;
            std::string why;
            if (fr < a.firstRow || fr >= a.firstRow + a.rows || fc < 0 || fc >= kTermColumns) {
                if (got != U' ' || ColourCodeOf(cell.bg, true, false, a, lowIndexes) != kDefaultColour)
                    why = "outside the frame";
            } else {
                const TermCell& want = f.cells[size_t(fr * kTermColumns + fc)];
                const CellLook look = LookOf(want, a);
                const uint32_t fg = ColourCodeOf(cell.fg, false, cell.attrs.bold, a, lowIndexes);
                const uint32_t bg = ColourCodeOf(cell.bg, true, false, a, lowIndexes);
                // Only the first mismatch of a cell is named; kAnyColour accepts whatever colour
                // the terminal has.
                if (got != (shown ? shown(want.ch) : want.ch)) why = "character";
                else if (look.fg != kAnyColour && fg != look.fg) why = "foreground";
                else if (look.bg != kAnyColour && bg != look.bg) why = "background";
            }
            if (why.empty()) continue;
            // Three cells are described, but all are counted.
            if (++count <= 3) {
                std::string g;
                AppendUtf8(g, got);
                diff += "terminal row " + std::to_string(r) + " column " + std::to_string(col) + ": " + why + " '" + g +
                        "'\n";
            }
        }
    }
    if (count) diff += std::to_string(count) + " cells differ\n";
    if (f.cursorShown && f.cursorRow >= a.firstRow && f.cursorRow < a.firstRow + a.rows) {
        const VTermPos pos = e.Cursor();
        // With the origin at 2, 10 and firstRow 0, a frame cursor at 0, 0 belongs at 2, 10,
        // counted from zero.
        if (pos.row != a.originRow + f.cursorRow - a.firstRow || pos.col != a.originColumn + f.cursorColumn)
            diff += "cursor at " + std::to_string(pos.row) + ";" + std::to_string(pos.col) + "\n";
    }
    return diff;
}
