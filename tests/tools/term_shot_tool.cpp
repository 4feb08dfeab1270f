// Helper of the tests that take screenshots of a real terminal's window
// (xterm, SyncTERM): the character cells of a screenshot against the VGA
// state of the same moment of a headless run.
//
//   term_shot_tool cells STATE SHOT.ppm LEFT TOP CELLW CELLH [FIRSTROW ROWS]
//   term_shot_tool glyphs STATE SHOT.ppm LEFT TOP SCALE [FIRSTROW ROWS]
//   term_shot_tool swatches STATE SHOT.ppm LEFT TOP CELLW CELLH
//   term_shot_tool colours STATE...
//
// The terminal's cell (0, 0) has its top left pixel at LEFT, TOP; it shows
// rows FIRSTROW .. FIRSTROW + ROWS - 1 of the state (default all 25);
// FIRSTROW `24` stands for the first of the 24 rows that a terminal of 24
// rows shows of the state.
// `cells`: each cell of the screenshot holds only the colours of its cell
// in the state, as the DAC gives them: a blank only its background, a full
// block only its foreground, any other character both or one of them (the
// terminal draws with a font of its own).
// `glyphs`: the terminal draws with the VGA's font in 8-dot cells of
// 8 x 16 pixels, each SCALE times: every pixel is the state's, glyph bit by
// glyph bit.
// `swatches`: cells 0-15 of the screenshot's first row are solid in the
// state's 16 text colours, in the PC's order.
// `colours`: each state's 16 text colours on a line of their own.
// Exit code 0 when all agree, 1 with the first cells that do not, 2 on a
// bad command line or file.
#include "toolkit/picture/vga_state.h"
#include "toolkit/term/term_frame.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 80, kRows = 25;

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The next number of a PPM's header, past blanks and # comments.
bool HeaderNumber(std::istream& f, int& v) {
    for (;;) {
        f >> std::ws;
        if (f.peek() != '#') break;
        std::string comment;
        std::getline(f, comment);
    }
    return bool(f >> v);
}

// A binary PPM (P6), as ImageMagick writes it (with the picture's comment in
// the header). The scripts ask for 8 bits a channel, but an ImageMagick that
// writes a few-colour shot with a smaller maximum (P6 w h 1), or one of 16
// bits, is read all the same: each sample scaled to 0..255.
bool ReadPpm(const std::string& path, Image& img) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic;
    if (!HeaderNumber(f, img.width) || !HeaderNumber(f, img.height) || !HeaderNumber(f, maxval)) return false;
    if (!f || magic != "P6" || maxval < 1 || maxval > 65535 || img.width <= 0 || img.height <= 0) return false;
    f.get();
    const size_t samples = size_t(img.width) * size_t(img.height) * 3;
    const size_t bytes = maxval > 255 ? 2 : 1;
    std::vector<unsigned char> raw(samples * bytes);
    f.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    if (!f) return false;
    img.rgb.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        const unsigned v = bytes == 2 ? unsigned(raw[2 * i]) << 8 | raw[2 * i + 1] : raw[i];
        img.rgb[i] = uint8_t((v * 255 + unsigned(maxval) / 2) / unsigned(maxval));
    }
    return true;
}

std::string Hex(Rgb c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

struct Expected {
    uint8_t ch = 0;
    Rgb fg, bg;
};

Expected CellOf(const Machine& m, int row, int column) {
    const int i = int(StartAddress(m.vga)) + row * kColumns + column;
    const uint8_t attr = CellAttr(m, i);
    Expected e;
    e.ch = CellChar(m, i);
    e.fg = TextColourRgb(m, attr & 15);
    e.bg = TextColourRgb(m, m.vga.blinkEnabled ? (attr >> 4) & 7 : attr >> 4);
    return e;
}

bool Blank(const Machine& m, uint8_t ch) {
    for (int line = 0; line < 16; ++line)
        if (m.vga.font[size_t(ch) * 32 + size_t(line)]) return false;
    return true;
}

bool Solid(const Machine& m, uint8_t ch) {
    for (int line = 0; line < 16; ++line)
        if (m.vga.font[size_t(ch) * 32 + size_t(line)] != 0xFF) return false;
    return true;
}

int Report(int wrong, int cells, const std::vector<std::string>& first) {
    for (const std::string& s : first) std::cout << s << "\n";
    std::cout << wrong << " of " << cells << " cells differ\n";
    return wrong == 0 ? 0 : 1;
}

int Usage() {
    std::cerr << "usage: term_shot_tool cells|glyphs|swatches STATE SHOT.ppm LEFT TOP ... | colours STATE...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "colours") {
        for (int i = 2; i < argc; ++i) {
            Machine m;
            if (!ReadVgaState(argv[i], m)) {
                std::cerr << "term_shot_tool: " << argv[i] << " is not a VGA state\n";
                return 2;
            }
            for (int c = 0; c < 16; ++c) std::cout << (c ? " " : "") << Hex(TextColourRgb(m, c));
            std::cout << "\n";
        }
        return 0;
    }
    if (argc < 6) return Usage();
    const std::string mode = argv[1];
    Machine m;
    Image shot;
    if (!ReadVgaState(argv[2], m)) {
        std::cerr << "term_shot_tool: " << argv[2] << " is not a VGA state\n";
        return 2;
    }
    if (!ReadPpm(argv[3], shot)) {
        std::cerr << "term_shot_tool: " << argv[3] << " is not a binary PPM\n";
        return 2;
    }
    const int left = std::atoi(argv[4]), top = std::atoi(argv[5]);
    int cellW = 0, cellH = 0, scale = 1, nextArg = 0;
    if (mode == "glyphs" && argc >= 7) {
        scale = std::atoi(argv[6]);
        cellW = 8 * scale;
        cellH = 16 * scale;
        nextArg = 7;
    } else if ((mode == "cells" || mode == "swatches") && argc >= 8) {
        cellW = std::atoi(argv[6]);
        cellH = std::atoi(argv[7]);
        nextArg = 8;
    } else {
        return Usage();
    }
    int firstRow = 0, rows = kRows;
    if (argc >= nextArg + 2) {
        firstRow = std::atoi(argv[nextArg]);
        rows = std::atoi(argv[nextArg + 1]);
        if (firstRow == kRows - 1) {
            TermFrame f;
            BuildTermFrame(m, f);
            firstRow = FirstRowOf24(f);
        }
    }
    const int columns = mode == "swatches" ? 16 : kColumns;
    if (mode == "swatches") rows = 1;
    if (cellW <= 0 || cellH <= 0 || scale <= 0 || firstRow < 0 || rows <= 0 || firstRow + rows > kRows ||
        left < 0 || top < 0 || left + columns * cellW > shot.width || top + rows * cellH > shot.height) {
        std::cerr << "term_shot_tool: the cells do not fit the screenshot (" << shot.width << "x" << shot.height << ")\n";
        return 2;
    }

    int wrong = 0;
    std::vector<std::string> first;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int x0 = left + c * cellW, y0 = top + r * cellH;
            bool bad = false;
            std::string why;
            if (mode == "swatches") {
                const Rgb want = TextColourRgb(m, c);
                for (int y = 0; y < cellH && !bad; ++y)
                    for (int x = 0; x < cellW && !bad; ++x)
                        if (!(shot.At(x0 + x, y0 + y) == want)) {
                            bad = true;
                            why = Hex(shot.At(x0 + x, y0 + y)) + " where colour " + std::to_string(c) + " is " + Hex(want);
                        }
            } else {
                const Expected e = CellOf(m, firstRow + r, c);
                const bool blank = Blank(m, e.ch), solid = Solid(m, e.ch);
                for (int y = 0; y < cellH && !bad; ++y) {
                    for (int x = 0; x < cellW && !bad; ++x) {
                        const Rgb got = shot.At(x0 + x, y0 + y);
                        Rgb want;
                        if (mode == "glyphs") {
                            const uint8_t bits = m.vga.font[size_t(e.ch) * 32 + size_t(y / scale)];
                            want = bits >> (7 - x / scale) & 1 ? e.fg : e.bg;
                        } else if (blank || solid) {
                            want = blank ? e.bg : e.fg;
                        } else {
                            want = got == e.fg ? e.fg : e.bg;
                        }
                        if (!(got == want)) {
                            bad = true;
                            why = Hex(got) + " at " + std::to_string(x) + "," + std::to_string(y) + " where " +
                                  Hex(want) + " (character " + std::to_string(e.ch) + ", " + Hex(e.fg) + " on " +
                                  Hex(e.bg) + ")";
                        }
                    }
                }
            }
            if (!bad) continue;
            ++wrong;
            if (first.size() < 8) {
                std::ostringstream s;
                s << "row " << firstRow + r + 1 << " column " << c + 1 << ": " << why;
                first.push_back(s.str());
            }
        }
    }
    return Report(wrong, rows * columns, first);
}
