#include "frontends/window/window_keys.h"

#include "pc/cp437.h"
#include "host/picture.h"
#include "pc/scan_codes.h"

#include <algorithm>

namespace {

std::vector<uint8_t> Extended(uint8_t scan) { return {0, scan}; }

// Navigation keys, on the main block or on the keypad with Num Lock off.
int NavigationScanCode(SDL_Keycode key, bool numLock) {
    switch (key) {
    case SDLK_UP: return kScanUp;
    case SDLK_DOWN: return kScanDown;
    case SDLK_LEFT: return kScanLeft;
    case SDLK_RIGHT: return kScanRight;
    case SDLK_HOME: return kScanHome;
    case SDLK_END: return kScanEnd;
    case SDLK_PAGEUP: return kScanPgUp;
    case SDLK_PAGEDOWN: return kScanPgDn;
    case SDLK_INSERT: return kScanIns;
    case SDLK_DELETE: return kScanDel;
    default: break;
    }
    if (numLock) return -1;
    switch (key) {
    case SDLK_KP_8: return kScanUp;
    case SDLK_KP_2: return kScanDown;
    case SDLK_KP_4: return kScanLeft;
    case SDLK_KP_6: return kScanRight;
    case SDLK_KP_7: return kScanHome;
    case SDLK_KP_1: return kScanEnd;
    case SDLK_KP_9: return kScanPgUp;
    case SDLK_KP_3: return kScanPgDn;
    case SDLK_KP_0: return kScanIns;
    case SDLK_KP_PERIOD: return kScanDel;
    default: return -1;
    }
}

}  // namespace

std::vector<uint8_t> KeyBytesOfKey(SDL_Keycode key, uint16_t mod) {
    const int nav = NavigationScanCode(key, (mod & KMOD_NUM) != 0);
    if (nav >= 0) return Extended(uint8_t(nav));
    if (key >= SDLK_F1 && key <= SDLK_F12) return Extended(ScanOfFunctionKey(1 + int(key - SDLK_F1)));
    switch (key) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return {13};
    case SDLK_ESCAPE: return {27};
    case SDLK_BACKSPACE: return {8};
    case SDLK_TAB: return (mod & KMOD_SHIFT) ? Extended(kScanShiftTab) : std::vector<uint8_t>{9};
    default: break;
    }
    // Ctrl with a letter types the control code; SDL sends no text for it.
    if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT) && key >= SDLK_a && key <= SDLK_z)
        return {uint8_t(key - SDLK_a + 1)};
    return {};
}

std::vector<uint8_t> KeyBytesOfText(const std::string& utf8) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const int c = Cp437OfUnicode(DecodeUtf8(utf8, i));
        // A 0 byte would read as the start of an extended key.
        if (c > 0) out.push_back(uint8_t(c));
    }
    return out;
}

SDL_Rect PictureRect(int windowWidth, int windowHeight) {
    // 400 lines shown 4:3 on 720 dots are 540 square pixels tall.
    constexpr int kShownHeight = kPictureWidth * 3 / 4;
    const int k = std::min(windowWidth / kPictureWidth, windowHeight / kShownHeight);
    int w, h;
    if (k >= 1) {
        w = k * kPictureWidth;
        h = k * kShownHeight;
    } else if (windowWidth * 3 <= windowHeight * 4) {
        w = windowWidth;
        h = windowWidth * 3 / 4;
    } else {
        h = windowHeight;
        w = windowHeight * 4 / 3;
    }
    return {(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}
