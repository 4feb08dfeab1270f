// The VGA's attribute controller: which DAC entry each of the 16 text
// colours shows, whether bit 7 of an attribute blinks or brightens the
// background, and whether the line-drawing characters fill the 9th dot.
//
// Its ports (3C0h, 3C1h) are not emulated: the program never programs the
// controller, so it holds what a mode set loads.
#include "pc/devices.h"
#include "pc/machine.h"

namespace {

// Mode 3's palette registers: colour 6 is brown (DAC 20, the EGA's dark
// yellow with less green), 8-15 the bright colours at DAC 56-63.
constexpr std::array<uint8_t, 16> kMode3Palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace

void LoadDefaultAttributes(VgaState& v) {
    v.attrPalette = kMode3Palette;
    v.blinkEnabled = true;
    v.lineGraphics = true;
}

Rgb TextColourRgb(const Machine& m, int colour) {
    const auto& e = m.vga.dac[m.vga.attrPalette[colour & 15]];
    return {Scale6To8(e[0]), Scale6To8(e[1]), Scale6To8(e[2])};
}
