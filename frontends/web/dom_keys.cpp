#include "frontends/web/dom_keys.h"

#include "host/pc_keys.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// Keys named by their place, the same on every layout.
constexpr std::array<std::pair<std::string_view, PcKey>, 27> kNamedCodes{{
    {"ArrowUp", PcKey::Up},       {"ArrowDown", PcKey::Down},     {"ArrowLeft", PcKey::Left},
    {"ArrowRight", PcKey::Right}, {"Home", PcKey::Home},          {"End", PcKey::End},
    {"PageUp", PcKey::PageUp},    {"PageDown", PcKey::PageDown},  {"Insert", PcKey::Insert},
    {"Delete", PcKey::Delete},    {"Enter", PcKey::Enter},        {"NumpadEnter", PcKey::Enter},
    {"Escape", PcKey::Escape},    {"Backspace", PcKey::Backspace}, {"Tab", PcKey::Tab},
    {"F1", PcKey::F1},            {"F2", PcKey::F2},              {"F3", PcKey::F3},
    {"F4", PcKey::F4},            {"F5", PcKey::F5},              {"F6", PcKey::F6},
    {"F7", PcKey::F7},            {"F8", PcKey::F8},              {"F9", PcKey::F9},
    {"F10", PcKey::F10},          {"F11", PcKey::F11},            {"F12", PcKey::F12},
}};

// The keypad's keys with Num Lock off report what they stand for in `key`.
constexpr std::array<std::pair<std::string_view, PcKey>, 10> kKeypadNames{{
    {"ArrowUp", PcKey::Up},     {"ArrowDown", PcKey::Down},   {"ArrowLeft", PcKey::Left},
    {"ArrowRight", PcKey::Right}, {"Home", PcKey::Home},      {"End", PcKey::End},
    {"PageUp", PcKey::PageUp},  {"PageDown", PcKey::PageDown}, {"Insert", PcKey::Insert},
    {"Delete", PcKey::Delete},
}};

template <size_t N>
bool Find(const std::array<std::pair<std::string_view, PcKey>, N>& table, const std::string& name, PcKey& out) {
    for (const auto& [n, k] : table)
        if (n == name) {
            out = k;
            return true;
        }
    return false;
}

bool NamedKey(const DomKey& k, PcKey& out) {
    if (Find(kNamedCodes, k.code, out)) return true;
    return k.code.starts_with("Numpad") && Find(kKeypadNames, k.key, out);
}

// One character, as UTF-8: the `key` of a key that types.
bool OneCharacter(const std::string& s) {
    if (s.empty()) return false;
    const auto lead = uint8_t(s[0]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    return length == s.size();
}

bool AsciiLetter(const std::string& s) {
    return s.size() == 1 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

// Ctrl with these stays the browser's: closing, opening and reloading tabs
// and windows, the address bar.
bool BrowserShortcut(char letter) {
    for (char c : std::string_view("wtnqrl"))
        if (letter == c) return true;
    return false;
}

}  // namespace

DomKeyAction ActionOfDomKey(const DomKey& k) {
    DomKeyAction a;
    if (k.meta) return a;
    // Windows reports AltGr as Ctrl and Alt; a character typed with both
    // that is not a letter is AltGr's, as on a French or German keyboard.
    const bool altGraph = k.altGraph || (k.ctrl && k.alt && OneCharacter(k.key) && !AsciiLetter(k.key));
    const bool ctrl = k.ctrl && !altGraph;
    const bool alt = k.alt && !altGraph;
    PcKey named;
    if (NamedKey(k, named)) {
        if (ctrl || alt) return a;
        a.handled = true;
        a.bytes = KeyBytesOfPcKey(named, k.shift);
        return a;
    }
    if (ctrl && !alt) {
        // Ctrl with a letter types its control code; the letter is the one
        // the layout puts there, and failing that the key's place.
        char letter = 0;
        if (AsciiLetter(k.key)) letter = char(k.key[0] | 0x20);
        else if (k.code.size() == 4 && k.code.starts_with("Key"))
            letter = char(k.code[3] | 0x20);
        if (letter < 'a' || letter > 'z' || BrowserShortcut(letter)) return a;
        a.handled = true;
        a.bytes = {uint8_t(letter - 'a' + 1)};
        return a;
    }
    if (alt || !OneCharacter(k.key)) return a;
    return ActionOfDomText(k.key);
}

DomKeyAction ActionOfDomText(const std::string& utf8) {
    DomKeyAction a;
    int dropped = 0;
    a.bytes = KeyBytesOfText(utf8, &dropped);
    a.handled = true;
    a.bell = dropped > 0;
    return a;
}
