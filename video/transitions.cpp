// Palette fades and screen transitions, straight on the VGA: the DAC ports,
// CRTC register 09h (maximum scan line), the retrace bit of input status 1,
// and text memory at B800h.
#include "video/transitions.h"

#include "pc/attachment.h"
#include "pc/console.h"
#include "pc/pc.h"
#include "pc/vga_ports.h"

namespace {

// This module's part of the program run.
TransitionState& Transitions() { return Attached<TransitionState>("no program attached"); }

constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kBlankCell = 0x0700;  // character 00h, light grey on black
const std::string kBlankLine(80, ' ');

void BlankRow(int row) {
    MoveCursor(1, row);
    WriteString(kBlankLine);
}

// Rows and columns count from 1 and a cell takes two bytes: row 25, column 80 gives (24 * 80 + 79)
// * 2 = 3998.
uint16_t CellOffset(int row, int column) { return uint16_t(((row - 1) * 80 + (column - 1)) * 2); }

}  // namespace

// Returns at the start of a retrace. The first loop lets one in progress run out; without it,
// quick successive calls would return within the same retrace and the fades would lose their pace.
void WaitRetrace() {
    while (InPort(kPortInputStatus) & kStatusVerticalRetrace) {
    }
    while (!(InPort(kPortInputStatus) & kStatusVerticalRetrace)) {
    }
}

void ReadDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    OutPort(kPortDacReadIndex, index);
    red = InPort(kPortDacData);
    green = InPort(kPortDacData);
    blue = InPort(kPortDacData);
}

void WriteDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    OutPort(kPortDacWriteIndex, index);
    OutPort(kPortDacData, red);
    OutPort(kPortDacData, green);
    OutPort(kPortDacData, blue);
}

void SavePalette() {
    for (int i = 0; i < 256; ++i) {
        auto& e = Transitions().SavedPalette[size_t(i)];
        ReadDacEntry(uint8_t(i), e[0], e[1], e[2]);
    }
}

void RestorePalette() {
    for (int i = 0; i < 256; ++i) {
        const auto& e = Transitions().SavedPalette[size_t(i)];
        WriteDacEntry(uint8_t(i), e[0], e[1], e[2]);
    }
}

// DAC components have 6 bits, so 64 steps bring even 63 down to 0; entry 0 is left alone. Each
// step works from the DAC's current values, and SavedPalette stays intact for the return.
void FadeToBlack() {
    for (int step = 0; step < 64; ++step) {
        WaitRetrace();
        for (int i = 1; i < 256; ++i) {
            uint8_t c[3];
            ReadDacEntry(uint8_t(i), c[0], c[1], c[2]);
            for (uint8_t& v : c)
                if (v > 0) --v;
            WriteDacEntry(uint8_t(i), c[0], c[1], c[2]);
        }
    }
}

// A component rises by one a retrace until it reaches its SavedPalette value; one already there or
// above is not changed.
void FadeIn() {
    for (int step = 0; step < 64; ++step) {
        WaitRetrace();
        for (int i = 0; i < 256; ++i) {
            uint8_t c[3];
            ReadDacEntry(uint8_t(i), c[0], c[1], c[2]);
            for (int k = 0; k < 3; ++k)
                if (c[k] < Transitions().SavedPalette[size_t(i)][size_t(k)]) ++c[k];
            WriteDacEntry(uint8_t(i), c[0], c[1], c[2]);
        }
    }
}

// The BIOS takes microseconds in CX:DX: 100 ms is 100000, or 186A0h, so CX = 1 and DX = 86A0h.
void WaitMs(uint16_t ms) {
    uint32_t us = uint32_t(ms) * 1000u;
    Registers r;
    r.ax = 0x8600;
    r.cx = uint16_t(us >> 16);
    r.dx = uint16_t(us);
    CallSystemBios(r);
}

// Returns 255 without touching the register unless value is 1 to 31, otherwise 0. The register is
// read first so that its other bits survive.
uint8_t SetMaxScanLine(uint8_t value) {
    if (value == 0 || value > 31) return 255;
    WaitRetrace();
    OutPort(kPortCrtcIndex, kCrtcMaximumScanLine);
    uint8_t reg = InPort(kPortCrtcData);
    OutPort(kPortCrtcData, uint8_t((reg & ~kCrtcScanLineBits) | value));
    return 0;
}

void SweepCellHeight(bool shrink) {
    // The BIOS keeps the character height here and the register takes it less one: height 16
    // sweeps between 15 and 1, one retrace a step.
    uint8_t top = uint8_t(PeekByte(0x0040, 0x0085) - 1);
    if (top < 1) return;
    if (shrink) {
        for (int v = top; v >= 1; --v) SetMaxScanLine(uint8_t(v));
    } else {
        for (int v = 1; v <= top; ++v) SetMaxScanLine(uint8_t(v));
    }
}

// Eleven passes blank rows 12 up to 2 and 13 down to 23.
void WipeFromCentre() {
    int upper = 12, lower = 13;
    do {
        BlankRow(upper);
        BlankRow(lower);
        --upper;
        ++lower;
        WaitMs(50);
    } while (lower != 24);
}

void WipeFromEdges() {
    MoveCursor(1, 25);
    WriteLineString(std::string(79, ' '));
    int upper = 1, lower = 24;
    do {
        BlankRow(upper);
        BlankRow(lower);
        ++upper;
        --lower;
        WaitMs(50);
    } while (lower != 12);
}

void WipeInterlaced() {
    for (int row = 1; row < 25; row += 2) {
        BlankRow(row);
        WaitMs(50);
    }
    for (int row = 2; row < 24; row += 2) {
        BlankRow(row);
        WaitMs(50);
    }
}

void CollapseScreen() {
    // Row 26 is the memory right after the screen.
    for (int pass = 0; pass < 12; ++pass) {
        for (int n = 12; n >= 0; --n) {
            // Runs from row 13 up to row 1, so each row is copied down before the one above
            // overwrites it.
            for (int col = 1; col <= 80; ++col) {
                PokeWord(kTextSegment, CellOffset(n + 2, col), PeekWord(kTextSegment, CellOffset(n + 1, col)));
                PokeWord(kTextSegment, CellOffset(n + 1, col), kBlankCell);
            }
            // Rows 14 to 26 move up one in turn. At n = 12 this also brings back row 13, just
            // copied into row 14, so after twelve passes row 13 holds the former row 1.
            for (int col = 1; col <= 80; ++col) {
                PokeWord(kTextSegment, CellOffset(25 - n, col), PeekWord(kTextSegment, CellOffset(26 - n, col)));
                PokeWord(kTextSegment, CellOffset(26 - n, col), kBlankCell);
            }
        }
    }
    WaitMs(100);
    // Clears row 13 from both ends, meeting at columns 40 and 41.
    for (int k = 0; k < 40; ++k) {
        PokeWord(kTextSegment, CellOffset(13, k + 1), kBlankCell);
        PokeWord(kTextSegment, CellOffset(13, 80 - k), kBlankCell);
        WaitMs(10);
    }
}

// The palette must be saved before the effect runs, since FadeToBlack destroys the DAC's colours.
// Other kinds only save it.
void TransitionOut(uint8_t kind) {
    SavePalette();
    switch (kind) {
    case 1: FadeToBlack(); break;
    case 3: WipeFromCentre(); break;
    case 4: WipeFromEdges(); break;
    case 5: WipeInterlaced(); break;
    case 6: SweepCellHeight(true); break;
    case 7: CollapseScreen(); break;
    default: break;
    }
}

void TransitionIn(uint8_t kind) {
    RestorePalette();
    switch (kind) {
    case 1: FadeIn(); break;
    case 3: SweepCellHeight(false); break;
    default: break;
    }
}
