// Code page 437 against tables that are not the program's own: the C
// library's converter (glibc's iconv, CP437) for the printable bytes, and
// for the control codes' glyphs and 7Fh, which iconv gives as controls,
// the glyphs of the PC's character set written out here.
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <string>

namespace {

// What iconv makes of one byte of CP437, or 0 when it has nothing.
char32_t IconvOfCp437(iconv_t cd, uint8_t byte) {
    char in[1] = {char(byte)};
    char32_t out[2] = {0, 0};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1)) return 0;
    return out[0];
}

TEST(Cp437, PrintableBytesAreTheCLibrarysCp437) {
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == iconv_t(-1)) GTEST_SKIP() << "the C library has no CP437 converter (gconv's IBM437)";
    int checked = 0;
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) continue;
        const char32_t want = IconvOfCp437(cd, uint8_t(b));
        ASSERT_NE(want, 0u) << "iconv has no character for " << b;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02Xh", b);
        EXPECT_EQ(uint32_t(UnicodeOfCp437(uint8_t(b))), uint32_t(want)) << hex;
        EXPECT_EQ(Cp437OfUnicode(want), b) << hex << " back from its character";
        ++checked;
    }
    iconv_close(cd);
    EXPECT_EQ(checked, 223);
}

TEST(Cp437, ControlCodesShowAsThePcsGlyphs) {
    // 00h as a space, 01h-1Fh and 7Fh as the PC draws them.
    const std::u32string glyphs = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
    ASSERT_EQ(glyphs.size(), 32u);
    for (int b = 0; b < 32; ++b) EXPECT_EQ(uint32_t(UnicodeOfCp437(uint8_t(b))), uint32_t(glyphs[size_t(b)])) << b;
    EXPECT_EQ(uint32_t(UnicodeOfCp437(0x7F)), uint32_t(U'⌂'));
    for (int b = 1; b < 32; ++b) EXPECT_EQ(Cp437OfUnicode(glyphs[size_t(b)]), b) << b;
}

}  // namespace
