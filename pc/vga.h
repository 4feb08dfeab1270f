// The emulated VGA's state as the PC's devices keep it, and the register
// fields that frontends and tests read or set, so that no one outside the
// devices picks bits out of a raw register.
#pragma once

#include "pc/vga_ports.h"

#include <array>
#include <cstdint>

struct Machine;

struct VgaState {
    // DAC (pc/vga_dac.cpp): 256 entries of red, green, blue, 6 bits each.
    std::array<std::array<uint8_t, 3>, 256> dac{};
    uint8_t dacReadIndex = 0, dacWriteIndex = 0;
    uint8_t dacComponent = 0;  // red, green, blue: one counter for reads and writes
    // Attribute controller (pc/vga_attr.cpp): text colour -> DAC entry.
    std::array<uint8_t, 16> attrPalette{};
    bool blinkEnabled = true;
    bool lineGraphics = true;  // 9th column of C0h-DFh repeats the 8th
    // CRTC (pc/vga_crtc.cpp): registers 00h-18h.
    std::array<uint8_t, kCrtcRegisterCount> crtc{};
    uint8_t crtcIndex = 0;
    // Character generator (pc/vga_font.cpp): the glyphs in plane 2, block 0,
    // 256 glyphs of 32 bytes (16 used).
    std::array<uint8_t, 256 * 32> font{};
};

// ---- CRTC fields ----

// Cell height minus one (09h bits 0-4); setting it keeps bits 5-7.
int MaximumScanLine(const VgaState& v);
void SetMaximumScanLine(VgaState& v, int line);
// The cursor's first and last scan line (0Ah, 0Bh bits 0-4) and its off bit
// (0Ah bit 5); setting them keeps the other bits.
int CursorStart(const VgaState& v);
int CursorEnd(const VgaState& v);
bool CursorOff(const VgaState& v);
void SetCursorStart(VgaState& v, int line, bool off);
void SetCursorEnd(VgaState& v, int line);
// Cells from the start of text memory (0Ch/0Dh and 0Eh/0Fh).
unsigned StartAddress(const VgaState& v);
unsigned CursorLocation(const VgaState& v);
void SetStartAddress(VgaState& v, unsigned cell);
void SetCursorLocation(VgaState& v, unsigned cell);

// Cursor as frontends draw it.
struct CursorView {
    int column = 0, row = 0;  // 0-based cell, from the display start
    int first = 0, last = 0;  // scan lines of the cell
    bool hidden = true;
};
CursorView CursorOf(const Machine& m);

// ---- colours ----

// The 8-bit colour of a text colour through the attribute palette and the DAC.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb TextColourRgb(const Machine& m, int colour);
uint8_t Scale6To8(uint8_t c);

// ---- input status 1 ----

// The status register at a given moment.
uint8_t InputStatusAt(uint64_t clock);
// The first moment after `clock` at which the input status changes.
uint64_t NextStatusChange(uint64_t clock);
