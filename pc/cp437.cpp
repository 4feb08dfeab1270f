/*
 * Converts between the PC's one-byte characters, Unicode code points and UTF-8. One table gives
 * the character each byte shows as, and its inverse, built from it on first use, leads back to
 * bytes. Typed characters first have typographic quotes, dashes and spaces folded to ASCII, then
 * take the same way back. UTF-8 input goes through a scanner that tells a complete character from
 * a malformed or cut-off one, and the decoder moves its caller's index by the result.
 */
#include "pc/cp437.h"

#include <array>
#include <unordered_map>

namespace {

// What each byte shows as; 00h shows blank.
constexpr std::array<char32_t, 256> kTable = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
    static const auto table = [] {
        std::unordered_map<char32_t, uint8_t> r;
        // Counting down lets the lowest byte win if a character occurs twice. Byte 0 is left out
        // because it shows as a blank too, and a space must lead to 0x20.
        for (int i = 255; i >= 1; --i) r[kTable[size_t(i)]] = uint8_t(i);
        r[U' '] = 0x20;
        // Look-alikes people type for the same characters.
        r[U'ß'] = 0xE1;
        // The code page has a single glyph for sharp s and beta, so both lead to 0xE1.
        r[U'β'] = 0xE1;
        r[U'μ'] = 0xE6;
        r[U'Ω'] = 0xEA;
        r[U'∅'] = 0xED;
        r[U'ϵ'] = 0xEE;
        r[U'∈'] = 0xEE;
        return r;
    }();
    return table;
}

}  // namespace

char32_t UnicodeOfCp437(uint8_t c) { return kTable[c]; }

// Below 0x80 the code is its own byte, control codes included, so the table is not asked. The
// glyphs of bytes 1 to 31 still come back through it: U+263A gives 1. A character the code page
// lacks gives -1.
int Cp437OfUnicode(char32_t u) {
    if (u < 0x80) return int(u);
    const auto& r = ReverseTable();
    auto it = r.find(u);
    return it == r.end() ? -1 : it->second;
}

int Cp437OfTyped(char32_t u) {
    switch (u) {
    case U'‘': case U'’': case U'‚': case U'‛': case U'′': return '\'';
    case U'“': case U'”': case U'„': case U'‟': case U'″': return '"';
    case U'‐': case U'‑': case U'‒': case U'–': case U'—': case U'―': case U'−': return '-';
    case U'\u2002': case U'\u2003': case U'\u2009': case U'\u202F': return ' ';
    default: return Cp437OfUnicode(u);
    }
}

// Each following byte carries six bits, and the first takes what is left: U+2591 becomes E2 96 91.
void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// The first byte is read before n is looked at, so n must be at least 1.
Utf8Scan ScanUtf8(const char* p, size_t n) {
    Utf8Scan r;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(p[k]); };
    const unsigned char c = byte(0);
    if (c < 0x80) return {1, c, true};
    // The lead byte sets the length and the range of the second byte, which
    // rules out the overlong forms (E0, F0), the surrogates (ED) and what
    // lies past U+10FFFF (F4); C0, C1 and F5-FF lead nothing.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c == 0xE0) length = 3, low = 0xA0;
    else if (c == 0xED) length = 3, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) length = 3;
    else if (c == 0xF0) length = 4, low = 0x90;
    else if (c == 0xF4) length = 4, high = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    if (length == 0) {
        // A byte that cannot lead a character counts as one bad byte, so a caller can step past
        // it.
        r.length = 1;
        return r;
    }
    // Keeps the payload bits of the lead byte: for length 3 the mask is 0x0F, and E2 leaves 2.
    char32_t u = c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        // Text that ends inside a so far valid character leaves the length unset, which keeps this
        // case apart from a malformed one.
        if (k >= n) return r;
        const unsigned char b = byte(k);
        if (b < low || b > high) {
            // Only the bytes before the offending one are consumed, since that one may start a
            // character itself: E2 41 gives length 1, and the next scan begins at 41.
            r.length = k;
            return r;
        }
        // The narrowed range holds for the second byte only.
        low = 0x80, high = 0xBF;
        u = (u << 6) | (b & 0x3F);
    }
    return {length, u, true};
}

// The index must lie inside the string. A length of 0 moves it to the end, so that a loop over the
// text still finishes.
char32_t DecodeUtf8(const std::string& s, size_t& i) {
    const Utf8Scan c = ScanUtf8(s.data() + i, s.size() - i);
    i = c.length == 0 ? s.size() : i + c.length;
    return c.u;
}

std::string Utf8FromCp437(const std::string& bytes) {
    std::string out;
    // The unsigned type keeps bytes from 128 up as table indexes instead of negative values.
    for (unsigned char c : bytes) AppendUtf8(out, UnicodeOfCp437(c));
    return out;
}
