// Ports of the emulated VGA, its memory map and its clock.
//
//   3C6h     PEL mask (read/write)
//   3C7h     write: DAC read index; read: DAC state (03h after a read
//            index, 00h after a write index)
//   3C8h     DAC write index
//   3C9h     DAC data: red, green, blue in turn, 6 bits each; the index moves
//            on to the next entry after blue; either index write restarts
//            at red
//   3D4h/3D5h CRTC index and data (3B4h/3B5h in mode 7)
//   3DAh     input status 1 (3BAh in mode 7): bit 3 vertical retrace,
//            bit 0 display disabled (horizontal or vertical blanking)
#include "pc/machine.h"

#include "pc/pc.h"

#include <algorithm>
#include <stdexcept>

namespace {

Machine* current = nullptr;

// The power-on palette of mode 3: entries 0-63 are the EGA's 64 colours,
// the rest black.
void LoadDefaultDac(VgaState& v) {
    for (int i = 0; i < 256; ++i) {
        if (i >= 64) {
            v.dac[i] = {0, 0, 0};
            continue;
        }
        auto c = [i](int hi, int lo) { return uint8_t(0x2A * ((i >> hi) & 1) + 0x15 * ((i >> lo) & 1)); };
        v.dac[i] = {c(2, 5), c(1, 4), c(0, 3)};
    }
    v.pelMask = 0xFF;
    v.dacReadIndex = v.dacWriteIndex = 0;
    v.dacComponent = 0;
    v.dacReading = false;
}

constexpr std::array<uint8_t, 16> kMode3AttrPalette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

uint64_t RetraceStartOfFrame(uint64_t frame) {
    return frame * kDotsPerFrame + kRetraceFirstLine * kDotsPerLine;
}

}  // namespace

void AttachMachine(Machine* m) { current = m; }

Machine& PC() {
    if (!current) throw std::logic_error("no machine attached");
    return *current;
}

uint8_t Scale6To8(uint8_t c) { return uint8_t((c * 255 + 31) / 63); }

void LoadBuiltinFont(Machine& m) {
    m.vga.font.fill(0);
    for (int c = 0; c < 256; ++c)
        std::copy_n(kBuiltinFont.begin() + 16 * c, 16, m.vga.font.begin() + 32 * c);
}

void SetTextMode(Machine& m, uint8_t mode) {
    for (size_t i = 0; i < m.text.size(); i += 2) {
        m.text[i] = 0x20;
        m.text[i + 1] = 0x07;
    }
    VgaState& v = m.vga;
    LoadDefaultDac(v);
    v.attrPalette = kMode3AttrPalette;
    v.blinkEnabled = true;
    v.lineGraphics = true;
    v.crtc.fill(0);
    v.crtc[0x09] = 0x4F;  // line compare bit 9, maximum scan line 15
    v.crtc[0x0A] = 0x0D;
    v.crtc[0x0B] = 0x0E;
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
    m.presentedFrame = 0;
    m.startTime = start;
    m.keyboard.clear();
    SetTextMode(m, type == MachineType::Mda ? 7 : 3);
}

uint8_t VideoMode(const Machine& m) { return m.ram[kBiosData + kBdaVideoMode]; }
uint32_t TextSegment(const Machine& m) { return VideoMode(m) == 7 ? 0xB000 : 0xB800; }

uint8_t InputStatusAt(uint64_t clock) {
    uint64_t inFrame = clock % kDotsPerFrame;
    uint64_t line = inFrame / kDotsPerLine, dot = inFrame % kDotsPerLine;
    uint8_t s = 0;
    if (line >= kRetraceFirstLine && line < kRetraceFirstLine + kRetraceLines) s |= 0x08;
    if (line >= kVisibleLines || (dot >= kHBlankFirstDot && dot < kHBlankEndDot)) s |= 0x01;
    return s;
}

uint64_t NextStatusChange(uint64_t clock) {
    const uint8_t now = InputStatusAt(clock);
    uint64_t t = clock;
    for (;;) {
        // The status can only change at a line start or at a blanking edge.
        uint64_t dot = t % kDotsPerLine, lineStart = t - dot;
        if (dot < kHBlankFirstDot) t = lineStart + kHBlankFirstDot;
        else if (dot < kHBlankEndDot) t = lineStart + kHBlankEndDot;
        else t = lineStart + kDotsPerLine;
        if (InputStatusAt(t) != now) return t;
    }
}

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
            uint64_t frame = (m.clock - kRetraceFirstLine * kDotsPerLine) / kDotsPerFrame;
            m.presentedFrame = frame + 1;
            if (m.host) m.host->PresentFrame(m);
        }
    }
}

CursorView CursorOf(const Machine& m) {
    CursorView c;
    const auto& r = m.vga.crtc;
    unsigned loc = (unsigned(r[0x0E]) << 8 | r[0x0F]) - (unsigned(r[0x0C]) << 8 | r[0x0D]);
    c.column = int(loc % 80);
    c.row = int(loc / 80);
    c.first = r[0x0A] & 0x1F;
    c.last = r[0x0B] & 0x1F;
    c.hidden = (r[0x0A] & 0x20) != 0 || c.last < c.first;
    return c;
}

int MaxScanLine(const Machine& m) { return m.vga.crtc[0x09] & 0x1F; }

Rgb TextColourRgb(const Machine& m, int colour) {
    const auto& e = m.vga.dac[m.vga.attrPalette[colour & 15] & m.vga.pelMask];
    return {Scale6To8(e[0]), Scale6To8(e[1]), Scale6To8(e[2])};
}

// ---- memory ----

uint8_t* LinearPointer(uint32_t a) {
    Machine& m = PC();
    if (a < kRamSize) return &m.ram[a];
    uint32_t base = TextSegment(m) << 4;
    if (a >= base && a < base + kTextMemorySize) return &m.text[a - base];
    return nullptr;
}

static uint32_t Linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    uint8_t* p = LinearPointer(Linear(segment, offset));
    return p ? *p : 0xFF;
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint8_t* p = LinearPointer(Linear(segment, offset));
    if (p) *p = value;
    else ++PC().outOfRangeWrites;
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    return uint16_t(PeekByte(segment, offset) | PeekByte(segment, uint16_t(offset + 1)) << 8);
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    PokeByte(segment, offset, uint8_t(value));
    PokeByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

// ---- ports ----

uint8_t InPort(uint16_t port) {
    Machine& m = PC();
    VgaState& v = m.vga;
    const bool mono = VideoMode(m) == 7;
    switch (port) {
    case 0x3C6: return v.pelMask;
    case 0x3C7: return v.dacReading ? 0x03 : 0x00;
    case 0x3C8: return v.dacWriteIndex;
    case 0x3C9: {
        uint8_t c = v.dac[v.dacReadIndex][v.dacComponent];
        if (++v.dacComponent == 3) {
            v.dacComponent = 0;
            ++v.dacReadIndex;
        }
        return c;
    }
    case 0x3B4: case 0x3D4: return v.crtcIndex;
    case 0x3B5: case 0x3D5: return v.crtcIndex < v.crtc.size() ? v.crtc[v.crtcIndex] : 0xFF;
    case 0x3BA: case 0x3DA: {
        if ((port == 0x3BA) != mono) return 0xFF;
        // A read straight after another one, with no time passed between,
        // is a polling loop: it completes when the status next changes, so
        // the loop sees every edge at its moment without spinning in place.
        ++m.statusReads;
        if (m.clock == m.lastStatusRead) AdvanceClock(m, NextStatusChange(m.clock), false);
        m.lastStatusRead = m.clock;
        return InputStatusAt(m.clock);
    }
    default: return 0xFF;
    }
}

void OutPort(uint16_t port, uint8_t value) {
    Machine& m = PC();
    VgaState& v = m.vga;
    switch (port) {
    case 0x3C6: v.pelMask = value; break;
    case 0x3C7: v.dacReadIndex = value; v.dacComponent = 0; v.dacReading = true; break;
    case 0x3C8: v.dacWriteIndex = value; v.dacComponent = 0; v.dacReading = false; break;
    case 0x3C9:
        v.dac[v.dacWriteIndex][v.dacComponent] = value & 0x3F;
        if (++v.dacComponent == 3) {
            v.dacComponent = 0;
            ++v.dacWriteIndex;
        }
        break;
    case 0x3B4: case 0x3D4: v.crtcIndex = value; break;
    case 0x3B5: case 0x3D5:
        if (v.crtcIndex < v.crtc.size()) v.crtc[v.crtcIndex] = value;
        break;
    default: break;
    }
}

// ---- keyboard ----

bool KeyboardHasByte() { return !PC().keyboard.empty(); }

uint8_t KeyboardTakeByte() {
    Machine& m = PC();
    while (m.keyboard.empty()) AdvanceClock(m, UINT64_MAX, true);
    uint8_t b = m.keyboard.front();
    m.keyboard.pop_front();
    return b;
}

bool KeyboardPoll() {
    Machine& m = PC();
    if (m.keyboard.empty()) AdvanceClock(m, m.clock + kKeyPollDots, true);
    return !m.keyboard.empty();
}
