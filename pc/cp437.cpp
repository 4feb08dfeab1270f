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
        for (int i = 255; i >= 1; --i) r[kTable[size_t(i)]] = uint8_t(i);
        r[U' '] = 0x20;
        // Look-alikes people type for the same characters.
        r[U'ß'] = 0xE1;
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

char32_t DecodeUtf8(const std::string& s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
        ++i;
        return 0xFFFD;
    }
    char32_t u = extra == 0 ? c : c & (0x3F >> extra);
    size_t k = i + 1;
    for (int n = 0; n < extra; ++n, ++k) {
        if (k >= s.size() || (byte(k) & 0xC0) != 0x80) {
            i = k;
            return 0xFFFD;
        }
        u = (u << 6) | (byte(k) & 0x3F);
    }
    i = k;
    return u;
}

std::string Utf8FromCp437(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) AppendUtf8(out, UnicodeOfCp437(c));
    return out;
}
