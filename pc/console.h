// The text console of 80 columns and 25 rows: writes in CurrentAttr that wrap
// at column 80 and scroll at row 25, the cursor, and key bytes.
#pragma once

#include <cstdint>
#include <string>

struct ConsoleState {
    uint8_t currentAttr = 0x07;
    bool snowCheck = false;
    bool breakCheck = true;
};
extern ConsoleState console;

// The console comes up on the machine: CurrentAttr from the cell under the
// cursor, SnowCheck from the adapter, BreakCheck on.
void InitConsole();

inline uint8_t& CurrentAttr() { return console.currentAttr; }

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
