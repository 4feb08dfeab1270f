#include "toolkit/looks/terminal_palette.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

void Hex2(std::string& out, uint8_t v) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
}

}  // namespace

TermPalette AttributePalette(const Machine& m) {
    TermPalette p;
    for (int i = 0; i < 16; ++i) p[size_t(AnsiOfPcColour(i))] = TextColourRgb(m, i);
    return p;
}

void EncodePalette(const TermPalette& want, PaletteWay way, PaletteOutput& s, std::string& out) {
    int pairs = 0;  // in the OSC 4 open
    for (int n = 0; n < 16; ++n) {
        const Rgb c = want[size_t(n)];
        if ((s.set >> n & 1) && s.shown[size_t(n)] == c) continue;
        switch (way) {
        case PaletteWay::Osc4:
        case PaletteWay::Osc4Seven:
        case PaletteWay::Osc4Single:
            // One OSC 4 takes as many index and colour pairs as the
            // terminal was seen to take.
            if (pairs == PairsPerSequence(way)) {
                out += "\x1b\\";
                pairs = 0;
            }
            out += pairs++ ? ";" : "\x1b]4;";
            out += std::to_string(n) + ";rgb:";
            Hex2(out, c.r);
            out += '/';
            Hex2(out, c.g);
            out += '/';
            Hex2(out, c.b);
            break;
        case PaletteWay::LinuxConsole:
            out += "\x1b]P";
            out += kHex[n];
            Hex2(out, c.r);
            Hex2(out, c.g);
            Hex2(out, c.b);
            break;
        case PaletteWay::None: return;
        }
        s.shown[size_t(n)] = c;
        s.set = uint16_t(s.set | 1u << n);
    }
    if (pairs) out += "\x1b\\";
}

std::string PaletteGiveBack(PaletteWay way, const std::array<SavedColour, 16>& saved) {
    std::string out;
    switch (way) {
    case PaletteWay::None: break;
    case PaletteWay::LinuxConsole: out = "\x1b]R"; break;
    case PaletteWay::Osc4:
    case PaletteWay::Osc4Seven:
    case PaletteWay::Osc4Single: {
        // The entries it answered with are set back, in the sequences it
        // takes: that works where OSC 104 does nothing (rxvt-unicode) or
        // resets to another colour (mlterm's entry 8). An entry it did not
        // answer is reset, one a sequence, as some take only the first
        // index (st) or not the 16th (Alacritty).
        std::string reset;
        int pairs = 0;
        for (int n = 0; n < 16; ++n) {
            const SavedColour& c = saved[size_t(n)];
            if (c.digits == 0) {
                reset += "\x1b]104;" + std::to_string(n) + "\x1b\\";
                continue;
            }
            if (pairs == PairsPerSequence(way)) {
                out += "\x1b\\";
                pairs = 0;
            }
            out += pairs++ ? ";" : "\x1b]4;";
            out += std::to_string(n) + ";rgb:";
            for (int k = 0; k < 3; ++k) {
                if (k > 0) out += '/';
                for (int d = c.digits - 1; d >= 0; --d) out += kHex[(c.value[size_t(k)] >> (4 * d)) & 15];
            }
        }
        if (pairs) out += "\x1b\\";
        out += reset;
        break;
    }
    }
    return out;
}
