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
    bool opened = false;
    for (int n = 0; n < 16; ++n) {
        const Rgb c = want[size_t(n)];
        if ((s.set >> n & 1) && s.shown[size_t(n)] == c) continue;
        switch (way) {
        case PaletteWay::Osc4:
            // One OSC 4 takes any number of index and colour pairs.
            out += opened ? ";" : "\x1b]4;";
            opened = true;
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
    if (opened) out += "\x1b\\";
}

std::string PaletteGiveBack(PaletteWay way, const std::array<SavedColour, 16>& saved) {
    std::string out;
    switch (way) {
    case PaletteWay::None: break;
    case PaletteWay::LinuxConsole: out = "\x1b]R"; break;
    case PaletteWay::Osc4: {
        std::string set, reset;
        for (int n = 0; n < 16; ++n) {
            const SavedColour& c = saved[size_t(n)];
            if (c.digits == 0) {
                reset.append(";").append(std::to_string(n));
                continue;
            }
            set.append(";").append(std::to_string(n)).append(";rgb:");
            for (int k = 0; k < 3; ++k) {
                if (k > 0) set += '/';
                for (int d = c.digits - 1; d >= 0; --d) set += kHex[(c.value[size_t(k)] >> (4 * d)) & 15];
            }
        }
        if (!set.empty()) out += "\x1b]4" + set + "\x1b\\";
        if (!reset.empty()) out += "\x1b]104" + reset + "\x1b\\";
        break;
    }
    }
    return out;
}
