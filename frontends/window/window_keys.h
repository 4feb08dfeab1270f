// What the window turns SDL's keys and text into, and where it puts the
// picture: pure functions, so they can be checked without a display.
#pragma once

#include "toolkit/keys/pc_keys.h"

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// The key bytes of a key press: a character code, or 0 and the PC scan code.
// Empty for keys that arrive as typed text (letters, digits, punctuation,
// space) and for keys the PC keyboard has no byte for.
std::vector<uint8_t> KeyBytesOfKey(SDL_Keycode key, uint16_t mod);

// Where the 720x400 picture goes in a window of the given size: shown at
// 4:3, at a whole multiple of 720 dots wide when it fits, centred.
SDL_Rect PictureRect(int windowWidth, int windowHeight);
