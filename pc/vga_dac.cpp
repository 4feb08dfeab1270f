// The VGA's DAC: the 256-entry colour table the attribute controller's
// colours index into.
//
//   3C7h  write: read index; the next reads of 3C9h start at red of that entry
//   3C8h  write: write index; the next writes of 3C9h start at red of that entry
//   3C9h  data, read or write: red, green, blue of the entry in turn, 6 bits
//         each (bits 6-7 of a write are dropped); after blue the index moves
//         on to the next entry, 255 wrapping to 0. Reads and writes share one
//         red-green-blue counter, which either index write restarts.
//
// Nothing the program runs reads the indices back or sets the PEL mask
// (3C6h), so those read as no device does: FFh.
#include "pc/devices.h"

namespace {

void Step(VgaState& v, uint8_t& index) {
    if (++v.dacComponent == 3) {
        v.dacComponent = 0;
        ++index;
    }
}

}  // namespace

uint8_t DacIn(VgaState& v, uint16_t port) {
    if (port != kPortDacData) return 0xFF;
    const uint8_t c = v.dac[v.dacReadIndex][v.dacComponent];
    Step(v, v.dacReadIndex);
    return c;
}

void DacOut(VgaState& v, uint16_t port, uint8_t value) {
    switch (port) {
    case kPortDacReadIndex:
        v.dacReadIndex = value;
        v.dacComponent = 0;
        break;
    case kPortDacWriteIndex:
        v.dacWriteIndex = value;
        v.dacComponent = 0;
        break;
    case kPortDacData:
        v.dac[v.dacWriteIndex][v.dacComponent] = value & 0x3F;
        Step(v, v.dacWriteIndex);
        break;
    default: break;
    }
}

// The power-on palette of mode 3: entries 0-63 are the EGA's 64 colours
// (bits 0-2 blue, green, red at two thirds; bits 3-5 the same at one
// third), the rest black.
void LoadDefaultDac(VgaState& v) {
    for (int i = 0; i < 256; ++i) {
        if (i >= 64) {
            v.dac[i] = {0, 0, 0};
            continue;
        }
        auto c = [i](int hi, int lo) { return uint8_t(0x2A * ((i >> hi) & 1) + 0x15 * ((i >> lo) & 1)); };
        v.dac[i] = {c(2, 5), c(1, 4), c(0, 3)};
    }
    v.dacReadIndex = v.dacWriteIndex = 0;
    v.dacComponent = 0;
}

uint8_t Scale6To8(uint8_t c) { return uint8_t((c * 255 + 31) / 63); }
