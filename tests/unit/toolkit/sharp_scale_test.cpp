// The picture scaled sharply: whole multiples repeat each dot exactly;
// between them a dot is flat and blends with its neighbour only in the
// pixel where the two meet; a change of some rows scales again just what
// it reaches, the same as scaling all anew.
#include "toolkit/picture/sharp_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A picture of dots in many colours, none alike beside another.
Picture Stripes(uint32_t seed) {
    Picture p(size_t(kPictureWidth) * kPictureHeight);
    // The shift drops the low eight bits and the mask keeps 24 bits of colour, so the top byte is
    // zero. With seed 1, dot 1 is 0x9E3779B2 before the shift and 0x9E3779 after it.
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint32_t((i * 2654435761u + seed) >> 8) & 0xFFFFFF;
    return p;
}

Picture Scaled(const Picture& p, int w, int h) {
    // A new scaler given every row as changed must report every output row as changed. The other
    // tests use this result as the reference for a complete scaling.
    SharpScale s;
    s.Resize(w, h);
    int first = 0, end = 0;
    s.Update(p, 0, kPictureHeight, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, h);
    return s.pixels();
}

// The shift binds tighter than the mask: 0x123456 with shift 8 gives 0x34.
uint32_t Channel(uint32_t p, int shift) { return p >> shift & 0xFF; }

TEST(SharpScale, WholeMultiplesRepeatEachDot) {
    const Picture p = Stripes(1);
    // The unequal pairs 3 by 2 and 2 by 3 would show up a mix-up of width and height.
    for (const auto& [kx, ky] : {std::pair{1, 1}, {2, 2}, {3, 2}, {2, 3}}) {
        const Picture s = Scaled(p, kPictureWidth * kx, kPictureHeight * ky);
        for (int y = 0; y < kPictureHeight * ky; ++y)
            for (int x = 0; x < kPictureWidth * kx; ++x)
                ASSERT_EQ(s[size_t(y) * size_t(kPictureWidth * kx) + size_t(x)],
                          p[size_t(y / ky) * kPictureWidth + size_t(x / kx)])
                    << kx << "x" << ky << " at " << x << "," << y;
    }
}

TEST(SharpScale, ForACanvasEachPixelIsTheBytesRedGreenBlueAlpha) {
    const Picture p = Stripes(4);
    SharpScale s;
    s.Resize(1066, 800, SharpScale::Order::CanvasBytes);
    int first = 0, end = 0;
    s.Update(p, 0, kPictureHeight, first, end);
    // The same size in the default order, so that the two results may differ in byte order alone.
    const Picture dots = Scaled(p, 1066, 800);
    for (size_t i = 0; i < dots.size(); i += 97) {
        const uint32_t d = dots[i];
        // Red and blue change places and alpha is full: 0x123456 becomes 0xFF563412, which a
        // little-endian machine stores as the bytes 12, 34, 56, FF.
        ASSERT_EQ(s.pixels()[i], 0xFF000000 | (d & 0xFF) << 16 | (d & 0xFF00) | (d >> 16 & 0xFF)) << i;
    }
}

TEST(SharpScale, BetweenMultiplesADotIsFlatAndBlendsOnlyWhereTwoMeet) {
    const Picture p = Stripes(2);
    for (const auto& [w, h] : {std::pair{720, 540}, {1440, 1080}, {1066, 800}, {1317, 987}}) {
        const Picture s = Scaled(p, w, h);
        for (int y = 0; y < h; ++y) {
            // The dot row under this pixel row's middle, and how far that
            // middle lies from the row's nearer edge, in pixels.
            const double middle = (y + 0.5) * kPictureHeight / h;
            const int row = int(middle);
            // With 400 picture rows on 540 pixel rows, pixel row 1 has its middle at 1.11, in dot
            // row 1 and 0.15 pixels from its upper edge. That is under the quarter pixel below, so
            // it may blend with dot row 0.
            const double edge = std::min(middle - row, row + 1 - middle) * h / kPictureHeight;
            const int other = middle - row < 0.5 ? row - 1 : row + 1;
            for (int x = 0; x < w; x += 7) {
                const double across = (x + 0.5) * kPictureWidth / w;
                const int column = int(across);
                // Columns close to a dot's side edge may blend sideways too. Leaving them out
                // means that only the rows above and below can explain a mixed colour.
                if (std::min(across - column, column + 1 - across) * w / kPictureWidth < 0.25) continue;
                const uint32_t got = s[size_t(y) * size_t(w) + size_t(x)];
                const uint32_t own = p[size_t(row) * kPictureWidth + size_t(column)];
                // The picture's first and last rows have no neighbour beyond them and must stay
                // flat; this test also keeps the index of `theirs` inside the picture.
                if (edge >= 0.25 || other < 0 || other >= kPictureHeight) {
                    ASSERT_EQ(got, own) << w << "x" << h << " at " << x << "," << y << ": flat inside the dot";
                    continue;
                }
                const uint32_t theirs = p[size_t(other) * kPictureWidth + size_t(column)];
                for (int shift : {0, 8, 16}) {
                    const uint32_t lo = std::min(Channel(own, shift), Channel(theirs, shift));
                    const uint32_t hi = std::max(Channel(own, shift), Channel(theirs, shift));
                    // The share of each dot is left open; a channel only has to lie between the
                    // two.
                    ASSERT_TRUE(Channel(got, shift) >= lo && Channel(got, shift) <= hi)
                        << w << "x" << h << " at " << x << "," << y << ": a blend of the two dots that meet";
                }
            }
        }
    }
}

TEST(SharpScale, SmallerThanTheDotsEachPixelIsTheMeanOfWhatItCovers) {
    Picture p(size_t(kPictureWidth) * kPictureHeight, 0);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            if ((x + y) % 2) p[size_t(y) * kPictureWidth + size_t(x)] = 0xFFFFFF;
    const Picture s = Scaled(p, 360, 200);
    // The mean of 0 and 255 is 127.5, which must round up to 0x80.
    for (uint32_t pixel : s) ASSERT_EQ(pixel, 0x808080u) << "half white, half black";
}

TEST(SharpScale, AChangeOfSomeRowsIsTheSameAsScalingAllAnew) {
    const Picture before = Stripes(3);
    for (const auto& [w, h] : {std::pair{1066, 800}, {720, 540}, {1440, 800}, {500, 300}}) {
        // The ranges take in the first row, the last row and rows between, each with an exclusive
        // end.
        for (const auto& [first, end] : {std::pair{0, 1}, {199, 203}, {399, 400}, {57, 58}}) {
            Picture after = before;
            // Flipping all 24 colour bits makes every dot of these rows differ from before.
            for (int y = first; y < end; ++y)
                for (int x = 0; x < kPictureWidth; ++x) after[size_t(y) * kPictureWidth + size_t(x)] ^= 0xFFFFFF;
            SharpScale s;
            s.Resize(w, h);
            int top = 0, bottom = 0;
            s.Update(before, 0, kPictureHeight, top, bottom);
            // The same scaler goes on from its first result, so a row it wrongly leaves alone
            // still holds the old colours and fails the comparison below.
            s.Update(after, first, end, top, bottom);
            // Rows 199 to 203 on a height of 800 may touch fewer than 4 + 2 * 4 * 800 / 400 = 20
            // pixel rows; the 4 leaves room for blending at the ends.
            EXPECT_LT(bottom - top, 4 + 2 * (end - first) * h / kPictureHeight) << "only the rows the change reaches";
            EXPECT_EQ(s.pixels(), Scaled(after, w, h)) << w << "x" << h << ", rows " << first << " to " << end;
        }
    }
}

}  // namespace
