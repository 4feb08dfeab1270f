// adapterfont: regenerates the adapter font's glyph pictures from an 8x16
// code page 437 bitmap font, read through FreeType (PCF, BDF, gzip'd or not).
//   adapterfont <font> <extra.txt> <out.txt>
//
// The font's own encoding is taken as the codes 00h-FFh; each glyph sits in
// the 8x16 cell by its metrics, its baseline on the font's ascent line. The
// extra pictures draw the codes the font lacks and replace those it draws
// otherwise than the adapter (its 00h is a box where the adapter shows a
// blank); a code found in neither is an error. The output is in the form of
// video/font.txt, headed by the font's copyright and notice, for the build to
// compile with fontc.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H

#include <cstdio>
#include <fstream>
#include <iostream>

#include "glyph_text.h"
#include "pc/cp437.h"

namespace {

std::string Hex2(int c) {
    static const char* hex = "0123456789ABCDEF";
    return std::string("0x") + hex[c >> 4 & 15] + hex[c & 15];
}

std::string FontProperty(FT_Face face, const char* name) {
    BDF_PropertyRec p;
    if (FT_Get_BDF_Property(face, name, &p) || p.type != BDF_PROPERTY_TYPE_ATOM || !p.u.atom) return "";
    return p.u.atom;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The glyphs of the font's codes 00h-FFh; a code the font lacks is absent.
std::map<int, GlyphRows> ReadFont(FT_Face face, const std::string& path) {
    if (face->num_fixed_sizes != 1 || face->available_sizes[0].width != 8 ||
        face->available_sizes[0].height != 16)
        throw GlyphTextError(path + ": not an 8x16 bitmap font");
    if (face->num_charmaps < 1 || FT_Set_Charmap(face, face->charmaps[0]))
        throw GlyphTextError(path + ": the font has no encoding");
    if (FT_Select_Size(face, 0)) throw GlyphTextError(path + ": cannot select its size");
    const int ascent = int(face->size->metrics.ascender >> 6);
    std::map<int, GlyphRows> glyphs;
    for (int c = 0; c < 256; ++c) {
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
        if (index == 0) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO))
            throw GlyphTextError(path + ": cannot load the glyph for " + Hex2(c));
        const FT_Bitmap& b = face->glyph->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_MONO)
            throw GlyphTextError(path + ": the glyph for " + Hex2(c) + " is not a one-bit bitmap");
        GlyphRows rows{};
        const int top = ascent - face->glyph->bitmap_top;
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x) {
                if (!(b.buffer[y * unsigned(b.pitch) + x / 8] >> (7 - x % 8) & 1)) continue;
                const int cy = top + int(y), cx = face->glyph->bitmap_left + int(x);
                if (cy < 0 || cy >= 16 || cx < 0 || cx >= 8)
                    throw GlyphTextError(path + ": the glyph for " + Hex2(c) + " does not fit an 8x16 cell");
                rows[size_t(cy)] |= uint8_t(0x80 >> cx);
            }
        glyphs[c] = rows;
    }
    return glyphs;
}

void WriteGlyphs(std::ostream& out, const std::map<int, GlyphRows>& glyphs) {
    for (const auto& [code, rows] : glyphs) {
        std::string label;
        if (code == 0x00) label = "NUL";
        else if (code == 0x20) label = "space";
        else if (code == 0xFF) label = "NBSP";
        else AppendUtf8(label, UnicodeOfCp437(uint8_t(code)));
        out << Hex2(code) << " " << label << "\n";
        for (uint8_t bits : rows) {
            for (int x = 0; x < 8; ++x) out << (bits & 0x80 >> x ? '#' : '.');
            out << "\n";
        }
        out << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: adapterfont <font> <extra.txt> <out.txt>\n";
        return 2;
    }
    const std::string fontPath = argv[1], extraPath = argv[2];
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    try {
        const std::map<int, GlyphRows> extra = ReadGlyphText(extraPath);
        if (FT_Init_FreeType(&library)) throw GlyphTextError("cannot start FreeType");
        if (FT_New_Face(library, fontPath.c_str(), 0, &face))
            throw GlyphTextError(fontPath + ": not a font that FreeType reads");
        std::map<int, GlyphRows> glyphs = ReadFont(face, fontPath);
        for (const auto& [code, rows] : extra) glyphs[code] = rows;
        std::string missing;
        for (int c = 0; c < 256; ++c)
            if (!glyphs.count(c)) missing += (missing.empty() ? "" : ", ") + Hex2(c);
        if (!missing.empty())
            throw GlyphTextError(fontPath + " has no glyph for " + missing + " and " + extraPath +
                                 " draws none for them");

        std::ofstream out(argv[3]);
        out << "; The emulated adapter's built-in font: the glyphs its character generator\n"
               "; holds at power-on, in the form of video/font.txt.  Generated by\n"
               "; tools/adapterfont from " << BaseName(fontPath) << " with " << BaseName(extraPath)
            << "\n; drawn over it; regenerate rather than edit.\n"
               ";\n"
               "; Derived from " << FontProperty(face, "FAMILY_NAME") << " Font: "
            << FontProperty(face, "COPYRIGHT") << ".\n; " << FontProperty(face, "NOTICE")
            << " (FONT-LICENSE).\n\n";
        WriteGlyphs(out, glyphs);
        if (!out.flush()) throw GlyphTextError(std::string(argv[3]) + ": cannot write");
    } catch (const GlyphTextError& e) {
        std::cerr << "adapterfont: error: " << e.what() << "\n";
        std::remove(argv[3]);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        return 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
