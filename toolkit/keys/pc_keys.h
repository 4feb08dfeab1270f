// The PC keyboard as the hosts type on it: the named keys and the bytes they
// put into the BIOS keyboard buffer, and typed text in code page 437. Each
// host maps its own key events (SDL's, the browser's) onto these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PcKey {
    Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Enter, Escape, Backspace, Tab,
};

// A character code, or 0 and the PC scan code. Shift matters only to Tab.
std::vector<uint8_t> KeyBytesOfPcKey(PcKey key, bool shift);

// Typed text (UTF-8) as code page 437 bytes; characters it lacks are dropped
// and, when `dropped` is given, counted there.
std::vector<uint8_t> KeyBytesOfText(const std::string& utf8, int* dropped = nullptr);
