// What the terminal's identity makes of the program's bytes: for each kind
// of terminal (its answers to the probe, or none), the queries at start-up,
// the first frame at the menu, a step of a fade and what gives the terminal
// its own back at the end.
#include "toolkit/looks/terminal_looks.h"

#include "tests/support/harness.h"
#include "tests/support/printable.h"
#include "toolkit/encoder/ansi_encoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t kStart = 5'000'000'000;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct LooksCase {
    const char* name;
    TerminalKind known;
    Choice palette, font;
    bool askSize;
    std::string firstAnswers, secondAnswers;  // to each round; "" for silence
    // What comes out.
    std::string queries;  // the first round's and the second's
    PaletteWay way;
    bool loadsFont;       // the program's font is loaded and selected
    std::string end;          // what gives the terminal its own back
};

using namespace std::string_literals;

const std::string kRound1 = "\x1b[>q\x1b[>c\x1b[?2026$p\x1b[<c\x1b[c";
const std::string kRound1Sized = "\x1b[>q\x1b[>c\x1b[?2026$p\x1b[<c\x1b[255;255H\x1b[6n\x1b[c";
// The 16 entries asked for one a sequence.
std::string Save() {
    std::string s;
    for (int n = 0; n < 16; ++n) s += "\x1b]4;" + std::to_string(n) + ";?\x1b\\";
    return s;
}
const std::string kSave = Save();
// OSC 104 for each of the entries.
std::string Resets(std::initializer_list<int> entries) {
    std::string s;
    for (int n : entries) s += "\x1b]104;" + std::to_string(n) + "\x1b\\";
    return s;
}

const std::string kXterm = "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?2026;0$y\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kXtermPalette =
    "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;13;rgb:ffff/0000/ffff\x1b\\"
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kSyncterm = "\x1b[?2026;0$y\x1b[<0;1;2;3;4;5;6;7;8c\x1b[24;80R\x1b[=67;84;101;114;109;1;332c";

// SyncTERM's answers to the second round (recorded), and its palette given back.
std::string SynctermSecond() {
    static const char* kEntries[16] = {"00/00/00", "a8/00/00", "00/a8/00", "a8/54/00", "00/00/a8", "a8/00/a8",
                                       "00/a8/a8", "a8/a8/a8", "54/54/54", "ff/54/54", "54/ff/54", "ff/ff/54",
                                       "54/54/ff", "ff/54/ff", "54/ff/ff", "ff/ff/ff"};
    std::string s;
    for (int n = 0; n < 16; ++n) s += "\x1b]4;" + std::to_string(n) + ";rgb:" + kEntries[n] + "\x1b\\";
    return s + "\x1b[=1;46;99;0;0;0;0n\x1b[=67;84;101;114;109;1;332c";
}
std::string SynctermGivenBack() {
    std::string s = "\x1b]4";
    static const char* kEntries[16] = {"00/00/00", "a8/00/00", "00/a8/00", "a8/54/00", "00/00/a8", "a8/00/a8",
                                       "00/a8/a8", "a8/a8/a8", "54/54/54", "ff/54/54", "54/ff/54", "ff/ff/54",
                                       "54/54/ff", "ff/54/ff", "54/ff/ff", "ff/ff/ff"};
    for (int n = 0; n < 16; ++n) s += ";" + std::to_string(n) + ";rgb:" + kEntries[n];
    return s + "\x1b\\";
}

const std::string kXtermGivenBack = "\x1b]4;0;rgb:0000/0000/0000;1;rgb:cdcd/0000/0000;13;rgb:ffff/0000/ffff\x1b\\"s
                                    + Resets({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15});

std::vector<LooksCase> Cases() {
    return {
        {"a terminal that answers nothing", TerminalKind::Unknown, Choice::Auto, Choice::Off, false, "", "", kRound1,
         PaletteWay::None, false, ""},
        {"tmux (recorded)", TerminalKind::Unknown, Choice::Auto, Choice::Off, false,
         "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", "", kRound1, PaletteWay::None, false, ""},
        {"xterm (recorded), three entries answered", TerminalKind::Unknown, Choice::Auto, Choice::Off, false, kXterm,
         kXtermPalette, kRound1 + kSave + "\x1b[c", PaletteWay::Osc4, false, kXtermGivenBack},
        {"xterm with --palette off", TerminalKind::Unknown, Choice::Off, Choice::Off, false, kXterm, "", kRound1,
         PaletteWay::None, false, ""},
        {"xterm that answers no query of its palette", TerminalKind::Unknown, Choice::Auto, Choice::Off, false, kXterm,
         "\x1b[?64c", kRound1 + kSave + "\x1b[c", PaletteWay::Osc4, false,
         Resets({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
        {"SyncTERM (recorded), a door's caller", TerminalKind::Unknown, Choice::Auto, Choice::Auto, true, kSyncterm,
         SynctermSecond(), kRound1Sized + kSave + "\x1b[=1n\x1b[c", PaletteWay::Osc4, true,
         SynctermGivenBack() + "\x1b[0;0 D"},
        {"SyncTERM with --font off", TerminalKind::Unknown, Choice::Auto, Choice::Off, true, kSyncterm,
         SynctermSecond(), kRound1Sized + kSave + "\x1b[c", PaletteWay::Osc4, false, SynctermGivenBack()},
        {"SyncTERM with --palette off", TerminalKind::Unknown, Choice::Off, Choice::Auto, true, kSyncterm,
         "\x1b[=1;46;99;0;0;0;0n\x1b[=67;84;101;114;109;1;332c", kRound1Sized + "\x1b[=1n\x1b[c", PaletteWay::None,
         true, "\x1b[0;0 D"},
        {"the Linux console, by its name", TerminalKind::LinuxConsole, Choice::Auto, Choice::Off, false, "", "", "",
         PaletteWay::LinuxConsole, false, "\x1b]R"},
    };
}

// The terminal's side: its answers come a moment after each round.
struct Outcome {
    std::string queries, first, fade, end;
    TermAbilities abilities;
};

Outcome Play(const LooksCase& c, const Machine& menu, const Machine& faded) {
    Outcome o;
    TerminalLooks looks;
    StartLooks(looks, c.known, c.palette, c.font, c.askSize, kProbeLinkWaitNs, kStart, o.queries);
    int64_t now = kStart + 1'000'000;
    TakeLooksInput(looks, Bytes(c.firstAnswers), c.firstAnswers.size());
    bool ended = StepLooks(looks, c.firstAnswers.empty() && c.known == TerminalKind::Unknown ? kStart + kProbeLinkWaitNs : now,
                           o.queries);
    if (!ended) {
        now += 1'000'000;
        TakeLooksInput(looks, Bytes(c.secondAnswers), c.secondAnswers.size());
        ended = StepLooks(looks, c.secondAnswers.empty() ? now + kProbeLinkWaitNs : now, o.queries);
    }
    EXPECT_TRUE(ended);
    o.abilities.depth = ColourDepth::Colours16;
    TakeUpLooks(looks, o.abilities);
    const TermStrings strings;
    TermOutput out;
    TermFrame frame;
    for (auto [m, bytes] : {std::pair{&menu, &o.first}, std::pair{&faded, &o.fade}}) {
        if (EncodeLooks(*m, looks, *bytes)) out.cells.fill(CellLook{});
        BuildTermFrame(*m, frame);
        EncodeFrame(frame, o.abilities, strings, out, *bytes);
    }
    o.end = LooksGivenBack(looks);
    return o;
}

TEST(TerminalLooks, IdentityMakesTheBytesOfStartFadeAndEnd) {
    RunResult r = RunScript("");
    const Machine& menu = *r.machine;
    // The menu a third into a fade to black, where in 16 colours without the
    // palette the cells change colour.
    RunResult f = RunScript("");
    Machine& faded = *f.machine;
    for (auto& e : faded.vga.dac)
        for (auto& v : e) v = v > 21 ? uint8_t(v - 21) : 0;
    // What a terminal that is not asked gets: the cells' colours as today.
    LooksCase plain{"", TerminalKind::Unknown, Choice::Off, Choice::Off, false, "", "", "", PaletteWay::None, false, ""};
    const Outcome today = Play(plain, menu, faded);
    ASSERT_GT(today.fade.size(), 100u);

    TermPalette menuPalette = AttributePalette(menu);
    std::string allEntries;
    PaletteOutput fresh;
    EncodePalette(menuPalette, PaletteWay::Osc4, fresh, allEntries);
    for (const LooksCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Outcome o = Play(c, menu, faded);
        EXPECT_EQ(Printable(o.queries), Printable(c.queries));
        EXPECT_EQ(Printable(o.end), Printable(c.end));
        EXPECT_EQ(o.abilities.paletteColours, c.way != PaletteWay::None);
        const bool font = o.first.find("\x1bPCTerm:Font:46:") != std::string::npos;
        EXPECT_EQ(font, c.loadsFont);
        if (c.loadsFont) {
            EXPECT_NE(o.first.find("\x1b\\\x1b[0;46 D\x1b[=1n"), std::string::npos);
        }
        if (c.way == PaletteWay::None) {
            // The cells as a terminal without the probe gets them.
            if (!c.loadsFont) {
                EXPECT_EQ(o.first, today.first);
            }
            EXPECT_EQ(o.fade, today.fade);
            continue;
        }
        // The palette first, all 16 entries; then the fade is one update of
        // the entries that changed and no cell.
        if (c.way == PaletteWay::Osc4) EXPECT_EQ(o.first.rfind(allEntries, 0), 0u);
        else EXPECT_EQ(o.first.rfind("\x1b]P0000000\x1b]P1aa0000", 0), 0u);
        EXPECT_LE(o.fade.size(), 300u);
        if (c.way == PaletteWay::Osc4) {
            EXPECT_EQ(o.fade.rfind("\x1b]4;1;rgb:55/00/00;2;rgb:00/55/00;", 0), 0u) << Printable(o.fade);
            EXPECT_EQ(o.fade.find("\x1b\\"), o.fade.size() - 2) << Printable(o.fade);
        } else {
            EXPECT_EQ(o.fade.rfind("\x1b]P1550000\x1b]P2005500", 0), 0u) << Printable(o.fade);
            EXPECT_EQ(o.fade.find('m'), std::string::npos) << Printable(o.fade);
        }
    }
}

}  // namespace
