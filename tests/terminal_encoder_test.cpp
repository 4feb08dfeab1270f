// The encoder's bytes through a terminal emulator (libvterm): after every
// frame of a run of the program, and of frames of random cells, each cell
// shows its character in its colours, for every colour depth, the door's
// terminal, and terminals without back-colour erase, ECH or REP; the
// commands a terminal lacks are never sent, nor erases in a colour that a
// terminal without back-colour erase would not keep; and the bytes stay
// those the encoder wrote when last checked, by a digest of them.
#include "frontends/door/door.h"
#include "host/ansi_encoder.h"
#include "pc/cp437.h"
#include "tests/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <vterm.h>

namespace {

struct Config {
    const char* name;
    TermAbilities abilities;
    bool cp437 = false;
};

TermAbilities Abilities(ColourDepth depth, bool bce, bool ech, bool rep, int rows = 25, int columns = 80) {
    TermAbilities a;
    a.depth = depth;
    a.backColourErase = bce;
    a.eraseChars = ech;
    a.repeatChar = rep;
    a.terminalRows = rows;
    a.terminalColumns = columns;
    return a;
}

std::vector<Config> Configs() {
    std::vector<Config> c;
    for (ColourDepth d : {ColourDepth::TrueColour, ColourDepth::Colours256, ColourDepth::Colours16}) {
        const char* names[3][3] = {{"truecolour, all", "truecolour, no bce/ech/rep", "truecolour, 100x30"},
                                   {"256, all", "256, no bce/ech/rep", "256, 100x30"},
                                   {"16, all", "16, no bce/ech/rep", "16, 100x30"}};
        const int k = d == ColourDepth::TrueColour ? 0 : d == ColourDepth::Colours256 ? 1 : 2;
        c.push_back({names[k][0], Abilities(d, true, true, true)});
        c.push_back({names[k][1], Abilities(d, false, false, false)});
        // A larger terminal (tmux-256color has neither bce nor ECH nor REP).
        c.push_back({names[k][2], Abilities(d, false, false, false, 30, 100)});
    }
    c.push_back({"door, code page 437", DoorAbilities(true, false), true});
    c.push_back({"door, UTF-8", DoorAbilities(false, false)});
    TermAbilities offset = Abilities(ColourDepth::Colours256, true, true, true, 30, 100);
    offset.originRow = 2;
    offset.originColumn = 10;
    c.push_back({"256, frame at 3;11 of 100x30", offset});
    TermAbilities rows24 = Abilities(ColourDepth::Colours256, true, true, true, 24, 80);
    rows24.firstRow = 1;
    rows24.rows = 24;
    c.push_back({"256, rows 2-25 on 80x24", rows24});
    return c;
}

// The SGR background as the bytes set it, for the erases' check.
struct SentCommands {
    bool bgDefault = true;
    std::string problem;
};

void CheckCommands(const std::string& bytes, const TermAbilities& a, SentCommands& s) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        if (end >= bytes.size()) break;
        const std::string params = bytes.substr(i + 2, end - i - 2);
        const char final = bytes[end];
        std::vector<int> p;
        for (size_t at = 0; at <= params.size();) {
            size_t semi = params.find(';', at);
            if (semi == std::string::npos) semi = params.size();
            p.push_back(semi == at ? 0 : std::atoi(params.substr(at, semi - at).c_str()));
            at = semi + 1;
        }
        if (final == 'm') {
            for (size_t k = 0; k < p.size(); ++k) {
                if (p[k] == 0 || p[k] == 49) s.bgDefault = true;
                else if ((p[k] >= 40 && p[k] <= 47) || (p[k] >= 100 && p[k] <= 107)) s.bgDefault = false;
                else if (p[k] == 38 || p[k] == 48) {
                    if (p[k] == 48) s.bgDefault = false;
                    k += k + 1 < p.size() && p[k + 1] == 5 ? 2 : 4;
                }
            }
        }
        const bool erase = final == 'J' || final == 'K' || final == 'X';
        if (erase && !a.backColourErase && !s.bgDefault) s.problem += "an erase in a colour without bce; ";
        if (final == 'X' && !a.eraseChars) s.problem += "ECH without ECH; ";
        if (final == 'K' && !a.eraseLine) s.problem += "EL without EL; ";
        if (final == 'b' && !a.repeatChar) s.problem += "REP without REP; ";
        i = end;
    }
}

struct Emulator {
    VTerm* vt;
    VTermScreen* screen;
    Emulator(int rows, int columns) : vt(vterm_new(rows, columns)) {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(vt); }
    void Feed(const std::string& bytes, bool cp437) {
        std::string utf8;
        for (char c : bytes) {
            if (cp437 && uint8_t(c) >= 0x80) AppendUtf8(utf8, UnicodeOfCp437(uint8_t(c)));
            else utf8 += c;
        }
        vterm_input_write(vt, utf8.data(), utf8.size());
    }
    VTermScreenCell Cell(int row, int column) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
        return cell;
    }
};

uint32_t CodeOf(const VTermColor& c, bool background, bool bold, const TermAbilities& a) {
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return kDefaultColour;
    if (a.depth == ColourDepth::TrueColour) {
        if (!VTERM_COLOR_IS_RGB(&c)) return kUnknownColour;
        return uint32_t(c.rgb.red) << 16 | uint32_t(c.rgb.green) << 8 | c.rgb.blue;
    }
    if (!VTERM_COLOR_IS_INDEXED(&c)) return kUnknownColour;
    return c.indexed.idx + (a.boldBright && !background && bold && c.indexed.idx < 8 ? 8 : 0);
}

// The character the terminal shows for `ch`: through the door's code page
// 437 bytes (control codes as their look-alikes) where it gets those.
char32_t Shown(char32_t ch, const Config& c) {
    if (!c.cp437) return ch;
    std::string b;
    AppendLineGlyph(b, ch, false);
    return UnicodeOfCp437(uint8_t(b[0]));
}

// The differences between the emulator's screen and the frame: "" when
// each cell looks right and the cells around the frame are untouched.
std::string Compare(const Emulator& e, const TermFrame& f, const Config& c) {
    const TermAbilities& a = c.abilities;
    std::string diff;
    int count = 0;
    for (int r = 0; r < a.terminalRows; ++r) {
        for (int col = 0; col < a.terminalColumns; ++col) {
            const VTermScreenCell cell = e.Cell(r, col);
            const char32_t got = cell.chars[0] ? cell.chars[0] : U' ';
            const int fr = r - a.originRow + a.firstRow, fc = col - a.originColumn;
            std::string why;
            if (fr < a.firstRow || fr >= a.firstRow + a.rows || fc < 0 || fc >= kTermColumns) {
                if (got != U' ' || CodeOf(cell.bg, true, false, a) != kDefaultColour) why = "outside the frame";
            } else {
                const TermCell& want = f.cells[size_t(fr * kTermColumns + fc)];
                const CellLook look = LookOf(want, a);
                const CellLook shown{got, CodeOf(cell.fg, false, cell.attrs.bold, a), CodeOf(cell.bg, true, false, a)};
                if (got != Shown(want.ch, c)) why = "character";
                else if (look.fg != kAnyColour && shown.fg != look.fg) why = "foreground";
                else if (look.bg != kAnyColour && shown.bg != look.bg) why = "background";
            }
            if (why.empty()) continue;
            if (++count <= 3) {
                std::string g;
                AppendUtf8(g, got);
                diff += "terminal row " + std::to_string(r) + " column " + std::to_string(col) + ": " + why + " '" + g +
                        "'\n";
            }
        }
    }
    if (count) diff += std::to_string(count) + " cells differ\n";
    if (f.cursorShown && f.cursorRow >= a.firstRow && f.cursorRow < a.firstRow + a.rows) {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(e.vt), &pos);
        if (pos.row != a.originRow + f.cursorRow - a.firstRow || pos.col != a.originColumn + f.cursorColumn)
            diff += "cursor at " + std::to_string(pos.row) + ";" + std::to_string(pos.col) + "\n";
    }
    return diff;
}

// Every distinct frame of a run: menu, info file, the squash and fades
// into the form, typing and both pages.
const std::vector<TermFrame>& ProgramFrames() {
    static const std::vector<TermFrame> frames = [] {
        std::vector<TermFrame> out;
        HarnessOptions o;
        o.onFrame = [&](const Machine& m) {
            TermFrame f;
            BuildTermFrame(m, f);
            if (out.empty() || !(out.back().cells == f.cells) || out.back().cursorShown != f.cursorShown ||
                out.back().cursorRow != f.cursorRow || out.back().cursorColumn != f.cursorColumn)
                out.push_back(f);
        };
        RunScript("<Enter><PgDn><Down><Down><Esc><Down><Enter>Zed<Enter>Crew<Left><Left><Del><Enter><Esc>y<Enter>", o);
        return out;
    }();
    return frames;
}

// Frames of random cells: a few characters (blanks, half and full blocks,
// line drawing) and colours, in runs, changed a cell, a run, a row or all
// at a time.
std::vector<TermFrame> RandomFrames(uint32_t seed) {
    std::mt19937 rng(seed);
    const char32_t chars[] = {U' ', U' ', U'A', U'▀', U'█', U'\u00A0', U'─', U'x'};
    const Rgb colours[] = {{0, 0, 0}, {0, 0, 170}, {170, 170, 170}, {255, 255, 85}, {85, 255, 255}, {12, 34, 56}};
    auto cell = [&] {
        return TermCell{chars[rng() % std::size(chars)], colours[rng() % std::size(colours)],
                        colours[rng() % std::size(colours)]};
    };
    std::vector<TermFrame> out;
    TermFrame f;
    for (TermCell& c : f.cells) c = {U' ', colours[1], colours[1]};
    for (int k = 0; k < 40; ++k) {
        const int kind = k == 0 ? 3 : int(rng() % 4);
        const int n = kind == 0 ? 1 : kind == 1 ? 1 + int(rng() % 30) : kind == 2 ? kTermColumns : 2000;
        int at = kind == 3 ? 0 : int(rng() % 2000);
        TermCell run = cell();
        for (int i = 0; i < n && at + i < 2000; ++i) {
            if (rng() % 4 == 0) run = cell();
            f.cells[size_t(at + i)] = run;
        }
        f.cursorShown = rng() % 2 == 0;
        f.cursorRow = int(rng() % kTermRows);
        f.cursorColumn = int(rng() % kTermColumns);
        out.push_back(f);
    }
    return out;
}

void CheckSequence(const std::vector<TermFrame>& frames, const Config& c, const char* what) {
    const TermAbilities& a = c.abilities;
    Emulator e(a.terminalRows, a.terminalColumns);
    TermOutput out;
    TermStrings strings;
    // As the hosts start: no autowrap, the cursor hidden.
    e.Feed(strings.autowrapOff + strings.hideCursor, false);
    out.cursorVisible = false;
    SentCommands sent;
    for (size_t k = 0; k < frames.size(); ++k) {
        std::string bytes;
        EncodeFrame(frames[k], a, strings, out, bytes);
        CheckCommands(bytes, a, sent);
        ASSERT_EQ(sent.problem, "") << c.name << ", " << what << " frame " << k;
        e.Feed(bytes, c.cp437);
        const std::string diff = Compare(e, frames[k], c);
        ASSERT_EQ(diff, "") << c.name << ", " << what << " frame " << k;
        // A frame sent again is nothing.
        bytes.clear();
        EncodeFrame(frames[k], a, strings, out, bytes);
        ASSERT_EQ(bytes, "") << c.name << ", " << what << " frame " << k << " again";
    }
}

TEST(TerminalEncoder, ProgramFramesLookRightOnEveryTerminal) {
    ASSERT_GT(ProgramFrames().size(), 20u);
    for (const Config& c : Configs()) CheckSequence(ProgramFrames(), c, "program");
}

TEST(TerminalEncoder, RandomFramesLookRightOnEveryTerminal) {
    for (const Config& c : Configs())
        for (uint32_t seed : {1u, 2u, 3u}) CheckSequence(RandomFrames(seed), c, ("random seed " + std::to_string(seed)).c_str());
}

// The commands are used where they save bytes: EL for a row's blank
// tail, ECH for a blank run in the middle, REP for a run of one
// character, a clear for a screen of one background.
TEST(TerminalEncoder, ErasesAndRepeatWhereTheySave) {
    const TermAbilities a = Abilities(ColourDepth::Colours256, true, true, true);
    const Rgb blue{0, 0, 170}, grey{170, 170, 170};
    TermFrame before;
    for (TermCell& c : before.cells) c = {U'x', grey, blue};
    TermOutput out;
    TermStrings strings;
    std::string bytes;
    EncodeFrame(before, a, strings, out, bytes);
    TermFrame after = before;
    for (int c = 40; c < 80; ++c) after.cells[size_t(2 * 80 + c)] = {U' ', grey, blue};
    for (int c = 10; c < 30; ++c) after.cells[size_t(4 * 80 + c)] = {U' ', grey, blue};
    for (int c = 0; c < 30; ++c) after.cells[size_t(6 * 80 + c)] = {U'=', grey, blue};
    bytes.clear();
    EncodeFrame(after, a, strings, out, bytes);
    EXPECT_EQ(bytes, "\x1b[3;41H\x1b[K\x1b[5;11H\x1b[20X\r\n\n=\x1b[29b");
    TermFrame blank;
    for (TermCell& c : blank.cells) c = {U' ', grey, grey};
    bytes.clear();
    EncodeFrame(blank, a, strings, out, bytes);
    EXPECT_EQ(bytes, "\x1b[48;5;248m\x1b[H\x1b[2J");
}

// The bytes themselves, for every terminal, over the program's frames
// and the random ones, sent one after the other: a digest (FNV-1a) of
// each terminal's bytes as the encoder wrote them when its planner was
// last checked by hand. A faster planner must write the very same bytes;
// a change that means to write other bytes updates the table.
TEST(TerminalEncoder, WritesTheSameBytesAsBefore) {
    struct Expected {
        const char* name;
        size_t size;
        uint64_t digest;
    };
    const Expected expected[] = {
#include "tests/terminal_encoder_digests.inc"
    };
    std::string table;
    for (const Config& c : Configs()) {
        std::vector<TermFrame> frames = ProgramFrames();
        for (uint32_t seed : {1u, 2u, 3u})
            for (const TermFrame& f : RandomFrames(seed)) frames.push_back(f);
        TermOutput out;
        out.cursorVisible = false;
        const TermStrings strings;
        std::string bytes;
        for (const TermFrame& f : frames) EncodeFrame(f, c.abilities, strings, out, bytes);
        uint64_t digest = 14695981039346656037ull;
        for (char b : bytes) digest = (digest ^ uint8_t(b)) * 1099511628211ull;
        char line[160];
        std::snprintf(line, sizeof line, "        {\"%s\", %zu, 0x%016llxull},\n", c.name, bytes.size(),
                      static_cast<unsigned long long>(digest));
        table += line;
        const auto it = std::find_if(std::begin(expected), std::end(expected),
                                     [&](const Expected& e) { return std::string(e.name) == c.name; });
        if (it == std::end(expected)) {
            ADD_FAILURE() << "no digest for " << c.name;
            continue;
        }
        EXPECT_EQ(bytes.size(), it->size) << c.name;
        EXPECT_EQ(digest, it->digest) << c.name;
    }
    // What the table would be now, to paste where a change of bytes is meant.
    if (HasFailure()) std::printf("%s", table.c_str());
}

}  // namespace
