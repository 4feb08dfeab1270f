// The text console of 80 columns and 25 rows: writes in CurrentAttr that wrap
// at column 80 and scroll at row 25, the cursor, and key bytes.
#pragma once

#include <cstdint>
#include <string>

// The console's settings. They belong to the machine (Machine::console), as
// the console is the PC's: the program sets them only through the calls below.
struct ConsoleState {
    uint8_t currentAttr = 0x07;
    bool snowCheck = false;
    bool breakCheck = true;
};

// The console comes up on the machine: CurrentAttr from the cell under the
// cursor, SnowCheck from the adapter, BreakCheck on.
void InitConsole();

uint8_t CurrentAttr();
void SetCurrentAttr(uint8_t attr);
// Whether the adapter shows snow when text memory is touched while it draws.
bool SnowCheck();
// With BreakCheck on, the key byte 3 (Ctrl-C, Ctrl-Break) ends the program.
bool BreakCheck();
void SetBreakCheck(bool on);

void ClearScreen();
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();
void SetTextColour(int colour);
void SetBackColour(int colour);
void WriteString(const std::string& text);
void WriteLineString(const std::string& text);
void WriteChar(uint8_t c);

uint8_t ReadKeyByte();
bool KeyWaiting();
