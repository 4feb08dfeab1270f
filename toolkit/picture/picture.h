// The picture a VGA shows of the machine's text mode: 720x400 pixels of
// 9-dot cells, drawn from text memory, the loaded font, the attribute
// palette and the DAC, the maximum scan line and the cursor.
#pragma once

#include "pc/machine.h"

#include <cstdint>
#include <vector>

inline constexpr int kPictureWidth = 720;
inline constexpr int kPictureHeight = 400;

// 0x00RRGGBB pixels, row by row.
using Picture = std::vector<uint32_t>;

// The frame as shown at the machine's current clock (the cursor and blinking
// text follow the frame count).
void RenderPicture(const Machine& m, Picture& out);
// Only its pixel rows [first, end), into a picture of the whole size.
void RenderPictureRows(const Machine& m, Picture& out, int first, int end);

// Frames of each half of the blink: the cursor and blinking text are shown
// for 16 frames, then hidden for 16.
inline constexpr uint64_t kBlinkFrames = 16;
// Whether the picture changes when the blink turns: a cursor shows, or text
// whose blink bit is set has dots in a colour other than its background's.
bool PictureBlinks(const Machine& m);
// The pixel rows [first, end) that hold all that blinks (none: first == end).
void BlinkingPixelRows(const Machine& m, int& first, int& end);
// The first clock after `clock` at which the blink turns.
inline uint64_t NextBlinkTurn(uint64_t clock) {
    return (clock / (kBlinkFrames * kDotsPerFrame) + 1) * kBlinkFrames * kDotsPerFrame;
}
