/*
 * Fills a TerminalCaps from the terminfo entry, with COLORTERM able to override its colour depth.
 * setupterm has to succeed before any capability is read, since the lookups use the entry it
 * loads.
 */
#include "host/terminal_caps.h"

#include <cstdlib>
#include <cstring>
// term.h defines macros with common names (lines, columns, ...): it stays
// inside this file.
#include <curses.h>
#include <term.h>

namespace {

// A string capability, or nothing when the entry lacks it.
const char* Cap(const char* name) {
    char* s = tigetstr(name);
    // tigetstr returns null for a capability the entry lacks and -1 for a name that is no string
    // capability; both become null.
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// When the entry lacks the capability, keepDefault leaves the string TermStrings began with;
// otherwise it becomes empty.
void TakeCap(std::string& into, const char* name, bool keepDefault) {
    if (const char* s = Cap(name)) into = s;
    else if (!keepDefault) into.clear();
}

ColourDepth DepthOf(int colours, bool rgbFlag) {
    const char* ct = std::getenv("COLORTERM");
    // COLORTERM comes first because many entries understate the terminal's colours.
    if (ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0)) return ColourDepth::TrueColour;
    if (rgbFlag || colours >= 0x1000000) return ColourDepth::TrueColour;
    if (colours >= 256) return ColourDepth::Colours256;
    return ColourDepth::Colours16;
}

}  // namespace

TerminalCaps LoadTerminalCaps(int fd) {
    TerminalCaps caps;
    int err = 0;
    if (setupterm(nullptr, fd, &err) != OK) {
        // No entry: the default strings stay, and the depth is 256 colours unless COLORTERM says
        // more.
        caps.depth = DepthOf(256, false);
        return caps;
    }
    TermStrings& t = caps.strings;
    TakeCap(t.hideCursor, "civis", false);
    TakeCap(t.showCursor, "cnorm", false);
    TakeCap(t.enterScreen, "smcup", false);
    TakeCap(t.leaveScreen, "rmcup", false);
    TakeCap(t.autowrapOff, "rmam", true);
    TakeCap(t.autowrapOn, "smam", true);
    TakeCap(t.pasteOn, "BE", false);
    TakeCap(t.pasteOff, "BD", false);
    TakeCap(t.ringBell, "bel", true);
    if (const char* cl = Cap("clear")) t.clearScreen = cl;
    if (const char* ss = Cap("Ss")) {
        // Each result is copied into its string at once, as tiparm reuses its buffer on the next
        // call.
        t.blockCursor = tiparm(ss, 1);       // blinking block
        t.underlineCursor = tiparm(ss, 3);   // blinking underline
        t.resetCursorShape = Cap("Se") ? Cap("Se") : tiparm(ss, 0);
    } else {
        t.blockCursor.clear();
        t.underlineCursor.clear();
        t.resetCursorShape.clear();
    }
    caps.depth = DepthOf(tigetnum("colors"), tigetflag("RGB") > 0);
    return caps;
}
