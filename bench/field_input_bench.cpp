// What one key wait costs the program: the screen copied out and back
// through slot 1, and one poll of the wait while the idle clock shows.
#include "app/program_state.h"
#include "input/key_wait.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/direct_screen.h"

#include <benchmark/benchmark.h>

namespace {

// A machine and a program started as the program starts its field input,
// the thread's run while it lives.
struct Started {
    Machine m;
    ProgramState program;
    const RunContext run{m, program};
    explicit Started(MachineType type) {
        PowerOn(m, type, WallClock{});
        InitConsole();
        InitDirectScreen();
        InitFieldInput();
    }
};

void BM_SaveAndRestoreScreen(benchmark::State& state) {
    Started run(MachineType::Vga);
    for (auto _ : state) {
        SaveScreen(1);
        RestoreScreen(1);
    }
}
BENCHMARK(BM_SaveAndRestoreScreen);

// On a snowy adapter every cell waits for a blanking interval, in machine time.
void BM_SaveAndRestoreScreenWithRetraceSync(benchmark::State& state) {
    Started run(MachineType::Cga);
    Machine& m = run.m;
    uint64_t dots = 0;
    for (auto _ : state) {
        const uint64_t before = m.clock;
        SaveScreen(1);
        RestoreScreen(1);
        dots += m.clock - before;
    }
    state.counters["machine_ms"] =
        benchmark::Counter(double(dots) * 1000.0 / double(kDotClockHz) / double(state.iterations()));
}
BENCHMARK(BM_SaveAndRestoreScreenWithRetraceSync);

// One poll's idle clock step while the clock shows: a blank and the clock.
void BM_IdleClockTickShowing(benchmark::State& state) {
    Started run(MachineType::Vga);
    Machine& m = run.m;
    StartIdleClock();
    run.program.Part<KeyWaitState>().IdleSeconds = 121;
    for (auto _ : state) {
        IdleClockTick(120);
        m.clock += kKeyPollDots;
    }
}
BENCHMARK(BM_IdleClockTickShowing);

}  // namespace
