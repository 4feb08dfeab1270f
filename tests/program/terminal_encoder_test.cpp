// The encoder's bytes through a terminal emulator (libvterm): after every
// frame of a run of the program, and of frames of random cells, each cell
// shows its character in its colours, for every colour depth, the door's
// terminal, and terminals without back-colour erase, ECH or REP; the
// commands a terminal lacks are never sent, nor erases in a colour that a
// terminal without back-colour erase would not keep; and the bytes stay
// those the encoder wrote when last checked, by a digest of them.
#include "frontends/door/door.h"
#include "pc/cp437.h"
#include "tests/support/harness.h"
#include "tests/support/printable.h"
#include "tests/support/row_optimum.h"
#include "tests/support/term_screen.h"
#include "toolkit/encoder/ansi_encoder.h"
#include "toolkit/encoder/term_shifts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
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
    // Terminals that scroll and shift: each way alone, all of them, and
    // where the frame does not cover the terminal.
    auto shifting = [](TermAbilities a, bool region, bool lines, bool insertLines, bool chars) {
        a.scrollRegion = region;
        a.scrollLines = lines;
        a.insertLines = insertLines;
        a.insertChars = chars;
        return a;
    };
    const TermAbilities all = Abilities(ColourDepth::Colours256, true, true, true);
    c.push_back({"256, scrolls and shifts", shifting(all, true, true, true, true)});
    c.push_back({"truecolour, DECSTBM with IND and RI", shifting(Abilities(ColourDepth::TrueColour, true, true, true),
                                                                  true, false, false, false)});
    c.push_back({"256, SU and SD only", shifting(all, false, true, false, false)});
    c.push_back({"16, IL/DL and ICH/DCH, no bce", shifting(Abilities(ColourDepth::Colours16, false, false, false),
                                                            false, false, true, true)});
    c.push_back({"door, scrolls and shifts", shifting(DoorAbilities(true, false), true, true, true, true), true});
    c.push_back({"256, scrolls in a frame at 3;11 of 100x30", shifting(offset, true, true, true, true)});
    c.push_back({"256, scrolls on rows 2-25 of 80x24", shifting(rows24, true, true, true, true)});
    TermAbilities wide = Abilities(ColourDepth::Colours256, true, true, true, 30, 100);
    c.push_back({"256, scrolls and shifts on 100x30", shifting(wide, true, true, true, true)});
    TermAbilities synced = shifting(all, true, true, true, true);
    synced.syncUpdate = true;
    c.push_back({"256, scrolls, synchronized", synced});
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
        const bool privateMode = params.rfind('?', 0) == 0;
        const bool erase = std::string_view("JKXSTLM@P").find(final) != std::string_view::npos && !privateMode;
        if (erase && !a.backColourErase && !s.bgDefault) s.problem += "an erase in a colour without bce; ";
        if (final == 'X' && !a.eraseChars) s.problem += "ECH without ECH; ";
        if (final == 'K' && !a.eraseLine) s.problem += "EL without EL; ";
        if (final == 'b' && !a.repeatChar) s.problem += "REP without REP; ";
        if (final == 'r' && !a.scrollRegion) s.problem += "DECSTBM without a region; ";
        if ((final == 'S' || final == 'T') && !a.scrollLines) s.problem += "SU/SD without them; ";
        if ((final == 'L' || final == 'M') && !a.insertLines) s.problem += "IL/DL without them; ";
        if ((final == '@' || final == 'P') && !CanShiftChars(a)) s.problem += "ICH/DCH without them; ";
        if (final == 'h' && privateMode && params == "?2026" && !a.syncUpdate) s.problem += "mode 2026 without it; ";
        i = end;
    }
    // A region set is always reset within the frame, and a reverse index
    // is only sent where the terminal scrolls a region.
    if (std::count(bytes.begin(), bytes.end(), 'r') > 0) {
        size_t sets = 0, resets = 0;
        for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
            size_t end = at + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
            if (end < bytes.size() && bytes[end] == 'r') ++(end == at + 2 ? resets : sets);
        }
        if (sets != resets) s.problem += "a region left set; ";
    }
    if (bytes.find("\x1bM") != std::string::npos && !a.scrollRegion) s.problem += "RI without a region; ";
    if (a.syncUpdate && !bytes.empty() &&
        !(bytes.rfind("\x1b[?2026h", 0) == 0 && std::string_view(bytes).ends_with("\x1b[?2026l")))
        s.problem += "a frame not between CSI ? 2026 h and l; ";
}

// The character the terminal shows for `ch`: through the door's code page
// 437 bytes (control codes as their look-alikes) where it gets those.
char32_t Shown(char32_t ch, const Config& c) {
    if (!c.cp437) return ch;
    std::string b;
    AppendLineGlyph(b, ch, false);
    return UnicodeOfCp437(uint8_t(b[0]));
}

std::string Compare(const TermScreen& e, const TermFrame& f, const Config& c) {
    return ScreenDiff(e, f, c.abilities, [&](char32_t ch) { return Shown(ch, c); });
}

// Where the encoder's picture of the terminal (what it believes each cell
// shows) is not what the emulator shows: "" when it holds.
std::string CompareModel(const TermScreen& e, const TermOutput& out, const Config& c) {
    const TermAbilities& a = c.abilities;
    std::string diff;
    int count = 0;
    for (int fr = a.firstRow; fr < a.firstRow + a.rows; ++fr) {
        for (int col = 0; col < kTermColumns; ++col) {
            const CellLook& m = out.cells[size_t(fr * kTermColumns + col)];
            if (m.ch == 0) continue;
            const VTermScreenCell cell = e.Cell(a.originRow + fr - a.firstRow, a.originColumn + col);
            const char32_t got = cell.chars[0] ? cell.chars[0] : U' ';
            std::string why;
            if (got != Shown(m.ch, c)) why = "character";
            else if (m.fg != kUnknownColour && ShowsForeground(m.ch) && ColourCodeOf(cell.fg, false, cell.attrs.bold, a) != m.fg)
                why = "foreground";
            else if (m.bg != kUnknownColour && ColourCodeOf(cell.bg, true, false, a) != m.bg) why = "background";
            if (why.empty()) continue;
            if (++count <= 3)
                diff += "frame row " + std::to_string(fr) + " column " + std::to_string(col) + ": " + why + "\n";
        }
    }
    if (count) diff += std::to_string(count) + " cells not as the encoder believes\n";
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

// Frames whose rows come back moved: a region of rows scrolled up or
// down (the whole screen, or part of it) with a few cells changed, or the
// cells of part of a row moved right (characters typed in) or left
// (taken out), as the viewer and the form's insert mode move them.
std::vector<TermFrame> ShiftedFrames(uint32_t seed) {
    std::mt19937 rng(seed);
    const char32_t chars[] = {U' ', U'A', U'b', U'▀', U'─', U'x', U'é', U'7'};
    const Rgb colours[] = {{0, 0, 0}, {0, 0, 170}, {170, 170, 170}, {255, 255, 85}, {170, 0, 170}};
    auto cell = [&] {
        return TermCell{chars[rng() % std::size(chars)], colours[rng() % std::size(colours)],
                        colours[rng() % std::size(colours)]};
    };
    std::vector<TermFrame> out;
    TermFrame f;
    for (TermCell& c : f.cells) c = cell();
    out.push_back(f);
    for (int k = 0; k < 40; ++k) {
        auto at = [&](int r, int c) -> TermCell& { return f.cells[size_t(r * kTermColumns + c)]; };
        if (rng() % 3 != 0) {
            const bool whole = rng() % 2 == 0;
            const int top = whole ? 0 : int(rng() % 20), bottom = whole ? kTermRows - 1 : top + 2 + int(rng() % (23 - top));
            const int n = 1 + int(rng() % std::min(5, bottom - top));
            const bool up = rng() % 2 == 0;
            for (int i = 0; i <= bottom - top - n; ++i) {
                const int to = up ? top + i : bottom - i, from = up ? to + n : to - n;
                for (int c = 0; c < kTermColumns; ++c) at(to, c) = at(from, c);
            }
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < kTermColumns; ++c) at(up ? bottom - i : top + i, c) = cell();
        } else {
            const int r = int(rng() % kTermRows), from = int(rng() % 60), to = from + 3 + int(rng() % (kTermColumns - from - 3));
            const int n = 1 + int(rng() % 4);
            TermCell row[kTermColumns];
            for (int c = 0; c < kTermColumns; ++c) row[c] = at(r, c);
            if (rng() % 2 == 0) {
                for (int c = from + n; c < to; ++c) at(r, c) = row[c - n];
                for (int c = from; c < from + n; ++c) at(r, c) = cell();
            } else {
                for (int c = from; c < to - n; ++c) at(r, c) = row[c + n];
                for (int c = to - n; c < to; ++c) at(r, c) = TermCell{U' ', colours[1], colours[1]};
            }
        }
        for (int i = int(rng() % 4); i > 0; --i) f.cells[rng() % f.cells.size()] = cell();
        f.cursorShown = rng() % 2 == 0;
        f.cursorRow = int(rng() % kTermRows);
        f.cursorColumn = int(rng() % kTermColumns);
        out.push_back(f);
    }
    return out;
}

void CheckSequence(const std::vector<TermFrame>& frames, const Config& c, const char* what) {
    const TermAbilities& a = c.abilities;
    TermScreen e(a.terminalRows, a.terminalColumns);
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
        ASSERT_EQ(CompareModel(e, out, c), "") << c.name << ", " << what << " frame " << k;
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

TEST(TerminalEncoder, ShiftedFramesLookRightOnEveryTerminal) {
    for (const Config& c : Configs())
        for (uint32_t seed : {1u, 2u, 3u, 4u, 5u})
            CheckSequence(ShiftedFrames(seed), c, ("shifted seed " + std::to_string(seed)).c_str());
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

// Rows and characters that come back moved are moved by the terminal, the
// cheapest way it has, and only the cells that do not come back are
// drawn. Rows of distinct letters, grey on blue; "z" rows are new.
TEST(TerminalEncoder, ScrollsAndShiftsWhereTheySave) {
    const Rgb blue{0, 0, 170}, grey{170, 170, 170};
    TermFrame base;
    for (int r = 0; r < kTermRows; ++r)
        for (int c = 0; c < kTermColumns; ++c)
            base.cells[size_t(r * kTermColumns + c)] = {char32_t(U'A' + (r * 7 + c) % 26), grey, blue};
    auto row = [](TermFrame& f, int r) { return &f.cells[size_t(r * kTermColumns)]; };
    // Rows top..bottom (0-based) up by n (down when negative), new rows of z.
    auto scroll = [&](int top, int bottom, int n) {
        return [=](TermFrame& f) {
            const TermFrame was = f;
            for (int r = top; r <= bottom; ++r) {
                const int from = r + n;
                for (int c = 0; c < kTermColumns; ++c)
                    row(f, r)[c] = from >= top && from <= bottom ? was.cells[size_t(from * kTermColumns + c)]
                                                                 : TermCell{U'z', grey, blue};
            }
        };
    };
    // Row 6's cells from `at` to `end` moved right by n (left when
    // negative), the cells that open up '#' (right) or blank (left).
    auto shift = [&](int at, int end, int n) {
        return [=](TermFrame& f) {
            TermCell* r = row(f, 6);
            const std::vector<TermCell> was(r, r + kTermColumns);
            for (int c = at; c < end; ++c) {
                const int from = c - n;
                r[c] = from >= at && from < end ? was[size_t(from)]
                       : n > 0                  ? TermCell{U'#', grey, blue}
                                                : TermCell{U' ', grey, blue};
            }
        };
    };
    auto abilities = [](bool region, bool lines, bool insertLines, bool chars, bool bce) {
        TermAbilities a = Abilities(ColourDepth::Colours256, bce, bce, true);
        a.scrollRegion = region;
        a.scrollLines = lines;
        a.insertLines = insertLines;
        a.insertChars = chars;
        return a;
    };
    const TermAbilities all = abilities(true, true, true, true, true);
    struct Case {
        const char* name;
        TermAbilities a;
        std::function<void(TermFrame&)> change;
        const char* bytes;  // nullptr: the screen is checked alone
        bool moves = true;  // the terminal scrolls or shifts
    };
    const Case cases[] = {
        // The cursor to the bottom row's start, a line feed scrolls it all.
        {"the screen up a row", all, scroll(0, 24, 1), "\r\nz\x1b[79b"},
        // DECSTBM and SD; the region's reset puts the cursor home.
        {"rows 5-20 down 2", all, scroll(4, 19, -2), "\x1b[5;20r\x1b[2T\x1b[r\x1b[5Hz\x1b[79b\r\nz\x1b[79b"},
        // Without a region: the rows under it taken out, as many put in at the top.
        {"rows 5-20 down 2 by IL/DL", abilities(false, false, true, false, true), scroll(4, 19, -2),
         "\x1b[19H\x1b[2M\x1b[5H\x1b[2Lz\x1b[79b\r\nz\x1b[79b"},
        {"rows 5-20 up 2 by IL/DL", abilities(false, false, true, false, true), scroll(4, 19, 2),
         "\x1b[5H\x1b[2M\x1b[19H\x1b[2Lz\x1b[79b\r\nz\x1b[79b"},
        // A region and reverse indexes on its top row.
        {"rows 5-20 down 2 by RI", abilities(true, false, false, false, true), scroll(4, 19, -2),
         "\x1b[5;20r\x1b[5H\x1bM\x1bM\x1b[r\x1b[5Hz\x1b[79b\r\nz\x1b[79b"},
        // SU scrolls only the whole screen here: rows 1-4 and 19-25 are drawn again.
        {"rows 5-20 up 2 by SU alone", abilities(false, true, false, false, true), scroll(4, 19, 2), nullptr, true},
        // Without back-colour erase the new rows come in the terminal's own colours.
        {"the screen up a row without bce", abilities(true, true, true, true, false), scroll(0, 24, 1),
         "\x1b[0m\r\n\x1b[38;5;248;48;5;19mz\x1b[79b"},
        // ICH opens two cells for the typed ones.
        {"two typed", all, shift(10, 80, 2), "\x1b[7;11H\x1b[2@##"},
        // DCH takes three out; the blanks it brings in are the row's own.
        {"three taken out", all, shift(10, 80, -3), "\x1b[7;11H\x1b[3P"},
        // A shift within the row: the cell pushed past its end taken out first.
        {"one typed before column 51", all, shift(10, 50, 1), "\x1b[7;50H\x1b[P\x1b[11G\x1b[@#"},
        // Without ICH the cells are drawn again.
        {"two typed without ICH", abilities(true, true, true, false, true), shift(10, 80, 2), nullptr, false},
    };
    for (const Case& c : cases) {
        TermOutput out;
        out.cursorVisible = false;
        const TermStrings strings;
        std::string bytes;
        EncodeFrame(base, c.a, strings, out, bytes);
        TermFrame next = base;
        c.change(next);
        const EncoderCounts before = out.counts;
        bytes.clear();
        EncodeFrame(next, c.a, strings, out, bytes);
        if (c.bytes) {
            EXPECT_EQ(Printable(bytes), Printable(c.bytes)) << c.name;
        }
        EXPECT_EQ(out.counts.scrolls + out.counts.charShifts > before.scrolls + before.charShifts, c.moves) << c.name;
        TermScreen e(kTermRows, kTermColumns);
        TermOutput fresh;
        fresh.cursorVisible = false;
        std::string whole;
        EncodeFrame(base, c.a, strings, fresh, whole);
        EncodeFrame(next, c.a, strings, fresh, whole);
        e.Feed(strings.autowrapOff + whole);
        EXPECT_EQ(ScreenDiff(e, next, c.a), "") << c.name;
    }
}

// With synchronized update each frame that sends bytes is held by the
// terminal until it is whole; a frame that sends nothing sends no pair.
TEST(TerminalEncoder, SynchronizedFramesComeWhole) {
    TermAbilities a = Abilities(ColourDepth::Colours256, true, true, true);
    a.syncUpdate = true;
    TermFrame f;
    f.cells[0] = {U'Q', {170, 170, 170}, {0, 0, 0}};
    TermOutput out;
    out.cursorVisible = false;
    const TermStrings strings;
    std::string bytes;
    EncodeFrame(f, a, strings, out, bytes);
    const std::string first = bytes;
    EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_TRUE(std::string_view(first).ends_with("\x1b[?2026l"));
    f.cells[1] = {U'P', {170, 170, 170}, {0, 0, 0}};
    bytes.clear();
    EncodeFrame(f, a, strings, out, bytes);
    // The cursor stands right after the Q.
    EXPECT_EQ(Printable(bytes), Printable("\x1b[?2026hP\x1b[?2026l"));
    bytes.clear();
    EncodeFrame(f, a, strings, out, bytes);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(out.counts.frames, 2u);
    EXPECT_EQ(out.counts.bytes, first.size() + 17);
}

// The bytes of each kind of update against the row model's optimum
// (tests/support/row_optimum.h): within 15% of it everywhere; below it where rows
// come back moved and the terminal scrolls, by a tenth for a line of the
// viewer, where only the new row is drawn; and never below it where the
// terminal can neither scroll nor shift, as no encoder of that model can be.
// The optimum keeps every colour state: of the long runs every third
// update is weighed (24-bit colour, where it is slowest, is left to the
// benchmark).
TEST(TerminalEncoder, BytesAgainstTheRowOptimum) {
    auto frameAfter = [](const std::string& keys) {
        RunResult r = RunScript(keys);
        TermFrame f;
        BuildTermFrame(*r.machine, f);
        return f;
    };
    // Every distinct frame of a run, the last frame of `from` first.
    auto framesOf = [&](const std::string& from, const std::string& keys) {
        std::vector<TermFrame> frames{frameAfter(from)};
        HarnessOptions o;
        bool started = false;
        o.onFrame = [&](const Machine& m) {
            TermFrame f;
            BuildTermFrame(m, f);
            started |= f.cells == frames.front().cells;
            if (started && !(frames.back().cells == f.cells)) frames.push_back(f);
        };
        RunScript(from + keys, o);
        return frames;
    };
    struct Kind {
        const char* name;
        std::vector<TermFrame> frames;  // the first is shown already, but for "full"
    };
    const std::string inserting = "<Down><Enter>Quentin Tarantula<Home><Right><Right><Right><Ins>";
    const std::vector<Kind> kinds = {
        {"full", {frameAfter("")}},
        {"field key", {frameAfter("<Down><Enter>abc"), frameAfter("<Down><Enter>abcd")}},
        {"insert key", {frameAfter(inserting), frameAfter(inserting + "x")}},
        {"viewer line", {frameAfter("<Enter>"), frameAfter("<Enter><Down>")}},
        {"viewer page", {frameAfter("<Enter>"), frameAfter("<Enter><PgDn>")}},
        {"into the viewer", framesOf("", "<Enter>")},
        {"into the form", framesOf("", "<Down><Enter>")},
    };
    auto scrolling = [](TermAbilities a) {
        a.scrollRegion = a.scrollLines = a.insertLines = a.insertChars = true;
        return a;
    };
    const struct {
        const char* name;
        TermAbilities a;
    } terminals[] = {
        {"256", scrolling(Abilities(ColourDepth::Colours256, true, true, true))},
        {"16, no bce", scrolling(Abilities(ColourDepth::Colours16, false, false, false))},
        {"door", DoorAbilities(true, false)},
        {"door, scrolls", scrolling(DoorAbilities(true, false))},
    };
    const TermStrings strings;
    for (const auto& t : terminals) {
        for (const Kind& k : kinds) {
            ASSERT_GE(k.frames.size(), k.name == std::string("full") ? 1u : 2u) << k.name;
            TermOutput out;
            out.cursorVisible = false;
            std::string bytes;
            const bool full = k.frames.size() == 1;
            if (!full) EncodeFrame(k.frames[0], t.a, strings, out, bytes);
            const EncoderCounts before = out.counts;
            size_t ours = 0, optimum = 0;
            for (size_t i = full ? 0 : 1; i < k.frames.size(); ++i) {
                const TermOutput was = out;
                bytes.clear();
                EncodeFrame(k.frames[i], t.a, strings, out, bytes);
                if (k.frames.size() > 2 && i % 3 != 1) continue;
                ours += bytes.size();
                optimum += RowOptimum(full ? TermFrame{} : k.frames[i - 1], !full, k.frames[i], t.a, strings, was);
            }
            const uint64_t moved = out.counts.scrolls + out.counts.charShifts - before.scrolls - before.charShifts;
            const std::string what = std::string(t.name) + ", " + k.name + ": ours " + std::to_string(ours) +
                                     ", optimum " + std::to_string(optimum);
            EXPECT_LE(double(ours), 1.15 * double(optimum)) << what;
            if (!CanScroll(t.a) && !CanShiftChars(t.a)) {
                EXPECT_GE(ours, optimum) << what;
                EXPECT_EQ(moved, 0u) << what;
            }
            const std::string name = k.name;
            if (CanScroll(t.a) && name == "viewer line") {
                EXPECT_LE(10 * ours, optimum) << what;
                EXPECT_EQ(out.counts.scrolls - before.scrolls, 1u) << what;
                EXPECT_LE(out.counts.cellsWritten - before.cellsWritten, uint64_t(kTermColumns)) << what;
            }
            if (CanScroll(t.a) && name == "viewer page") {
                EXPECT_LT(ours, optimum) << what;
                EXPECT_GE(out.counts.scrolls - before.scrolls, 1u) << what;
            }
        }
    }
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
#include "tests/program/terminal_encoder_digests.inc"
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
