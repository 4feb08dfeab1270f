/*
 * Turns SDL key presses into the bytes the emulated keyboard takes, and works out where the
 * picture sits in a window. A key press is tried as Ctrl+Enter, then as a named key, then as Ctrl
 * with a letter; the first match decides the bytes. Nothing here keeps state, so results depend on
 * the arguments alone.
 */
#include "frontends/window/window_keys.h"

#include "toolkit/picture/picture.h"

#include <algorithm>

namespace {

// Navigation keys, on the main block or on the keypad with Num Lock off.
bool NavigationKey(SDL_Keycode key, bool numLock, PcKey& out) {
    switch (key) {
    case SDLK_UP: out = PcKey::Up; return true;
    case SDLK_DOWN: out = PcKey::Down; return true;
    case SDLK_LEFT: out = PcKey::Left; return true;
    case SDLK_RIGHT: out = PcKey::Right; return true;
    case SDLK_HOME: out = PcKey::Home; return true;
    case SDLK_END: out = PcKey::End; return true;
    case SDLK_PAGEUP: out = PcKey::PageUp; return true;
    case SDLK_PAGEDOWN: out = PcKey::PageDown; return true;
    case SDLK_INSERT: out = PcKey::Insert; return true;
    case SDLK_DELETE: out = PcKey::Delete; return true;
    default: break;
    }
    // With Num Lock on, keypad digits are left unnamed and so yield no bytes here.
    if (numLock) return false;
    switch (key) {
    case SDLK_KP_8: out = PcKey::Up; return true;
    case SDLK_KP_2: out = PcKey::Down; return true;
    case SDLK_KP_4: out = PcKey::Left; return true;
    case SDLK_KP_6: out = PcKey::Right; return true;
    case SDLK_KP_7: out = PcKey::Home; return true;
    case SDLK_KP_1: out = PcKey::End; return true;
    case SDLK_KP_9: out = PcKey::PageUp; return true;
    case SDLK_KP_3: out = PcKey::PageDown; return true;
    case SDLK_KP_0: out = PcKey::Insert; return true;
    case SDLK_KP_PERIOD: out = PcKey::Delete; return true;
    default: return false;
    }
}

bool NamedKey(SDL_Keycode key, uint16_t mod, PcKey& out) {
    if (NavigationKey(key, (mod & KMOD_NUM) != 0, out)) return true;
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        // Relies on F1 to F12 being consecutive in PcKey as they are in SDL: F3 is F1 + 2 in both.
        out = PcKey(int(PcKey::F1) + (key - SDLK_F1));
        return true;
    }
    switch (key) {
    case SDLK_RETURN: case SDLK_KP_ENTER: out = PcKey::Enter; return true;
    case SDLK_ESCAPE: out = PcKey::Escape; return true;
    case SDLK_BACKSPACE: out = PcKey::Backspace; return true;
    case SDLK_TAB: out = PcKey::Tab; return true;
    default: return false;
    }
}

}  // namespace

std::vector<uint8_t> KeyBytesOfKey(SDL_Keycode key, uint16_t mod) {
    // Ctrl+Enter is the line feed, as on a PC keyboard.
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_CTRL) && !(mod & KMOD_ALT)) return {10};
    PcKey named;
    // Comes after the Ctrl+Enter test, because Enter is a named key too and only Shift is passed
    // on from here.
    if (NamedKey(key, mod, named)) return KeyBytesOfPcKey(named, (mod & KMOD_SHIFT) != 0);
    // Ctrl with a letter types the control code; SDL sends no text for it.
    if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT) && key >= SDLK_a && key <= SDLK_z)
        return {uint8_t(key - SDLK_a + 1)};
    return {};
}

SDL_Rect PictureRect(int windowWidth, int windowHeight) {
    // 400 lines shown 4:3 on 720 dots are 540 square pixels tall.
    constexpr int kShownHeight = kPictureWidth * 3 / 4;
    // The smaller quotient wins, so both sides fit: 1600x1200 gives k = 2, a 1440x1080 picture at
    // (80, 60). Below 720x540 k is 0, and the picture shrinks to the tighter side instead: 500x300
    // gives 400x300 at (50, 0).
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
