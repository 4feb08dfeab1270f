// The program's flow: start-up, the main menu, the member-list notice and the
// exit screen, and the small string and screen routines the screens share.
#pragma once

#include <cstdint>
#include <string>

struct ShellState {
    uint8_t KeyCode = 0;
    bool HasApplied = false;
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
