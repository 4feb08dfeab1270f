// The field editor, driven by keys through the emulated keyboard: the stored
// text, the exit codes, the insert mode, the cursor and window position, the
// bell and the window's cells and colours.
#include "tests/support/field_input_fixture.h"

#include "pc/scan_codes.h"

#include <stdexcept>

namespace {

// Queues a key sequence on an emulated machine, runs EditField to its end, and compares what it
// leaves behind with literal expectations. The keys must be queued before the call, because
// EditField returns only after a key that ends the edit. Results come back three ways: through the
// references for text, nav and ins, through the returned key, and through the machine and program
// state reached by M() and Program(). Tests that run several edits call SetUp again before each
// later one, so each starts from a fresh machine. The later tests cover colours during the edit,
// control bytes, the screen's edges and the character sets.
constexpr int kExt = 0x100;  // an extended key: 0 then the scan code
constexpr int F1 = kExt | kScanF1, F3 = kExt | ScanOfFunctionKey(3), Home = kExt | kScanHome, Up = kExt | kScanUp,
              PgUp = kExt | kScanPgUp, Left = kExt | kScanLeft, Right = kExt | kScanRight, End = kExt | kScanEnd,
              Down = kExt | kScanDown, Ins = kExt | kScanIns, Del = kExt | kScanDel;
constexpr int BS = 8, Tab = 9, Enter = 13, Esc = 27;

// A key sequence written as a mix of typed texts and single keys.
struct Token {
    // One int per key: a plain byte, or a scan code with the kExt bit set.
    std::vector<int> keys;
    // Not explicit, so a braced list can mix texts and ints. The cast to uint8_t matters where
    // char is signed: '\xB0' would otherwise become -80, whose bits include kExt, and Push would
    // take it for an extended key.
    Token(const char* typed) {
        for (const char* p = typed; *p; ++p) keys.push_back(uint8_t(*p));
    }
    Token(int key) : keys{key} {}
};
// Joins the tokens in order: {"ab", Left} becomes 97, 98, kExt | kScanLeft.
std::vector<int> Keys(std::initializer_list<Token> tokens) {
    std::vector<int> all;
    for (const Token& t : tokens) all.insert(all.end(), t.keys.begin(), t.keys.end());
    return all;
}

// The expected look of n empty cells; the editor shows 0xB0 where the text has no character.
std::string Blanks(int n) { return std::string(size_t(n), '\xB0'); }

// Columns and rows count from 1. With the widest window, 42 cells, the neighbours read by the
// table test are columns 19 and 62, both still on the row.
constexpr int kColumn = 20, kRow = 10;
// 95 is 0x5F: background 5 in the high half, foreground 15 in the low half.
constexpr uint8_t kFieldAttr = 95;    // white on magenta, as the form uses
constexpr uint8_t kConsoleAttr = 0x1E;  // yellow on blue outside the edit

class FieldEditorTest : public FieldInputTest {
  protected:
    void SetUp() override {
        FieldInputTest::SetUp();
        // Keys come up front; a wait that finds none means the sequence never ended the edit.
        Program().keyWait.IdleHook = [] {
            // The hook also runs while keys are still waiting, hence the test for an empty
            // keyboard. Throwing turns an edit that would wait for ever into a failed test.
            if (PC().keyboard.empty()) throw std::runtime_error("the keys ran out before the edit ended");
        };
        FillPage();
        // The colour the final redraw must use, and the one that must still be current after the
        // edit.
        SetCurrentAttr(kConsoleAttr);
    }

    void Push(const std::vector<int>& keys) {
        for (int k : keys) {
            // The cast drops the kExt bit and leaves the scan code, so kExt | 80 is pushed as
            // extended key 80, while a plain 80 is the letter P.
            if (k & kExt) PushExtended(uint8_t(k));
            else PushKey(uint8_t(k));
        }
    }

    // Reads characters only; colours are compared separately with AttrAt.
    std::string WindowText(int column, int row, int width) {
        std::string s;
        for (int i = 0; i < width; ++i) s += char(CharAt(column + i, row));
        return s;
    }
};

// The rows of the table fill this by position, so the order of the fields must stay in step with
// them.
struct EditCase {
    const char* name;
    std::string text;
    // width counts the window's cells, maxlen the characters the text may grow to; either can be
    // the larger.
    int width, maxlen;
    // Starting values for the arguments EditField also writes back: nav2 and ins2 are what they
    // must hold afterwards.
    uint8_t kind, nav, ins;
    std::vector<int> keys;
    // What comes out.
    std::string stored;
    // An edit entered with a non-zero nav leaves 3 for Enter, 4 for Esc, 5 for Up and 6 for Down
    // or Tab; entered with 0, Enter and Esc leave it 0. lastKey is the scan code alone for an
    // extended key, so Up gives 72. cursor and first are positions in the text counted from 1, and
    // cursor may stand one past its end.
    int nav2, lastKey, ins2, cursor, first, bells;
    std::string window;
};

// Runs each row as an edit of its own and checks all its effects, so a row about one key also
// proves that it left the bell, the colours and the neighbouring cells alone.
TEST_F(FieldEditorTest, KeysByTable) {
    // Two rows traced. "ABCDE" in 5 cells with maxlen 5: End goes to 5, Right to 6, which moves
    // the window to start at 2; x finds no room, and End returns to 5, still visible, so the
    // window stays at 2 and shows BCDE and a blank. "abc" in one cell: End goes to 4, Left to 3, Z
    // replaces the c and steps to 4, so the single cell shows the blank after the text.
    const EditCase cases[] = {
        {"an empty text shows blanks, the cursor in the first cell",
         "", 42, 42, KindText, 3, 0, Keys({Enter}), "", 3, 13, 0, 1, 1, 0, Blanks(42)},
        {"a short text puts the cursor after it",
         "ABCDEFGHIJ", 42, 42, KindText, 3, 0, Keys({Enter}), "ABCDEFGHIJ", 3, 13, 0, 11, 1, 0,
         "ABCDEFGHIJ" + Blanks(32)},
        {"a text as long as the window starts on its first character",
         "ABCDEFGHIJ", 10, 10, KindText, 3, 0, Keys({Enter}), "ABCDEFGHIJ", 3, 13, 0, 1, 1, 0, "ABCDEFGHIJ"},
        {"a text longer than the window starts on its first character",
         "ABCDEFGHIJKL", 10, 20, KindText, 3, 0, Keys({Enter}), "ABCDEFGHIJKL", 3, 13, 0, 1, 1, 0, "ABCDEFGHIJ"},
        {"full text: Right scrolls past it, typing is ignored, End comes back without scrolling",
         "ABCDE", 5, 5, KindText, 3, 0, Keys({End, Right, "x", End, Enter}), "ABCDE", 3, 13, 0, 5, 2, 0,
         "BCDE" + Blanks(1)},
        {"End on a full text stands on its last character",
         "ABCDEFGH", 5, 8, KindText, 3, 0, Keys({End, Enter}), "ABCDEFGH", 3, 13, 0, 8, 4, 0, "DEFGH"},
        {"End on a text with room goes after it",
         "ABCDEFGH", 5, 20, KindText, 3, 0, Keys({End, Enter}), "ABCDEFGH", 3, 13, 0, 9, 5, 0, "EFGH" + Blanks(1)},
        {"typing past the window's last cell scrolls one position a character",
         "", 5, 10, KindText, 3, 0, Keys({"abcdefg", Enter}), "abcdefg", 3, 13, 0, 8, 4, 0, "defg" + Blanks(1)},
        {"Left from the window's first cell scrolls back",
         "", 5, 10, KindText, 3, 0, Keys({"abcdefg", Left, Left, Left, Left, Left, Enter}), "abcdefg", 3, 13, 0, 3, 3,
         0, "cdefg"},
        {"Home shows the start again",
         "", 5, 10, KindText, 3, 0, Keys({"abcdefg", Home, Enter}), "abcdefg", 3, 13, 0, 1, 1, 0, "abcde"},
        {"at maxlen the cursor stays on the typed character and overwrites it",
         "", 5, 10, KindDigits, 3, 0, Keys({"0123456789", "1", Enter}), "0123456781", 3, 13, 0, 10, 6, 0, "56781"},
        {"inserting into a text at maxlen is ignored without the bell",
         "", 5, 10, KindDigits, 3, 1, Keys({"0123456789", "1", Enter}), "0123456789", 3, 13, 1, 10, 6, 0, "56789"},
        {"Backspace on the first cell of a scrolled window scrolls back",
         "", 5, 10, KindText, 3, 0, Keys({"abcdefg", Left, Left, Left, Left, BS, Enter}), "abdefg", 3, 13, 0, 3, 3, 0,
         "defg" + Blanks(1)},
        {"Del past the end and Backspace at position 1 do nothing",
         "abc", 10, 10, KindText, 3, 0, Keys({Del, Home, BS, Enter}), "abc", 3, 13, 0, 1, 1, 0, "abc" + Blanks(7)},
        {"Del keeps the cursor, Backspace steps it left",
         "abcdef", 10, 10, KindText, 3, 0, Keys({Home, Right, Del, Right, BS, Enter}), "adef", 3, 13, 0, 2, 1, 0,
         "adef" + Blanks(6)},
        {"Esc stores the edited text as Enter would",
         "abc", 10, 10, KindText, 3, 0, Keys({"xy", Esc}), "abcxy", 4, 27, 0, 6, 1, 0, "abcxy" + Blanks(5)},
        {"Esc with FieldNav 0 stores the text and leaves it 0",
         "abc", 10, 10, KindText, 0, 0, Keys({"x", Esc}), "abcx", 0, 27, 0, 5, 1, 0, "abcx" + Blanks(6)},
        {"Esc after F3 stores the text from entry",
         "abc", 10, 10, KindText, 3, 0, Keys({"xy", F3, Esc}), "abc", 4, 27, 0, 1, 1, 0, "abc" + Blanks(7)},
        {"F3 brings back the text from entry",
         "abc", 10, 10, KindText, 3, 0, Keys({"x", BS, BS, "Q", F3, Enter}), "abc", 3, 13, 0, 1, 1, 0,
         "abc" + Blanks(7)},
        {"F3 after scrolling goes back to position 1",
         "", 5, 10, KindText, 3, 0, Keys({"abcdefg", F3, Enter}), "", 3, 13, 0, 1, 1, 0, Blanks(5)},
        {"Ins from a non-zero value gives 0",
         "ab", 10, 10, KindText, 3, 5, Keys({Ins, Enter}), "ab", 3, 13, 0, 3, 1, 0, "ab" + Blanks(8)},
        {"Ins from 0 gives 1",
         "ab", 10, 10, KindText, 3, 0, Keys({Ins, Enter}), "ab", 3, 13, 1, 3, 1, 0, "ab" + Blanks(8)},
        {"a non-zero InsertMode inserts and is handed back as it was",
         "abcd", 10, 10, KindText, 3, 9, Keys({Home, Right, "X", Enter}), "aXbcd", 3, 13, 9, 3, 1, 0,
         "aXbcd" + Blanks(5)},
        {"inserting into a full text is ignored",
         "abcd", 10, 4, KindText, 3, 1, Keys({Home, "X", Enter}), "abcd", 3, 13, 1, 1, 1, 0, "abcd" + Blanks(6)},
        {"overwriting replaces the character under the cursor",
         "abcd", 10, 10, KindText, 3, 0, Keys({Home, Right, "X", Enter}), "aXcd", 3, 13, 0, 3, 1, 0,
         "aXcd" + Blanks(6)},
        {"overwriting a text longer than maxlen is ignored",
         "abcdef", 10, 4, KindText, 3, 0, Keys({Home, "X", Enter}), "abcdef", 3, 13, 0, 1, 1, 0,
         "abcdef" + Blanks(4)},
        {"overwrite mode appends at the end of the text",
         "ab", 10, 10, KindText, 3, 0, Keys({"c", Enter}), "abc", 3, 13, 0, 4, 1, 0, "abc" + Blanks(7)},
        {"a typed blank is stored and shows like an empty cell",
         "", 10, 10, KindText, 3, 0, Keys({0xB0, "a", Enter}), "\xB0" "a", 3, 13, 0, 3, 1, 0,
         Blanks(1) + "a" + Blanks(8)},
        {"letters are tested in upper case and stored as typed",
         "", 10, 10, KindLetters, 3, 0, Keys({"aZ1", Enter}), "aZ", 3, 13, 0, 3, 1, 1, "aZ" + Blanks(8)},
        {"e is a real number's exponent",
         "", 10, 10, KindReal, 3, 0, Keys({"1e+.x", Enter}), "1e+.", 3, 13, 0, 5, 1, 1, "1e+." + Blanks(6)},
        {"KindNone refuses every character, the cursor keys still work",
         "ab", 10, 10, KindNone, 3, 0, Keys({"x", Home, Right, Enter}), "ab", 3, 13, 0, 2, 1, 1, "ab" + Blanks(8)},
        {"FieldNav 0: Up and Down do nothing, Enter leaves it 0",
         "ab", 10, 10, KindText, 0, 0, Keys({Up, Down, "c", Enter}), "abc", 0, 13, 0, 4, 1, 0, "abc" + Blanks(7)},
        {"FieldNav 0: Tab ends with 6",
         "ab", 10, 10, KindText, 0, 0, Keys({"c", Tab}), "abc", 6, 9, 0, 4, 1, 0, "abc" + Blanks(7)},
        {"Up stores and ends with 5",
         "ab", 10, 10, KindText, 3, 0, Keys({"c", Up}), "abc", 5, 72, 0, 4, 1, 0, "abc" + Blanks(7)},
        {"the letter P is typed, Down (scan code 80) ends with 6",
         "ab", 10, 10, KindText, 3, 0, Keys({"P", Down}), "abP", 6, 80, 0, 4, 1, 0, "abP" + Blanks(7)},
        {"Tab stores and ends with 6",
         "ab", 10, 10, KindText, 3, 0, Keys({"c", Tab}), "abc", 6, 9, 0, 4, 1, 0, "abc" + Blanks(7)},
        {"FieldNav 1: moving, deleting and Ins do nothing, typing and Down work",
         "abc", 10, 10, KindText, 1, 0, Keys({Home, Left, End, BS, Del, Ins, "d", Down}), "abcd", 6, 80, 0, 5, 1, 0,
         "abcd" + Blanks(6)},
        {"FieldNav 1: F3 and Enter work",
         "abc", 10, 10, KindText, 1, 0, Keys({"x", F3, Enter}), "abc", 3, 13, 0, 1, 1, 0, "abc" + Blanks(7)},
        {"FieldNav 1: Up ends with 5",
         "abc", 10, 10, KindText, 1, 0, Keys({Up}), "abc", 5, 72, 0, 4, 1, 0, "abc" + Blanks(7)},
        {"extended keys without a meaning are ignored without the bell",
         "ab", 10, 10, KindText, 3, 0, Keys({PgUp, F1, kExt | 0, Enter}), "ab", 3, 13, 0, 3, 1, 0, "ab" + Blanks(8)},
        {"a window of one cell",
         "abc", 1, 5, KindText, 3, 0, Keys({End, Left, "Z", Enter}), "abZ", 3, 13, 0, 4, 4, 0, Blanks(1)},
    };
    for (const EditCase& k : cases) {
        SCOPED_TRACE(k.name);
        // The test framework has already called this once before the body; calling it again keeps
        // the screen, cursor and colours of one row from reaching the next.
        SetUp();
        Push(k.keys);
        // Copies, because EditField changes its text, nav and ins arguments while the table row is
        // const.
        std::string text = k.text;
        uint8_t nav = k.nav, ins = k.ins;
        const uint64_t bellsBefore = M().bellCount;
        // The cells just left and right of the window, read after SetUp has filled the page and
        // before the edit, to show afterwards that nothing was drawn outside the window.
        const uint8_t before = CharAt(kColumn - 1, kRow), after = CharAt(kColumn + k.width, kRow);

        const uint8_t ended =
            EditField(kColumn, kRow, uint8_t(k.width), uint8_t(k.maxlen), text, k.kind, nav, ins, kFieldAttr);

        EXPECT_EQ(text, k.stored);
        EXPECT_EQ(nav, k.nav2);
        EXPECT_EQ(ended, k.lastKey);
        // The returned key and the one kept by the key wait must agree.
        EXPECT_EQ(Program().keyWait.LastKey, k.lastKey);
        EXPECT_EQ(ins, k.ins2);
        EXPECT_EQ(Program().fieldEditor.CursorPos, k.cursor);
        EXPECT_EQ(Program().fieldEditor.FirstVisible, k.first);
        EXPECT_EQ(M().bellCount - bellsBefore, uint64_t(k.bells));
        // The counterpart of the hook in SetUp: the hook catches too few keys, this catches an
        // edit that ended before it had used them all.
        EXPECT_TRUE(M().keyboard.empty());

        // The final redraw is in the console's colours, blanks black on its background.
        EXPECT_EQ(WindowText(kColumn, kRow, k.width), k.window);
        for (int i = 0; i < k.width; ++i) {
            // Judged by the character shown, so a typed 0xB0 is expected in the blank's colour as
            // well.
            const bool blank = CharAt(kColumn + i, kRow) == 0xB0;
            // 0x1E & 0x70 is 0x10: the blue background is kept and the foreground becomes black.
            EXPECT_EQ(AttrAt(kColumn + i, kRow), blank ? (kConsoleAttr & 0x70) : kConsoleAttr) << "cell " << i;
        }
        EXPECT_EQ(CharAt(kColumn - 1, kRow), before);
        EXPECT_EQ(CharAt(kColumn + k.width, kRow), after);
        EXPECT_EQ(CurrentAttr(), kConsoleAttr);

        // The cursor on its cell, in the shape InsertMode calls for.
        EXPECT_EQ(CursorColumn(), kColumn + k.cursor - k.first);
        EXPECT_EQ(CursorRow(), kRow);
        // The high byte of the BIOS cursor type word is the cursor's first scan line: 4 gives the
        // taller insert cursor, 6 the thin one. Any non-zero mode counts as insert, as the row
        // with 9 shows.
        EXPECT_EQ(M().ram[kBiosData + kBdaCursorType + 1], k.ins2 ? 4 : 6);
    }
}

// What the first poll of the first key wait sees of the window.
struct FirstSight {
    // chars also serves as the mark that the sight has been taken. The object has static storage
    // because the hook's lambda captures nothing.
    std::string chars, attrs;
    uint8_t shape = 0;
} firstSight;

TEST_F(FieldEditorTest, WhileEditingTheFieldShowsInItsOwnColours) {
    firstSight = {};
    // Takes the place of the hook from SetUp. It has to run even though Enter is already queued,
    // or chars would stay empty and the comparison below would fail.
    Program().keyWait.IdleHook = [] {
        // Later polls must not append to the six cells already recorded.
        if (!firstSight.chars.empty()) return;
        const Machine& m = PC();
        for (int i = 0; i < 6; ++i) {
            firstSight.chars += char(CellChar(m, Cell(kColumn + i, kRow)));
            firstSight.attrs += char(CellAttr(m, Cell(kColumn + i, kRow)));
        }
        firstSight.shape = m.ram[kBiosData + kBdaCursorType + 1];
    };
    Push(Keys({Enter}));
    std::string text = "abc";
    uint8_t nav = 3, ins = 1;
    EditField(kColumn, kRow, 6, 6, text, KindText, nav, ins, kFieldAttr);
    EXPECT_EQ(firstSight.chars, "abc" + Blanks(3));
    // 0x5F is the field's own attribute, 95; the three blanks keep its background with a black
    // foreground, 0x50.
    EXPECT_EQ(firstSight.attrs, std::string("\x5F\x5F\x5F\x50\x50\x50"));
    EXPECT_EQ(firstSight.shape, 4);  // the insert shape while waiting
}

TEST_F(FieldEditorTest, AFieldDescriptionEditsAsTheNineArgumentsDo) {
    // Letters only, in a window of 5 over up to 7 characters: the digit rings
    // the bell, the text scrolls, Up ends the edit.
    const std::vector<int> keys = Keys({"ab1cdefgh", Left, Up});
    Push(keys);
    std::string byParts = "x";
    uint8_t navParts = 3, insParts = 0;
    const uint8_t keyParts = EditField(30, 12, 5, 7, byParts, KindLetters, navParts, insParts, 0x4E);
    // The page is copied here because the SetUp below starts the screen afresh.
    const std::vector<uint8_t> pageParts = Page();
    const uint64_t bellsParts = M().bellCount;

    // Both runs must start from the same state, or comparing whole pages and bell counts would say
    // nothing about the two overloads.
    SetUp();
    Push(keys);
    std::string byField = "x";
    uint8_t navField = 3, insField = 0;
    // Holds six of the nine arguments in the same order; text, nav and ins are changed by the edit
    // and stay separate references.
    const Field field{30, 12, 5, 7, KindLetters, 0x4E};
    const uint8_t keyField = EditField(field, byField, navField, insField);

    // The x and a, b, c, d, e, f make 7 characters, with the 1 refused on the way; g then replaces
    // f, and h replaces g.
    EXPECT_EQ(byParts, "xabcdeh");  // full at 7: the last place takes each further letter
    EXPECT_EQ(keyParts, 72);
    EXPECT_EQ(bellsParts, 1u);
    EXPECT_EQ(byField, byParts);
    EXPECT_EQ(keyField, keyParts);
    EXPECT_EQ(navField, navParts);
    EXPECT_EQ(insField, insParts);
    // Compares the whole screen, so a stray cell outside the window would show too.
    EXPECT_EQ(Page(), pageParts);
    EXPECT_EQ(M().bellCount, bellsParts);
}

TEST_F(FieldEditorTest, ControlCharactersShowAsGlyphs) {
    // A text from the caller may hold any byte; typing adds them too.
    Push(Keys({7, 1, Enter}));
    // The literals are split because a hex escape takes every hex digit that follows: "\x07b"
    // would be the single byte 0x7B. The line feed stays in the text, although KindText refuses it
    // when typed.
    std::string text = "a\x07" "b\x0D" "c\x08" "d\x0A" "e";
    uint8_t nav = 3, ins = 0;
    EditField(kColumn, kRow, 12, 12, text, KindText, nav, ins, kFieldAttr);
    EXPECT_EQ(text, "a\x07" "b\x0D" "c\x08" "d\x0A" "e\x07\x01");
    // The 9 bytes given and the 2 typed make 11, which leaves one blank in the 12 cells.
    EXPECT_EQ(WindowText(kColumn, kRow, 12), text + Blanks(1));
    // A 7 treated as a control code on its way to the screen would ring the bell.
    EXPECT_EQ(M().bellCount, 0u);
    EXPECT_EQ(CursorColumn(), kColumn + 11);
    EXPECT_EQ(CursorRow(), kRow);
}

TEST_F(FieldEditorTest, AGlyphInColumn80StaysInItsRow) {
    // The cell where output would land if writing column 80 moved on to the next row.
    const uint8_t below = CharAt(1, kRow + 1);
    // Four characters fill the four cells, so the edit starts on position 1; End takes the cursor
    // to position 4, which is column 80.
    Push(Keys({End, Enter}));
    std::string text = "xyz\x07";
    uint8_t nav = 3, ins = 0;
    EditField(77, kRow, 4, 4, text, KindText, nav, ins, kFieldAttr);
    EXPECT_EQ(WindowText(77, kRow, 4), text);
    EXPECT_EQ(AttrAt(80, kRow), kConsoleAttr);
    EXPECT_EQ(CharAt(1, kRow + 1), below);
    EXPECT_EQ(M().bellCount, 0u);
    EXPECT_EQ(CursorColumn(), 80);
    EXPECT_EQ(CursorRow(), kRow);
}

TEST_F(FieldEditorTest, EndInAOneCellWindowKeepsTheCursorInIt) {
    // Right moves to position 2 and scrolls the only cell there. End goes back to position 1, the
    // last character of a full text, so the window must scroll back with it.
    Push(Keys({Right, End, Enter}));
    std::string text = "a";
    uint8_t nav = 3, ins = 0;
    EditField(10, kRow, 1, 1, text, KindText, nav, ins, kFieldAttr);
    EXPECT_EQ(Program().fieldEditor.CursorPos, 1);
    EXPECT_EQ(Program().fieldEditor.FirstVisible, 1);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(WindowText(10, kRow, 1), "a");
}

TEST_F(FieldEditorTest, AWindowEndingInTheScreensLastCellDoesNotScroll) {
    // A marker in the row above: a scroll would move it up and put other characters here.
    WriteAt(1, 24, 7, 0, "row 24 stays");
    Push(Keys({"ab", Enter}));
    std::string text;
    uint8_t nav = 3, ins = 0;
    // Columns 71 to 80 of row 25, so each redraw writes the screen's last cell.
    EditField(71, 25, 10, 10, text, KindText, nav, ins, kFieldAttr);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(WindowText(1, 24, 12), "row 24 stays");
    EXPECT_EQ(WindowText(71, 25, 2), "ab");
    // Shows that the last cell was really drawn, not skipped to avoid the scroll.
    EXPECT_EQ(CharAt(80, 25), 0xB0);
    EXPECT_EQ(CursorRow(), 25);
    EXPECT_EQ(CursorColumn(), 73);
}

// Which bytes each kind accepts, from the character sets as the form's
// applicants know them; the line feed is refused so that no answer splits
// its line of the record file.
bool Accepted(uint8_t kind, int c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    auto in = [c](const char* set) { return c != 0 && std::string(set).find(char(c)) != std::string::npos; };
    switch (kind) {
    case KindNone: return false;
    case KindText: return c != '`' && c != '}' && c != 10;
    case KindLetters: return letter;
    case KindDigits: return digit;
    case KindReal: return digit || in("+-Ee.");
    case KindSymbols: return letter || digit || in("!\"\x9C$%^&*()_+=-~@/.:\\");
    case KindDigitsPunct: return digit || in("-,()");
    case KindInteger: return digit || in("+-");
    default: return false;
    }
}

TEST_F(FieldEditorTest, EveryKindAcceptsExactlyItsCharacterSet) {
    // Relies on the kinds being consecutive numbers from KindNone to KindInteger.
    for (uint8_t kind = KindNone; kind <= KindInteger; ++kind) {
        SCOPED_TRACE(int(kind));
        SetUp();
        std::string want;
        int refused = 0;
        // Starts at 1 because a 0 byte introduces an extended key.
        for (int c = 1; c <= 255; ++c) {
            // These four act as editing keys and never reach the character test.
            if (c == BS || c == Tab || c == Enter || c == Esc) continue;
            PushKey(uint8_t(c));
            if (Accepted(kind, c)) want += char(c);
            else ++refused;
        }
        PushKey(Enter);
        std::string text;
        uint8_t nav = 3, ins = 1;
        // At most 251 keys are typed and maxlen is 255, so no character is turned away for lack of
        // room and each bell stands for a refused one.
        EditField(1, 3, 80, 255, text, kind, nav, ins, kFieldAttr);
        EXPECT_EQ(text, want);
        EXPECT_EQ(M().bellCount, uint64_t(refused));
    }
}

TEST(CharacterSets, SizesOfTheSets) {
    // KindText: 69 listed (] twice), 129 from 127 up and 30 control codes.
    EXPECT_EQ(AllowedCharsOf(KindText).size(), 69u + 129u + 30u);
    // 26 capitals, 10 digits and 20 signs; small letters are not listed because they are looked up
    // in upper case.
    EXPECT_EQ(AllowedCharsOf(KindSymbols).size(), 56u);
    EXPECT_EQ(AllowedCharsOf(KindNone).size(), 0u);
    // A kind number without a set of its own must accept nothing, as KindNone does.
    EXPECT_EQ(AllowedCharsOf(8).size(), 0u);
}

}  // namespace
