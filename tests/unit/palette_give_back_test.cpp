// The user's palette comes back: a terminal's 16 entries followed through
// everything the program sends it (OSC 4 sets, OSC 104 resets, read here as
// the terminal reads them), from xterm's answers to the probe through the
// program's colours to what it sends at the end, hold again what they held
// before the program: each entry the terminal answered with its answer,
// each other one the terminal's own.
#include "toolkit/looks/terminal_looks.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

constexpr int64_t kStart = 5'000'000'000;
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// xterm's answers (recorded): who it is, then three of its 16 entries.
const std::string kXterm = "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?2026;0$y\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kXtermPalette =
    "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;13;rgb:ffff/0000/ffff\x1b\\"
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// An entry as the terminal holds it: its colour in 16 bits a channel, or
// the terminal's own (kOwn).
using Entry = std::array<long, 3>;
constexpr Entry kOwn = {-1, -1, -1};
using Entries = std::array<Entry, 16>;

// rgb:R/G/B with 1-4 hex digits a channel, each scaled to 16 bits.
bool ParseRgb(const std::string& spec, Entry& e) {
    if (spec.rfind("rgb:", 0) != 0) return false;
    size_t at = 4;
    for (int k = 0; k < 3; ++k) {
        const size_t end = k < 2 ? spec.find('/', at) : spec.size();
        if (end == std::string::npos || end == at || end - at > 4) return false;
        const long v = std::stol(spec.substr(at, end - at), nullptr, 16);
        const long max = (1L << (4 * (end - at))) - 1;
        e[size_t(k)] = v * 0xffff / max;
        at = end + 1;
    }
    return true;
}

std::vector<std::string> Fields(const std::string& s) {
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
        const size_t semi = s.find(';', at);
        f.push_back(s.substr(at, semi - at));
        if (semi == std::string::npos) return f;
        at = semi + 1;
    }
}

// What the bytes do to the entries: OSC 4 pairs (a query "?" changes
// nothing) and OSC 104, ended by ST or BEL; everything else is no colour.
void Apply(const std::string& bytes, Entries& entries) {
    for (size_t at = bytes.find("\x1b]"); at != std::string::npos; at = bytes.find("\x1b]", at)) {
        at += 2;
        size_t end = bytes.find_first_of("\x07\x1b", at);
        if (end == std::string::npos) end = bytes.size();
        const std::vector<std::string> f = Fields(bytes.substr(at, end - at));
        if (f[0] == "4") {
            for (size_t i = 1; i + 1 < f.size(); i += 2) {
                const int n = std::stoi(f[i]);
                Entry e;
                if (n >= 0 && n < 16 && ParseRgb(f[i + 1], e)) entries[size_t(n)] = e;
            }
        } else if (f[0] == "104") {
            if (f.size() == 1) entries.fill(kOwn);
            for (size_t i = 1; i < f.size(); ++i) entries[size_t(std::stoi(f[i]))] = kOwn;
        }
        at = end;
    }
}

TEST(PaletteGiveBack, TheTerminalEndsWithTheEntriesItHadBefore) {
    TerminalLooks looks;
    std::string sent;
    StartLooks(looks, TerminalKind::Unknown, Choice::Auto, Choice::Off, false, kProbeLinkWaitNs, kStart, sent);
    TakeLooksInput(looks, Bytes(kXterm), kXterm.size());
    ASSERT_FALSE(StepLooks(looks, kStart + 1'000'000, sent)) << "xterm's palette is asked in a second round";
    TakeLooksInput(looks, Bytes(kXtermPalette), kXtermPalette.size());
    ASSERT_TRUE(StepLooks(looks, kStart + 2'000'000, sent));
    ASSERT_EQ(UseOf(looks).palette, PaletteWay::Osc4);

    // Before the program: what xterm answered, and its own elsewhere.
    Entries before;
    before.fill(kOwn);
    Apply(kXtermPalette, before);
    ASSERT_EQ(before[1], (Entry{0xcdcd, 0, 0}));

    // The program's colours: the DAC of a menu, and a step of a fade.
    Machine m;
    for (int i = 0; i < 256; ++i) m.vga.dac[size_t(i)] = {uint8_t(i % 64), uint8_t(i * 7 % 64), uint8_t(i * 13 % 64)};
    Entries entries = before;
    EncodeLooks(m, looks, sent);
    for (auto& e : m.vga.dac)
        for (auto& v : e) v = uint8_t(v / 2);
    EncodeLooks(m, looks, sent);
    Apply(sent, entries);
    EXPECT_NE(entries, before) << "the program set no entry";

    Apply(LooksGivenBack(looks), entries);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(entries[size_t(n)], before[size_t(n)]) << "entry " << n;
    }
}

}  // namespace
