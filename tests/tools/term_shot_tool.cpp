// Helper of the tests that take screenshots of a real terminal's window
// (xterm, SyncTERM): the character cells of a screenshot against the VGA
// state of the same moment of a headless run.
//
//   term_shot_tool cells STATE SHOT.ppm LEFT TOP CELLW CELLH [FIRSTROW ROWS]
//   term_shot_tool glyphs STATE SHOT.ppm LEFT TOP SCALE [FIRSTROW ROWS]
//   term_shot_tool swatches STATE SHOT.ppm LEFT TOP CELLW CELLH
//   term_shot_tool colours STATE...
//   term_shot_tool grid SHOT.ppm COLUMNS ROWS
//   term_shot_tool match STATE SHOT.ppm LEFT TOP CELLW CELLH FIRSTROW ROWS TOLERANCE [REMNANT]
//   term_shot_tool ink SHOT.ppm LEFT TOP CELLW CELLH COLUMNS ROWS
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
// `grid`: where a terminal of COLUMNS x ROWS cells filled with one colour
// (every cell a space on red) has its cells: the box of the shot's most
// common colour, printed as LEFT TOP CELLW CELLH.
// `match`: `cells` for a terminal that draws its own font smoothed: a blank,
// a full block and a cell whose colours are one are that colour all over;
// any other cell mixes its two colours and shows some ink. TOLERANCE is how
// far (in any of red, green and blue) a pixel may be from the colour it
// stands for; -1 leaves the colours out (a terminal showing its own): a
// cell of one colour is then even, any other is not. An even cell's edge
// lines of pixels beside a cell with ink may hold a mix of that ink (a
// smoothed glyph larger than its cell: st's, qterminal's, mlterm's fonts). The cell under a
// visible cursor is left out, the terminal draws its own cursor there.
// REMNANT (default 0) is how far an even cell's last column of pixels may
// be from its colour: a glyph of an earlier screen that spilt a pixel into
// the cell on its left and that the terminal did not paint over when the
// glyph's own cell changed (mlterm's half blocks). It prints the colour
// distance as well: how far the even cells are from the DAC's colour at
// most, those remnants left out.
// `ink`: each row of the cells as a line, '#' where a cell holds any other
// colour than the shot's most common one, '.' where not.
// Exit code 0 when all agree, 1 with the first cells that do not, 2 on a
// bad command line or file.
#include "toolkit/picture/vga_state.h"
#include "toolkit/term/term_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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
    std::cerr << "usage: term_shot_tool cells|glyphs|swatches|match STATE SHOT.ppm LEFT TOP ... | colours STATE...\n"
                 "       term_shot_tool grid SHOT.ppm COLUMNS ROWS | ink SHOT.ppm LEFT TOP CELLW CELLH COLUMNS ROWS\n";
    return 2;
}

int Distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// How far `c` is from the nearest colour between `a` and `b` (a smoothed
// glyph's edge), in the largest of its three components.
int DistanceToMix(Rgb c, Rgb a, Rgb b) {
    const int d[3] = {b.r - a.r, b.g - a.g, b.b - a.b}, v[3] = {c.r - a.r, c.g - a.g, c.b - a.b};
    const int len = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double t = len == 0 ? 0 : double(v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len;
    t = std::clamp(t, 0.0, 1.0);
    int worst = 0;
    for (int k = 0; k < 3; ++k) worst = std::max(worst, int(std::lround(std::abs(v[k] - t * d[k]))));
    return worst;
}

Rgb MostCommon(const Image& img, int x0, int y0, int w, int h) {
    std::map<uint32_t, int> count;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const Rgb c = img.At(x, y);
            ++count[uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b];
        }
    uint32_t best = 0;
    int most = -1;
    for (const auto& [colour, n] : count)
        if (n > most) best = colour, most = n;
    return {uint8_t(best >> 16), uint8_t(best >> 8), uint8_t(best)};
}

int Grid(const Image& shot, int columns, int rows) {
    const Rgb fill = MostCommon(shot, 0, 0, shot.width, shot.height);
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.At(x, y) == fill) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    const int w = right - left + 1, h = bottom - top + 1;
    if (columns <= 0 || rows <= 0 || w % columns != 0 || h % rows != 0) {
        std::cerr << "term_shot_tool: the box of " << Hex(fill) << " (" << w << "x" << h << " at " << left << ","
                  << top << ") is no grid of " << columns << "x" << rows << " cells\n";
        return 1;
    }
    std::cout << left << " " << top << " " << w / columns << " " << h / rows << "\n";
    return 0;
}

int Ink(const Image& shot, int left, int top, int cellW, int cellH, int columns, int rows) {
    if (cellW <= 0 || cellH <= 0 || left < 0 || top < 0 || left + columns * cellW > shot.width ||
        top + rows * cellH > shot.height)
        return Usage();
    const Rgb ground = MostCommon(shot, left, top, columns * cellW, rows * cellH);
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) {
            bool ink = false;
            for (int y = 0; y < cellH && !ink; ++y)
                for (int x = 0; x < cellW && !ink; ++x) ink = !(shot.At(left + c * cellW + x, top + r * cellH + y) == ground);
            line += ink ? '#' : '.';
        }
        std::cout << line << "\n";
    }
    return 0;
}

// The ink of the 8 cells around one, where they have any: a terminal's
// smoothed glyph may reach a pixel into the cell beside, above or below it.
struct Neighbours {
    bool has[3][3] = {};  // [row + 1][column + 1] from the cell
    Rgb ink[3][3];
};

// One cell of `match`: empty when it agrees, else why not. `distance`
// grows to the even cell's farthest pixel from its colour.
std::string MatchCell(const Image& shot, int x0, int y0, int cellW, int cellH, const Expected& e, bool even,
                      Rgb want, int tolerance, int remnant, const Neighbours& n, int& distance) {
    const Rgb first = shot.At(x0 + cellW / 2, y0);
    bool inked = false;
    for (int y = 0; y < cellH; ++y) {
        for (int x = 0; x < cellW; ++x) {
            const Rgb got = shot.At(x0 + x, y0 + y);
            const std::string at = Hex(got) + " at " + std::to_string(x) + "," + std::to_string(y);
            // An even cell's two edge lines beside ink: the neighbour's glyph
            // may spill into them, in a mix of that ink and this colour.
            if (even) {
                const int dx = x < 2 ? -1 : x >= cellW - 2 ? 1 : 0, dy = y < 2 ? -1 : y >= cellH - 2 ? 1 : 0;
                bool spilt = false;
                for (const auto& [ry, rx] : {std::pair{dy, dx}, std::pair{0, dx}, std::pair{dy, 0}}) {
                    if ((rx == 0 && ry == 0) || !n.has[ry + 1][rx + 1]) continue;
                    spilt |= tolerance < 0 || DistanceToMix(got, n.ink[ry + 1][rx + 1], want) <= std::max(tolerance, 2);
                }
                if (spilt) continue;
                if (x == cellW - 1 && Distance(got, want) <= remnant) continue;
            }
            if (tolerance < 0) {
                if (even && !(got == first)) return at + " in a cell of one colour";
                inked = inked || !(got == first);
                continue;
            }
            if (even) {
                const int d = Distance(got, want);
                distance = std::max(distance, d);
                if (d > tolerance) return at + " where " + Hex(want);
                continue;
            }
            if (DistanceToMix(got, e.fg, e.bg) > tolerance)
                return at + " is no mix of " + Hex(e.fg) + " and " + Hex(e.bg);
            inked = inked || Distance(got, e.bg) > tolerance;
        }
    }
    if (!even && !inked) return "no ink where " + Hex(e.fg) + " on " + Hex(e.bg);
    return "";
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
    if (argc < 5) return Usage();
    const std::string mode = argv[1];
    if (mode == "grid" || mode == "ink") {
        Image shot;
        if (!ReadPpm(argv[2], shot)) {
            std::cerr << "term_shot_tool: " << argv[2] << " is not a binary PPM\n";
            return 2;
        }
        if (mode == "grid") return Grid(shot, std::atoi(argv[3]), std::atoi(argv[4]));
        if (argc != 9) return Usage();
        if (argc < 6) return Usage();
        return Ink(shot, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                   std::atoi(argv[7]), std::atoi(argv[8]));
    }
    if (argc < 6) return Usage();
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
    } else if ((mode == "cells" || mode == "swatches" || mode == "match") && argc >= 8) {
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
    int tolerance = 0, remnant = 0;
    if (mode == "match") {
        if (argc != 11 && argc != 12) return Usage();
        tolerance = std::atoi(argv[10]);
        if (argc == 12) remnant = std::atoi(argv[11]);
    }
    const int columns = mode == "swatches" ? 16 : kColumns;
    if (mode == "swatches") rows = 1;
    if (cellW <= 0 || cellH <= 0 || scale <= 0 || firstRow < 0 || rows <= 0 || firstRow + rows > kRows ||
        left < 0 || top < 0 || left + columns * cellW > shot.width || top + rows * cellH > shot.height) {
        std::cerr << "term_shot_tool: the cells do not fit the screenshot (" << shot.width << "x" << shot.height << ")\n";
        return 2;
    }

    int wrong = 0, distance = 0, skipped = 0;
    std::vector<std::string> first;
    const CursorView cursor = CursorOf(m);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int x0 = left + c * cellW, y0 = top + r * cellH;
            bool bad = false;
            std::string why;
            if (mode == "match") {
                if (!cursor.hidden && cursor.row == firstRow + r && cursor.column == c) {
                    ++skipped;
                    continue;
                }
                const Expected e = CellOf(m, firstRow + r, c);
                const bool solid = Solid(m, e.ch), even = solid || Blank(m, e.ch) || e.fg == e.bg;
                Neighbours n;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (r + dy < 0 || r + dy >= rows || c + dx < 0 || c + dx >= columns) continue;
                        const Expected o = CellOf(m, firstRow + r + dy, c + dx);
                        n.has[dy + 1][dx + 1] = !Blank(m, o.ch) && !(o.fg == o.bg);
                        n.ink[dy + 1][dx + 1] = o.fg;
                    }
                }
                why = MatchCell(shot, x0, y0, cellW, cellH, e, even, solid ? e.fg : e.bg, tolerance, remnant, n, distance);
                bad = !why.empty();
                if (bad) why += " (character " + std::to_string(e.ch) + ")";
            } else if (mode == "swatches") {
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
    if (mode == "match") std::cout << "colour distance " << distance << "\n";
    return Report(wrong, rows * columns - skipped, first);
}
