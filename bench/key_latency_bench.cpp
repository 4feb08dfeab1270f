// From a key press to the changed screen, in real time: the program runs
// live on the terminal's pacing and waits at its menu; a Down arrives at a
// moment that falls anywhere in a frame, and the time until the first frame
// that shows the moved bar is measured. KeyToChangedScreen/0 is a host that
// is handed the wait frame by frame (at most a frame late); /1 one that
// takes the wait for a key whole and shows the answer as soon as the
// program has drawn it, as the terminal and the door do.
#include "app/shell.h"
#include "frontends/frontends.h"
#include "pc/dos.h"
#include "toolkit/clock/realtime.h"
#include "toolkit/encoder/ansi_encoder.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

struct Done {};

struct KeyLatencyHost : Host {
    bool wholeWaits = false;
    RealTimeClock clock;
    int64_t keyAtNs = 0;       // when the Down is pressed
    int64_t pressedNs = -1;
    int64_t shownNs = -1;
    TermFrame atPress, frame;

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        AdvanceInRealTime(clock, m, until, wakeOnKey, [&](int64_t timeoutNs) {
            const int64_t now = MonotonicNs();
            if (pressedNs < 0 && now + timeoutNs >= keyAtNs) timeoutNs = std::max<int64_t>(0, keyAtNs - now);
            timespec ts{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
            while (nanosleep(&ts, &ts) != 0) {
            }
            if (pressedNs < 0 && MonotonicNs() >= keyAtNs) {
                BuildTermFrame(m, atPress);
                m.keyboard.Push(std::initializer_list<uint8_t>{0, 80});
                pressedNs = MonotonicNs();
            }
        });
    }

    bool AwaitKey(Machine& m, uint64_t until) override {
        if (!wholeWaits) return false;
        PresentFrame(m);
        Advance(m, until, true);
        return true;
    }

    void PresentFrame(const Machine& m) override {
        if (pressedNs < 0) return;
        BuildTermFrame(m, frame);
        if (frame.cells != atPress.cells) {
            shownNs = MonotonicNs();
            throw Done{};
        }
    }
};

void BM_KeyToChangedScreen(benchmark::State& state) {
    const double frameMs = 1000.0 * double(kDotsPerFrame) / double(kDotClockHz);
    double worst = 0, total = 0;
    int n = 0;
    for (auto _ : state) {
        Machine m;
        KeyLatencyHost host;
        host.wholeWaits = state.range(0) != 0;
        // Past the start-up fade and squash, at a different point of a frame each time.
        host.keyAtNs = MonotonicNs() + 1'400'000'000 + int64_t(n) * 2'719'000;
        try {
            RunProgramOn(m, host, MachineType::Vga, WallClockNow());
        } catch (const Done&) {
        }
        const double ms = double(host.shownNs - host.pressedNs) / 1e6;
        state.SetIterationTime(ms / 1000);
        worst = std::max(worst, ms);
        total += ms;
        ++n;
    }
    state.counters["mean_ms"] = total / n;
    state.counters["worst_ms"] = worst;
    state.counters["worst_frames"] = worst / frameMs;
}
BENCHMARK(BM_KeyToChangedScreen)->Arg(0)->Arg(1)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
