// The VGA's font for a CTerm caller: the loadable font's bytes decoded back
// to the glyphs, and what a whole run sends, frame by frame.
#include "toolkit/looks/cterm_font.h"

#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Base64 back to bytes; false on anything but the alphabet and its padding.
bool DecodeBase64(const std::string& s, std::vector<uint8_t>& out) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (s.size() % 4 != 0) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = s[i + k];
            if (c == '=' && i + 4 == s.size() && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            const size_t at = alphabet.find(c);
            if (at == std::string::npos || pad > 0) return false;
            v = v << 6 | uint32_t(at);
        }
        out.push_back(uint8_t(v >> 16));
        if (pad < 2) out.push_back(uint8_t(v >> 8));
        if (pad < 1) out.push_back(uint8_t(v));
    }
    return true;
}

// The slot and glyphs of every loadable font in `bytes`, in order.
struct LoadedFont {
    int slot = -1;
    std::vector<uint8_t> glyphs;
};

std::vector<LoadedFont> FontsIn(const std::string& bytes) {
    std::vector<LoadedFont> fonts;
    const std::string start = "\x1bPCTerm:Font:";
    for (size_t at = bytes.find(start); at != std::string::npos; at = bytes.find(start, at + 1)) {
        const size_t colon = bytes.find(':', at + start.size());
        const size_t end = bytes.find("\x1b\\", at);
        LoadedFont f;
        f.slot = std::stoi(bytes.substr(at + start.size(), colon - at - start.size()));
        if (colon == std::string::npos || end == std::string::npos ||
            !DecodeBase64(bytes.substr(colon + 1, end - colon - 1), f.glyphs))
            f.glyphs.clear();
        fonts.push_back(f);
    }
    return fonts;
}

TEST(CtermFont, LoadDecodesToTheGlyphs) {
    FontGlyphs glyphs;
    for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = uint8_t(i * 7 + i / 256);
    for (int slot : {kFirstLoadableSlot, 100, kLastSlot}) {
        SCOPED_TRACE(slot);
        const std::string bytes = CtermFontLoad(slot, glyphs);
        const std::vector<LoadedFont> fonts = FontsIn(bytes);
        ASSERT_EQ(fonts.size(), 1u);
        EXPECT_EQ(fonts[0].slot, slot);
        EXPECT_EQ(fonts[0].glyphs, std::vector<uint8_t>(glyphs.begin(), glyphs.end()));
        // 4096 bytes are 1366 groups of four, the last padded by one '='.
        EXPECT_EQ(bytes.size(), std::string("\x1bPCTerm:Font::").size() + std::to_string(slot).size() + 5464 + 2);
        EXPECT_EQ(bytes.substr(bytes.size() - 3), "=\x1b\\");
    }
}

TEST(CtermFont, SelectNamesTheSlot) {
    EXPECT_EQ(CtermFontSelect(46), "\x1b[0;46 D");
    EXPECT_EQ(CtermFontSelect(255), "\x1b[0;255 D");
}

// A whole run, the font's bytes worked out at every frame and for the last
// picture, as the door sends it: nothing while the adapter's font shows,
// the program's font loaded once and selected when the program loads it,
// the caller's own font again once the exit screen's mode set has brought
// the adapter's font back.
TEST(CtermFont, RunLoadsTheProgramsFontOnceAndGivesTheCallersBack) {
    FontOutput s;
    std::vector<std::string> sent;  // each frame's bytes that were not empty
    FontGlyphs programFont{};
    HarnessOptions o;
    o.onFrame = [&](const Machine& m) {
        std::string out;
        EncodeFont(m, s, out);
        if (out.empty()) return;
        sent.push_back(out);
        if (VgaGlyphs(m) != kBuiltinFont) programFont = VgaGlyphs(m);
    };
    RunResult r = RunScript("<Down><Down><Down><Enter>", o);
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(sent.size(), 1u);
    std::string last;
    EncodeFont(*r.machine, s, last);
    sent.push_back(last);
    ASSERT_NE(programFont, kBuiltinFont);
    const std::vector<LoadedFont> fonts = FontsIn(sent[0]);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].slot, kFirstLoadableSlot);
    EXPECT_EQ(fonts[0].glyphs, std::vector<uint8_t>(programFont.begin(), programFont.end()));
    // The glyphs are the 16 lines of each of the 256 glyphs in plane 2.
    for (size_t ch = 0; ch < 256; ++ch)
        for (size_t line = 0; line < 16; ++line)
            EXPECT_EQ(fonts[0].glyphs[ch * 16 + line], programFont[ch * 16 + line]);
    const std::string load = CtermFontLoad(kFirstLoadableSlot, programFont);
    EXPECT_EQ(sent[0], load + "\x1b[0;46 D\x1b[=1n");
    EXPECT_EQ(sent[1], "\x1b[0;0 D\x1b[=1n");
    EXPECT_EQ(s.selected, 0);
}

// The same glyphs again need no second load; other glyphs go into the same
// slot and are selected anew.
TEST(CtermFont, OtherGlyphsAreLoadedAgain) {
    Machine m;
    PowerOn(m, MachineType::Vga, WallClock{});
    FontOutput s;
    std::string out;
    EncodeFont(m, s, out);
    EXPECT_EQ(out, "");
    m.vga.font[65 * 32 + 3] ^= 0x18;
    EncodeFont(m, s, out);
    EXPECT_EQ(FontsIn(out).size(), 1u);
    EXPECT_NE(out.find("\x1b[0;46 D\x1b[=1n"), std::string::npos);
    out.clear();
    EncodeFont(m, s, out);
    EXPECT_EQ(out, "");
    m.vga.font[66 * 32 + 3] ^= 0x18;
    EncodeFont(m, s, out);
    const std::vector<LoadedFont> fonts = FontsIn(out);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].glyphs[66 * 16 + 3], kBuiltinFont[66 * 16 + 3] ^ 0x18);
    EXPECT_EQ(fonts[0].glyphs[65 * 16 + 3], kBuiltinFont[65 * 16 + 3] ^ 0x18);
    EXPECT_NE(out.find("\x1b[0;46 D"), std::string::npos);
    // A line beyond the 16 of a cell changes nothing the caller sees.
    out.clear();
    m.vga.font[67 * 32 + 20] ^= 0xFF;
    EncodeFont(m, s, out);
    EXPECT_EQ(out, "");
}

}  // namespace
