// The PC keyboard's scan codes of the keys that type no character: the
// BIOS buffer holds such a key as 0 and then its scan code. The one table
// for the hosts that turn their keys into these and the tests that type
// them; the program names the few it acts on in its own terms.
#pragma once

#include <cstdint>

inline constexpr uint8_t kScanShiftTab = 15;
inline constexpr uint8_t kScanF1 = 59;  // F1-F10 are 59-68
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPgDn = 81;
inline constexpr uint8_t kScanIns = 82;
inline constexpr uint8_t kScanDel = 83;
inline constexpr uint8_t kScanF11 = 133;
inline constexpr uint8_t kScanF12 = 134;

// F1-F12 by number.
constexpr uint8_t ScanOfFunctionKey(int n) { return n <= 10 ? uint8_t(kScanF1 + n - 1) : uint8_t(kScanF11 + n - 11); }

// Every key above.
inline constexpr uint8_t kExtendedKeyScans[] = {kScanShiftTab, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, kScanHome,
                                                kScanUp, kScanPgUp, kScanLeft, kScanRight, kScanEnd, kScanDown,
                                                kScanPgDn, kScanIns, kScanDel, kScanF11, kScanF12};

constexpr bool IsExtendedKeyScan(uint8_t scan) {
    for (uint8_t s : kExtendedKeyScans)
        if (s == scan) return true;
    return false;
}
