// The program's flow: start-up, the main menu and its state machine, the
// member-list notice and the exit screen.
#include "app/shell.h"

#include "app/application_form.h"
#include "app/info_viewer.h"
#include "app/text_data.h"
#include "input/field_editor.h"
#include "input/key_wait.h"
#include "pc/attachment.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/direct_screen.h"
#include "video/display.h"
#include "video/transitions.h"

#include <algorithm>

namespace {

// This module's part of the program run.
ShellState& Shell() { return Attached<ShellState>("no program attached"); }

struct MenuEntry {
    int row;
    const char* text;
};
constexpr MenuEntry MenuEntries[4] = {
    {16, "QUENTAPHiR Info File"},
    {17, "Apply For QUENTAPHiR"},
    {18, "Memberlist"},
    {19, "Quit Da Crap!"},
};

// k counts from 1. Both colours are set in either case and stay set, so a caller that writes more
// text must choose its own.
void DrawEntry(int k, bool highlighted) {
    MoveCursor(27, MenuEntries[k - 1].row);
    if (highlighted) {
        SetTextColour(0);
        SetBackColour(5);
    } else {
        SetTextColour(15);
        SetBackColour(0);
    }
    WriteMenuEntry(MenuEntries[k - 1].text);
}

void DrawMainScreen(bool firstPass) {
    if (!firstPass) TransitionOut(6);
    ClearScreen();
    SetTextColour(15);
    SetBackColour(0);
    for (int r = 1; r <= kLogoRows; ++r) {
        MoveCursor(2, r + 3);
        WriteString(LogoArt[size_t(r - 1)]);
    }
    HideCursor();
    DrawEntry(1, true);
    // DrawEntry left the highlight's colours set; without this the other three entries would look
    // highlighted too.
    SetTextColour(15);
    SetBackColour(0);
    for (int k = 2; k <= 4; ++k) {
        MoveCursor(27, MenuEntries[k - 1].row);
        WriteMenuEntry(MenuEntries[k - 1].text);
    }
    TransitionIn(3);
}

[[noreturn]] void Quit() {
    TransitionOut(6);
    ExitScreen();
}

}  // namespace

void LoadProgramImage() {
    // Turns a segment and an offset into a linear address, sixteen bytes to a segment step:
    // 1234h:0005h gives 12345h.
    uint8_t* p = LinearPointer((uint32_t(kCustomFontSegment) << 4) + kCustomFontOffset);
    std::copy(CustomFont.begin(), CustomFont.end(), p);
}

void ProgramMain() {
    InitConsole();
    InitDirectScreen();
    InitFieldInput();
    SetUpDisplay();
    Shell().HasApplied = false;
    MainMenu();
    ExitProgram(0);
}

// The inner loop handles keys while the menu stands; once another screen has replaced it, redraw
// ends that loop and the outer one draws the menu afresh with entry 1 selected.
void MainMenu() {
    ShellState& shell = Shell();
    bool firstPass = true;
    for (;;) {
        DrawMainScreen(firstPass);
        firstPass = false;
        int state = 1;
        for (bool redraw = false; !redraw;) {
            DrawEntry(state, true);
            shell.KeyCode = ReadKeyByte();
            switch (shell.KeyCode) {
            case 13:
                if (state == 1) {
                    shell.KeyCode = ShowInfo();
                    redraw = true;
                } else if (state == 2) {
                    // After an application has been recorded, Enter here does nothing and the menu
                    // stays as it is.
                    if (!shell.HasApplied) {
                        shell.KeyCode = RunApplication(shell.HasApplied);
                        redraw = true;
                    }
                } else if (state == 3) {
                    ShowMemberList();
                    redraw = true;
                } else {
                    Quit();
                }
                break;
            // Quit does not return, so control cannot fall into the arrow keys below.
            case 27: Quit();
            case 80:
            case 72:
                DrawEntry(state, false);
                // Steps round the four entries: Down takes 4 to 4 % 4 + 1 = 1, Up takes 1 to 3 % 4
                // + 1 = 4. Up adds 2 before the remainder, which moves one entry back without
                // going negative.
                state = shell.KeyCode == 80 ? state % 4 + 1 : (state + 2) % 4 + 1;
                break;
            default: break;
            }
        }
    }
}

void ShowMemberList() {
    ResetScreen();
    TransitionOut(6);
    SetTextColour(15);
    MoveCursor(1, 1);
    WriteLineString("Sorry, not implemented yet!");
    TransitionIn(3);
    Shell().KeyCode = ReadKeyByte();
}

void ExitScreen() {
    ResetTextMode();
    SetTextColour(15);
    SetBackColour(0);
    WriteLineString(kBanner);
    if (Shell().HasApplied) {
        SetTextColour(8);
        WriteLineString("\xFE Thanks For Applying!");
        if (HostKeepsRecords()) WriteLineString("\xFE Your Application Has Been Saved On This Board.");
        else WriteLineString("\xFE Please Upload The 'APPLIED.QPH' File To One Of The QUENTAPHiR Boards.");
    }
    SetTextColour(7);
    SetBackColour(0);
    ShowCursor();
    ExitProgram(0);
}

void WriteMenuEntry(const std::string& text) {
    // Centres the text in a fixed 25 cells, so a redrawn entry covers the old one: Memberlist has
    // 10 characters and gets 7 spaces before and 8 after. Longer text gets none and is cut to 25.
    uint16_t left = uint16_t((25 - std::min<size_t>(text.size(), 25)) / 2);
    WriteLineString(LeftPart(RepeatChar(left, ' ') + text + RepeatChar(25, ' '), 25));
}

void ResetScreen() {
    SetTextColour(7);
    SetBackColour(0);
    MoveCursor(1, 1);
    ClearScreen();
}

// Changes a to z only; other bytes, such as the accented letters of code page 437, pass unchanged.
std::string UpperCase(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

std::string LeftPart(const std::string& s, unsigned n) { return s.substr(0, std::min<size_t>(n, s.size())); }

// At most 255 characters come back, so a count of 300 gives 255.
std::string RepeatChar(uint16_t n, char c) { return std::string(std::min<uint16_t>(n, 255), c); }
