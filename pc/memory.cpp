// The emulated PC's memory map as the program addresses it:
//
//   00000h-9FFFFh  conventional memory (the BIOS data at 00400h, the
//                  program's data, the heap)
//   B8000h-BFFFFh  the text window in the colour modes (B0000h-B7FFFh in
//                  mode 7)
//
// Anything else reads FFh and drops writes, which are counted.
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

uint32_t Linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }

}  // namespace

uint8_t* LinearPointer(uint32_t a) {
    Machine& m = PC();
    if (a < kRamSize) return &m.ram[a];
    const uint32_t base = TextSegment(m) << 4;
    if (a >= base && a < base + kTextMemorySize) return &m.text[a - base];
    return nullptr;
}

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
    const uint8_t* p = LinearPointer(Linear(segment, offset));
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
