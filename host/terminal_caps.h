// What the terminal on standard output can do, from its terminfo entry and
// the environment.
#pragma once

#include "host/ansi_encoder.h"

struct TerminalCaps {
    TermStrings strings;
    ColourDepth depth = ColourDepth::Colours16;
};

// Reads the entry of $TERM for the terminal on `fd`. Where the entry lacks
// autowrap control the DEC private mode is used; without cursor shapes or
// bracketed paste those are left out; an unknown terminal gets xterm's.
TerminalCaps LoadTerminalCaps(int fd);
