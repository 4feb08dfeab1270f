// Helper of tests/scripts/headless/vga_oracle.sh: VGA states for the
// screens that the program itself never shows, our picture of a state, and
// the comparison of our picture with QEMU's screendumps of the same state.
//
//   vga_oracle_tool render STATE OUT.png
//   vga_oracle_tool make OUT BASE [--dac-of STATE]
//                        [--pattern START] [--cursor CELL] [--blink on|off]
//                        [--max-scan-line N]
//   vga_oracle_tool compare STATE OURS.png [--exclude RULE]... [--diff OUT.png] QEMU.ppm...
//
// `make` starts from BASE and may take the DAC of another state;
// `--pattern START` fills text memory with every character in sixteen colour
// pairs (cell k: character k mod 256 in pair p = k div 256, every foreground
// and every background once, the bright backgrounds, which blink when
// blinking is on, in every other pair), shows it from cell START and hides
// the cursor; `--cursor CELL` shows it at that cell of text memory.
//
// `compare` matches colours in the DAC's own six bits a component: QEMU
// widens them to eight by repeating the top bits, ours rounds (15h is 57h
// there, 55h here), and either way the six bits come back exactly. When the
// state shows the cursor, one dump must match ours and another must differ
// from it inside the cursor's cell alone (QEMU's cursor in its other phase),
// so the cursor's lines were compared. Otherwise every dump must match.
// The rules leave out the pixels where QEMU's VGA departs from the adapter
// (why, in tests/scripts/headless/vga_oracle.sh):
//   no-blink      with blinking on, the background dots of cells with
//                 attribute bit 7
//   ninth-b0      the ninth dot of codes B0h-BFh where the eighth is set
//   cursor-ninth  the ninth dot of the cursor's lines
//   partial-row   the lines below the last whole row
#include "host/picture/png.h"
#include "toolkit/picture/picture.h"
#include "toolkit/picture/vga_state.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 80;
constexpr int kCellWidth = 9;

int Fail(const std::string& why) {
    std::cerr << "vga_oracle_tool: " << why << "\n";
    return 2;
}

bool Load(const std::string& path, Machine& m) {
    if (ReadVgaState(path, m)) return true;
    std::cerr << "vga_oracle_tool: " << path << " is not a VGA state\n";
    return false;
}

struct Ppm {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool ReadPpm(const std::string& path, Ppm& p) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic >> p.width >> p.height >> maxval;
    if (!f || magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0 || p.width > 4096 || p.height > 4096)
        return false;
    f.get();
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    f.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    return bool(f);
}

// Our eight bits back to the DAC's six; -1 for a value no DAC entry gives.
int OursTo6(uint8_t v) {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t;
        t.fill(-1);
        for (int c = 0; c < 64; ++c) t[Scale6To8(uint8_t(c))] = c;
        return t;
    }();
    return table[v];
}

// A pixel as three 6-bit components in one number.
int Ours6(uint32_t px) {
    const int r = OursTo6(uint8_t(px >> 16)), g = OursTo6(uint8_t(px >> 8)), b = OursTo6(uint8_t(px));
    return r < 0 || g < 0 || b < 0 ? -1 : r << 12 | g << 6 | b;
}
int Qemu6(const Ppm& p, size_t i) { return (p.rgb[3 * i] >> 2) << 12 | (p.rgb[3 * i + 1] >> 2) << 6 | p.rgb[3 * i + 2] >> 2; }

// Where the picture's cells come from, as the CRTC addresses them.
struct Geometry {
    int cellHeight;
    unsigned start;
    uint8_t CharAt(const Machine& m, int row, int col) const {
        return m.text[(start + unsigned(row) * 2 * kColumns + 2u * unsigned(col)) & (kTextMemorySize - 1)];
    }
    uint8_t AttrAt(const Machine& m, int row, int col) const {
        return m.text[(start + unsigned(row) * 2 * kColumns + 2u * unsigned(col) + 1) & (kTextMemorySize - 1)];
    }
};

Geometry GeometryOf(const Machine& m) {
    return {MaximumScanLine(m.vga) + 1, 2 * StartAddress(m.vga)};
}

// Whether the picture shows the cursor in this frame.
bool CursorShown(const Machine& m, const Geometry& g, const CursorView& c) {
    const uint64_t frame = m.clock / kDotsPerFrame;
    return !c.hidden && (frame / 16) % 2 == 0 && c.first < g.cellHeight && c.row * g.cellHeight < kPictureHeight;
}

// Whether the cursor changes a dot of its cell: not on a cell whose colours
// are the same, nor where the glyph's lines under it are full.
bool CursorChangesCell(const Machine& m, const Geometry& g, const CursorView& c) {
    const uint8_t ch = g.CharAt(m, c.row, c.column), attr = g.AttrAt(m, c.row, c.column);
    const Rgb fg = TextColourRgb(m, attr & 15);
    const Rgb bg = TextColourRgb(m, m.vga.blinkEnabled ? (attr >> 4) & 7 : attr >> 4);
    for (int line = c.first; line <= c.last && line < g.cellHeight; ++line)
        if (m.vga.font[size_t(ch) * 32 + size_t(line)] != 0xFF && !(fg == bg)) return true;
    return false;
}

// Whether a dot of a glyph is drawn in the foreground colour: the glyph's
// bit, and for the ninth dot the eighth's when line graphics extend it.
bool InkAt(const Machine& m, uint8_t ch, int line, int dot) {
    const uint8_t bits = m.vga.font[size_t(ch) * 32 + size_t(line)];
    if (dot < 8) return (bits & (0x80 >> dot)) != 0;
    return m.vga.lineGraphics && ch >= 0xC0 && ch <= 0xDF && (bits & 1);
}

// The pixels each rule leaves out, for this state.
std::map<std::string, std::vector<bool>> Exclusions(const Machine& m, const std::set<std::string>& rules,
                                                    const CursorView& cursor, bool cursorShown) {
    std::map<std::string, std::vector<bool>> out;
    const Geometry g = GeometryOf(m);
    for (const std::string& rule : rules) {
        std::vector<bool>& mask = out[rule];
        mask.assign(size_t(kPictureWidth) * kPictureHeight, false);
        for (int y = 0; y < kPictureHeight; ++y) {
            const int row = y / g.cellHeight, line = y % g.cellHeight;
            for (int x = 0; x < kPictureWidth; ++x) {
                const int col = x / kCellWidth, dot = x % kCellWidth;
                const uint8_t ch = g.CharAt(m, row, col), attr = g.AttrAt(m, row, col);
                bool excluded = false;
                if (rule == "no-blink") excluded = m.vga.blinkEnabled && (attr & 0x80) && !InkAt(m, ch, line, dot);
                else if (rule == "ninth-b0")
                    excluded = m.vga.lineGraphics && dot == 8 && ch >= 0xB0 && ch <= 0xBF &&
                               (m.vga.font[size_t(ch) * 32 + size_t(line)] & 1);
                else if (rule == "cursor-ninth")
                    excluded = cursorShown && dot == 8 && row == cursor.row && col == cursor.column &&
                               line >= cursor.first && line <= cursor.last;
                else if (rule == "partial-row") excluded = y >= kPictureHeight / g.cellHeight * g.cellHeight;
                mask[size_t(y) * kPictureWidth + size_t(x)] = excluded;
            }
        }
    }
    return out;
}

int Render(int argc, char** argv) {
    if (argc != 4) return Fail("render STATE OUT.png");
    Machine m;
    if (!Load(argv[2], m)) return 2;
    Picture p;
    RenderPicture(m, p);
    return WritePng(argv[3], p) ? 0 : Fail(std::string("cannot write ") + argv[3]);
}

int Make(int argc, char** argv) {
    if (argc < 4) return Fail("make OUT BASE [options]");
    Machine m;
    if (!Load(argv[3], m)) return 2;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Fail(a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--dac-of") {
            Machine other;
            if (!Load(v, other)) return 2;
            m.vga.dac = other.vga.dac;
        } else if (a == "--pattern") {
            const unsigned start = unsigned(std::strtoul(v.c_str(), nullptr, 0));
            for (int k = 0; k < 4096; ++k) {
                const int pair = k / 256;
                const int fg = (pair + 8) % 16, bg = pair >> 1 | (pair & 1) << 3;
                m.text[size_t(2 * k)] = uint8_t(k);
                m.text[size_t(2 * k + 1)] = uint8_t(bg << 4 | fg);
            }
            SetStartAddress(m.vga, start);
            SetCursorStart(m.vga, CursorStart(m.vga), true);
        } else if (a == "--cursor") {
            SetCursorLocation(m.vga, unsigned(std::strtoul(v.c_str(), nullptr, 0)));
            SetCursorStart(m.vga, CursorStart(m.vga), false);
        } else if (a == "--max-scan-line") {
            SetMaximumScanLine(m.vga, int(std::strtoul(v.c_str(), nullptr, 0)));
        } else if (a == "--blink") {
            if (v != "on" && v != "off") return Fail("--blink on|off");
            m.vga.blinkEnabled = v == "on";
        } else {
            return Fail("unknown option " + a);
        }
    }
    return WriteVgaState(argv[2], m) ? 0 : Fail(std::string("cannot write ") + argv[2]);
}

int Compare(int argc, char** argv) {
    if (argc < 5) return Fail("compare STATE OURS.png [--exclude RULE]... [--diff OUT.png] QEMU.ppm...");
    Machine m;
    if (!Load(argv[2], m)) return 2;
    Picture ours;
    int w = 0, h = 0;
    if (!ReadPng(argv[3], ours, w, h) || w != kPictureWidth || h != kPictureHeight)
        return Fail(std::string(argv[3]) + " is not a 720x400 picture");
    std::set<std::string> rules;
    std::string diffPath;
    std::vector<std::string> dumps;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--exclude" && i + 1 < argc) {
            const std::string rule = argv[++i];
            if (rule != "no-blink" && rule != "ninth-b0" && rule != "cursor-ninth" && rule != "partial-row")
                return Fail("unknown rule " + rule);
            rules.insert(rule);
        } else if (a == "--diff" && i + 1 < argc) {
            diffPath = argv[++i];
        } else {
            dumps.push_back(a);
        }
    }
    if (dumps.empty()) return Fail("no screendump to compare");
    const Geometry g = GeometryOf(m);
    const CursorView cursor = CursorOf(m);
    const bool cursorShown = CursorShown(m, g, cursor);
    if (!cursor.hidden && !cursorShown) std::cout << "  the cursor is not in this frame's picture\n";
    const auto masks = Exclusions(m, rules, cursor, cursorShown);
    std::vector<bool> excluded(ours.size(), false);
    for (const auto& [rule, mask] : masks) {
        size_t n = 0;
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) {
                ++n;
                excluded[i] = true;
            }
        std::cout << "  excluded by " << rule << ": " << n << " pixels\n";
    }
    std::vector<Ppm> shots(dumps.size());
    std::vector<size_t> differing(dumps.size(), 0);
    int matching = -1;
    for (size_t d = 0; d < dumps.size(); ++d) {
        Ppm& q = shots[d];
        if (!ReadPpm(dumps[d], q)) return Fail(dumps[d] + " is not a PPM picture");
        // Each of our pixels against QEMU's at the same place: one that
        // QEMU's picture does not reach differs, as does any of QEMU's
        // beyond ours.
        size_t compared = 0;
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) {
                const size_t i = size_t(y) * kPictureWidth + size_t(x);
                if (excluded[i]) continue;
                ++compared;
                if (x >= q.width || y >= q.height || Ours6(ours[i]) != Qemu6(q, size_t(y) * size_t(q.width) + size_t(x)))
                    ++differing[d];
            }
        differing[d] += size_t(q.width) * size_t(q.height) -
                        size_t(std::min(q.width, kPictureWidth)) * size_t(std::min(q.height, kPictureHeight));
        std::cout << "  dump " << d + 1 << ": " << differing[d] << " of " << compared << " pixels differ";
        if (q.width != kPictureWidth || q.height != kPictureHeight)
            std::cout << " (QEMU's picture is " << q.width << "x" << q.height << ")";
        std::cout << "\n";
        if (differing[d] == 0 && matching < 0) matching = int(d);
    }

    bool ok = matching >= 0;
    if (ok && cursorShown && !CursorChangesCell(m, g, cursor)) {
        std::cout << "  cursor at column " << cursor.column + 1 << " row " << cursor.row + 1
                  << ": its cell looks the same under it\n";
        for (size_t d = 0; d < dumps.size(); ++d) ok = ok && differing[d] == 0;
    } else if (ok && cursorShown) {
        // The other phase: differs from the matching dump, and only where the
        // cursor stands.
        bool otherPhase = false;
        for (size_t d = 0; d < shots.size(); ++d) {
            if (shots[d].rgb.size() != shots[size_t(matching)].rgb.size() || shots[d].rgb == shots[size_t(matching)].rgb)
                continue;
            bool insideCell = true;
            for (size_t i = 0; i < size_t(shots[d].width) * size_t(shots[d].height) && insideCell; ++i) {
                if (Qemu6(shots[d], i) == Qemu6(shots[size_t(matching)], i)) continue;
                const int x = int(i % size_t(shots[d].width)), y = int(i / size_t(shots[d].width));
                insideCell = x / kCellWidth == cursor.column && y / g.cellHeight == cursor.row;
            }
            otherPhase = otherPhase || insideCell;
        }
        std::cout << "  cursor at column " << cursor.column + 1 << " row " << cursor.row + 1 << ", lines "
                  << cursor.first << "-" << std::min(cursor.last, g.cellHeight - 1) << ": "
                  << (otherPhase ? "QEMU's other phase seen" : "QEMU never showed it in another phase") << "\n";
        ok = otherPhase;
    } else if (ok) {
        for (size_t d = 0; d < dumps.size(); ++d) ok = ok && differing[d] == 0;
    }

    if (!ok && !diffPath.empty()) {
        // Ours where the pictures agree, dimmed; red where they differ,
        // blue where excluded; from the dump closest to ours.
        size_t best = 0;
        for (size_t d = 1; d < dumps.size(); ++d)
            if (differing[d] < differing[best]) best = d;
        const Ppm& q = shots[best];
        Picture diff(ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const int x = int(i % kPictureWidth), y = int(i / kPictureWidth);
            const bool inDump = x < q.width && y < q.height;
            if (excluded[i]) diff[i] = 0x0000C0;
            else if (!inDump || Ours6(ours[i]) != Qemu6(q, size_t(y) * size_t(q.width) + size_t(x))) diff[i] = 0xFF0000;
            else diff[i] = (ours[i] >> 2) & 0x3F3F3F;
        }
        WritePng(diffPath, diff);
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "render") return Render(argc, argv);
    if (what == "make") return Make(argc, argv);
    if (what == "compare") return Compare(argc, argv);
    return Fail("render, make or compare");
}
