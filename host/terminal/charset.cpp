/*
 * Works out which bytes show each code page 437 character in the locale's character set, and which
 * characters its upper 128 bytes type. LocaleCharset finds the set's name and CharsetNamed turns
 * it into a TermCharset; MakeGlyphTable then fills a table from that set and the terminal's line
 * drawing, and AppendGlyph reads it for output. Conversions go through iconv with UTF-32LE on the
 * Unicode side. A set iconv does not know still gets a table, made of ASCII and line drawing.
 */
#include "host/terminal/charset.h"

#include "pc/cp437.h"

#include <cctype>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

// Searches anywhere in the string, since LocaleCharset passes whole locale values: "en_GB.utf8"
// matches as well as "UTF-8". The cast matters because tolower is undefined for a negative char.
bool NamesUtf8(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

// The first name is what glibc reports for the C locale.
bool IsAscii(const std::string& codeset) { return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII"; }

// One character through iconv: its bytes in `to`, or "" when that set lacks it.
std::string Convert(iconv_t cd, const char* in, size_t inSize) {
    // Output that does not fit makes iconv fail, so the character counts as lacking.
    char buf[16];
    char* inPtr = const_cast<char*>(in);
    char* outPtr = buf;
    size_t inLeft = inSize, outLeft = sizeof buf;
    // Returns the descriptor to its initial shift state: the caller reuses it for one character
    // after another, and a failed one may have left it midway.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0) return "";
    // Close any shift state the character opened.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1)) return "";
    // The length comes from the moved output pointer, so zero bytes in UTF-32 text are kept.
    return std::string(buf, size_t(outPtr - buf));
}

// The VT100 line-drawing character for a code page 437 character: the
// double and mixed lines as the single ones, the shades as the checkerboard.
char LineDrawingOf(char32_t u) {
    // The results are VT100 names, not bytes to send: FromAcsc still has to translate them. 0
    // means that the VT100 set has no such character.
    switch (u) {
    case U'─': case U'═': return 'q';
    case U'│': case U'║': return 'x';
    case U'┌': case U'╔': case U'╒': case U'╓': return 'l';
    case U'┐': case U'╗': case U'╕': case U'╖': return 'k';
    case U'└': case U'╚': case U'╘': case U'╙': return 'm';
    case U'┘': case U'╝': case U'╛': case U'╜': return 'j';
    case U'├': case U'╠': case U'╞': case U'╟': return 't';
    case U'┤': case U'╣': case U'╡': case U'╢': return 'u';
    case U'┬': case U'╦': case U'╤': case U'╥': return 'w';
    case U'┴': case U'╩': case U'╧': case U'╨': return 'v';
    case U'┼': case U'╬': case U'╪': case U'╫': return 'n';
    case U'░': case U'▒': case U'▓': return 'a';
    case U'█': return '0';
    case U'°': return 'f';
    case U'±': return 'g';
    case U'≤': return 'y';
    case U'≥': return 'z';
    case U'π': return '{';
    case U'£': return '}';
    case U'·': case U'∙': return '~';
    case U'♦': return '`';
    case U'↑': return '-';
    case U'↓': return '.';
    case U'←': return ',';
    case U'→': return '+';
    default: return 0;
    }
}

// A plain ASCII character that reads like the code page 437 one.
char AsciiStandIn(char32_t u) {
    static constexpr struct {
        const char32_t* from;
        char to;
    } kStandIns[] = {
        {U"Ç", 'C'}, {U"üùûú", 'u'}, {U"éêëè", 'e'}, {U"âäàåáª", 'a'}, {U"ç¢", 'c'}, {U"ïîìí", 'i'},
        {U"ÄÅ", 'A'}, {U"É", 'E'}, {U"æ", 'a'}, {U"Æ", 'A'}, {U"ôöòóº", 'o'}, {U"ÿ", 'y'}, {U"Ö", 'O'},
        {U"Ü", 'U'}, {U"£", 'L'}, {U"¥", 'Y'}, {U"₧", 'P'}, {U"ƒ", 'f'}, {U"ñ", 'n'}, {U"Ñ", 'N'},
        {U"¿", '?'}, {U"¡", '!'}, {U"«", '<'}, {U"»", '>'}, {U"⌐¬", '-'}, {U"½¼", '/'},
        {U"─═┴┬╩╦╧╨╤╥", '-'}, {U"│║┤╡╢╣├╞╟╠", '|'}, {U"┌┐└┘╔╗╚╝╒╓╕╖╘╙╛╜┼╬╪╫", '+'},
        {U"░", ':'}, {U"▒▓█▄▌▐▀■▬", '#'}, {U"ß", 'B'}, {U"αδσ", 'o'}, {U"Γ", 'r'}, {U"πΠ", 'n'},
        {U"Σ", 'E'}, {U"µ", 'u'}, {U"τ", 't'}, {U"ΦφΘΩ", 'O'}, {U"ε", 'e'}, {U"∞", '8'}, {U"∩", 'n'},
        {U"≡", '='}, {U"±", '+'}, {U"≥", '>'}, {U"≤", '<'}, {U"⌠⌡", '|'}, {U"÷", '/'}, {U"≈", '~'},
        {U"°", 'o'}, {U"∙·•", '.'}, {U"√", 'v'}, {U"ⁿ", 'n'}, {U"²", '2'}, {U"☺☻○◘◙", 'o'},
        {U"♥♦♣♠", '*'}, {U"♂♀♪♫☼", '*'}, {U"►→", '>'}, {U"◄←", '<'}, {U"↕↨↔", '|'}, {U"‼", '!'},
        {U"¶§", 'P'}, {U"↑▲", '^'}, {U"↓▼", 'v'}, {U"∟", 'L'}, {U"⌂", '^'},
    };
    if (u < 0x80) return char(u);
    if (u == U'\u00A0') return ' ';
    for (const auto& s : kStandIns)
        for (const char32_t* p = s.from; *p; ++p)
            if (*p == u) return s.to;
    return '?';
}

// The terminal's character for a VT100 line-drawing one, from acsc.
char FromAcsc(const std::string& acsc, char vt100) {
    // Pairs lie side by side: in "qDx3", 'x' gives '3'. An odd character left at the end is
    // ignored.
    for (size_t i = 0; i + 1 < acsc.size(); i += 2)
        if (acsc[i] == vt100) return acsc[i + 1];
    return 0;
}

}  // namespace

void AppendGlyph(const GlyphTable& t, char32_t ch, std::string& out) {
    const int b = Cp437OfUnicode(ch);
    // A character outside code page 437 shows as the glyph of '?'.
    const GlyphTable::Glyph& g = t.ofCp437[size_t(b < 0 ? '?' : b)];
    if (g.lineDrawing) out += t.enterLineDrawing + g.bytes + t.leaveLineDrawing;
    else out += g.bytes;
}

TermCharset CharsetNamed(const std::string& codeset) {
    TermCharset set;
    set.name = codeset;
    set.utf8 = NamesUtf8(codeset);
    // For UTF-8 upperHalf stays all 0, as it is meant only for other sets.
    if (set.utf8) return set;
    if (IsAscii(codeset)) {
        // Terminals left in the C locale send Latin-1 or UTF-8 for the keys
        // beyond ASCII.
        for (size_t i = 0; i < 128; ++i) set.upperHalf[i] = char32_t(0x80 + i);
        set.alsoUtf8 = true;
        return set;
    }
    iconv_t cd = iconv_open("UTF-32LE", codeset.c_str());
    // An unknown set leaves every upper byte typing nothing, with utf8 false.
    if (cd == iconv_t(-1)) return set;
    for (size_t i = 0; i < 128; ++i) {
        const char b = char(0x80 + i);
        const std::string u = Convert(cd, &b, 1);
        // Exactly four bytes are one character. Anything else leaves 0, as does a lead byte of a
        // multibyte set, which iconv rejects as incomplete. In ISO-8859-15 byte A4h gives AC 20 00
        // 00, so U+20AC. The uint8_t casts stop bytes from 80h up being sign-extended into the
        // higher ones.
        if (u.size() == 4)
            set.upperHalf[i] = char32_t(uint8_t(u[0]) | uint8_t(u[1]) << 8 | uint8_t(u[2]) << 16 | uint32_t(uint8_t(u[3])) << 24);
    }
    iconv_close(cd);
    return set;
}

TermCharset LocaleCharset() {
    // The empty name makes newlocale read the environment; it fails when the locale named there is
    // not installed.
    if (locale_t l = newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
        // Copied before freelocale, which may take the text away with the locale.
        const std::string codeset = nl_langinfo_l(CODESET, l);
        freelocale(l);
        return CharsetNamed(codeset);
    }
    // In the order of precedence of POSIX: the first variable that is set and not empty decides
    // alone. LANG=en_GB.UTF-8 gives UTF-8, a bare de_DE gives ASCII.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return CharsetNamed(NamesUtf8(v) ? "UTF-8" : "ANSI_X3.4-1968");
    }
    return CharsetNamed("ANSI_X3.4-1968");
}

std::shared_ptr<const GlyphTable> MakeGlyphTable(const TermCharset& set, const LineDrawing& lines) {
    auto table = std::make_shared<GlyphTable>();
    table->enterLineDrawing = lines.enter;
    table->leaveLineDrawing = lines.leave;
    // Both are needed: the string that switches sets and the pairs to look up.
    const bool hasLineDrawing = !lines.enter.empty() && !lines.acsc.empty();
    iconv_t cd = IsAscii(set.name) ? iconv_t(-1) : iconv_open(set.name.c_str(), "UTF-32LE");
    for (int b = 0; b < 256; ++b) {
        const char32_t u = UnicodeOfCp437(uint8_t(b));
        GlyphTable::Glyph& g = table->ofCp437[size_t(b)];
        if (u < 0x80) {
            g.bytes = std::string(1, char(u));
            continue;
        }
        if (cd != iconv_t(-1)) {
            // The character in little-endian order, whatever the host's own: U+2588 becomes 88 25
            // 00 00.
            const char in[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
            g.bytes = Convert(cd, in, 4);
            // Set here alone, before the line-drawing step, so a block from acsc does not count.
            table->fullBlock |= u == U'█' && !g.bytes.empty();
            if (!g.bytes.empty()) continue;
        }
        if (hasLineDrawing) {
            if (const char vt = LineDrawingOf(u)) {
                // A terminal may list only some of the pairs; a missing one falls through to
                // ASCII.
                if (const char c = FromAcsc(lines.acsc, vt)) {
                    g.bytes = std::string(1, c);
                    g.lineDrawing = true;
                    continue;
                }
            }
        }
        g.bytes = std::string(1, AsciiStandIn(u));
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    return table;
}
