// The screen effects in real time: a host that sleeps like the terminal's
// whenever the machine runs ahead of the wall clock, and draws every frame
// into terminal bytes. Each effect's wall time is set against its machine
// time and against its frame count at 70.086 Hz; `off_frames` is how many
// frames the wall time is away from the frame count.
#include "bench/bench_scripts.h"
#include "platform/pc.h"
#include "platform/terminal/screen_output.h"
#include "video/transitions.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <functional>

namespace {

constexpr double kFrameHz = double(kDotClockHz) / double(kDotsPerFrame);
// The terminal host lets the machine run this far ahead before it sleeps.
constexpr uint64_t kAheadSlackDots = DotsFromMicroseconds(8'000);

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct RealTimeHost : Host {
    bool anchored = false;
    int64_t anchorNs = 0;
    uint64_t anchorDots = 0;
    uint64_t frames = 0;
    TermFrame frame;
    TermOutput output;
    TermStrings strings;
    std::string bytes;

    int64_t NsAt(uint64_t dots) const { return anchorNs + int64_t(double(dots - anchorDots) * 1e9 / double(kDotClockHz)); }

    void Advance(Machine& m, uint64_t until, bool) override {
        const int64_t now = NowNs();
        if (!anchored) {
            anchored = true;
            anchorNs = now;
            anchorDots = m.clock;
        }
        if (until > anchorDots && NsAt(until) > now + int64_t(MicrosecondsFromDots(kAheadSlackDots)) * 1000) {
            const int64_t target = NsAt(until);
            timespec ts{time_t(target / 1'000'000'000), long(target % 1'000'000'000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {}
        }
        m.clock = std::max(m.clock, until);
    }

    void PresentFrame(const Machine& m) override {
        ++frames;
        BuildTermFrame(m, frame);
        bytes.clear();
        EncodeFrame(frame, ColourDepth::Colours256, strings, output, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
};

void MeasureEffect(benchmark::State& state, const std::function<void()>& effect, const std::function<void()>& undo) {
    RunResult menu = RunScript("");  // the program waits at its menu
    Machine& m = *menu.machine;
    RealTimeHost host;
    m.host = &host;
    AttachMachine(&m);
    double wall = 0, virt = 0, frames = 0;
    for (auto _ : state) {
        WaitRetrace();  // start, as the program does, at a retrace
        const int64_t t0 = NowNs();
        const uint64_t c0 = m.clock, f0 = host.frames;
        effect();
        const double w = double(NowNs() - t0) / 1e9;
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
