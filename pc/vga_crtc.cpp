// The VGA's CRT controller: the registers that shape the text display.
//
//   3D4h  write: index of the register 3D5h reaches
//   3D5h  read/write: that register, 00h-18h; other indices read FFh and
//         take no writes
//
// Registers the PC uses (the rest are kept, not acted on):
//   09h maximum scan line: bits 0-4 the cell height minus one
//   0Ah cursor start: bits 0-4 its first line, bit 5 turns the cursor off
//   0Bh cursor end: bits 0-4 its last line
//   0Ch/0Dh start address: the cell the display starts with, high byte first
//   0Eh/0Fh cursor location: the cell the cursor is in, high byte first
#include "pc/devices.h"
#include "pc/machine.h"

uint8_t CrtcIn(VgaState& v, uint16_t port) {
    if (port != kPortCrtcData) return 0xFF;
    return v.crtcIndex < v.crtc.size() ? v.crtc[v.crtcIndex] : 0xFF;
}

void CrtcOut(VgaState& v, uint16_t port, uint8_t value) {
    if (port == kPortCrtcIndex) v.crtcIndex = value;
    else if (v.crtcIndex < v.crtc.size()) v.crtc[v.crtcIndex] = value;
}

// Mode 3's cell of 16 lines with the underline cursor on lines 13-14.
void LoadDefaultCrtc(VgaState& v) {
    v.crtc.fill(0);
    v.crtc[kCrtcMaximumScanLine] = 0x4F;  // bit 6: line compare bit 9
    v.crtc[kCrtcCursorStart] = 0x0D;
    v.crtc[kCrtcCursorEnd] = 0x0E;
    v.crtcIndex = 0;
}

namespace {

uint8_t WithLine(uint8_t reg, int line) { return uint8_t((reg & ~kCrtcScanLineBits) | (line & kCrtcScanLineBits)); }

unsigned Pair(const VgaState& v, uint8_t high) { return unsigned(v.crtc[high]) << 8 | v.crtc[high + 1]; }

void SetPair(VgaState& v, uint8_t high, unsigned value) {
    v.crtc[high] = uint8_t(value >> 8);
    v.crtc[high + 1] = uint8_t(value);
}

}  // namespace

int MaximumScanLine(const VgaState& v) { return v.crtc[kCrtcMaximumScanLine] & kCrtcScanLineBits; }
void SetMaximumScanLine(VgaState& v, int line) {
    v.crtc[kCrtcMaximumScanLine] = WithLine(v.crtc[kCrtcMaximumScanLine], line);
}

int CursorStart(const VgaState& v) { return v.crtc[kCrtcCursorStart] & kCrtcScanLineBits; }
int CursorEnd(const VgaState& v) { return v.crtc[kCrtcCursorEnd] & kCrtcScanLineBits; }
bool CursorOff(const VgaState& v) { return (v.crtc[kCrtcCursorStart] & kCrtcCursorOff) != 0; }

void SetCursorStart(VgaState& v, int line, bool off) {
    const uint8_t reg = WithLine(v.crtc[kCrtcCursorStart], line);
    v.crtc[kCrtcCursorStart] = uint8_t(off ? reg | kCrtcCursorOff : reg & ~kCrtcCursorOff);
}
void SetCursorEnd(VgaState& v, int line) { v.crtc[kCrtcCursorEnd] = WithLine(v.crtc[kCrtcCursorEnd], line); }

unsigned StartAddress(const VgaState& v) { return Pair(v, kCrtcStartAddressHigh); }
unsigned CursorLocation(const VgaState& v) { return Pair(v, kCrtcCursorLocationHigh); }
void SetStartAddress(VgaState& v, unsigned cell) { SetPair(v, kCrtcStartAddressHigh, cell); }
void SetCursorLocation(VgaState& v, unsigned cell) { SetPair(v, kCrtcCursorLocationHigh, cell); }

// A cursor whose last line is above its first shows nothing, as on a VGA.
CursorView CursorOf(const Machine& m) {
    const VgaState& v = m.vga;
    CursorView c;
    const unsigned loc = CursorLocation(v) - StartAddress(v);
    c.column = int(loc % 80);
    c.row = int(loc / 80);
    c.first = CursorStart(v);
    c.last = CursorEnd(v);
    c.hidden = CursorOff(v) || c.last < c.first;
    return c;
}
