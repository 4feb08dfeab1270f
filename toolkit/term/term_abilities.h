// What a terminal can do and the strings that drive it, as the encoder
// uses them: loaded from terminfo for the terminal on standard output, set
// by the door for a BBS caller.
#pragma once

#include "toolkit/term/term_colours.h"
#include "toolkit/term/term_frame.h"

#include <functional>
#include <string>

// Control strings that differ between terminals; the defaults are xterm's.
struct TermStrings {
    std::string hideCursor = "\x1b[?25l";
    std::string showCursor = "\x1b[?25h";
    std::string blockCursor = "\x1b[1 q";
    std::string underlineCursor = "\x1b[3 q";
    std::string resetCursorShape = "\x1b[0 q";
    std::string enterScreen = "\x1b[?1049h";
    std::string leaveScreen = "\x1b[?1049l";
    std::string autowrapOff = "\x1b[?7l";
    std::string autowrapOn = "\x1b[?7h";
    std::string pasteOn = "\x1b[?2004h";
    std::string pasteOff = "\x1b[?2004l";
    std::string clearScreen = "\x1b[H\x1b[2J";
    std::string ringBell = "\a";
};

// What the terminal does besides text, cursor moves and SGR colours, and
// where the frame sits on it.
struct TermAbilities {
    ColourDepth depth = ColourDepth::TrueColour;
    // 16 colours as BBS terminals take them: a bright foreground as bold,
    // the background one of the 8 dark colours.
    bool boldBright = false;
    // The terminal's 16 colours hold the VGA's 16 text colours (see
    // toolkit/looks/terminal_palette.h): a cell's colours go as the index of its
    // text colours at every depth, and only colours mixed of several by
    // the depth's own codes.
    bool paletteColours = false;
    bool backColourErase = true;  // erased cells take the current background (bce)
    bool eraseChars = true;       // ECH
    bool eraseLine = true;        // EL
    bool repeatChar = false;      // REP
    // Rows and characters moved by the terminal where rows of the last
    // frame come back shifted, each used only where it sends fewer bytes.
    bool scrollRegion = false;  // DECSTBM, with IND (a line feed) and RI (ESC M)
    bool scrollLines = false;   // SU and SD, CSI n S and T: the region's rows up or down
    bool insertLines = false;   // IL and DL, CSI n L and M
    bool insertChars = false;   // ICH and DCH, CSI n @ and P
    // Each frame between CSI ? 2026 h and l: the terminal shows it whole.
    bool syncUpdate = false;
    // Frame rows firstRow .. firstRow + rows - 1 are shown from terminal
    // cell (originRow, originColumn), 0-based, of a terminal that size.
    int firstRow = 0, rows = kTermRows;
    int originRow = 0, originColumn = 0;
    int terminalRows = kTermRows, terminalColumns = kTermColumns;
    // The bytes of one character; UTF-8 when empty.
    std::function<void(char32_t, std::string&)> glyph;
    // A full block goes as a blank in the block's colour, which looks the
    // same: where the locale has no block, or the terminal's own leaves part
    // of the cell unpainted. Not where that colour cannot be a background.
    bool blockAsBlank = false;
};
