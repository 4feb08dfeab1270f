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

// The working state of one EditField call, the editor's part of the program
// state. It lives from the first redraw to the final one; after the call it
// still holds the last values, for tests.
struct FieldEditorState {
    std::string WorkText;  // index 0 is position 1; positions past the text read as the blank
    int length = 0;        // characters of WorkText that belong to the text
    int FirstVisible = 1;  // position shown in the window's first cell
    int CursorPos = 1;     // position under the cursor, 1 .. length + 1
    std::string AllowedChars;
    bool over = false;
};

inline constexpr uint8_t kFieldBlank = 0xB0;  // the shaded block of cells that hold no text

// A field as the editor shows it: a window of `width` cells at column, row
// (1-based) over a text of up to `maxlen` characters, the character set of
// `kind` for typing, and the attribute of the window while it is edited.
struct Field {
    uint8_t column = 1, row = 1, width = 1, maxlen = 1;
    uint8_t kind = KindNone;
    uint8_t attribute = 0x07;
};

// Edits `text` in the field until one of the ending keys; FieldNav tells the
// caller which way the user went, InsertMode carries the Ins key's mode from
// call to call. Returns the key that ended the edit (LastKey): 9 Tab,
// 13 Enter, 27 Esc, or the scan codes 72 Up and 80 Down.
uint8_t EditField(const Field& field, std::string& text, uint8_t& FieldNav, uint8_t& InsertMode);
// The same with the field's parts as the nine arguments of the routine.
uint8_t EditField(uint8_t column, uint8_t row, uint8_t width, uint8_t maxlen, std::string& text, uint8_t kind,
                  uint8_t& FieldNav, uint8_t& InsertMode, uint8_t attribute);

// The set of characters that typing accepts for a kind (tested in upper case).
std::string AllowedCharsOf(uint8_t kind);
// The characters that typing can leave in a text of that kind: the allowed
// ones, letters in either case, less the keys that the editor takes for
// itself (Backspace, Tab, Enter, Esc).
std::string TypedCharsOf(uint8_t kind);
