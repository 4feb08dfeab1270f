// Display set-up: the VGA test, the program's font, the cursor on and off,
// and the return to the standard text mode.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<uint8_t, 4096> CustomFont;
// Where the program image keeps CustomFont in the machine's memory.
inline constexpr uint16_t kCustomFontSegment = 0x1000;
inline constexpr uint16_t kCustomFontOffset = 0x0000;

bool IsVga();
void SetUpDisplay();
void HideCursor();
void ShowCursor();
void ResetTextMode();
