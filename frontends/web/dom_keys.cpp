#include "frontends/web/dom_keys.h"

#include "toolkit/keys/pc_keys.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// The keys the program uses, named by their place, the same on every layout.
// The other function keys stay the browser's (F5 reloads, F6 goes to the
// address bar, F11 is full screen).
constexpr std::array<std::pair<std::string_view, PcKey>, 16> kNamedCodes{{
    {"ArrowUp", PcKey::Up},       {"ArrowDown", PcKey::Down},     {"ArrowLeft", PcKey::Left},
    {"ArrowRight", PcKey::Right}, {"Home", PcKey::Home},          {"End", PcKey::End},
    {"PageUp", PcKey::PageUp},    {"PageDown", PcKey::PageDown},  {"Insert", PcKey::Insert},
    {"Delete", PcKey::Delete},    {"Enter", PcKey::Enter},        {"NumpadEnter", PcKey::Enter},
    {"Escape", PcKey::Escape},    {"Backspace", PcKey::Backspace}, {"Tab", PcKey::Tab},
    {"F3", PcKey::F3},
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

}  // namespace

DomKeyAction ActionOfDomKey(const DomKey& k) {
    DomKeyAction a;
    if (k.meta) return a;
    // Windows reports AltGr as Ctrl and Alt; a character typed with both
    // that is not a letter is AltGr's, as on a French or German keyboard.
    const bool altGraph = k.altGraph || (k.ctrl && k.alt && OneCharacter(k.key) && !AsciiLetter(k.key));
    const bool ctrl = k.ctrl && !altGraph;
    const bool alt = k.alt && !altGraph;
    // Ctrl and Alt with any key are the browser's: paste, copy, its tabs and
    // history. Shift+Tab, which the program ignores, leaves the program's
    // keys for the rest of the page, as it leaves a text field.
    if (ctrl || alt || (k.code == "Tab" && k.shift)) return a;
    PcKey named;
    if (NamedKey(k, named)) {
        a.handled = true;
        a.bytes = KeyBytesOfPcKey(named, k.shift);
        return a;
    }
    if (!OneCharacter(k.key)) return a;
    return ActionOfDomText(k.key);
}

DomKeyAction ActionOfDomText(const std::string& utf8) {
    DomKeyAction a;
    a.handled = true;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        while (i + n < utf8.size() && (uint8_t(utf8[i + n]) & 0xC0) == 0x80) ++n;
        const std::string character = utf8.substr(i, n);
        int dropped = 0;
        const std::vector<uint8_t> bytes = KeyBytesOfText(character, &dropped);
        a.bytes.insert(a.bytes.end(), bytes.begin(), bytes.end());
        if (dropped) a.refused += character;
        i += n;
    }
    a.bell = !a.refused.empty();
    return a;
}
