// The VGA's input status register 1, read by programs that wait for the
// retrace or for blanking.
//
//   3DAh  read:
//         bit 3 vertical retrace, lines 412-413 of the 449-line frame
//         bit 0 display disabled: horizontal blanking (dots 720-881 of each
//               900-dot line) or the lines below the 400 shown
//
// The bits follow the machine's clock, so a test that advances the clock
// sees the same edges as a program polling the port.
#include "pc/devices.h"
#include "pc/machine.h"

uint8_t InputStatusAt(uint64_t clock) {
    const uint64_t inFrame = clock % kDotsPerFrame;
    const uint64_t line = inFrame / kDotsPerLine, dot = inFrame % kDotsPerLine;
    uint8_t s = 0;
    if (line >= kRetraceFirstLine && line < kRetraceFirstLine + kRetraceLines) s |= kStatusVerticalRetrace;
    if (line >= kVisibleLines || (dot >= kHBlankFirstDot && dot < kHBlankEndDot)) s |= kStatusDisplayDisabled;
    return s;
}

uint64_t NextStatusChange(uint64_t clock) {
    const uint8_t now = InputStatusAt(clock);
    uint64_t t = clock;
    for (;;) {
        // The status can only change at a line start or at a blanking edge.
        const uint64_t dot = t % kDotsPerLine, lineStart = t - dot;
        if (dot < kHBlankFirstDot) t = lineStart + kHBlankFirstDot;
        else if (dot < kHBlankEndDot) t = lineStart + kHBlankEndDot;
        else t = lineStart + kDotsPerLine;
        if (InputStatusAt(t) != now) return t;
    }
}

uint8_t StatusIn(Machine& m) {
    // A read straight after another one, with no time passed between, is a
    // polling loop: it completes when the status next changes, so the loop
    // sees every edge at its moment without spinning in place.
    ++m.statusReads;
    if (m.clock == m.lastStatusRead) {
        const bool inRetrace = InputStatusAt(m.clock) & kStatusVerticalRetrace;
        AdvanceClock(m, NextStatusChange(m.clock), false);
        if (!inRetrace && (InputStatusAt(m.clock) & kStatusVerticalRetrace)) m.lastRetraceWaited = m.clock;
    }
    m.lastStatusRead = m.clock;
    return InputStatusAt(m.clock);
}
