// A caller whose terminal speaks code page 437, as a BBS caller's does (a
// door's caller, a CTerm such as SyncTERM over SSH): how its typed text is
// read and what each character of the screen is sent as.
#pragma once

#include "toolkit/keys/key_decoder.h"

#include <cstdint>

// Its text: a well-formed UTF-8 sequence of a character that code page 437
// has as that character, and every other byte as code page 437, so that a
// caller whose board passes on UTF-8 keys unchanged (é as C3 A9) is right
// too.
void ReadAsCp437(KeyDecoder& d);

// The byte a character goes as: its code page 437 byte, '?' for one the
// code page lacks, and look-alikes for the control codes, which BBS
// terminals act on. A CTerm (`cterm`) draws the glyphs of the control codes
// it does not act on, and of 7Fh: those go as they are.
uint8_t Cp437Glyph(char32_t ch, bool cterm);
