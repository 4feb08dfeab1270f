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

// The program state of the benchmark's runs, fresh for each.
ProgramState program;

void Start(Machine& m, MachineType type) {
    PowerOn(m, type, WallClock{});
    AttachMachine(&m);
    program = ProgramState{};
    AttachProgram(&program);
    InitConsole();
    InitDirectScreen();
    InitFieldInput();
}

void BM_SaveAndRestoreScreen(benchmark::State& state) {
    Machine m;
    Start(m, MachineType::Vga);
    for (auto _ : state) {
        SaveScreen(1);
        RestoreScreen(1);
    }
}
BENCHMARK(BM_SaveAndRestoreScreen);

// On a snowy adapter every cell waits for a blanking interval, in machine time.
void BM_SaveAndRestoreScreenWithRetraceSync(benchmark::State& state) {
    Machine m;
    Start(m, MachineType::Cga);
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
    Machine m;
    Start(m, MachineType::Vga);
    StartIdleClock();
    program.keyWait.IdleSeconds = 121;
    for (auto _ : state) {
        IdleClockTick(120);
        m.clock += kKeyPollDots;
    }
}
BENCHMARK(BM_IdleClockTickShowing);

}  // namespace
