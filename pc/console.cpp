// The console: text output at the cursor in CurrentAttr, straight into the
// page of text memory, with the cursor kept by the video BIOS.
#include "pc/console.h"

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

constexpr int kColumns = 80, kRows = 25;

ConsoleState& Settings() { return PC().console; }

uint16_t Segment() { return uint16_t(TextSegment(PC())); }

// Turns a 1-based position into a byte offset, two bytes a cell with the attribute in the high
// byte: column 80 of row 25 gives (24 * 80 + 79) * 2 = 3998.
void PutCell(int column, int row, uint8_t c) {
    PokeWord(Segment(), uint16_t(((row - 1) * kColumns + (column - 1)) * 2), uint16_t(Settings().currentAttr << 8 | c));
}

// Copies from the top down, so each cell is read before the copy overwrites it. The freed bottom
// row takes the current attribute.
void ScrollUp() {
    const uint16_t seg = Segment();
    for (int i = 0; i < (kRows - 1) * kColumns; ++i)
        PokeWord(seg, uint16_t(2 * i), PeekWord(seg, uint16_t(2 * (i + kColumns))));
    for (int col = 1; col <= kColumns; ++col) PutCell(col, kRows, ' ');
}

// Going through the BIOS keeps its stored position, which CursorColumn and CursorRow read back, in
// step with the adapter's cursor. It takes 0-based values, row in the high byte.
void SetCursor(int column, int row) {
    Registers r;
    r.ax = 0x0200;
    r.dx = uint16_t((row - 1) << 8 | (column - 1));
    CallVideoBios(r);
}

void LineDown(int column, int row) {
    if (row == kRows) {
        ScrollUp();
        SetCursor(column, row);
    } else {
        SetCursor(column, row + 1);
    }
}

void Bell() {
    Registers r;
    r.ax = 0x0E07;
    CallVideoBios(r);
}

}  // namespace

void InitConsole() {
    Machine& m = PC();
    int i = (CursorRow() - 1) * kColumns + (CursorColumn() - 1);
    // Bit 7, the blink bit, is left out, so text written later does not inherit blinking from the
    // cell under the cursor.
    m.console.currentAttr = CellAttr(m, i) & 0x7F;
    m.console.snowCheck = m.type == MachineType::Cga;
    m.console.breakCheck = true;
}

uint8_t CurrentAttr() { return Settings().currentAttr; }
void SetCurrentAttr(uint8_t attr) { Settings().currentAttr = attr; }
bool SnowCheck() { return Settings().snowCheck; }
bool BreakCheck() { return Settings().breakCheck; }
void SetBreakCheck(bool on) { Settings().breakCheck = on; }

int CursorColumn() { return PC().ram[kBiosData + kBdaCursorPos] + 1; }
int CursorRow() { return PC().ram[kBiosData + kBdaCursorPos + 1] + 1; }

void MoveCursor(int column, int row) {
    // A position off the screen is ignored and the cursor stays where it was.
    if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
    SetCursor(column, row);
}

void ClearScreen() {
    for (int row = 1; row <= kRows; ++row)
        for (int col = 1; col <= kColumns; ++col) PutCell(col, row, ' ');
    SetCursor(1, 1);
}

// Setting the text colour also clears bit 7, while SetBackColour keeps it: 0x9F with text colour 0
// becomes 0x10.
void SetTextColour(int colour) { SetCurrentAttr(uint8_t((CurrentAttr() & 0x70) | (colour & 0x0F))); }
void SetBackColour(int colour) { SetCurrentAttr(uint8_t((CurrentAttr() & 0x8F) | ((colour & 7) << 4))); }

void WriteChar(uint8_t c) {
    int col = CursorColumn(), row = CursorRow();
    switch (c) {
    case 7: Bell(); return;
    case 8:
        if (col > 1) SetCursor(col - 1, row);
        return;
    case 10: LineDown(col, row); return;
    case 13: SetCursor(1, row); return;
    default: break;
    }
    // The wrap follows the write at once, so a character put in column 80 of row 25 already
    // scrolls the screen.
    PutCell(col, row, c);
    if (col < kColumns) SetCursor(col + 1, row);
    else LineDown(1, row);
}

void WriteString(const std::string& text) {
    for (unsigned char c : text) WriteChar(c);
}

void WriteLineString(const std::string& text) {
    WriteString(text);
    WriteChar(13);
    WriteChar(10);
}

uint8_t ReadKeyByte() {
    uint8_t b = KeyboardTakeByte();
    if (b == 3 && BreakCheck()) {
        WriteLineString("^C");
        ExitProgram(255);
    }
    return b;
}

bool KeyWaiting() { return KeyboardPoll(); }
