// How the program looks on a terminal beyond its cells, from the probe at
// the start to the end: where the terminal allows it, its 16 palette
// entries hold the VGA's text colours (and the cells go as their indexes),
// a CTerm caller draws with the VGA's own font, and whatever the program
// changed of the terminal's own is given back at the end.
#pragma once

#include "toolkit/looks/cterm_font.h"
#include "toolkit/looks/terminal_palette.h"
#include "toolkit/looks/terminal_probe.h"
#include "toolkit/term/term_abilities.h"

#include <cstdint>
#include <string>

// How long a round of the probe waits for its DA1 answer: on a link (SSH,
// a BBS caller) a round trip may take that long; a local terminal answers
// within a millisecond or two.
inline constexpr int64_t kProbeLinkWaitNs = 200'000'000;
inline constexpr int64_t kProbeLocalWaitNs = 50'000'000;

struct TerminalLooks {
    TerminalProbe probe;
    bool ready = false;  // the probe is over and its `use` taken up
    PaletteOutput palette;
    FontOutput font;
};

// The terminal's use once the probe is over.
inline const TerminalUse& UseOf(const TerminalLooks& l) { return l.probe.use; }

// Starts the probe; appends its first queries to `out`, which should go
// where a terminal that shows a query as text has it cleared after them.
// `termName` is TERM, for a terminal that answers too little to be known.
void StartLooks(TerminalLooks& l, TerminalKind known, Choice palette, Choice font, bool askSize, int64_t waitNs,
                int64_t nowNs, std::string& out, const char* termName = nullptr);
// The terminal's input (keys and all) while the probe may still read it.
inline void TakeLooksInput(TerminalLooks& l, const uint8_t* data, size_t size) { TakeProbeInput(l.probe, data, size); }
// Moves the probe on; appends its next round's queries to `out`. True once,
// when it has just ended: the caller then takes up `UseOf`, and the next
// frame is drawn whole (TakeUpLooks).
bool StepLooks(TerminalLooks& l, int64_t nowNs, std::string& out);
inline int64_t LooksDeadline(const TerminalLooks& l) { return ProbeDeadline(l.probe); }

// What the probe's outcome changes of the encoder's drawing.
void TakeUpLooks(TerminalLooks& l, TermAbilities& a);

// Before a frame: the palette entries and the font that differ from the
// machine's now. True when every cell must be drawn again (a font takes
// effect only for cells drawn after it is selected).
bool EncodeLooks(const Machine& m, TerminalLooks& l, std::string& out);

// What gives the terminal its own palette and font back.
std::string LooksGivenBack(const TerminalLooks& l);

// After the terminal was given its own back for a while (a suspend): the
// next frame sets everything again.
void ForgetLooksShown(TerminalLooks& l);
