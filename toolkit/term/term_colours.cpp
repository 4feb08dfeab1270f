#include "toolkit/term/term_colours.h"

#include <cstdlib>

namespace {

// Squared distance weighted by the mean red ("redmean"), close to what the
// eye sees for the small palettes of terminals.
long Distance(Rgb a, int r, int g, int b) {
    long rm = (long(a.r) + r) / 2;
    long dr = long(a.r) - r, dg = long(a.g) - g, db = long(a.b) - b;
    return ((512 + rm) * dr * dr >> 8) + 4 * dg * dg + ((767 - rm) * db * db >> 8);
}

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int NearestCubeLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
    return best;
}

uint32_t Nearest256(Rgb c) {
    int ri = NearestCubeLevel(c.r), gi = NearestCubeLevel(c.g), bi = NearestCubeLevel(c.b);
    uint32_t cube = uint32_t(16 + 36 * ri + 6 * gi + bi);
    long cubeDistance = Distance(c, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
    // Grey ramp 232-255: 8, 18, ..., 238.
    int mean = (c.r + c.g + c.b) / 3;
    int gi2 = mean < 8 ? 0 : mean > 238 ? 23 : (mean - 8 + 5) / 10;
    int grey = 8 + 10 * gi2;
    return Distance(c, grey, grey, grey) < cubeDistance ? uint32_t(232 + gi2) : cube;
}

// The 16 ANSI colours taken as the PC's own, so that each text colour lands
// on its namesake (ANSI order: black, red, green, yellow, blue, ...).
constexpr Rgb kAnsi16[16] = {
    {0, 0, 0}, {170, 0, 0}, {0, 170, 0}, {170, 85, 0}, {0, 0, 170}, {170, 0, 170}, {0, 170, 170}, {170, 170, 170},
    {85, 85, 85}, {255, 85, 85}, {85, 255, 85}, {255, 255, 85}, {85, 85, 255}, {255, 85, 255}, {85, 255, 255},
    {255, 255, 255},
};

uint32_t Nearest16(Rgb c) {
    uint32_t best = 0;
    long bestDistance = -1;
    for (uint32_t i = 0; i < 16; ++i) {
        long d = Distance(c, kAnsi16[i].r, kAnsi16[i].g, kAnsi16[i].b);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

uint32_t ColourCode(Rgb c, ColourDepth depth) {
    switch (depth) {
    case ColourDepth::TrueColour: return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    case ColourDepth::Colours256: return Nearest256(c);
    case ColourDepth::Colours16: return Nearest16(c);
    }
    return 0;
}
