/*
 * Turns host key presses and UTF-8 text into the bytes a DOS program reads from its keyboard.
 * Ordinary keys give one byte, extended keys a 0 followed by a scan code.
 */
#include "host/pc_keys.h"

#include "pc/cp437.h"

std::vector<uint8_t> KeyBytesOfPcKey(PcKey key, bool shift) {
    auto extended = [](int scan) { return std::vector<uint8_t>{0, uint8_t(scan)}; };
    switch (key) {
    case PcKey::Up: return extended(72);
    case PcKey::Down: return extended(80);
    case PcKey::Left: return extended(75);
    case PcKey::Right: return extended(77);
    case PcKey::Home: return extended(71);
    case PcKey::End: return extended(79);
    case PcKey::PageUp: return extended(73);
    case PcKey::PageDown: return extended(81);
    case PcKey::Insert: return extended(82);
    case PcKey::Delete: return extended(83);
    case PcKey::F11: return extended(133);
    case PcKey::F12: return extended(134);
    case PcKey::Enter: return {13};
    case PcKey::Escape: return {27};
    case PcKey::Backspace: return {8};
    // Shift matters for Tab alone; here it gives the pair 0, 15.
    case PcKey::Tab: return shift ? extended(15) : std::vector<uint8_t>{9};
    // Counts on F1 to F10 being consecutive in the enum: F1 gives 59 and F10 gives 68. F11 and F12
    // do not continue that run, so they have cases of their own.
    default: return extended(59 + (int(key) - int(PcKey::F1)));  // F1-F10
    }
}

// Adds to `dropped` without resetting it, so one counter can serve several calls; null means no
// count is wanted.
std::vector<uint8_t> KeyBytesOfText(const std::string& utf8, int* dropped) {
    std::vector<uint8_t> out;
    // The loop has no increment because DecodeUtf8 moves `i` past the character it reads.
    for (size_t i = 0; i < utf8.size();) {
        const int c = Cp437OfUnicode(DecodeUtf8(utf8, i));
        // A 0 byte would read as the start of an extended key.
        if (c > 0)
            out.push_back(uint8_t(c));
        else if (dropped)
            ++*dropped;
    }
    return out;
}
