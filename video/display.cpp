// Display set-up through the video BIOS: the VGA test, the program's font,
// the cursor, and the return to the standard text mode.
#include "video/display.h"

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "video/transitions.h"

namespace {

Registers VideoCall(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    CallVideoBios(r);
    return r;
}

}  // namespace

bool IsVga() {
    Registers r = VideoCall(0x1A00);
    if (r.al() != 0x1A) return false;  // a BIOS without the function
    return r.bl() >= 0x07 && r.bl() != 0xFF;
}

void SetUpDisplay() {
    if (!IsVga()) {
        WriteLineString("You'll need a VGA card to run thiz prog...");
        ExitProgram(0);
    }
    TransitionOut(1);
    HideCursor();
    ClearScreen();
    VideoCall(0x0500);
    Registers r;
    r.ax = 0x1110;
    r.bx = 0x1000;  // 16 bytes a glyph, block 0
    r.cx = 0x0100;  // all 256 glyphs
    r.dx = 0x0000;
    r.es = kCustomFontSegment;
    r.bp = kCustomFontOffset;
    CallVideoBios(r);
}

void HideCursor() { VideoCall(0x0100, 0, 0x2000); }
void ShowCursor() { VideoCall(0x0100, 0, 0x0607); }
void ResetTextMode() { VideoCall(0x0003); }
