// The emulated PC under the program: conventional memory, VGA text memory and
// registers, the video BIOS data, the keyboard buffer and the machine clock.
// Each device has its own file (pc/vga_*.cpp, pc/memory.cpp,
// pc/keyboard.cpp); pc/machine.cpp wires them to the ports.
//
// The program reaches this machine only through the free functions of
// pc/pc.h; frontends read its state (video memory, DAC, attribute
// palette, CRTC, font) to draw it, and feed keys into its keyboard buffer.
//
// Time is counted in dot clocks of the 28.322 MHz VGA text mode: 900 dots a
// line, 449 lines a frame, so a frame is exactly 404100 dots (70.087 Hz).
#pragma once

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/file_layer.h"
#include "pc/keyboard.h"
#include "pc/vga.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Machine;

// A run-time error that ends the program: its number, the routine that
// stopped and the cause (a file and the system's reason), "" for none.
struct RunErrorReport {
    int number = 0;
    std::string where;
    std::string cause;
};

// What the machine is plugged into. The machine calls the host whenever the
// program waits (a status poll, a key poll, a BIOS wait) so the host can let
// time pass, show frames and deliver keys.
struct Host {
    virtual ~Host() = default;
    // Let machine time run up to `until` (dots). A host with a real clock
    // sleeps while the machine is ahead of real time; a host may stop early
    // when `wakeOnKey` is set and a key has reached the keyboard buffer.
    // It may also move the clock past `until` (a real clock that fell behind).
    virtual void Advance(Machine& m, uint64_t until, bool wakeOnKey) = 0;
    // The program waits for a key, and nothing it shows changes before
    // `until` (UINT64_MAX: before the key). A host that would rather sleep
    // through such a wait than be handed its frames one by one takes it
    // whole: it shows the screen as it is now (the answer to the last key
    // goes out at once, not at the next retrace), lets time run as Advance
    // does when it wakes on a key, and returns true. False: the wait goes
    // frame by frame through Advance and PresentFrame like any other, as
    // headless runs it, whose every frame is a file.
    virtual bool AwaitKey(Machine&, uint64_t /*until*/) { return false; }
    // Called once for each frame whose vertical retrace has begun.
    virtual void PresentFrame(const Machine&) {}
    // The console rang the bell.
    virtual void Bell(const Machine&) {}
    // The program stops with a run-time error (its last words on the screen
    // follow): for the host's log, which the program cannot reach itself.
    virtual void RunErrorStop(const Machine&, const RunErrorReport&) {}
};

// The one way a host ends the run from inside one of its calls (the window
// was closed, the caller hung up, the key script ran out): the program
// unwinds and RunProgramOn returns `exitCode`.
struct HostStop {
    int exitCode = 0;
};
[[noreturn]] inline void StopRun(int exitCode) { throw HostStop{exitCode}; }

// The adapter the machine pretends to have, like an emulator's machine type.
enum class MachineType { Vga, Ega, Cga, Mda };

// Time of day and date the machine starts with (its battery clock).
struct WallClock {
    int year = 1997, month = 1, day = 1;  // month 1-12, day 1-31
    int hour = 0, minute = 0, second = 0;
};

// Timing of the 400-line text mode.
inline constexpr uint64_t kDotClockHz = 28'322'000;
inline constexpr uint64_t kDotsPerLine = 900;
inline constexpr uint64_t kLinesPerFrame = 449;
inline constexpr uint64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
inline constexpr uint64_t kRetraceFirstLine = 412;  // bit 3 of 3DAh: lines 412-413
inline constexpr uint64_t kRetraceLines = 2;
inline constexpr uint64_t kVisibleLines = 400;      // bit 0 from line 400 to the frame's end
inline constexpr uint64_t kHBlankFirstDot = 720;    // character clocks 80-98 of 100
inline constexpr uint64_t kHBlankEndDot = 882;

// How long one keyboard poll of a waiting program takes on this machine. It
// paces every polling loop on the keyboard, so it also sets how fast the
// screen saver of a field darkens the screen (one cell a poll).
inline constexpr uint64_t kKeyPollDots = kDotClockHz / 1000;  // 1 ms

constexpr uint64_t DotsFromMicroseconds(uint64_t us) { return us * kDotClockHz / 1'000'000; }

// Memory map.
inline constexpr uint32_t kRamSize = 0xA0000;        // 640 KiB conventional memory
inline constexpr uint32_t kTextMemorySize = 0x8000;  // 32 KiB text window
inline constexpr uint32_t kBiosData = 0x400;         // segment 0040h
inline constexpr uint32_t kProgramDataSegment = 0x1000;  // where the program image's constants lie
inline constexpr uint32_t kHeapStart = 0x20000;
inline constexpr uint32_t kHeapEnd = 0xA0000;

// BIOS data area offsets (segment 0040h).
inline constexpr uint32_t kBdaVideoMode = 0x49;
inline constexpr uint32_t kBdaColumns = 0x4A;
inline constexpr uint32_t kBdaCursorPos = 0x50;   // page 0: column byte, row byte (0-based)
inline constexpr uint32_t kBdaCursorType = 0x60;  // end line, start line
inline constexpr uint32_t kBdaActivePage = 0x62;
inline constexpr uint32_t kBdaCharHeight = 0x85;

struct Machine {
    MachineType type = MachineType::Vga;
    // What int 10h AX=1A00h reports: set from the type at power-on.
    bool knowsDisplayCombination = true;
    uint8_t displayCode = 0x08;  // VGA with colour display
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize, 0);
    std::array<uint8_t, kTextMemorySize> text{};
    VgaState vga;

    uint64_t clock = 0;          // dots since power-on
    uint64_t presentedFrame = 0; // last frame handed to the host
    uint64_t lastStatusRead = UINT64_MAX;  // clock of the latest 3DAh read
    // Clock of the latest retrace a polling loop waited for: an effect
    // paces its frames by them, its last one too.
    uint64_t lastRetraceWaited = UINT64_MAX;
    // What the polling loop said before its next keyboard poll: none of its
    // polls changes anything before this clock (UINT64_MAX: before a key);
    // 0 when it said nothing.
    uint64_t idlePollsUntil = 0;
    WallClock startTime;         // time of day at clock 0

    KeyboardBuffer keyboard;
    Host* host = nullptr;
    std::unique_ptr<FileLayer> files = MakeNoFiles();  // the host gives it its files
    // The DOS and the console of this PC: its heap's free list (the heap's
    // bytes are in `ram`), the random generator, CurrentAttr and the checks.
    DosState dos;
    ConsoleState console;

    // Counters that tests and benchmarks read.
    uint64_t statusReads = 0;
    uint64_t bellCount = 0;
    uint64_t outOfRangeWrites = 0;  // pokes outside RAM and text memory
};

// The power-on state of the chosen machine type: mode 3 (mode 7 for MDA),
// default palette, the adapter's font, the screen blank, cursor at 1,1.
void PowerOn(Machine& m, MachineType type, const WallClock& start);

// Mode 3 (or 7) as int 10h AX=0003h sets it.
void SetTextMode(Machine& m, uint8_t mode);

// Let machine time pass through the host, presenting every frame begun.
void AdvanceClock(Machine& m, uint64_t until, bool wakeOnKey);
// The program waits for a key and changes nothing before `until`
// (UINT64_MAX: before the key): time passes up to then or to the key, in
// one step for a host that sleeps through such waits (Host::AwaitKey).
void WaitForKey(Machine& m, uint64_t until);

// Segment of text memory for the current mode.
uint32_t TextSegment(const Machine& m);
uint8_t VideoMode(const Machine& m);

// Cell i of the text page (0-based), as character and attribute.
inline uint8_t CellChar(const Machine& m, int i) { return m.text[(2 * i) & (kTextMemorySize - 1)]; }
inline uint8_t CellAttr(const Machine& m, int i) { return m.text[(2 * i + 1) & (kTextMemorySize - 1)]; }

// The adapter's own 8x16 font (code page 437).
extern const std::array<uint8_t, 4096> kBuiltinFont;
void LoadBuiltinFont(Machine& m);
