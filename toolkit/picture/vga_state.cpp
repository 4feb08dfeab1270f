// The text-mode state of the VGA to and from its file layout.
#include "toolkit/picture/vga_state.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Eight characters without a closing NUL, so that sizeof kMagic is the length to compare.
constexpr char kMagic[8] = {'Q', 'P', 'H', 'V', 'G', 'A', '1', '\n'};
constexpr uint8_t kModeBlink = 0x08;
constexpr uint8_t kModeLineGraphics = 0x04;

}  // namespace

// The buffer starts zeroed, which fills the gaps between the blocks. Font and text leave no gap:
// 8192 bytes from 0600h end at 2600h, where the text begins, so the array sizes in Machine must
// match the layout.
std::vector<uint8_t> VgaStateOf(const Machine& m) {
    std::vector<uint8_t> s(kVgaStateSize, 0);
    std::copy(std::begin(kMagic), std::end(kMagic), s.begin());
    const uint32_t frame = uint32_t(m.clock / kDotsPerFrame);
    // Shifting fixes the byte order on any host: frame 0123h is stored as 23h 01h 00h 00h.
    for (int i = 0; i < 4; ++i) s[kVgaStateFrame + size_t(i)] = uint8_t(frame >> (8 * i));
    const VgaState& v = m.vga;
    s[kVgaStatePelMask] = 0xFF;
    s[kVgaStateModeControl] = uint8_t((v.blinkEnabled ? kModeBlink : 0) | (v.lineGraphics ? kModeLineGraphics : 0));
    std::copy(v.attrPalette.begin(), v.attrPalette.end(), s.begin() + kVgaStatePalette);
    std::copy(v.crtc.begin(), v.crtc.end(), s.begin() + kVgaStateCrtc);
    for (size_t i = 0; i < v.dac.size(); ++i) std::copy(v.dac[i].begin(), v.dac[i].end(), s.begin() + kVgaStateDac + 3 * i);
    std::copy(v.font.begin(), v.font.end(), s.begin() + kVgaStateFont);
    std::copy(m.text.begin(), m.text.end(), s.begin() + kVgaStateText);
    return s;
}

bool WriteVgaState(const std::string& path, const Machine& m) {
    const std::vector<uint8_t> s = VgaStateOf(m);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // covers all three steps.
    return bool(f.flush());
}

bool ReadVgaState(const std::string& path, Machine& m) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The size is tested first, so memcmp never reads past a short or empty buffer, as a file that
    // can't be opened gives. Nothing in the machine has been changed yet when this returns false.
    if (s.size() != kVgaStateSize || std::memcmp(s.data(), kMagic, sizeof kMagic) != 0) return false;
    uint32_t frame = 0;
    for (int i = 0; i < 4; ++i) frame |= uint32_t(s[kVgaStateFrame + size_t(i)]) << (8 * i);
    // Widened before the multiplication, which could overflow 32 bits.
    m.clock = uint64_t(frame) * kDotsPerFrame;
    VgaState& v = m.vga;
    v.blinkEnabled = (s[kVgaStateModeControl] & kModeBlink) != 0;
    v.lineGraphics = (s[kVgaStateModeControl] & kModeLineGraphics) != 0;
    std::copy_n(s.begin() + kVgaStatePalette, v.attrPalette.size(), v.attrPalette.begin());
    std::copy_n(s.begin() + kVgaStateCrtc, v.crtc.size(), v.crtc.begin());
    for (size_t i = 0; i < v.dac.size(); ++i) std::copy_n(s.begin() + kVgaStateDac + 3 * i, 3, v.dac[i].begin());
    std::copy_n(s.begin() + kVgaStateFont, v.font.size(), v.font.begin());
    std::copy_n(s.begin() + kVgaStateText, m.text.size(), m.text.begin());
    return true;
}
