// The screen effects in real time: a host that paces the machine as the
// terminal does and draws every frame into terminal bytes. Each effect's wall time is set against its machine
// time and against its frame count at 70.086 Hz; `off_frames` is how many
// frames the wall time is away from the frame count.
#include "bench/bench_scripts.h"
#include "pc/pc.h"
#include "toolkit/clock/realtime.h"
#include "toolkit/encoder/ansi_encoder.h"
#include "video/transitions.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <functional>

namespace {

constexpr double kFrameHz = double(kDotClockHz) / double(kDotsPerFrame);
struct RealTimeHost : Host {
    RealTimeClock clock;
    uint64_t frames = 0;
    TermFrame frame;
    TermOutput output;
    TermStrings strings;
    TermAbilities abilities = [] {
        TermAbilities a;
        a.depth = ColourDepth::Colours256;
        return a;
    }();
    std::string bytes;

    // The terminal's pacing, with a plain sleep where it waits for keys.
    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        AdvanceInRealTime(clock, m, until, wakeOnKey, [](int64_t timeoutNs) {
            timespec ts{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
            while (nanosleep(&ts, &ts) != 0) {
            }
        });
    }

    void PresentFrame(const Machine& m) override {
        ++frames;
        BuildTermFrame(m, frame);
        bytes.clear();
        EncodeFrame(frame, abilities, strings, output, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
};

void MeasureEffect(benchmark::State& state, const std::function<void()>& effect, const std::function<void()>& undo) {
    RunResult menu = RunScript("");  // the program waits at its menu
    Machine& m = *menu.machine;
    RealTimeHost host;
    m.host = &host;
    const RunContext run(m, *menu.program);
    double wall = 0, virt = 0, frames = 0;
    for (auto _ : state) {
        WaitRetrace();  // start, as the program does, at a retrace
        const int64_t t0 = MonotonicNs();
        const uint64_t c0 = m.clock, f0 = host.frames;
        effect();
        const double w = double(MonotonicNs() - t0) / 1e9;
        state.SetIterationTime(w);
        wall += w;
        virt += double(m.clock - c0) / double(kDotClockHz);
        frames += double(host.frames - f0);
        undo();
    }
    const double n = double(state.iterations());
    state.counters["frames"] = frames / n;
    state.counters["wall_ms"] = 1e3 * wall / n;
    state.counters["machine_ms"] = 1e3 * virt / n;
    state.counters["nominal_ms"] = 1e3 * frames / n / kFrameHz;
    state.counters["wall/machine"] = wall / virt;
    state.counters["off_frames"] = (wall - frames / kFrameHz) / n * kFrameHz;
    std::filesystem::remove_all(menu.dir);
}

void BM_Squash(benchmark::State& state) {
    MeasureEffect(state, [] { SweepCellHeight(true); }, [] { SetMaxScanLine(15); });
}
void BM_Fade(benchmark::State& state) {
    MeasureEffect(
        state,
        [] {
            SavePalette();
            FadeToBlack();
        },
        [] { RestorePalette(); });
}
void BM_ScreenChange(benchmark::State& state) {
    MeasureEffect(
        state,
        [] {
            TransitionOut(6);
            TransitionIn(3);
        },
        [] {});
}
BENCHMARK(BM_Squash)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Fade)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ScreenChange)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
