// The program's flow: start-up, the main menu, the member-list notice and the
// exit screen, and the small string and screen routines the screens share.
#pragma once

#include <cstdint>
#include <string>

// The shell's part of the program state. The viewer and the form read their
// own key bytes and hand back the last one for KeyCode; the form is handed
// HasApplied to set.
struct ShellState {
    uint8_t KeyCode = 0;      // the last key byte the shell read
    bool HasApplied = false;  // the first page of an application is in the record file
};

// Places the program's constant data (the font) in the machine's memory.
void LoadProgramImage();
// The program: start-up, then the menu until the exit screen ends it.
[[noreturn]] void ProgramMain();

void MainMenu();
[[noreturn]] void ExitScreen();
void ShowMemberList();
void WriteMenuEntry(const std::string& text);
void ResetScreen();

std::string UpperCase(const std::string& s);
std::string LeftPart(const std::string& s, unsigned n);
std::string RepeatChar(uint16_t n, char c);

inline constexpr const char* kBanner =
    "QUENTAPHiR Application Generator v1.0 \xFA Coded & Designed By The QUENTAPHiR Crew";
