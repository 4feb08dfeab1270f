#include "toolkit/picture/shown_picture.h"

#include <algorithm>
#include <cstring>

namespace {

// Equality of two byte arrays eight bytes at a time: this runs at every
// frame, and the byte-wise compare of some C libraries is slow.
template <size_t N>
bool SameBytes(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b) {
    size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    for (; i < N; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

bool ShownPicture::Update(const Machine& m) {
    // Text and the cursor both change every 16 frames.
    const uint64_t phase = m.clock / kDotsPerFrame / 16;
    // Compared where they are: most frames change nothing.
    const bool sameInputs = haveShown_ && SameBytes(m.text, shown_.text) && m.vga.dac == shown_.dac &&
                            m.vga.attrPalette == shown_.attrPalette && m.vga.crtc == shown_.crtc &&
                            SameBytes(m.vga.font, shown_.font) && m.vga.blinkEnabled == shown_.blinkEnabled &&
                            m.vga.lineGraphics == shown_.lineGraphics;
    if (sameInputs && phase == shownPhase_) return false;
    if (sameInputs) {
        // Only the blink turned: only the rows of the cursor and of blinking
        // text can differ, and only they are drawn again.
        shownPhase_ = phase;
        int first = 0, end = 0;
        BlinkingPixelRows(m, first, end);
        if (first == end) return false;
        drawn_.resize(picture_.size());
        RenderPictureRows(m, drawn_, first, end);
        auto row = [](Picture& p, int y) { return p.begin() + ptrdiff_t(y) * kPictureWidth; };
        auto same = [&](int y) { return std::equal(row(drawn_, y), row(drawn_, y + 1), row(picture_, y)); };
        while (first < end && same(first)) ++first;
        while (end > first && same(end - 1)) --end;
        if (first == end) return false;
        std::copy(row(drawn_, first), row(drawn_, end), row(picture_, first));
        firstChanged_ = first;
        endChanged_ = end;
        return true;
    }
    shown_.text = m.text;
    shown_.dac = m.vga.dac;
    shown_.attrPalette = m.vga.attrPalette;
    shown_.crtc = m.vga.crtc;
    shown_.font = m.vga.font;
    shown_.blinkEnabled = m.vga.blinkEnabled;
    shown_.lineGraphics = m.vga.lineGraphics;
    shownPhase_ = phase;
    RenderPicture(m, drawn_);
    if (haveShown_ && drawn_ == picture_) return false;
    firstChanged_ = 0;
    endChanged_ = kPictureHeight;
    if (haveShown_ && picture_.size() == drawn_.size()) {
        auto row = [](const Picture& p, int y) { return p.begin() + ptrdiff_t(y) * kPictureWidth; };
        auto same = [&](int y) { return std::equal(row(drawn_, y), row(drawn_, y + 1), row(picture_, y)); };
        while (firstChanged_ < endChanged_ && same(firstChanged_)) ++firstChanged_;
        while (endChanged_ > firstChanged_ && same(endChanged_ - 1)) --endChanged_;
    }
    picture_.swap(drawn_);
    haveShown_ = true;
    return true;
}
