/*
 * Update filters frames in two stages: unchanged inputs in the same blink phase return at once,
 * and otherwise the frame is rendered and its pixels are compared with the picture last shown.
 */
#include "host/shown_picture.h"

#include <algorithm>

bool ShownPicture::Update(const Machine& m) {
    // Text and the cursor both change every 16 frames.
    const uint64_t phase = m.clock / kDotsPerFrame / 16;
    now_.text = m.text;
    now_.dac = m.vga.dac;
    now_.attrPalette = m.vga.attrPalette;
    now_.crtc = m.vga.crtc;
    now_.font = m.vga.font;
    now_.blinkEnabled = m.vga.blinkEnabled;
    now_.lineGraphics = m.vga.lineGraphics;
    const bool sameInputs = haveShown_ && now_ == shown_;
    if (sameInputs && phase == shownPhase_) return false;
    // Recorded before the pixels are compared, so a phase that shows no difference is rendered
    // once, not at every call.
    shown_ = now_;
    shownPhase_ = phase;
    RenderPicture(m, drawn_);
    if (haveShown_ && drawn_ == picture_) return false;
    // The changed rows run from firstChanged_ up to, not including, endChanged_: if only rows 5
    // and 7 differ, 5 and 8.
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
