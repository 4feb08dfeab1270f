// A terminal emulator (libvterm) fed what a terminal would be sent, and
// its screen against a frame: the oracle of the encoder's tests and of the
// terminal-bytes benchmark, for our bytes and for ncurses's alike.
#pragma once

#include "toolkit/encoder/term_output.h"

#include <functional>
#include <string>
#include <vterm.h>

class TermScreen {
  public:
    TermScreen(int rows, int columns);
    ~TermScreen();
    TermScreen(const TermScreen&) = delete;
    TermScreen& operator=(const TermScreen&) = delete;

    // `cp437`: bytes from 80h up are code page 437 characters, as the
    // door sends them.
    void Feed(const std::string& bytes, bool cp437 = false);
    VTermScreenCell Cell(int row, int column) const;
    VTermPos Cursor() const;

  private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// A colour of the emulator's cell as a colour code of `a`'s depth; bold
// counts as bright where the terminal takes it so. `lowIndexes`: 24-bit
// colours 0-7 come as the 8 indexed colours, as terminfo's xterm-direct
// entries send them.
uint32_t ColourCodeOf(const VTermColor& c, bool background, bool bold, const TermAbilities& a,
                      bool lowIndexes = false);

// The differences between the screen and the frame shown as `a` places it:
// "" when each cell shows its character (through `shown`, which gives the
// character the terminal gets for one of the frame's) in the colours that
// show, the cells around the frame are blank in the terminal's own
// colours, and the cursor, where the frame shows it, is in its cell.
std::string ScreenDiff(const TermScreen& e, const TermFrame& f, const TermAbilities& a,
                       const std::function<char32_t(char32_t)>& shown = {}, bool lowIndexes = false);
