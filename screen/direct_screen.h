// Direct access to the text page: strings written in one attribute, whole
// screens saved into numbered slots and put back, the two cursor shapes.
#pragma once

#include "pc/pc.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kScreenSlots = 10;
inline constexpr int kPageCells = 2000;
inline constexpr uint16_t kPageBytes = 2 * kPageCells;

struct DirectScreenState {
    uint16_t VideoSegment = 0;
    std::array<uint32_t, kScreenSlots + 1> ScreenSlots{};  // address of a slot's 4-byte cell; [0] unused
    std::array<bool, kScreenSlots + 1> held{};
    uint8_t savedColumn = 0, savedRow = 0;  // SavedCursor
    uint8_t RetraceSync = 0;
    Registers regs;  // the module's own record for the video BIOS
};

void InitDirectScreen();
uint8_t GetVideoMode();
void WriteAt(int16_t column, int16_t row, int16_t foreground, int16_t background, std::string text);
void SaveScreen(int16_t slot);
void RestoreScreen(int16_t slot);
void WaitForBlanking();
void InsertCursor();
void OverwriteCursor();
