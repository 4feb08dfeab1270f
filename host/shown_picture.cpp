#include "host/shown_picture.h"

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
    shown_ = now_;
    shownPhase_ = phase;
    RenderPicture(m, drawn_);
    if (sameInputs && drawn_ == picture_) return false;
    picture_.swap(drawn_);
    haveShown_ = true;
    return true;
}
