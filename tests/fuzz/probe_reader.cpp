// Fuzz target: the probe on any stream of a terminal's input (answers, keys
// and noise), cut into reads anywhere, with the clock moving on between
// them. What the answers say must not depend on how the stream was cut; the
// kept text stays printable and bounded; the rounds end, each at most once,
// and what gives the palette back is made only of the colours answered.
//
// Input: a flags byte (bits 0-1: --palette auto, on, off; bit 2: --font off;
// bit 3: the size asked too), then the stream; each byte below 4 before it
// also marks a cut after it, and moves the clock on by a tenth of a wait.
#include "toolkit/looks/terminal_looks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "probe reader: %s\n", what);
    std::abort();
}

constexpr int64_t kWait = 200'000'000;

std::string Describe(const TerminalIdentity& id) {
    std::string s = id.name + "|" + std::to_string(id.fences) + "|" + std::to_string(id.da2Type) + "," +
                    std::to_string(id.da2Version) + "," + std::to_string(id.da2Option) + "|" +
                    std::to_string(id.ctermMajor) + "." + std::to_string(id.ctermMinor) + "|" +
                    std::to_string(id.ctermAbilities) + "|" + std::to_string(id.syncUpdateMode) + "|" +
                    std::to_string(id.fontFirstSlot) + "," + std::to_string(id.fontSelectResult) + "," +
                    std::to_string(id.fontNormalSlot) + "|" + std::to_string(id.reportedRow) + "," +
                    std::to_string(id.reportedColumn);
    for (const SavedColour& c : id.palette)
        s += "|" + std::to_string(c.digits) + ":" + std::to_string(c.value[0]) + "/" + std::to_string(c.value[1]) + "/" +
             std::to_string(c.value[2]);
    return s;
}

TerminalIdentity Read(const uint8_t* data, size_t size, bool askSize, int cutting) {
    ProbeReader r;
    r.id.positionAsked = askSize;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        const bool cut = cutting == 2 || (cutting == 1 && data[i] < 4);
        if (!cut && i + 1 < size) continue;
        ReadProbeBytes(r, data + start, i + 1 - start);
        start = i + 1;
    }
    return r.id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Choice palette = (data[0] & 3) == 1 ? Choice::On : (data[0] & 3) == 2 ? Choice::Off : Choice::Auto;
    const Choice font = data[0] & 4 ? Choice::Off : Choice::Auto;
    const bool askSize = data[0] & 8;
    ++data;
    --size;
    const TerminalIdentity whole = Read(data, size, askSize, 0);
    if (Describe(whole) != Describe(Read(data, size, askSize, 1)) || Describe(whole) != Describe(Read(data, size, askSize, 2)))
        Fail("the answers depend on how the reads were cut");
    if (whole.name.size() > 256) Fail("a name longer than any answer");
    for (char c : whole.name)
        if (c < 0x20 || c > 0x7E) Fail("a name with a byte that is not printable ASCII");
    if (whole.reportedRow < 0 || whole.reportedColumn < 0 || (!askSize && whole.reportedRow))
        Fail("a position nobody asked for");

    // The rounds, the stream in reads between steps of the clock.
    TerminalLooks looks;
    std::string out;
    int64_t now = 1'000'000'000;
    StartLooks(looks, TerminalKind::Unknown, palette, font, askSize, kWait, now, out);
    int ends = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] >= 4) continue;
        const size_t end = i < size ? i + 1 : size;
        TakeLooksInput(looks, data + start, end - start);
        start = end;
        now += kWait / 10;
        ends += StepLooks(looks, now, out);
    }
    // However the terminal answered, the probe is over two waits on.
    ends += StepLooks(looks, now + 2 * kWait, out);
    ends += StepLooks(looks, now + 4 * kWait, out);
    if (ends != 1 || !looks.ready || LooksDeadline(looks) != INT64_MAX) Fail("the probe did not end once");
    const TerminalUse& use = UseOf(looks);
    if (palette == Choice::Off && use.palette != PaletteWay::None) Fail("the palette used with --palette off");
    if (font == Choice::Off && use.ctermFont) Fail("the font used with --font off");
    if (use.ctermFont && !use.cterm) Fail("the font for a terminal that is not CTerm");
    // What is given back: OSC 4 with hex colours, OSC 104 with indexes, the
    // caller's font; nothing else.
    const std::string back = LooksGivenBack(looks);
    for (char c : back)
        if (!(c == 0x1B || c == '\\' || c == ']' || c == ';' || c == '/' || c == ':' || c == ' ' || c == '[' ||
              c == 'D' || c == 'r' || c == 'g' || c == 'b' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            Fail("a byte in what gives the palette back that no colour has");
    return 0;
}
