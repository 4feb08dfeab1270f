// The terminal's palette as the VGA's 16 text colours: what the entries hold
// for a state of the DAC, the bytes that set them, a whole fade through a
// model of the terminal, and the bytes that give the user's palette back.
#include "toolkit/looks/terminal_palette.h"

#include "tests/support/harness.h"

#include "tests/support/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalPalette, AnsiIndexOfEachPcColour) {
    // black blue green cyan red magenta brown grey, then the bright ones
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int c = 0; c < 16; ++c) EXPECT_EQ(AnsiOfPcColour(c), ansi[c]) << "PC colour " << c;
}

// At power-on the entries hold the VGA's own colours, brown from DAC 20.
TEST(TerminalPalette, EntriesHoldTheTextColoursOfTheDac) {
    Machine m;
    PowerOn(m, MachineType::Vga, WallClock{});
    const TermPalette want = {{{0, 0, 0}, {170, 0, 0}, {0, 170, 0}, {170, 85, 0}, {0, 0, 170}, {170, 0, 170},
                               {0, 170, 170}, {170, 170, 170}, {85, 85, 85}, {255, 85, 85}, {85, 255, 85},
                               {255, 255, 85}, {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}}};
    EXPECT_EQ(AttributePalette(m), want);
    // The attribute palette says which DAC entry a colour shows: DAC 20 is
    // brown's, and a change of DAC 6 (the EGA's dark yellow) is not seen.
    m.vga.dac[6] = {63, 63, 63};
    EXPECT_EQ(AttributePalette(m), want);
    m.vga.dac[20] = {1, 2, 62};
    EXPECT_EQ(AttributePalette(m)[3], (Rgb{4, 8, 251}));
}

// One OSC 4 of many pairs ("ESC ] 4 ;n;rgb:... ESC \\") as sequences of at
// most `pairs` pairs each.
std::string Split(const std::string& osc, int pairs) {
    const std::string body = osc.substr(3, osc.size() - 5);
    std::string out;
    int n = 0;
    size_t at = 0;
    while (at < body.size()) {
        size_t second = body.find(';', body.find(';', at + 1) + 1);
        if (second == std::string::npos) second = body.size();
        out += (n % pairs ? "" : n ? "\x1b\\\x1b]4" : "\x1b]4") + body.substr(at, second - at);
        ++n;
        at = second;
    }
    return out + "\x1b\\";
}

// OSC 104 for each of the entries, one a sequence.
std::string Resets(std::initializer_list<int> entries) {
    std::string s;
    for (int n : entries) s += "\x1b]104;" + std::to_string(n) + "\x1b\\";
    return s;
}

TEST(TerminalPalette, OnlyChangedEntriesAreSent) {
    TermPalette grey{};
    grey.fill(Rgb{0x11, 0x22, 0x33});
    TermPalette oneChanged = grey;
    oneChanged[13] = Rgb{0xAA, 0x00, 0xFF};
    TermPalette twoChanged = grey;
    twoChanged[0] = Rgb{0, 0, 0};
    twoChanged[9] = Rgb{0xFF, 0x55, 0x55};
    struct Case {
        const char* name;
        PaletteWay way;
        bool fromGrey;  // else from nothing set
        TermPalette want;
        std::string bytes;
    };
    std::string allOsc = "\x1b]4";
    std::string allLinux;
    for (int n = 0; n < 16; ++n) {
        allOsc += ";" + std::to_string(n) + ";rgb:11/22/33";
        allLinux += std::string("\x1b]P") + "0123456789abcdef"[n] + "112233";
    }
    allOsc += "\x1b\\";
    const Case cases[] = {
        {"OSC 4, all from nothing", PaletteWay::Osc4, false, grey, allOsc},
        {"OSC 4, nothing changed", PaletteWay::Osc4, true, grey, ""},
        {"OSC 4, one entry", PaletteWay::Osc4, true, oneChanged, "\x1b]4;13;rgb:aa/00/ff\x1b\\"},
        {"OSC 4, two entries in one sequence", PaletteWay::Osc4, true, twoChanged,
         "\x1b]4;0;rgb:00/00/00;9;rgb:ff/55/55\x1b\\"},
        {"OSC 4 of 7 pairs at most, all from nothing", PaletteWay::Osc4Seven, false, grey, Split(allOsc, 7)},
        {"OSC 4 of 7 pairs at most, two entries", PaletteWay::Osc4Seven, true, twoChanged,
         "\x1b]4;0;rgb:00/00/00;9;rgb:ff/55/55\x1b\\"},
        {"OSC 4 of a pair each, all from nothing", PaletteWay::Osc4Single, false, grey, Split(allOsc, 1)},
        {"OSC 4 of a pair each, two entries", PaletteWay::Osc4Single, true, twoChanged,
         "\x1b]4;0;rgb:00/00/00\x1b\\\x1b]4;9;rgb:ff/55/55\x1b\\"},
        {"Linux console, all from nothing", PaletteWay::LinuxConsole, false, grey, allLinux},
        {"Linux console, one entry", PaletteWay::LinuxConsole, true, oneChanged, "\x1b]Pdaa00ff"},
        {"Linux console, two entries", PaletteWay::LinuxConsole, true, twoChanged, "\x1b]P0000000\x1b]P9ff5555"},
        {"no palette", PaletteWay::None, false, grey, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteOutput s;
        std::string out;
        if (c.fromGrey) EncodePalette(grey, c.way, s, out);
        out.clear();
        EncodePalette(c.want, c.way, s, out);
        EXPECT_EQ(Printable(out), Printable(c.bytes));
        if (c.way != PaletteWay::None) {
            EXPECT_EQ(s.shown, c.want);
            EXPECT_EQ(s.set, 0xFFFF);
        }
        // Sent once: the same palette again costs nothing.
        out.clear();
        EncodePalette(c.want, c.way, s, out);
        EXPECT_EQ(out, "");
    }
}

// A terminal's palette as the bytes set it, for the few forms the encoder
// writes: OSC 4 with index and rgb: pairs, and ESC ] P.
struct PaletteModel {
    TermPalette entries{};
    int sequences = 0;

    static int Hex(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }
    static uint8_t Byte(const std::string& s, size_t at) { return uint8_t(Hex(s[at]) * 16 + Hex(s[at + 1])); }

    // False on anything it does not know.
    bool Apply(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            if (bytes.compare(i, 4, "\x1b]4;") == 0) {
                const size_t end = bytes.find("\x1b\\", i);
                if (end == std::string::npos) return false;
                std::string body = bytes.substr(i + 4, end - i - 4) + ";";
                size_t at = 0;
                while (at < body.size()) {
                    const size_t semi = body.find(';', at);
                    const int n = std::stoi(body.substr(at, semi - at));
                    const std::string colour = body.substr(semi + 1, 12);
                    if (n < 0 || n > 15 || colour.compare(0, 4, "rgb:") != 0 || colour[6] != '/' || colour[9] != '/') return false;
                    entries[size_t(n)] = {Byte(colour, 4), Byte(colour, 7), Byte(colour, 10)};
                    at = semi + 1 + 12 + 1;
                }
                i = end + 2;
            } else if (bytes.compare(i, 3, "\x1b]P") == 0) {
                const int n = Hex(bytes[i + 3]);
                entries[size_t(n)] = {Byte(bytes, i + 4), Byte(bytes, i + 6), Byte(bytes, i + 8)};
                i += 10;
            } else {
                return false;
            }
            ++sequences;
        }
        return true;
    }
};

// The program's start-up fade and the colours coming back, frame by frame:
// each frame's update brings a model of the terminal to the DAC's colours
// in the entries that changed, at most 16 of them in one OSC 4 of at most
// 300 bytes.
TEST(TerminalPalette, EveryFrameOfTheProgramsFadeIsOneUpdate) {
    for (PaletteWay way : {PaletteWay::Osc4, PaletteWay::LinuxConsole}) {
        SCOPED_TRACE(way == PaletteWay::Osc4 ? "OSC 4" : "Linux console");
        PaletteOutput s;
        PaletteModel terminal;
        size_t most = 0;
        int updates = 0, frames = 0;
        bool ok = true;
        HarnessOptions o;
        o.onFrame = [&](const Machine& m) {
            ++frames;
            const TermPalette want = AttributePalette(m);
            std::string out;
            EncodePalette(want, way, s, out);
            if (out.empty()) return;
            ++updates;
            most = std::max(most, out.size());
            const int before = terminal.sequences;
            ok = ok && terminal.Apply(out) && terminal.entries == want;
            if (way == PaletteWay::Osc4) ok = ok && terminal.sequences == before + 1;
        };
        RunResult r = RunScript("<Esc>", o);
        EXPECT_TRUE(ok);
        // The first frame sets all 16; the fade to black takes 63 steps of
        // change (entry 0 stays black), then the menu's squash brings them
        // back in one step, and leaving sets the standard colours again.
        EXPECT_EQ(updates, 1 + 63 + 1);
        EXPECT_LE(most, way == PaletteWay::Osc4 ? 300u : 160u);
        EXPECT_GT(frames, updates);
    }
}

TEST(TerminalPalette, GivingBackRestoresWhatWasAnswered) {
    std::array<SavedColour, 16> none{};
    std::array<SavedColour, 16> all{};
    for (int n = 0; n < 16; ++n) all[size_t(n)] = {{uint16_t(n * 0x1111), 0, 0xffff}, 4};
    std::array<SavedColour, 16> some{};
    some[1] = {{0xcd, 0, 0}, 2};
    some[13] = {{0xf, 0x0, 0xf}, 1};
    std::string allBytes = "\x1b]4";
    for (int n = 0; n < 16; ++n) {
        char buf[40];
        snprintf(buf, sizeof buf, ";%d;rgb:%04x/0000/ffff", n, n * 0x1111);
        allBytes += buf;
    }
    allBytes += "\x1b\\";
    struct Case {
        const char* name;
        PaletteWay way;
        std::array<SavedColour, 16> saved;
        std::string bytes;
    };
    const Case cases[] = {
        {"every entry answered, in its own digits", PaletteWay::Osc4, all, allBytes},
        {"none answered: each reset in a sequence of its own", PaletteWay::Osc4, none,
         Resets({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
        {"some answered", PaletteWay::Osc4, some,
         "\x1b]4;1;rgb:cd/00/00;13;rgb:f/0/f\x1b\\" + Resets({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15})},
        {"Alacritty: at most 7 pairs a sequence", PaletteWay::Osc4Seven, all, Split(allBytes, 7)},
        {"st: a pair a sequence", PaletteWay::Osc4Single, all, Split(allBytes, 1)},
        {"st, some answered", PaletteWay::Osc4Single, some,
         "\x1b]4;1;rgb:cd/00/00\x1b\\\x1b]4;13;rgb:f/0/f\x1b\\" + Resets({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15})},
        {"the Linux console resets its own", PaletteWay::LinuxConsole, some, "\x1b]R"},
        {"no palette used", PaletteWay::None, all, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Printable(PaletteGiveBack(c.way, c.saved)), Printable(c.bytes));
    }
}

}  // namespace
