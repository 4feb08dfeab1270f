// The web page's keys: what the browser's KeyboardEvent code and key give,
// on any layout, and text from the page's input events.
#include "frontends/web/dom_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

DomKey Key(const char* code, const char* key) {
    DomKey k;
    k.code = code;
    k.key = key;
    return k;
}
DomKey With(DomKey k, bool shift, bool ctrl, bool alt, bool altGraph = false, bool meta = false) {
    k.shift = shift;
    k.ctrl = ctrl;
    k.alt = alt;
    k.altGraph = altGraph;
    k.meta = meta;
    return k;
}

TEST(WebKeys, KeysGiveTheirPcBytes) {
    struct Case {
        const char* name;
        DomKey key;
        Bytes bytes;
    };
    const Case cases[] = {
        {"Up", Key("ArrowUp", "ArrowUp"), {0, 72}},
        {"Down", Key("ArrowDown", "ArrowDown"), {0, 80}},
        {"Left", Key("ArrowLeft", "ArrowLeft"), {0, 75}},
        {"Right", Key("ArrowRight", "ArrowRight"), {0, 77}},
        {"Home", Key("Home", "Home"), {0, 71}},
        {"End", Key("End", "End"), {0, 79}},
        {"PgUp", Key("PageUp", "PageUp"), {0, 73}},
        {"PgDn", Key("PageDown", "PageDown"), {0, 81}},
        {"Ins", Key("Insert", "Insert"), {0, 82}},
        {"Del", Key("Delete", "Delete"), {0, 83}},
        {"F3", Key("F3", "F3"), {0, 61}},
        {"Enter", Key("Enter", "Enter"), {13}},
        {"keypad Enter", Key("NumpadEnter", "Enter"), {13}},
        {"Esc", Key("Escape", "Escape"), {27}},
        {"Backspace", Key("Backspace", "Backspace"), {8}},
        {"Tab", Key("Tab", "Tab"), {9}},
        {"keypad 8 without Num Lock", Key("Numpad8", "ArrowUp"), {0, 72}},
        {"keypad . without Num Lock", Key("NumpadDecimal", "Delete"), {0, 83}},
        {"keypad 8 with Num Lock", Key("Numpad8", "8"), {'8'}},
        {"a letter", Key("KeyA", "a"), {'a'}},
        {"Shift and a letter", With(Key("KeyA", "A"), true, false, false), {'A'}},
        {"space", Key("Space", " "), {' '}},
        {"AZERTY: the key of A on US keyboards types q", Key("KeyA", "q"), {'q'}},
        {"AZERTY: 2 unshifted types é", Key("Digit2", "\xC3\xA9"), {0x82}},
        {"QWERTZ: the key of Y on US keyboards types z", Key("KeyY", "z"), {'z'}},
        {"QWERTZ: ß", Key("Minus", "\xC3\x9F"), {0xE1}},
        {"UK: Shift+3 types £", With(Key("Digit3", "\xC2\xA3"), true, false, false), {0x9C}},
        {"AltGr, reported as Ctrl+Alt: € has no byte", With(Key("KeyE", "\xE2\x82\xAC"), false, true, true, true), {}},
        {"AltGr+Q on QWERTZ types @", With(Key("KeyQ", "@"), false, true, true, true), {'@'}},
        {"AltGr as Ctrl+Alt alone: AZERTY's AltGr+0 types @", With(Key("Digit0", "@"), false, true, true), {'@'}},
        {"AltGr as Ctrl+Alt alone: ½", With(Key("Digit5", "\xC2\xBD"), false, true, true), {0xAB}},
    };
    for (const Case& c : cases) {
        const DomKeyAction a = ActionOfDomKey(c.key);
        EXPECT_TRUE(a.handled) << c.name;
        EXPECT_EQ(a.bytes, c.bytes) << c.name;
    }
}

TEST(WebKeys, CharactersThatCodePage437LacksRingTheBell) {
    const DomKeyAction euro = ActionOfDomKey(Key("KeyE", "\xE2\x82\xAC"));
    EXPECT_TRUE(euro.handled);
    EXPECT_TRUE(euro.bytes.empty());
    EXPECT_TRUE(euro.bell);
    EXPECT_EQ(euro.refused, "\xE2\x82\xAC");
    EXPECT_FALSE(ActionOfDomKey(Key("Digit2", "\xC3\xA9")).bell);
    EXPECT_TRUE(ActionOfDomKey(Key("", "\xF0\x9F\x98\x80")).bell) << "an emoji";
}

TEST(WebKeys, KeysLeftToTheBrowser) {
    const DomKey cases[] = {
        Key("F1", "F1"),                                   // the function keys the program has no use for
        Key("F5", "F5"),                                   // reload
        Key("F6", "F6"),                                   // the address bar
        Key("F11", "F11"),                                 // full screen
        Key("F12", "F12"),                                 // the developer tools
        With(Key("Tab", "Tab"), true, false, false),       // Shift+Tab: out of the program's keys
        With(Key("KeyV", "v"), false, true, false),        // paste, into the field as text
        With(Key("KeyC", "c"), false, true, false),        // copy
        With(Key("KeyA", "a"), false, true, false),        // select all
        With(Key("KeyQ", "a"), false, true, false),        // Ctrl with the layout's letter
        With(Key("KeyW", "w"), false, true, false),        // close the tab
        With(Key("KeyT", "t"), false, true, false),        // a new tab
        With(Key("KeyR", "r"), false, true, false),        // reload
        With(Key("KeyL", "l"), false, true, false),        // the address bar
        With(Key("KeyC", "c"), false, false, false, false, true),  // Meta+C
        With(Key("ArrowLeft", "ArrowLeft"), false, false, true),   // Alt+Left: back
        With(Key("Tab", "Tab"), false, true, false),       // Ctrl+Tab: the next tab
        With(Key("KeyT", "t"), false, true, true),         // Ctrl+Alt with a letter: a shortcut
        Key("Quote", "Dead"),                              // a dead key waits for the next
        Key("ShiftLeft", "Shift"),
        Key("CapsLock", "CapsLock"),
        Key("", "Unidentified"),
        Key("KeyA", "Process"),                            // an input method at work
    };
    for (const DomKey& k : cases) {
        const DomKeyAction a = ActionOfDomKey(k);
        EXPECT_FALSE(a.handled) << k.code << " " << k.key;
        EXPECT_TRUE(a.bytes.empty()) << k.code << " " << k.key;
    }
}

TEST(WebKeys, TextFromInputEvents) {
    EXPECT_EQ(ActionOfDomText("Z\xC3\xA9 \xC2\xA3").bytes, (Bytes{'Z', 0x82, ' ', 0x9C}));
    const DomKeyAction mixed = ActionOfDomText("a\xE2\x82\xAC" "b");
    EXPECT_EQ(mixed.bytes, (Bytes{'a', 'b'}));
    EXPECT_TRUE(mixed.bell);
    EXPECT_EQ(mixed.refused, "\xE2\x82\xAC");
    // A paste or an emoji picker: each refused character once, in order.
    const DomKeyAction pasted = ActionOfDomText("\xF0\x9F\x98\x80 x \xE2\x82\xAC\xE2\x80\x94");
    EXPECT_EQ(pasted.bytes, (Bytes{' ', 'x', ' ', '-'}));
    EXPECT_EQ(pasted.refused, "\xF0\x9F\x98\x80\xE2\x82\xAC");
    EXPECT_FALSE(ActionOfDomText("\xC2\xBD").bell);
    EXPECT_TRUE(ActionOfDomText("\xC2\xBD").refused.empty());
    EXPECT_FALSE(ActionOfDomText("\xC2\xBD").bell);
    EXPECT_EQ(ActionOfDomText("\xC2\xBD").bytes, Bytes{0xAB});
}

// The page's bar of keys for a phone (web/index.html, each button sent as
// web/key_bar.js sends it: its data-code as both code and key) has every
// key the program reads that a phone's keyboard lacks, each giving the PC
// bytes of that key.
TEST(WebKeys, TheKeyBarHasEveryKeyAPhoneLacks) {
    std::ifstream f(QPH_SOURCE_DIR "/web/index.html");
    ASSERT_TRUE(f) << "no web/index.html";
    std::stringstream page;
    page << f.rdbuf();
    const std::string html = page.str();
    const size_t start = html.find("id=\"qph-keys\"");
    ASSERT_NE(start, std::string::npos) << "no bar of keys (id=qph-keys)";
    const std::string bar = html.substr(start, html.find("</div>", start) - start);
    std::vector<Bytes> got;
    const std::regex button("data-code=\"([A-Za-z0-9]+)\"");
    for (auto it = std::sregex_iterator(bar.begin(), bar.end(), button); it != std::sregex_iterator(); ++it) {
        const std::string code = (*it)[1];
        const DomKeyAction a = ActionOfDomKey(Key(code.c_str(), code.c_str()));
        EXPECT_TRUE(a.handled) << code;
        got.push_back(a.bytes);
    }
    // Esc, Tab, the arrows, Home, End, Ins, Del, F3, PgUp, PgDn, Backspace
    // and Enter, as a PC's keyboard gives them.
    std::vector<Bytes> want = {{27},    {9},     {0, 75}, {0, 72}, {0, 80}, {0, 77}, {0, 71}, {0, 79},
                               {0, 82}, {0, 83}, {0, 61}, {0, 73}, {0, 81}, {8},     {13}};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

}  // namespace
