// The field editor: one line of text edited in a window on the screen.
#pragma once

#include <cstdint>
#include <string>

enum CharsetKind : uint8_t {
    KindNone = 0,
    KindText = 1,
    KindLetters = 2,
    KindDigits = 3,
    KindReal = 4,
    KindSymbols = 5,
    KindDigitsPunct = 6,
    KindInteger = 7,
};

enum FieldNavCode : uint8_t {
    NavNone = 0,
    NavTypeOnly = 1,
    NavEnter = 3,
    NavEscape = 4,
    NavUp = 5,
    NavDown = 6,
};

// The working state of one EditField call. It lives from the first redraw to
// the final one; after the call it still holds the last values, for tests.
struct FieldEditorState {
    std::string WorkText;  // index 0 is position 1; positions past the text read as the blank
    int length = 0;        // characters of WorkText that belong to the text
    int FirstVisible = 1;  // position shown in the window's first cell
    int CursorPos = 1;     // position under the cursor, 1 .. length + 1
    std::string AllowedChars;
    bool over = false;
};
extern FieldEditorState fieldEditor;

inline constexpr uint8_t kFieldBlank = 0xB0;  // the shaded block of cells that hold no text

void EditField(uint8_t column, uint8_t row, uint8_t width, uint8_t maxlen, std::string& text, uint8_t kind,
               uint8_t& FieldNav, uint8_t& InsertMode, uint8_t attribute);

// The set of characters that typing accepts for a kind (tested in upper case).
std::string AllowedCharsOf(uint8_t kind);
