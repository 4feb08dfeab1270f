// The character set of the terminal's locale: what the program's characters
// are sent as, and what typed bytes stand for, where that set is not UTF-8.
#pragma once

#include <array>
#include <memory>
#include <string>

struct TermCharset {
    std::string name;  // as nl_langinfo(CODESET) gives it
    bool utf8 = true;
    // Non-UTF-8: the character each byte 80h-FFh types (0: none).
    std::array<char32_t, 128> upperHalf{};
    // Typed bytes that form UTF-8 are UTF-8 all the same: in the C locale,
    // where a UTF-8 terminal and a Latin-1 one are both common.
    bool alsoUtf8 = false;
};

// The character set of LC_ALL / LC_CTYPE / LANG, read without changing the
// program's own locale. A locale that is named but not installed counts by
// its name: UTF-8 when the name says so, otherwise ASCII.
TermCharset LocaleCharset();
// The same for a named character set ("ISO-8859-1", "ANSI_X3.4-1968", ...).
TermCharset CharsetNamed(const std::string& codeset);

// Terminfo's line drawing: `acsc` pairs (VT100 character, the terminal's),
// the strings that enter and leave that character set, and the one that
// makes it usable at all (enacs: tmux and screen draw "aaaa" without it).
struct LineDrawing {
    std::string acsc, enter, leave, enable;
};

// The bytes of each code page 437 character for a terminal that does not
// take UTF-8; a glyph may come from the terminal's line-drawing set.
struct GlyphTable {
    struct Glyph {
        std::string bytes;
        bool lineDrawing = false;
    };
    std::array<Glyph, 256> ofCp437;
    std::string enterLineDrawing, leaveLineDrawing;
    // The set has a full block of its own. Line-drawing sets' blocks are
    // not counted: some terminals draw them as an outline.
    bool fullBlock = false;
};

// Appends a character's glyph; a line-drawing one goes between the strings
// that enter and leave that set, so that no state carries over to the
// next character.
void AppendGlyph(const GlyphTable& t, char32_t ch, std::string& out);

// How each code page 437 character shows in a non-UTF-8 set: the set's own
// byte where it has the character, else the terminal's line drawing for the
// lines, corners, shades and blocks it has, else a plain ASCII stand-in.
std::shared_ptr<const GlyphTable> MakeGlyphTable(const TermCharset& set, const LineDrawing& lines);
