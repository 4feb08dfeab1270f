#include "toolkit/term/cp437_caller.h"

#include "pc/cp437.h"

#include <array>
#include <memory>

namespace {

// Code page 437 glyphs of the control codes, as look-alikes.
constexpr char kControlStandIns[33] = " oo**** o*o**!!*><|!PS_|^v><L-^v";

// The control codes CTerm acts on (NUL, BEL, BS, HT, LF, FF, CR, ESC); it
// draws the others.
bool CtermActsOn(int c) { return c == 0x00 || (c >= 0x07 && c <= 0x0A) || c == 0x0C || c == 0x0D || c == 0x1B; }

}  // namespace

void ReadAsCp437(KeyDecoder& d) {
    auto table = std::make_shared<std::array<char32_t, 128>>();
    for (size_t i = 0; i < table->size(); ++i) (*table)[i] = UnicodeOfCp437(uint8_t(0x80 + i));
    d.upperHalf = std::move(table);
    d.utf8First = d.utf8OnlyForCp437 = true;
}

uint8_t Cp437Glyph(char32_t ch, bool cterm) {
    const int c = Cp437OfUnicode(ch);
    if (c < 0) return '?';
    if (cterm && (c < 0x20 || c == 0x7F) && !CtermActsOn(c)) return uint8_t(c);
    if (c < 0x20) return uint8_t(kControlStandIns[c]);
    if (c == 0x7F) return '^';
    return uint8_t(c);
}
