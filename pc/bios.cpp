// The video BIOS (interrupt 10h) and the system BIOS wait (interrupt 15h) of
// the emulated PC.
//
//   int 10h AH=00h  set mode (AL=3 colour text, 7 monochrome text)
//           AH=01h  cursor shape: CH first line, CL last line, CH bit 5 hides
//           AH=02h  cursor position: DH row, DL column (0-based), BH page
//           AH=03h  read cursor: DH, DL position, CH, CL shape
//           AH=05h  select the active page (AL)
//           AH=0Eh  teletype output; only the bell (AL=7) is used
//           AH=0Fh  AL mode, AH columns, BH page
//           AX=1110h load BH-byte glyphs: CX of them from ES:BP, from code DX,
//                   into block BL; sets the character height and CRTC 09h
//           AX=1A00h display combination: AL=1Ah, BL active display (VGA only)
//   int 15h AH=86h  wait CX:DX microseconds
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

void WriteCursorLocation(Machine& m) {
    const uint8_t* bda = &m.ram[kBiosData];
    SetCursorLocation(m.vga, bda[kBdaCursorPos + 1] * 80u + bda[kBdaCursorPos]);
}

// Shapes given for 8-line cells are stretched to the loaded cell height, as
// a VGA BIOS does: an underline stays at the bottom, a block keeps its share.
void SetCursorShape(Machine& m, uint8_t first, uint8_t last) {
    m.ram[kBiosData + kBdaCursorType] = last;
    m.ram[kBiosData + kBdaCursorType + 1] = first;
    constexpr uint8_t kHide = 0x20, kLine = 0x1F;  // of CH and CL
    if (first & kHide) {
        SetCursorStart(m.vga, first & kLine, true);
        return;
    }
    int height = m.ram[kBiosData + kBdaCharHeight];
    int f = first & kLine, l = last & kLine;
    if (height > 8 && f < 8 && l < 8 && l >= f) {
        if (f + 2 >= l) {  // an underline: the same thickness above the last line but one
            int span = l - f;
            l = height - 2;
            f = l - span;
        } else if (f <= 2) {  // from the top down to the bottom
            l = height - 1;
        } else {  // the lower part of the cell
            f = height / 2;
            l = height - 1;
        }
    }
    SetCursorStart(m.vga, f, false);
    SetCursorEnd(m.vga, l);
}

void LoadUserFont(Machine& m, Registers& r) {
    const int bytesPerGlyph = r.bh();
    const int block = r.bl() & 7;
    uint32_t src = (uint32_t(r.es) << 4) + r.bp;
    for (int g = 0; g < r.cx; ++g) {
        int code = (r.dx + g) & 0xFF;
        for (int line = 0; line < 32; ++line) {
            uint8_t byte = 0;
            if (line < bytesPerGlyph) {
                const uint8_t* p = LinearPointer(src + uint32_t(g * bytesPerGlyph + line));
                byte = p ? *p : 0;
            }
            if (block == 0) m.vga.font[size_t(code * 32 + line)] = byte;
        }
    }
    if (bytesPerGlyph > 0 && bytesPerGlyph <= 32) {
        m.ram[kBiosData + kBdaCharHeight] = uint8_t(bytesPerGlyph);
        SetMaximumScanLine(m.vga, bytesPerGlyph - 1);
    }
}

}  // namespace

void CallVideoBios(Registers& r) {
    Machine& m = PC();
    uint8_t* bda = &m.ram[kBiosData];
    switch (r.ah()) {
    case 0x00:
        SetTextMode(m, r.al() == 7 && m.type == MachineType::Mda ? 7 : 3);
        break;
    case 0x01: SetCursorShape(m, r.ch(), r.cl()); break;
    case 0x02:
        bda[kBdaCursorPos] = uint8_t(r.dx);
        bda[kBdaCursorPos + 1] = uint8_t(r.dx >> 8);
        WriteCursorLocation(m);
        break;
    case 0x03:
        r.dx = uint16_t(bda[kBdaCursorPos + 1] << 8 | bda[kBdaCursorPos]);
        r.cx = uint16_t(bda[kBdaCursorType + 1] << 8 | bda[kBdaCursorType]);
        break;
    case 0x05: bda[kBdaActivePage] = r.al(); break;
    case 0x0E:
        if (r.al() == 7) {
            ++m.bellCount;
            if (m.host) m.host->Bell(m);
        }
        break;
    case 0x0F:
        r.ax = uint16_t(bda[kBdaColumns] << 8 | bda[kBdaVideoMode]);
        r.bx = uint16_t((r.bx & 0x00FF) | bda[kBdaActivePage] << 8);
        break;
    case 0x11:
        if (r.al() == 0x10) LoadUserFont(m, r);
        break;
    case 0x1A:
        // Only a VGA BIOS knows this function; older ones leave AL alone.
        if (r.al() == 0x00 && m.knowsDisplayCombination) {
            r.ax = uint16_t((r.ax & 0xFF00) | 0x1A);
            r.bx = m.displayCode;
        }
        break;
    default: break;
    }
}

void CallSystemBios(Registers& r) {
    Machine& m = PC();
    if (r.ah() == 0x86) {
        uint64_t us = uint64_t(r.cx) << 16 | r.dx;
        AdvanceClock(m, m.clock + DotsFromMicroseconds(us), false);
        r.flags &= uint16_t(~kCarryFlag);
    } else {
        r.flags |= kCarryFlag;
    }
}
