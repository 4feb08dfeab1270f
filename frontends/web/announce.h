// What the web page tells a screen reader: the state the program is in, read
// from the screen as a sighted user reads it, not every cell that changed.
// The menu's chosen entry and its place, a field's question, text and cursor,
// a question, the lines of a page that came into view; never the art around
// them (the logo, shades, blocks, lines).
#pragma once

#include "pc/machine.h"

#include <string>
#include <vector>

struct ScreenReading {
    enum class Kind { Nothing, Menu, Field, Question, Page };
    Kind kind = Kind::Nothing;
    std::string title;                 // the first row that has words
    std::vector<std::string> rows;     // each row's words (empty: none), all 25
    // Menu: the entries, and the chosen one (0-based).
    std::vector<std::string> entries;
    int chosen = 0;
    // Field: its question, its text, the cursor's place in it (1-based), its
    // row, and whether typing goes in before the text under the cursor.
    std::string question, text;
    int cursor = 1, fieldRow = 0;
    bool inserting = false;
    // Field and question: the words of the bottom row (what to do).
    std::string prompt;
};

// The screen as the program left it while it waits for a key.
ScreenReading ReadScreen(const Machine& m);

// What to say after `before`, now that the screen reads `now`; empty when
// nothing a reader needs has changed.
std::string Announcement(const ScreenReading& before, const ScreenReading& now);

// How many characters of a field's text `now` holds that `before` did not:
// what typing or a paste put in, or typed over.
size_t TypedCharacters(const ScreenReading& before, const ScreenReading& now);

// The screen's words, one row a line, the rows without words left out.
std::string ScreenText(const ScreenReading& r);

// The words of a row of code page 437 text: runs of art (characters that
// draw, and words without a letter or digit) left out, and letters spaced
// out as a heading ("O W N  I N F O") put together.
std::string RowWords(const std::string& cp437);
