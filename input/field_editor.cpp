// The field editor: a window of `width` cells over a text of up to 255
// characters that scrolls under it sideways, a character set for typing, and
// the keys that end the edit and tell the caller where to go next.
#include "input/field_editor.h"

#include "input/key_wait.h"
#include "pc/attachment.h"
#include "pc/console.h"
#include "screen/direct_screen.h"

namespace {

// Positions up to the text's capacity plus a window's width past it, all of
// which the window can reach.
constexpr size_t kWorkSize = 255 + 1 + 80;

constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8, kTab = 9, kLineFeed = 10, kEnter = 13, kEscape = 27;
constexpr uint8_t kF3 = 61, kHome = 71, kUp = 72, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kIns = 82,
                  kDel = 83;

// The field of the call and the caller's insert mode, for the helpers below.
struct Window : Field {
    uint8_t& insertMode;
};

// This module's part of the program run.
FieldEditorState& E() { return Attached<FieldEditorState>("no program attached"); }

uint8_t At(int position) { return uint8_t(E().WorkText[size_t(position - 1)]); }
void Put(int position, uint8_t c) { E().WorkText[size_t(position - 1)] = char(c); }

void LoadWorkText(const std::string& text) {
    E().WorkText.assign(kWorkSize, char(kFieldBlank));
    E().WorkText.replace(0, text.size(), text);
    E().length = int(text.size());
}

void StoreText(std::string& text) { text = E().WorkText.substr(0, size_t(E().length)); }

void ShowCursorShape(uint8_t insertMode) {
    if (insertMode != 0) InsertCursor();
    else OverwriteCursor();
}

// The console plays 7, 8, 10 and 13 as bell and cursor moves; a field that
// holds them shows their glyphs instead, with the cursor moving on as after
// any other written character.
void DrawCell(uint8_t c) {
    const int column = CursorColumn(), row = CursorRow();
    // The console's line end after the screen's last cell would scroll the
    // whole screen up under a window that ends there.
    const bool lastCell = column == 80 && row == 25;
    if (c != 7 && c != 8 && c != kLineFeed && c != kEnter && !lastCell) {
        WriteChar(c);
        return;
    }
    WriteAt(int16_t(column), int16_t(row), CurrentAttr() & 0x0F, CurrentAttr() >> 4, std::string(1, char(c)));
    if (column < 80) {
        MoveCursor(column + 1, row);
    } else if (!lastCell) {
        WriteChar(kEnter);
        WriteChar(kLineFeed);
    }
}

void RedrawField(const Window& w, uint8_t attr) {
    MoveCursor(w.column, w.row);
    const uint8_t kept = CurrentAttr();
    SetCurrentAttr(attr);
    for (int i = 0; i < w.width; ++i) {
        const uint8_t ch = At(E().FirstVisible + i);
        if (ch == kFieldBlank) {
            SetTextColour(0);  // black on the field's background
            DrawCell(ch);
            SetCurrentAttr(attr);
        } else {
            DrawCell(ch);
        }
    }
    SetCurrentAttr(kept);
    MoveCursor(w.column + E().CursorPos - E().FirstVisible, w.row);
    ShowCursorShape(w.insertMode);
}

void CursorRight(const Window& w) {
    if (E().CursorPos == E().length + 1) return;
    if (E().CursorPos == E().FirstVisible + w.width - 1) ++E().FirstVisible;
    ++E().CursorPos;
}

void CursorLeft() {
    if (E().CursorPos == 1) return;
    if (E().CursorPos == E().FirstVisible) --E().FirstVisible;
    --E().CursorPos;
}

// The character at `position` goes; the rest closes up and the position
// that falls free shows the blank again.
void RemoveAt(int position) {
    for (int p = position; p < E().length; ++p) Put(p, At(p + 1));
    Put(E().length, kFieldBlank);
    --E().length;
}

uint8_t UpperCase(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

void Type(const Window& w, uint8_t c) {
    if (E().AllowedChars.find(char(UpperCase(c))) == std::string::npos) {
        WriteChar(kBell);
        return;
    }
    if (E().CursorPos > E().length || w.insertMode != 0) {
        if (E().length + 1 > w.maxlen) return;
        for (int p = E().length; p >= E().CursorPos; --p) Put(p + 1, At(p));
        Put(E().CursorPos, c);
        ++E().length;
    } else {
        if (E().length > w.maxlen) return;
        Put(E().CursorPos, c);
    }
    if (E().CursorPos < w.maxlen) CursorRight(w);
}

void HandleExtended(const Window& w, uint8_t scan, const std::string& text, uint8_t& nav) {
    const bool moves = nav != NavTypeOnly;
    switch (scan) {
    case kF3:
        LoadWorkText(text);
        E().CursorPos = 1;
        E().FirstVisible = 1;
        break;
    case kHome:
        if (!moves) break;
        E().FirstVisible = 1;
        E().CursorPos = 1;
        break;
    case kLeft:
        if (moves) CursorLeft();
        break;
    case kRight:
        if (moves) CursorRight(w);
        break;
    case kEnd:
        if (!moves) break;
        // A full text leaves the cursor on its last character.
        E().CursorPos = E().length < w.maxlen ? E().length + 1 : E().length;
        if (E().CursorPos > w.width) E().FirstVisible = E().CursorPos - w.width + 1;
        // A one-cell window scrolled past a full text would leave the cursor
        // before it: bring the window back onto the cursor.
        if (E().FirstVisible > E().CursorPos) E().FirstVisible = E().CursorPos;
        break;
    case kIns:
        if (!moves) break;
        w.insertMode = w.insertMode == 0 ? 1 : 0;
        ShowCursorShape(w.insertMode);
        break;
    case kDel:
        if (moves && E().length > 0 && E().CursorPos <= E().length) RemoveAt(E().CursorPos);
        break;
    default: break;
    }
}

}  // namespace

std::string AllowedCharsOf(uint8_t kind) {
    static const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"";
    switch (kind) {
    case KindText: {
        // Every printable character but ` and }, the upper half and the
        // control codes except the line feed: a line feed in an answer would
        // split its line of the record file.
        std::string set = kAlnum + "\x9C$%^&*()_+=-][{]#~@':;?/>.<,|\\ ";
        for (int c = 127; c <= 255; ++c) set += char(c);
        for (int c = 1; c <= 31; ++c)
            if (c != kLineFeed) set += char(c);
        return set;
    }
    case KindLetters: return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    case KindDigits: return "0123456789";
    case KindReal: return "0123456789+-E.";
    case KindSymbols: return kAlnum + "\x9C$%^&*()_+=-~@/.:\\";
    case KindDigitsPunct: return "-,()0123456789";
    case KindInteger: return "0123456789+-";
    default: return "";  // KindNone, and kinds without a set
    }
}

std::string TypedCharsOf(uint8_t kind) {
    const std::string allowed = AllowedCharsOf(kind);
    std::string typed;
    for (int c = 1; c <= 255; ++c) {
        const bool key = c == kBackspace || c == kTab || c == kEnter || c == kEscape;
        if (!key && allowed.find(char(UpperCase(uint8_t(c)))) != std::string::npos) typed += char(c);
    }
    return typed;
}

uint8_t EditField(uint8_t column, uint8_t row, uint8_t width, uint8_t maxlen, std::string& text, uint8_t kind,
                  uint8_t& FieldNav, uint8_t& InsertMode, uint8_t attribute) {
    return EditField(Field{column, row, width, maxlen, kind, attribute}, text, FieldNav, InsertMode);
}

uint8_t EditField(const Field& field, std::string& text, uint8_t& FieldNav, uint8_t& InsertMode) {
    const Window w{field, InsertMode};
    E() = FieldEditorState{};
    LoadWorkText(text);
    E().FirstVisible = 1;
    E().CursorPos = E().length < field.width ? E().length + 1 : 1;
    E().AllowedChars = AllowedCharsOf(field.kind);
    ShowCursorShape(InsertMode);

    uint8_t key = 0;
    while (!E().over) {
        RedrawField(w, field.attribute);
        if (WaitKey(key)) {
            if ((key == kUp || key == kDown) && FieldNav != NavNone) {
                StoreText(text);
                FieldNav = key == kUp ? NavUp : NavDown;
                E().over = true;
            } else {
                HandleExtended(w, key, text, FieldNav);
            }
            continue;
        }
        switch (key) {
        case kBackspace:
            if (FieldNav != NavTypeOnly && E().length > 0 && E().CursorPos > 1) {
                RemoveAt(E().CursorPos - 1);
                CursorLeft();
            }
            break;
        case kTab:
            StoreText(text);
            FieldNav = NavDown;
            E().over = true;
            break;
        case kEnter:
            StoreText(text);
            if (FieldNav != NavNone) FieldNav = NavEnter;
            E().over = true;
            break;
        case kEscape:
            // The page ends with what the field shows, as the applicant
            // confirms it; F3 is the way to drop a field's edits.
            StoreText(text);
            if (FieldNav != NavNone) FieldNav = NavEscape;
            E().over = true;
            break;
        default: Type(w, key); break;
        }
    }
    RedrawField(w, CurrentAttr());
    return key;
}
