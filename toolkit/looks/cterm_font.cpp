/*
 * Keeps a CTerm screen drawing with the VGA's current font. EncodeFont compares the machine's
 * glyphs with what FontOutput records as loaded and selected, and sends only the difference, so
 * that record must match what the terminal was really sent.
 */
#include "toolkit/looks/cterm_font.h"

#include <algorithm>

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; i += 3) {
        const size_t n = std::min<size_t>(3, size - i);
        uint32_t v = uint32_t(data[i]) << 16;
        if (n > 1) v |= uint32_t(data[i + 1]) << 8;
        if (n > 2) v |= data[i + 2];
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        // A short last group is padded: 4096 glyph bytes are 1365 full groups and one byte over,
        // which ends in two '='.
        out += n > 1 ? kBase64[v >> 6 & 63] : '=';
        out += n > 2 ? kBase64[v & 63] : '=';
    }
}

}  // namespace

FontGlyphs VgaGlyphs(const Machine& m) {
    FontGlyphs g;
    // The VGA keeps 32 bytes per glyph and the first 16 are taken: glyph 65 goes from offset 2080
    // to 1040.
    for (size_t ch = 0; ch < 256; ++ch) std::copy_n(m.vga.font.begin() + ptrdiff_t(ch * 32), 16, g.begin() + ptrdiff_t(ch * 16));
    return g;
}

std::string CtermFontLoad(int slot, const FontGlyphs& glyphs) {
    std::string out = "\x1bPCTerm:Font:" + std::to_string(slot) + ":";
    AppendBase64(out, glyphs.data(), glyphs.size());
    out += "\x1b\\";
    return out;
}

std::string CtermFontSelect(int slot) { return "\x1b[0;" + std::to_string(slot) + " D"; }

void EncodeFont(const Machine& m, FontOutput& s, std::string& out) {
    const FontGlyphs now = VgaGlyphs(m);
    // The built-in font needs only a selection; the loaded glyphs stay recorded, so returning to
    // them sends no new load.
    int want = s.own;
    if (now != kBuiltinFont) {
        if (!s.loaded || now != s.glyphs) {
            out += CtermFontLoad(s.slot, now);
            s.glyphs = now;
            s.loaded = true;
            s.selected = -1;  // the slot holds other glyphs: select it again
        }
        want = s.slot;
    }
    if (s.selected == want) return;
    out += CtermFontSelect(want) + kCtermFontState;
    s.selected = want;
}
