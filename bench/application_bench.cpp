// Wall time of a whole scripted application run headless: start-up, both
// form pages, the record file, the thank-you and the exit screen, against
// the machine time the run covers.
#include "bench/bench_scripts.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void BM_HeadlessApplication(benchmark::State& state) {
    const std::string script = ApplicationScript();
    double machineSeconds = 0;
    for (auto _ : state) {
        RunResult r = RunScript(script);
        state.PauseTiming();
        if (r.exitCode != 0 || r.File("APPLIED.QPH").empty()) state.SkipWithError("the application did not complete");
        machineSeconds = r.Seconds();
        std::filesystem::remove_all(r.dir);
        state.ResumeTiming();
    }
    state.counters["machine_s"] = machineSeconds;
    // Machine seconds covered per wall second.
    state.counters["speedup"] = benchmark::Counter(machineSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HeadlessApplication)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
