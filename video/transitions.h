// Palette fades and the effects that dress every change of screen.
#pragma once

#include <array>
#include <cstdint>

// Red, green and blue for each DAC entry; all zero until SavePalette runs, so restoring earlier
// would write black.
struct TransitionState {
    std::array<std::array<uint8_t, 3>, 256> SavedPalette{};
};

void TransitionOut(uint8_t kind);
// Needs an earlier TransitionOut or SavePalette; kind numbers differ between the two, 3 here
// growing the cell height.
void TransitionIn(uint8_t kind);
void SavePalette();
void RestorePalette();
void FadeToBlack();
void FadeIn();
void WaitMs(uint16_t ms);
void WaitRetrace();
void ReadDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
void WriteDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
uint8_t SetMaxScanLine(uint8_t value);
void SweepCellHeight(bool shrink);
void WipeFromCentre();
void WipeFromEdges();
void WipeInterlaced();
void CollapseScreen();
