// The picture a host shows, redrawn only when what it is made of has
// changed: hosts that put up frames in real time call Update at every frame
// and show the picture when it says so.
#pragma once

#include "pc/machine.h"
#include "toolkit/picture/picture.h"

#include <array>
#include <cstdint>

class ShownPicture {
  public:
    // True when the frame at the machine's clock differs from the picture
    // shown last; the new one is then in picture().
    bool Update(const Machine& m);
    const Picture& picture() const { return picture_; }
    bool empty() const { return !haveShown_; }
    // The pixel rows [first, end) in which the latest picture differs from
    // the one before (all of them for the first).
    int firstChangedRow() const { return firstChanged_; }
    int endChangedRow() const { return endChanged_; }

  private:
    // What the picture is made of but the clock. Unchanged inputs at the
    // same blink phase give the same picture, which is not drawn again; a
    // picture drawn is shown only when it differs (a hidden cursor or no
    // blinking text at a new phase, a change under a black palette).
    struct Inputs {
        std::array<uint8_t, kTextMemorySize> text{};
        std::array<std::array<uint8_t, 3>, 256> dac{};
        std::array<uint8_t, 16> attrPalette{};
        std::array<uint8_t, kCrtcRegisterCount> crtc{};
        std::array<uint8_t, 256 * 32> font{};
        bool blinkEnabled = false, lineGraphics = false;
    };

    Picture picture_, drawn_;
    Inputs shown_;
    uint64_t shownPhase_ = 0;
    bool haveShown_ = false;
    int firstChanged_ = 0, endChanged_ = 0;
};
