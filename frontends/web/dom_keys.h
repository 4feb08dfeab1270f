// What the web page turns the browser's key presses into: pure functions,
// so they can be checked without a browser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parts of a KeyboardEvent that decide what a key types.
struct DomKey {
    std::string code;  // the key's place on the keyboard: "ArrowUp", "KeyQ", "Numpad8"
    std::string key;   // what it types on the user's layout: "a", "é", "ArrowUp", "Dead"
    bool shift = false, ctrl = false, alt = false, meta = false;
    bool altGraph = false;  // AltGr, which Windows reports as Ctrl and Alt together
};

struct DomKeyAction {
    // The program's key: the browser is kept from doing anything with it.
    // Otherwise it is the browser's (its shortcuts, keys with Meta).
    bool handled = false;
    std::vector<uint8_t> bytes;  // for the keyboard buffer
    bool bell = false;           // a character that code page 437 lacks was refused
    std::string refused;         // those characters, as UTF-8
};

DomKeyAction ActionOfDomKey(const DomKey& k);

// Text from the page's input events (a phone's keyboard, a paste, an input
// method, dictation): what code page 437 has of it, the bell and the
// characters refused when it lacks any.
DomKeyAction ActionOfDomText(const std::string& utf8);
