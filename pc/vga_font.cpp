// The VGA's character generator: the glyphs in plane 2 that the text mode
// draws its cells with. A mode set loads the adapter's own 8x16 font into
// block 0; int 10h AX=1110h (pc/bios.cpp) loads the program's.
#include "pc/machine.h"

#include <algorithm>

void LoadBuiltinFont(Machine& m) {
    m.vga.font.fill(0);
    for (int c = 0; c < 256; ++c)
        std::copy_n(kBuiltinFont.begin() + 16 * c, 16, m.vga.font.begin() + 32 * c);
}
