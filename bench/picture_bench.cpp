// Time to draw one 720x400 frame of text mode: a full screen of varied
// cells, and the squashed screen of the transitions.
#include "toolkit/picture/picture.h"

#include <benchmark/benchmark.h>

namespace {

void FillScreen(Machine& m) {
    PowerOn(m, MachineType::Vga, {});
    for (size_t i = 0; i < m.text.size(); i += 2) {
        m.text[i] = uint8_t(i * 7 / 2);
        m.text[i + 1] = uint8_t(i * 13 / 2);
    }
}

void BM_RenderFrame(benchmark::State& state) {
    Machine m;
    FillScreen(m);
    SetMaximumScanLine(m.vga, int(state.range(0)));
    Picture p;
    for (auto _ : state) {
        RenderPicture(m, p);
        benchmark::DoNotOptimize(p.data());
        m.clock += kDotsPerFrame;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderFrame)->Arg(15)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
