// Asking the terminal what it is: a few queries at start, read back from
// the terminal's input among whatever keys arrive with them, and what the
// answers let the program use.
//
// Every terminal answers DA1 (CSI c), and a terminal answers in the order it
// was asked, so each round of queries ends with DA1: once its answer is in,
// every answer of the round is. A terminal that knows none of the other
// queries costs one round trip; one that answers nothing at all costs the
// wait, during which the program runs as it would without the probe.
// The answers are no keys: the key decoder drops them on its own.
#pragma once

#include "pc/vga.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The first round: XTVERSION, DA2, the synchronized update mode (DECRQM
// 2026), CTerm's abilities (CSI < c), and DA1.
inline constexpr char kIdentityQueries[] = "\x1b[>q\x1b[>c\x1b[?2026$p\x1b[<c\x1b[c";
// Where the terminal's size is asked too: the cursor's position once moved
// as far down and right as it goes, before DA1.
inline constexpr char kSizeQuery[] = "\x1b[255;255H\x1b[6n";

enum class TerminalKind : uint8_t {
    Unknown,
    XTerm,
    Vte,
    Kitty,
    WezTerm,
    Alacritty,
    Foot,
    Mintty,
    WindowsTerminal,
    XtermJs,
    CTerm,  // SyncTERM and the other terminals of its family
    Konsole,
    Mlterm,
    Urxvt,  // rxvt-unicode
    St,
    QTerminal,  // and other terminals of QTermWidget
    Tmux,
    Screen,
    LinuxConsole,
};

const char* TerminalKindName(TerminalKind k);

// A palette entry as the terminal gave it (OSC 4's rgb: form): each
// component with the number of hex digits it came with, so that it goes
// back exactly.
struct SavedColour {
    std::array<uint16_t, 3> value{};
    uint8_t digits = 0;  // 1-4; 0: the terminal did not say
};

// What the terminal's answers said.
struct TerminalIdentity {
    int fences = 0;     // DA1 answers seen
    std::string name;   // XTVERSION's text, e.g. "XTerm(379)"; empty when none came
    int da2Type = -1, da2Version = -1, da2Option = -1;
    // CTerm's revision from its DA1 answer (1.332: 1 and 332); -1 when not CTerm.
    int ctermMajor = -1, ctermMinor = -1;
    uint32_t ctermAbilities = 0;  // bit n: CSI < c listed n
    int syncUpdateMode = -1;      // DECRPM 2026's value (1, 2 set or reset; 0 unknown)
    std::array<SavedColour, 16> palette{};  // OSC 4 answers, ANSI order
    // CTerm's font state (CSI = 1 n): the first loadable slot, the outcome
    // of the last selection (0 done, 1 failed, 99 none asked) and the slot
    // of the font of normal text.
    int fontFirstSlot = -1, fontSelectResult = -1, fontNormalSlot = -1;
    // A cursor position report, taken only while one was asked for.
    bool positionAsked = false;
    int reportedRow = 0, reportedColumn = 0;
    // TERM, which names a terminal that answers neither XTVERSION nor DA2
    // (st); not read from the terminal.
    std::string termName;
};

// CTerm's abilities (CSI < c).
inline constexpr int kCtermLoadableFonts = 1, kCtermPaletteChanges = 3, kCtermFontSelection = 5;

// Reads answers out of the terminal's input, a byte at a time, so that an
// answer split over reads is the same answer. Bytes of keys and sequences
// that are no answer go by; a sequence longer than any answer is skipped.
struct ProbeReader {
    enum class State : uint8_t { Ground, Esc, Csi, Str, StrEsc } state = State::Ground;
    char introducer = 0;  // '[' CSI, 'P' DCS, ']' OSC
    std::string seq;      // the sequence so far, after its introducer
    bool overlong = false;
    TerminalIdentity id;
};

void ReadProbeBytes(ProbeReader& r, const uint8_t* data, size_t size);

// The kind the answers point to.
TerminalKind KindOf(const TerminalIdentity& id);
inline bool IsCterm(const TerminalIdentity& id) { return id.ctermMajor >= 0; }
// CTerm 1.213 or later, able to load and select fonts.
bool CtermLoadsFonts(const TerminalIdentity& id);

// GNU screen as Debian sets it up (altscreen off) ignores CSI ? 1049: the
// program's last frame stays on its one screen.
inline bool HasAlternateScreen(TerminalKind k) { return k != TerminalKind::Screen; }

// --palette and --font.
enum class Choice : uint8_t { Auto, On, Off };

// How the terminal's palette is reached.
enum class PaletteWay : uint8_t {
    None,          // not at all: colours go as RGB, 256 or 16 colours as before
    Osc4,          // OSC 4 sets entries, as many as it is given; OSC 104 resets one
    Osc4Seven,     // the same, at most 7 pairs a sequence (Alacritty drops more)
    Osc4Single,    // the same, one pair a sequence (st takes only the first)
    LinuxConsole,  // ESC ] P n rr gg bb sets, ESC ] R resets
};
inline bool IsOsc4(PaletteWay w) { return w == PaletteWay::Osc4 || w == PaletteWay::Osc4Seven || w == PaletteWay::Osc4Single; }
// The most index and colour pairs one OSC 4 of the way carries.
inline int PairsPerSequence(PaletteWay w) { return w == PaletteWay::Osc4 ? 16 : w == PaletteWay::Osc4Seven ? 7 : 1; }

// What the program uses of the terminal.
struct TerminalUse {
    PaletteWay palette = PaletteWay::None;
    bool ctermFont = false;   // the program's font as a loadable CTerm font
    bool cterm = false;       // CTerm's keys and glyphs (7Fh is Delete, 01h-1Fh drawn)
    bool syncUpdate = false;  // frames between CSI ? 2026 h and l
    // The terminal's own full block leaves part of the cell unpainted: it
    // goes as a blank on the block's colour (TermAbilities::blockAsBlank).
    bool blockAsBlank = false;
};

// The palette goes by OSC 4 only to terminals known to repaint the cells
// already drawn when an entry changes; "on" uses it anywhere, "off" nowhere,
// each terminal in the sequences it takes: one pair a sequence where the
// terminal is not known.
// The font goes to CTerm callers that load and select fonts; "on" to any
// CTerm, "off" to none.
TerminalUse UseFor(TerminalKind kind, const TerminalIdentity& id, Choice palette, Choice font);

// The probe as it runs alongside the program: a first round, then, where
// the palette or the font will be used, a second that saves the palette's
// 16 entries (OSC 4 queries) and asks CTerm for its font slots; each round
// is over at its DA1 answer or when its wait has passed.
struct TerminalProbe {
    enum class Stage : uint8_t { Identity, Saving, Done } stage = Stage::Done;
    ProbeReader reader;
    int64_t waitNs = 0, deadlineNs = INT64_MAX;
    int fencesWanted = 0;  // DA1 answers that end the second round
    Choice palette = Choice::Auto, font = Choice::Auto;
    TerminalKind kind = TerminalKind::Unknown;
    TerminalUse use;  // once Done
};

// Starts the probe at `nowNs`; appends the first round's queries to `out`.
// A terminal known without asking (the Linux console, from TERM) is not
// asked: `known` other than Unknown settles the probe at once. With
// `askSize` the first round asks for the terminal's size too.
void StartProbe(TerminalProbe& p, TerminalKind known, Choice palette, Choice font, bool askSize, int64_t waitNs,
                int64_t nowNs, std::string& out);
// The terminal's input while the probe runs (keys and all).
void TakeProbeInput(TerminalProbe& p, const uint8_t* data, size_t size);
// Moves the probe on at `nowNs`, appending a next round's queries to `out`.
// True once, when the probe has just come to its end: `use` is then known.
bool StepProbe(TerminalProbe& p, int64_t nowNs, std::string& out);
// When StepProbe has something to do without more input; INT64_MAX when done.
int64_t ProbeDeadline(const TerminalProbe& p);
