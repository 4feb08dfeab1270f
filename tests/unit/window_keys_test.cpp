// The window's keys and text as key bytes, and where its picture goes.
#ifdef QPH_HAVE_WINDOW

#include "frontends/window/window_keys.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Covers keys that give bytes by themselves. An empty result means the character arrives as text
// instead, or that the key has no byte; giving bytes here too would type a letter twice.
TEST(WindowKeys, KeysGiveTheirPcBytes) {
    struct Case {
        const char* name;
        SDL_Keycode key;
        uint16_t mod;
        Bytes bytes;
    };
    // Keys without a character give 0 and then a scan code. Ctrl with a letter gives its place in
    // the alphabet, C being 3, with or without Shift. Num Lock decides whether keypad 8 is Up or
    // is left to the text.
    const Case cases[] = {
        {"Up", SDLK_UP, 0, {0, 72}},
        {"Down", SDLK_DOWN, 0, {0, 80}},
        {"Left", SDLK_LEFT, 0, {0, 75}},
        {"Right", SDLK_RIGHT, 0, {0, 77}},
        {"Home", SDLK_HOME, 0, {0, 71}},
        {"End", SDLK_END, 0, {0, 79}},
        {"PgUp", SDLK_PAGEUP, 0, {0, 73}},
        {"PgDn", SDLK_PAGEDOWN, 0, {0, 81}},
        {"Ins", SDLK_INSERT, 0, {0, 82}},
        {"Del", SDLK_DELETE, 0, {0, 83}},
        {"Up with Num Lock", SDLK_UP, KMOD_NUM, {0, 72}},
        {"F1", SDLK_F1, 0, {0, 59}},
        {"F3", SDLK_F3, 0, {0, 61}},
        {"F10", SDLK_F10, 0, {0, 68}},
        {"F11", SDLK_F11, 0, {0, 133}},
        {"F12", SDLK_F12, 0, {0, 134}},
        {"Enter", SDLK_RETURN, 0, {13}},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, {13}},
        {"Ctrl+Enter is the line feed", SDLK_RETURN, KMOD_LCTRL, {10}},
        {"Ctrl+keypad Enter", SDLK_KP_ENTER, KMOD_RCTRL | KMOD_NUM, {10}},
        {"Esc", SDLK_ESCAPE, 0, {27}},
        {"Tab", SDLK_TAB, 0, {9}},
        {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, {0, 15}},
        {"Backspace", SDLK_BACKSPACE, 0, {8}},
        {"Ctrl+A", SDLK_a, KMOD_LCTRL, {1}},
        {"Ctrl+Z", SDLK_z, KMOD_RCTRL, {26}},
        {"Ctrl+Shift+C", SDLK_c, KMOD_LCTRL | KMOD_LSHIFT, {3}},
        {"keypad 8, Num Lock off", SDLK_KP_8, 0, {0, 72}},
        {"keypad . , Num Lock off", SDLK_KP_PERIOD, 0, {0, 83}},
        // Keys whose character comes as text, or that have no byte.
        {"keypad 8, Num Lock on", SDLK_KP_8, KMOD_NUM, {}},
        {"a", SDLK_a, 0, {}},
        {"Shift+a", SDLK_a, KMOD_LSHIFT, {}},
        {"Ctrl+Alt+a", SDLK_a, KMOD_LCTRL | KMOD_LALT, {}},
        {"space", SDLK_SPACE, 0, {}},
        {"1", SDLK_1, 0, {}},
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyBytesOfKey(c.key, c.mod), c.bytes) << c.name;
}

TEST(WindowKeys, TextBecomesCodePage437) {
    EXPECT_EQ(KeyBytesOfText("Hi 9!"), (Bytes{'H', 'i', ' ', '9', '!'}));
    EXPECT_EQ(KeyBytesOfText("\xC3\xA9"), (Bytes{0x82}));                // é
    EXPECT_EQ(KeyBytesOfText("\xC3\x9C\xC3\x9F"), (Bytes{0x9A, 0xE1}));  // Üß
    EXPECT_EQ(KeyBytesOfText("\xE2\x96\x91"), (Bytes{0xB0}));            // ░
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it. The refused character is dropped and its neighbours stay.
    EXPECT_EQ(KeyBytesOfText("a\xE2\x82\xAC" "b"), (Bytes{'a', 'b'}));   // € has no byte
    EXPECT_EQ(KeyBytesOfText("\xF0\x9F\x98\x80"), Bytes{});              // an emoji neither
    // The typographic quotes and dashes as their plain forms.
    EXPECT_EQ(KeyBytesOfText("\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x94"), (Bytes{'\'', '"', '"', '-'}));
}

// The unit is 720x540. For 2200x1700 both sides hold it three times, giving 2160x1620 with margins
// of 40 / 2 = 20 and 80 / 2 = 40. Below one unit the tighter side decides: 700x300 is limited by
// its height, so the width is 300 * 4 / 3 = 400. An odd margin rounds down, 719 / 2 to 359.
TEST(WindowPicture, ShownAtFourThirdsWholeMultiplesWhenTheyFit) {
    struct Case {
        int w, h;
        SDL_Rect rect;
    };
    const Case cases[] = {
        {720, 540, {0, 0, 720, 540}},
        {1024, 768, {152, 114, 720, 540}},
        {1440, 1080, {0, 0, 1440, 1080}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {2200, 1700, {20, 40, 2160, 1620}},
        {1439, 1080, {359, 270, 720, 540}},    // one dot short of twice: once, centred
        {640, 480, {0, 0, 640, 480}},           // smaller than once: fit at 4:3
        {700, 300, {150, 0, 400, 300}},
        {400, 600, {0, 150, 400, 300}},
    };
    for (const Case& c : cases) {
        // SDL_Rect is a plain C struct without a comparison operator, so the four fields are
        // compared one by one and printed by hand.
        const SDL_Rect r = PictureRect(c.w, c.h);
        EXPECT_TRUE(r.x == c.rect.x && r.y == c.rect.y && r.w == c.rect.w && r.h == c.rect.h)
            << c.w << "x" << c.h << " gave " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

}  // namespace

#endif
