#include "toolkit/looks/terminal_probe.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// No answer is longer: XTVERSION's text, an OSC 4 colour, a DA1 list.
constexpr size_t kLongestAnswer = 256;

// The numbers of a CSI's parameters ("1;332" -> 1, 332); an empty one is 0.
// False when anything but digits and ';' is there.
bool Numbers(std::string_view s, std::vector<int>& out) {
    out.assign(1, 0);
    for (char c : s) {
        if (c == ';') out.push_back(0);
        else if (c >= '0' && c <= '9') out.back() = std::min(out.back() * 10 + (c - '0'), 1'000'000);
        else return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "rgb:r/g/b", each of 1-4 hex digits, all of the same length.
bool ParseRgb(std::string_view s, SavedColour& c) {
    if (s.substr(0, 4) != "rgb:") return false;
    s.remove_prefix(4);
    SavedColour got;
    for (int i = 0; i < 3; ++i) {
        size_t end = i < 2 ? s.find('/') : s.size();
        if (end == std::string_view::npos || end == 0 || end > 4) return false;
        if (i > 0 && end != got.digits) return false;
        got.digits = uint8_t(end);
        unsigned v = 0;
        for (size_t k = 0; k < end; ++k) {
            const int d = HexDigit(s[k]);
            if (d < 0) return false;
            v = v * 16 + unsigned(d);
        }
        got.value[size_t(i)] = uint16_t(v);
        s.remove_prefix(i < 2 ? end + 1 : end);
    }
    c = got;
    return true;
}

void TakeCsi(TerminalIdentity& id, std::string_view s) {
    if (s.empty()) return;
    const char final = s.back();
    s.remove_suffix(1);
    std::vector<int> n;
    const char lead = s.empty() ? 0 : s.front();
    if (final == 'c' && lead == '?') {
        ++id.fences;
    } else if (final == 'c' && lead == '=' && Numbers(s.substr(1), n)) {
        // CTerm's DA1: "CTerm" in decimal, then its revision.
        if (n.size() >= 7 && n[0] == 67 && n[1] == 84 && n[2] == 101 && n[3] == 114 && n[4] == 109) {
            id.ctermMajor = n[5];
            id.ctermMinor = n[6];
        }
        ++id.fences;
    } else if (final == 'c' && lead == '>' && Numbers(s.substr(1), n)) {
        id.da2Type = n[0];
        id.da2Version = n.size() > 1 ? n[1] : 0;
        id.da2Option = n.size() > 2 ? n[2] : 0;
    } else if (final == 'c' && lead == '<' && Numbers(s.substr(1), n) && n[0] == 0) {
        for (size_t i = 1; i < n.size(); ++i)
            if (n[i] > 0 && n[i] < 32) id.ctermAbilities |= 1u << n[i];
    } else if (final == 'y' && s.size() > 2 && lead == '?' && s.back() == '$' &&
               Numbers(s.substr(1, s.size() - 2), n) && n.size() == 2 && n[0] == 2026) {
        id.syncUpdateMode = n[1];
    } else if (final == 'n' && lead == '=' && Numbers(s.substr(1), n) && n.size() >= 3 && n[0] == 1) {
        id.fontFirstSlot = n[1];
        id.fontSelectResult = n[2];
        id.fontNormalSlot = n.size() > 3 ? n[3] : -1;
    } else if (final == 'R' && id.positionAsked && Numbers(s, n) && n.size() == 2 && n[0] > 0 && n[1] > 0) {
        id.positionAsked = false;
        id.reportedRow = n[0];
        id.reportedColumn = n[1];
    }
}

void TakeString(TerminalIdentity& id, char introducer, std::string_view s) {
    if (introducer == 'P' && s.substr(0, 2) == ">|") {
        // XTVERSION's text is shown to no one; only printable ASCII is kept.
        id.name.clear();
        for (char c : s.substr(2))
            if (c >= 0x20 && c < 0x7F) id.name += c;
        return;
    }
    if (introducer != ']' || s.substr(0, 2) != "4;") return;
    s.remove_prefix(2);
    const size_t semi = s.find(';');
    std::vector<int> n;
    if (semi == std::string_view::npos || !Numbers(s.substr(0, semi), n) || n.size() != 1 || semi == 0) return;
    SavedColour c;
    if (n[0] < 16 && ParseRgb(s.substr(semi + 1), c)) id.palette[size_t(n[0])] = c;
}

bool NameStarts(const std::string& name, std::string_view prefix) { return name.rfind(prefix, 0) == 0; }

}  // namespace

void ReadProbeBytes(ProbeReader& r, const uint8_t* data, size_t size) {
    using S = ProbeReader::State;
    auto afterEsc = [&r](char c) {
        r.seq.clear();
        r.overlong = false;
        r.introducer = c;
        r.state = c == '[' ? S::Csi : c == 'P' || c == ']' ? S::Str : c == 0x1B ? S::Esc : S::Ground;
    };
    for (size_t i = 0; i < size; ++i) {
        const char c = char(data[i]);
        switch (r.state) {
        case S::Ground:
            if (c == 0x1B) r.state = S::Esc;
            break;
        case S::Esc: afterEsc(c); break;
        case S::Csi:
            if (c == 0x1B) {
                r.state = S::Esc;
                break;
            }
            if (r.seq.size() < kLongestAnswer) r.seq += c;
            else r.overlong = true;
            if (uint8_t(c) >= 0x40 && uint8_t(c) <= 0x7E) {
                if (!r.overlong) TakeCsi(r.id, r.seq);
                r.state = S::Ground;
            } else if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) {
                r.state = S::Ground;  // no answer holds it: a key, not a report
            }
            break;
        case S::Str:
            if (c == 0x07) {
                if (!r.overlong) TakeString(r.id, r.introducer, r.seq);
                r.state = S::Ground;
            } else if (c == 0x1B) {
                r.state = S::StrEsc;
            } else if (r.seq.size() < kLongestAnswer) {
                r.seq += c;
            } else {
                r.overlong = true;
            }
            break;
        case S::StrEsc:
            if (c == '\\') {
                if (!r.overlong) TakeString(r.id, r.introducer, r.seq);
                r.state = S::Ground;
            } else {
                // An ESC inside a string ends it: what follows starts
                // afresh. Before another ESC or a byte that starts no
                // sequence it is the string's own end (rxvt-unicode ends its
                // answers so); before a sequence the string was cut short.
                if (!r.overlong && std::string_view("[]PO_^X").find(c) == std::string_view::npos)
                    TakeString(r.id, r.introducer, r.seq);
                afterEsc(c);
            }
            break;
        }
    }
}

const char* TerminalKindName(TerminalKind k) {
    switch (k) {
    case TerminalKind::Unknown: return "unknown";
    case TerminalKind::XTerm: return "xterm";
    case TerminalKind::Vte: return "VTE";
    case TerminalKind::Kitty: return "kitty";
    case TerminalKind::WezTerm: return "WezTerm";
    case TerminalKind::Alacritty: return "Alacritty";
    case TerminalKind::Foot: return "foot";
    case TerminalKind::Mintty: return "mintty";
    case TerminalKind::WindowsTerminal: return "Windows Terminal";
    case TerminalKind::XtermJs: return "xterm.js";
    case TerminalKind::CTerm: return "CTerm";
    case TerminalKind::Konsole: return "Konsole";
    case TerminalKind::Mlterm: return "mlterm";
    case TerminalKind::Urxvt: return "rxvt-unicode";
    case TerminalKind::St: return "st";
    case TerminalKind::QTerminal: return "qterminal";
    case TerminalKind::Tmux: return "tmux";
    case TerminalKind::Screen: return "GNU screen";
    case TerminalKind::LinuxConsole: return "Linux console";
    }
    return "unknown";
}

TerminalKind KindOf(const TerminalIdentity& id) {
    // XTVERSION names the terminal itself, also behind a DA2 that copies xterm's.
    static constexpr std::pair<std::string_view, TerminalKind> kNames[] = {
        {"XTerm(", TerminalKind::XTerm},     {"tmux ", TerminalKind::Tmux},     {"WezTerm ", TerminalKind::WezTerm},
        {"kitty(", TerminalKind::Kitty},     {"foot(", TerminalKind::Foot},     {"mintty ", TerminalKind::Mintty},
        {"xterm.js(", TerminalKind::XtermJs}, {"Konsole ", TerminalKind::Konsole},
    };
    if (!id.name.empty()) {
        for (const auto& [prefix, kind] : kNames)
            if (NameStarts(id.name, prefix)) return kind;
        return TerminalKind::Unknown;
    }
    if (IsCterm(id)) return TerminalKind::CTerm;
    // st answers DA1 alone: only its TERM (st, st-256color) names it.
    const std::string_view term = id.termName;
    if (id.da2Type < 0 && (term == "st" || term.starts_with("st-"))) return TerminalKind::St;
    // Those that do not answer XTVERSION, by their DA2.
    switch (id.da2Type) {
    case 65: return id.da2Option == 1 ? TerminalKind::Vte : TerminalKind::Unknown;
    // Windows Terminal answers 0;10;1, Alacritty 0;<its version>;1.
    // qterminal (QTermWidget) answers 0;115;0.
    case 0:
        if (id.da2Version == 115 && id.da2Option == 0) return TerminalKind::QTerminal;
        if (id.da2Option != 1) return TerminalKind::Unknown;
        return id.da2Version == 10 ? TerminalKind::WindowsTerminal : TerminalKind::Alacritty;
    case 24: return TerminalKind::Mlterm;
    case 85: return TerminalKind::Urxvt;
    case 83: return TerminalKind::Screen;
    case 84: return TerminalKind::Tmux;
    default: return TerminalKind::Unknown;
    }
}

bool CtermLoadsFonts(const TerminalIdentity& id) {
    const bool recent = id.ctermMajor > 1 || (id.ctermMajor == 1 && id.ctermMinor >= 213);
    const uint32_t needed = 1u << kCtermLoadableFonts | 1u << kCtermFontSelection;
    return IsCterm(id) && recent && (id.ctermAbilities & needed) == needed;
}

namespace {

// The OSC 4 sequences each terminal was seen to take whole.
PaletteWay OscWayOf(TerminalKind kind) {
    switch (kind) {
    case TerminalKind::Alacritty: return PaletteWay::Osc4Seven;
    case TerminalKind::XTerm:
    case TerminalKind::Vte:
    case TerminalKind::Kitty:
    case TerminalKind::WezTerm:
    case TerminalKind::Foot:
    case TerminalKind::Mintty:
    case TerminalKind::WindowsTerminal:
    case TerminalKind::XtermJs:
    case TerminalKind::CTerm:
    case TerminalKind::Mlterm:
    case TerminalKind::Urxvt: return PaletteWay::Osc4;
    case TerminalKind::Unknown:
    case TerminalKind::St:
    case TerminalKind::QTerminal:
    case TerminalKind::Konsole:
    case TerminalKind::Tmux:
    case TerminalKind::Screen:
    case TerminalKind::LinuxConsole: break;
    }
    return PaletteWay::Osc4Single;
}

}  // namespace

TerminalUse UseFor(TerminalKind kind, const TerminalIdentity& id, Choice palette, Choice font) {
    TerminalUse u;
    bool repaints = false;
    switch (kind) {
    case TerminalKind::XTerm:
    case TerminalKind::Vte:
    case TerminalKind::Kitty:
    case TerminalKind::WezTerm:
    case TerminalKind::Alacritty:
    case TerminalKind::Foot:
    case TerminalKind::Mlterm:
    case TerminalKind::Mintty:
    case TerminalKind::WindowsTerminal:
    case TerminalKind::XtermJs: repaints = true; break;
    case TerminalKind::CTerm: repaints = (id.ctermAbilities & 1u << kCtermPaletteChanges) != 0; break;
    // Konsole keeps the value but never repaints; rxvt-unicode and st were
    // not seen to, qterminal takes none; tmux and screen draw on a terminal
    // of their own.
    case TerminalKind::Unknown:
    case TerminalKind::Konsole:
    case TerminalKind::Urxvt:
    case TerminalKind::St:
    case TerminalKind::QTerminal:
    case TerminalKind::Tmux:
    case TerminalKind::Screen:
    case TerminalKind::LinuxConsole: break;
    }
    // Konsole 22 ("Konsole 22.12.3") and qterminal take no OSC 4 at all:
    // with the palette on, their cells would only go to their own 16 colours.
    const bool takesNone =
        (kind == TerminalKind::Konsole && std::atoi(id.name.c_str() + std::min<size_t>(id.name.size(), 8)) <= 22) ||
        kind == TerminalKind::QTerminal;
    if (palette != Choice::Off) {
        if (kind == TerminalKind::LinuxConsole) u.palette = PaletteWay::LinuxConsole;
        else if (repaints || (palette == Choice::On && !takesNone)) u.palette = OscWayOf(kind);
    }
    u.cterm = kind == TerminalKind::CTerm;
    u.ctermFont = u.cterm && (font == Choice::On || (font == Choice::Auto && CtermLoadsFonts(id)));
    // 1 set, 2 reset, 3 set for good.
    u.syncUpdate = id.syncUpdateMode >= 1 && id.syncUpdateMode <= 3;
    // Seen drawing U+2588 short of the cell: st's font leaves its top line
    // unpainted, mlterm and qterminal smooth its edges.
    u.blockAsBlank = kind == TerminalKind::St || kind == TerminalKind::Mlterm || kind == TerminalKind::QTerminal;
    return u;
}

void StartProbe(TerminalProbe& p, TerminalKind known, Choice palette, Choice font, bool askSize, int64_t waitNs,
                int64_t nowNs, std::string& out) {
    p = TerminalProbe{};
    p.palette = palette;
    p.font = font;
    p.waitNs = waitNs;
    if (known != TerminalKind::Unknown) {
        p.kind = known;
        p.use = UseFor(known, p.reader.id, palette, font);
        p.stage = TerminalProbe::Stage::Done;
        p.deadlineNs = nowNs;  // StepProbe reports the end at once
        return;
    }
    std::string queries = kIdentityQueries;
    if (askSize) {
        queries.insert(queries.size() - 3, kSizeQuery);
        p.reader.id.positionAsked = true;
    }
    out += queries;
    p.stage = TerminalProbe::Stage::Identity;
    p.deadlineNs = nowNs + waitNs;
}

void TakeProbeInput(TerminalProbe& p, const uint8_t* data, size_t size) {
    if (p.stage != TerminalProbe::Stage::Done) ReadProbeBytes(p.reader, data, size);
}

bool StepProbe(TerminalProbe& p, int64_t nowNs, std::string& out) {
    const TerminalIdentity& id = p.reader.id;
    switch (p.stage) {
    case TerminalProbe::Stage::Identity: {
        if (id.fences < 1 && nowNs < p.deadlineNs) return false;
        p.kind = KindOf(id);
        p.use = UseFor(p.kind, id, p.palette, p.font);
        const bool save = IsOsc4(p.use.palette);
        if (!save && !p.use.ctermFont) break;
        // The second round, fenced by the next DA1: an entry a query, as
        // some answer only the first of several (st, Konsole) or none of
        // many (Alacritty).
        if (save)
            for (int i = 0; i < 16; ++i) out.append("\x1b]4;").append(std::to_string(i)).append(";?\x1b\\");
        if (p.use.ctermFont) out += "\x1b[=1n";
        out += "\x1b[c";
        p.fencesWanted = id.fences + 1;
        p.stage = TerminalProbe::Stage::Saving;
        p.deadlineNs = nowNs + p.waitNs;
        return false;
    }
    case TerminalProbe::Stage::Saving:
        if (id.fences < p.fencesWanted && nowNs < p.deadlineNs) return false;
        break;
    case TerminalProbe::Stage::Done:
        if (p.deadlineNs == INT64_MAX) return false;
        p.deadlineNs = INT64_MAX;
        return true;
    }
    p.stage = TerminalProbe::Stage::Done;
    p.deadlineNs = INT64_MAX;
    return true;
}

int64_t ProbeDeadline(const TerminalProbe& p) { return p.deadlineNs; }
