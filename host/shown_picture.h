// The picture a host shows, redrawn only when what it is made of has
// changed: hosts that put up frames in real time call Update at every frame
// and show the picture when it says so.
#pragma once

#include "host/picture.h"
#include "pc/machine.h"

#include <array>
#include <cstdint>

class ShownPicture {
  public:
    // True when the frame at the machine's clock differs from the picture
    // shown last; the new one is then in picture().
    bool Update(const Machine& m);
    const Picture& picture() const { return picture_; }
    bool empty() const { return !haveShown_; }

  private:
    // What the picture is made of but the clock. Unchanged inputs at the
    // same blink phases give the same picture, which is neither drawn nor
    // shown again; a new phase is drawn, and shown only when it shows (a
    // hidden cursor or no blinking text changes nothing).
    struct Inputs {
        std::array<uint8_t, kTextMemorySize> text{};
        std::array<std::array<uint8_t, 3>, 256> dac{};
        std::array<uint8_t, 16> attrPalette{};
        std::array<uint8_t, kCrtcRegisterCount> crtc{};
        std::array<uint8_t, 256 * 32> font{};
        bool blinkEnabled = false, lineGraphics = false;

        bool operator==(const Inputs&) const = default;
    };

    Picture picture_, drawn_;
    Inputs shown_, now_;
    uint64_t shownPhase_ = 0;
    bool haveShown_ = false;
};
