// The emulated PC's board: power-on, the mode set, the clock, and the port
// map that hands each I/O port to its device.
//
//   3C7h-3C9h  the DAC                   pc/vga_dac.cpp
//   3D4h/3D5h  the CRTC                  pc/vga_crtc.cpp
//   3DAh       input status 1            pc/vga_status.cpp
//   any other  no device: reads FFh, writes are dropped
//
// Only the colour adapter's ports answer: the monochrome ones (3B4h, 3B5h,
// 3BAh) are left out, as the program stops on any adapter but a VGA before
// it reads or writes a port.
//
// Memory is pc/memory.cpp, the keyboard buffer pc/keyboard.cpp, the glyphs
// pc/vga_font.cpp and the attribute controller pc/vga_attr.cpp.
#include "pc/machine.h"

#include "pc/attachment.h"
#include "pc/devices.h"
#include "pc/pc.h"

#include <algorithm>

namespace {

uint64_t RetraceStartOfFrame(uint64_t frame) { return frame * kDotsPerFrame + kRetraceFirstLine * kDotsPerLine; }
// The frame whose retrace began last at or before `clock` (which is past the first one).
uint64_t FrameOfLastRetrace(uint64_t clock) { return (clock - kRetraceFirstLine * kDotsPerLine) / kDotsPerFrame; }

}  // namespace

// Each thread runs at most one machine at a time, so two runs can share a process.
Machine& PC() { return Attached<Machine>("no machine attached"); }

void SetTextMode(Machine& m, uint8_t mode) {
    for (size_t i = 0; i < m.text.size(); i += 2) {
        m.text[i] = 0x20;
        m.text[i + 1] = 0x07;
    }
    LoadDefaultDac(m.vga);
    LoadDefaultAttributes(m.vga);
    LoadDefaultCrtc(m.vga);
    LoadBuiltinFont(m);
    uint8_t* bda = &m.ram[kBiosData];
    bda[kBdaVideoMode] = mode;
    bda[kBdaColumns] = 80;
    bda[kBdaColumns + 1] = 0;
    std::fill_n(bda + kBdaCursorPos, 16, 0);
    bda[kBdaCursorType] = 0x07;
    bda[kBdaCursorType + 1] = 0x06;
    bda[kBdaActivePage] = 0;
    bda[kBdaCharHeight] = 16;
    bda[kBdaCharHeight + 1] = 0;
}

void PowerOn(Machine& m, MachineType type, const WallClock& start) {
    m.type = type;
    m.knowsDisplayCombination = type == MachineType::Vga;
    m.displayCode = 0x08;
    std::fill(m.ram.begin(), m.ram.end(), 0);
    m.clock = 0;
    m.lastStatusRead = UINT64_MAX;
    m.lastRetraceWaited = UINT64_MAX;
    m.presentedFrame = 0;
    m.startTime = start;
    m.keyboard.clear();
    m.dos = {};
    m.console = {};
    SetTextMode(m, type == MachineType::Mda ? 7 : 3);
}

uint8_t VideoMode(const Machine& m) { return m.ram[kBiosData + kBdaVideoMode]; }
uint32_t TextSegment(const Machine& m) { return VideoMode(m) == 7 ? 0xB000 : 0xB800; }

void AdvanceClock(Machine& m, uint64_t until, bool wakeOnKey) {
    while (m.clock < until) {
        if (wakeOnKey && !m.keyboard.empty()) return;
        uint64_t retrace = RetraceStartOfFrame(m.presentedFrame);
        uint64_t step = std::min(until, retrace);
        if (m.host) m.host->Advance(m, step, wakeOnKey);
        else m.clock = std::max(m.clock, step);
        if (m.clock >= retrace) {
            // One presentation for every frame begun, but never a backlog:
            // a clock that jumped far shows only its latest frame.
            m.presentedFrame = FrameOfLastRetrace(m.clock) + 1;
            if (m.host) m.host->PresentFrame(m);
        }
    }
}

void WaitForKey(Machine& m, uint64_t until) {
    // After a frame drawn to the retrace (an effect's last), what the program
    // shows next waits for the next retrace: every frame of the effect is on
    // screen for one, the last one too, and does not follow at once.
    if (m.presentedFrame > 0 && m.lastRetraceWaited != UINT64_MAX &&
        m.lastRetraceWaited >= RetraceStartOfFrame(m.presentedFrame - 1))
        AdvanceClock(m, std::min(until, RetraceStartOfFrame(m.presentedFrame)), true);
    if (m.host && m.keyboard.empty() && m.clock < until && m.host->AwaitKey(m, until)) {
        // The host showed this screen as the wait began, and it has stayed
        // as it was: the frames begun meanwhile were that one.
        if (m.clock >= RetraceStartOfFrame(m.presentedFrame)) m.presentedFrame = FrameOfLastRetrace(m.clock) + 1;
        return;
    }
    AdvanceClock(m, until, true);
}

uint8_t InPort(uint16_t port) {
    Machine& m = PC();
    switch (port) {
    case kPortDacReadIndex: case kPortDacWriteIndex: case kPortDacData: return DacIn(m.vga, port);
    case kPortCrtcIndex: case kPortCrtcData: return CrtcIn(m.vga, port);
    case kPortInputStatus: return StatusIn(m);
    default: return 0xFF;
    }
}

void OutPort(uint16_t port, uint8_t value) {
    Machine& m = PC();
    switch (port) {
    case kPortDacReadIndex: case kPortDacWriteIndex: case kPortDacData: DacOut(m.vga, port, value); break;
    case kPortCrtcIndex: case kPortCrtcData: CrtcOut(m.vga, port, value); break;
    default: break;
    }
}
