// Bytes of a terminal's protocol as a failing test prints them: ESC as \e,
// other controls and bytes past ASCII as \xNN.
#pragma once

#include <cstdio>
#include <string>

inline std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1B) out += "\\e";
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else out += char(c);
    }
    return out;
}
