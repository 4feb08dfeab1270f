// The BIOS keyboard buffer: the bytes of the keys the host has delivered,
// a character code, or 0 and a scan code for a key without one. A program
// that waits on it lets machine time pass, which is when the host delivers.
//
// A program blocked on the buffer changes nothing until a key comes, and a
// polling loop may say the same of its polls up to a moment (DeclareIdlePolls):
// those waits go to the host whole, so that a host in real time sleeps
// through them instead of waking at every frame or poll.
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"

#include <utility>

uint8_t KeyboardTakeByte() {
    Machine& m = PC();
    while (m.keyboard.empty()) WaitForKey(m, UINT64_MAX);
    const uint8_t b = m.keyboard.front();
    m.keyboard.pop_front();
    return b;
}

void DeclareIdlePolls(IdlePolls until) {
    Machine& m = PC();
    m.idlePollsUntil = until == IdlePolls::UntilKey ? UINT64_MAX : NextSecondClock(m);
}

bool KeyboardPoll() {
    Machine& m = PC();
    const uint64_t idleUntil = std::exchange(m.idlePollsUntil, 0);
    if (!m.keyboard.empty()) return true;
    const uint64_t nextPoll = m.clock + kKeyPollDots;
    if (idleUntil <= nextPoll) {
        AdvanceClock(m, nextPoll, true);
    } else if (idleUntil == UINT64_MAX) {
        WaitForKey(m, UINT64_MAX);
    } else {
        // The polls keep their one-poll steps from this one: the first at or
        // after the moment is where polling one by one would have got to.
        const uint64_t polls = (idleUntil - m.clock + kKeyPollDots - 1) / kKeyPollDots;
        WaitForKey(m, m.clock + polls * kKeyPollDots);
    }
    return !m.keyboard.empty();
}
