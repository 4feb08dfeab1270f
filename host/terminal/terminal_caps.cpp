#include "host/terminal/terminal_caps.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
// term.h defines macros with common names (lines, columns, ...): it stays
// inside this file.
#include <curses.h>
#include <term.h>

namespace {

// A string without its terminfo padding: $<n>, $<n*>, $<n/>, $<n.m>.
std::string WithoutPadding(const char* s) {
    std::string out;
    for (const char* p = s; *p;) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while ((*q >= '0' && *q <= '9') || *q == '.' || *q == '*' || *q == '/') ++q;
            if (*q == '>') {
                p = q + 1;
                continue;
            }
        }
        out += *p++;
    }
    return out;
}

// A string capability, or nothing when the entry lacks it.
std::optional<std::string> Cap(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return std::nullopt;
    return WithoutPadding(s);
}

bool Is(const std::optional<std::string>& cap, const char* usual) { return cap && *cap == usual; }

void TakeCap(std::string& into, const char* name, bool keepDefault) {
    if (auto s = Cap(name)) into = *s;
    else if (!keepDefault) into.clear();
}

ColourDepth DepthOf(int colours, bool rgbFlag) {
    const char* ct = std::getenv("COLORTERM");
    if (ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0)) return ColourDepth::TrueColour;
    if (rgbFlag || colours >= 0x1000000) return ColourDepth::TrueColour;
    if (colours >= 256) return ColourDepth::Colours256;
    return ColourDepth::Colours16;
}

}  // namespace

TerminalCaps LoadTerminalCaps(int fd) {
    TerminalCaps caps;
    int err = 0;
    TermAbilities& a = caps.abilities;
    if (setupterm(nullptr, fd, &err) != OK) {
        a.depth = DepthOf(256, false);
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
    TakeCap(t.clearScreen, "clear", true);
    if (char* ss = tigetstr("Ss"); ss != nullptr && ss != reinterpret_cast<char*>(-1)) {
        t.blockCursor = WithoutPadding(tiparm(ss, 1));       // blinking block
        t.underlineCursor = WithoutPadding(tiparm(ss, 3));   // blinking underline
        // Se is a steady block in xterm's and tmux's entries; 0 is the
        // terminal's own default.
        t.resetCursorShape = WithoutPadding(tiparm(ss, 0));
    } else {
        t.blockCursor.clear();
        t.underlineCursor.clear();
        t.resetCursorShape.clear();
    }
    a.depth = DepthOf(tigetnum("colors"), tigetflag("RGB") > 0);
    a.backColourErase = tigetflag("bce") > 0;
    a.eraseLine = Is(Cap("el"), "\x1b[K");
    a.eraseChars = Is(Cap("ech"), "\x1b[%p1%dX");
    // xterm's form: the character, then CSI n-1 b.
    const auto rep = Cap("rep");
    a.repeatChar = rep && std::string_view(*rep).ends_with("\x1b[%p2%{1}%-%db");
    // tmux repeats only ASCII characters: under an outer terminal's entry
    // (TERM left as xterm's inside tmux) the form's shading would not show.
    if (std::getenv("TMUX")) a.repeatChar = false;
    // Scrolling and shifting, each only in the form every ANSI terminal
    // gives it: DECSTBM with the line feed and reverse index; SU and SD;
    // IL and DL; ICH and DCH.
    a.scrollRegion = Is(Cap("csr"), "\x1b[%i%p1%d;%p2%dr") && Is(Cap("ind"), "\n") && Is(Cap("ri"), "\x1bM");
    a.scrollLines = Is(Cap("indn"), "\x1b[%p1%dS") && Is(Cap("rin"), "\x1b[%p1%dT");
    a.insertLines = Is(Cap("il"), "\x1b[%p1%dL") && Is(Cap("dl"), "\x1b[%p1%dM");
    a.insertChars = Is(Cap("ich"), "\x1b[%p1%d@") && Is(Cap("dch"), "\x1b[%p1%dP");
    if (auto acsc = Cap("acsc"), smacs = Cap("smacs"), rmacs = Cap("rmacs"); acsc && smacs && rmacs)
        caps.lineDrawing = {*acsc, *smacs, *rmacs, Cap("enacs").value_or("")};
    // All is copied out: the entry goes, so that reading it again (a door's
    // console, a test's terminals) holds no more than one.
    del_curterm(cur_term);
    return caps;
}
