// The program's one way to the hardware: I/O ports, memory, the video BIOS,
// the BIOS wait and the keyboard of the machine it runs on.
#pragma once

#include <cstdint>

struct Machine;

// The machine the program runs on, one for each thread, attached for a run
// (pc/attachment.h). A test attaches a fresh one per case.
Machine& PC();

uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);

// Real-mode memory at segment:offset.
uint8_t PeekByte(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
uint8_t* LinearPointer(uint32_t address);  // nullptr outside RAM and text memory

// The register record of an interrupt call: ten 16-bit fields.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
};
inline constexpr uint16_t kCarryFlag = 0x0001;

// Interrupt 10h: the video BIOS.
void CallVideoBios(Registers& r);
// Interrupt 15h: AH=86h waits CX:DX microseconds.
void CallSystemBios(Registers& r);

// The BIOS keyboard buffer.
uint8_t KeyboardTakeByte();  // blocks until a byte is there
// One poll of the keyboard by a waiting program: lets a poll's worth of time
// pass when nothing is waiting, then tells whether a byte is there.
bool KeyboardPoll();
// What a polling loop waits for besides a key, said before a poll by a loop
// none of whose polls changes anything until then. That poll then lets the
// time of every poll that would find nothing pass in one step (a host that
// keeps real time sleeps through it) and returns where they would have
// ended: at the key, or at the first poll that reads the time of day's next
// second.
enum class IdlePolls : uint8_t { UntilKey, UntilNextSecond };
void DeclareIdlePolls(IdlePolls until);
