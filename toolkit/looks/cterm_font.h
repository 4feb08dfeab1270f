// The VGA's font on a CTerm caller's screen (SyncTERM and its family): the
// 256 glyphs the VGA draws with, loaded into one of the caller's font slots
// and selected while the VGA holds them; the caller's own font, which draws
// code page 437 as the adapter's built-in font does, stands for that one.
#pragma once

#include "pc/machine.h"

#include <array>
#include <cstdint>
#include <string>

using FontGlyphs = std::array<uint8_t, 4096>;  // 256 glyphs of 16 lines, bit 7 leftmost

// The glyphs in plane 2 as the VGA draws 16-line cells with them.
FontGlyphs VgaGlyphs(const Machine& m);

// The lowest slot that CTerm loads fonts into; the ones below are its own.
inline constexpr int kFirstLoadableSlot = 46;
inline constexpr int kLastSlot = 255;
// Asks CTerm for its font state (CSI = 1 n): the answer says whether the
// last selection took.
inline constexpr char kCtermFontState[] = "\x1b[=1n";

// DCS CTerm:Font:<slot>:<the glyphs in base64> ST.
std::string CtermFontLoad(int slot, const FontGlyphs& glyphs);
// CSI 0 ; <slot> SP D: the font of normal text.
std::string CtermFontSelect(int slot);

// What the caller's screen draws with, as far as the program has set it.
struct FontOutput {
    int slot = kFirstLoadableSlot;  // where the program's font goes
    int own = 0;                    // the caller's font, selected before the program's
    bool loaded = false;            // `glyphs` are in that slot
    FontGlyphs glyphs{};
    int selected = 0;
};

// Appends the bytes that make the caller draw with the VGA's font now: the
// glyphs loaded where the slot does not hold them yet, the slot selected
// and the selection checked; the caller's own font for the built-in one.
void EncodeFont(const Machine& m, FontOutput& s, std::string& out);
