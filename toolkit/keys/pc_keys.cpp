/*
 * Maps named keys and typed text to the bytes a PC program reads: a nonzero byte is a character,
 * and a 0 announces a scan code in the next byte. Both functions keep to that form, so their
 * results can be joined into one stream.
 */
#include "toolkit/keys/pc_keys.h"

#include "pc/cp437.h"
#include "pc/scan_codes.h"

std::vector<uint8_t> KeyBytesOfPcKey(PcKey key, bool shift) {
    auto extended = [](uint8_t scan) { return std::vector<uint8_t>{0, scan}; };
    switch (key) {
    case PcKey::Up: return extended(kScanUp);
    case PcKey::Down: return extended(kScanDown);
    case PcKey::Left: return extended(kScanLeft);
    case PcKey::Right: return extended(kScanRight);
    case PcKey::Home: return extended(kScanHome);
    case PcKey::End: return extended(kScanEnd);
    case PcKey::PageUp: return extended(kScanPgUp);
    case PcKey::PageDown: return extended(kScanPgDn);
    case PcKey::Insert: return extended(kScanIns);
    case PcKey::Delete: return extended(kScanDel);
    case PcKey::Enter: return {13};
    case PcKey::Escape: return {27};
    case PcKey::Backspace: return {8};
    case PcKey::Tab: return shift ? extended(kScanShiftTab) : std::vector<uint8_t>{9};
    // Relies on F1 to F12 being consecutive in PcKey: F5 gives 1 + 4 = 5. A new key without its
    // own case would land here too.
    default: return extended(ScanOfFunctionKey(1 + int(key) - int(PcKey::F1)));
    }
}

std::vector<uint8_t> KeyBytesOfText(const std::string& utf8, int* dropped) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const int c = Cp437OfTyped(DecodeUtf8(utf8, i));
        // A 0 byte would read as the start of an extended key.
        if (c > 0)
            out.push_back(uint8_t(c));
        else if (dropped)
            ++*dropped;
    }
    return out;
}
