// The BIOS keyboard buffer: the bytes of the keys the host has delivered,
// a character code, or 0 and a scan code for a key without one. A program
// that waits on it lets machine time pass, which is when the host delivers.
#include "pc/machine.h"
#include "pc/pc.h"

uint8_t KeyboardTakeByte() {
    Machine& m = PC();
    while (m.keyboard.empty()) AdvanceClock(m, UINT64_MAX, true);
    const uint8_t b = m.keyboard.front();
    m.keyboard.pop_front();
    return b;
}

bool KeyboardPoll() {
    Machine& m = PC();
    if (m.keyboard.empty()) AdvanceClock(m, m.clock + kKeyPollDots, true);
    return !m.keyboard.empty();
}
