// Reader for glyph pictures: the editable text form of 8x16 character
// glyphs that fontc compiles into tables and adapterfont writes.
//
// Each glyph is a header line naming its code in hex ("0x41 'A'"; what
// follows the code is a free label) and 16 rows of 8 characters, '#' for a
// set pixel and '.' for a clear one, top row first. Blank lines and lines
// starting with ';' may stand between glyphs.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

using GlyphRows = std::array<uint8_t, 16>;

// A fault in a picture file, named by file and line for the build log.
struct GlyphTextError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline bool IsSkippedLine(const std::string& line) {
    return line.empty() || line[0] == ';';
}

// Reads every glyph of the file; each code may appear once.
inline std::map<int, GlyphRows> ReadGlyphText(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw GlyphTextError(path + ": cannot open");
    std::map<int, GlyphRows> glyphs;
    std::map<int, int> headerLine;
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        throw GlyphTextError(path + ":" + std::to_string(lineNo) + ": " + what);
    };
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (IsSkippedLine(line)) continue;
        if (line.size() < 4 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X') ||
            hexValue(line[2]) < 0 || hexValue(line[3]) < 0 ||
            (line.size() > 4 && line[4] != ' '))
            fail("expected a glyph header such as \"0x41 'A'\", found \"" + line + "\"");
        const int code = hexValue(line[2]) * 16 + hexValue(line[3]);
        if (auto seen = headerLine.find(code); seen != headerLine.end())
            fail("glyph " + line.substr(0, 4) + " is already defined at line " +
                 std::to_string(seen->second));
        headerLine[code] = lineNo;
        const std::string name = "glyph " + line.substr(0, 4);
        GlyphRows rows{};
        for (int r = 0; r < 16; ++r) {
            const auto shortGlyph = [&] {
                fail(name + " has only " + std::to_string(r) + " of its 16 rows");
            };
            if (!std::getline(in, line)) shortGlyph();
            ++lineNo;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (IsSkippedLine(line) || line.rfind("0x", 0) == 0) shortGlyph();
            if (line.size() != 8)
                fail("glyph row must be 8 characters of '#' or '.', found \"" + line + "\"");
            uint8_t bits = 0;
            for (int x = 0; x < 8; ++x) {
                if (line[x] == '#')
                    bits |= uint8_t(0x80 >> x);
                else if (line[x] != '.')
                    fail(std::string("glyph row may hold only '#' and '.', found '") + line[x] + "'");
            }
            rows[r] = bits;
        }
        glyphs[code] = rows;
    }
    return glyphs;
}

// Writes a table definition as C++ source: 16 bytes of one glyph a line.
inline void WriteFontTable(std::ostream& out, const std::string& name,
                           const std::array<uint8_t, 4096>& table) {
    static const char* hex = "0123456789ABCDEF";
    out << "const std::array<uint8_t, 4096> " << name << " = {\n";
    for (int c = 0; c < 256; ++c) {
        out << "   ";
        for (int r = 0; r < 16; ++r) {
            const uint8_t b = table[16 * c + r];
            out << " 0x" << hex[b >> 4] << hex[b & 15] << ",";
        }
        out << "  // " << hex[c >> 4] << hex[c & 15] << "h\n";
    }
    out << "};\n";
}
