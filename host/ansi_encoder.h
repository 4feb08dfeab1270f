// The machine's screen as terminal output: a frame of 80x25 character cells
// in 8-bit RGB built from the machine's state, and the bytes that bring a
// terminal from the last frame it was sent to the next one.
#pragma once

#include "pc/machine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr int kTermColumns = 80;
inline constexpr int kTermRows = 25;

enum class ColourDepth { Colours16, Colours256, TrueColour };

struct TermCell {
    char32_t ch = U' ';
    Rgb fg, bg;
    bool operator==(const TermCell&) const = default;
};

struct TermFrame {
    std::array<TermCell, kTermColumns * kTermRows> cells{};
    bool cursorShown = false;
    int cursorRow = 0, cursorColumn = 0;  // 0-based
    bool blockCursor = false;             // else an underline
};

// The frame the terminal shows for the machine now. At the full cell height
// every cell is its code page 437 character; while cells are shorter (the
// squash) the 400 pixel lines are drawn as half blocks, each half of a
// terminal cell in the mean colour of the 8x9 pixels it covers.
void BuildTermFrame(const Machine& m, TermFrame& f);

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

// Colour codes besides those of ColourCode: the terminal's own colour (as
// after SGR 0), one not known, and one that does not show.
inline constexpr uint32_t kUnknownColour = 0xFFFFFFFF;
inline constexpr uint32_t kDefaultColour = 0xFFFFFFFE;
inline constexpr uint32_t kAnyColour = 0xFFFFFFFD;

// What the terminal does besides text, cursor moves and SGR colours, and
// where the frame sits on it.
struct TermAbilities {
    ColourDepth depth = ColourDepth::TrueColour;
    // 16 colours as BBS terminals take them: a bright foreground as bold,
    // the background one of the 8 dark colours.
    bool boldBright = false;
    bool backColourErase = true;  // erased cells take the current background (bce)
    bool eraseChars = true;       // ECH
    bool eraseLine = true;        // EL
    bool repeatChar = false;      // REP
    // Frame rows firstRow .. firstRow + rows - 1 are shown from terminal
    // cell (originRow, originColumn), 0-based, of a terminal that size.
    int firstRow = 0, rows = kTermRows;
    int originRow = 0, originColumn = 0;
    int terminalRows = kTermRows, terminalColumns = kTermColumns;
    // The bytes of one character; UTF-8 when empty.
    std::function<void(char32_t, std::string&)> glyph;
};

// A cell as the terminal shows it, in colour codes: kAnyColour for a
// colour that does not show (a blank's foreground, a full block's
// background).
struct CellLook {
    char32_t ch = 0;  // 0: not known
    uint32_t fg = kUnknownColour, bg = kUnknownColour;
};

bool ShowsForeground(char32_t ch);
bool ShowsBackground(char32_t ch);
CellLook LookOf(const TermCell& c, const TermAbilities& a);
// What the terminal shows in `shown` looks like `want`. Inline: the
// encoder asks it of every cell of every frame.
inline bool LooksLike(const CellLook& shown, const CellLook& want) {
    return shown.ch != 0 && shown.ch == want.ch && (want.fg == kAnyColour || want.fg == shown.fg) &&
           (want.bg == kAnyColour || want.bg == shown.bg);
}

// What the terminal shows, as far as the output so far has set it.
struct TermOutput {
    bool known = false;  // the terminal holds `cells`
    std::array<CellLook, kTermColumns * kTermRows> cells{};
    int row = -1, column = -1;  // the terminal's cursor, 0-based; -1 when unknown
    uint32_t fg = kUnknownColour, bg = kUnknownColour;
    bool cursorVisible = true;
    int cursorShape = -1;  // 1 block, 0 underline, -1 unknown
    // The last frame's cells and their looks, so that a frame works out
    // the colour codes only of the cells that changed.
    std::array<TermCell, kTermColumns * kTermRows> lastCells{};
    std::array<CellLook, kTermColumns * kTermRows> lastLooks{};
    bool lastValid = false;
    ColourDepth lastDepth = ColourDepth::TrueColour;
    bool lastBoldBright = false;
};

// Forget what the terminal shows (after a resume or a resize): the next
// frame clears the terminal and is sent whole.
void ResetTermOutput(TermOutput& s);

// Appends the bytes that turn the terminal's picture into `next`, the
// fewest the encoder finds: nothing when nothing visible changed.
void EncodeFrame(const TermFrame& next, const TermAbilities& a, const TermStrings& t, TermOutput& s, std::string& out);

// A colour as the terminal takes it: 24-bit RGB, an index of the xterm
// 256-colour cube and grey ramp (16-255), or one of the 16 ANSI colours.
uint32_t ColourCode(Rgb c, ColourDepth depth);

// What the DOS command line would show once the program has ended: the
// rows from the top to the cursor's (that one only when the cursor is past
// column 1), trailing blanks trimmed, in their colours, each line ended by
// SGR 0 and a newline. The text keeps its own black background, so that it
// reads on a light terminal as on a dark one; `glyph` as in TermAbilities.
std::string ExitTranscript(const Machine& m, ColourDepth depth,
                           const std::function<void(char32_t, std::string&)>& glyph = {});
