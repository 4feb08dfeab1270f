// A fade through the terminal's palette against a fade through the cells'
// colours: every frame of a fade to black of the menu screen and of the
// form's first page (the most colours), at each depth,
// sent as the encoder sends it today (each cell's RGB, cube or nearest ANSI
// colour again) and with the terminal's 16 entries holding the VGA's text
// colours (the cells stay, one OSC 4 of the entries that changed):
//   rgb_step, palette_step       the bytes of the fade's dearest frame
//   rgb_all, palette_all         the bytes of the whole fade
//   palette_step/rgb_step        the ratio of the dearest frames
// The time is the palette way's for the middle frame: the palette and the
// (unchanged) cells encoded.
#include "bench/bench_scripts.h"
#include "frontends/door/door.h"
#include "pc/pc.h"
#include "toolkit/encoder/ansi_encoder.h"
#include "toolkit/looks/terminal_palette.h"
#include "video/transitions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Step {
    TermFrame frame;
    TermPalette palette;
};

struct StepRecorder : Host {
    std::vector<Step> steps;
    void Advance(Machine& m, uint64_t until, bool) override { m.clock = std::max(m.clock, until); }
    void PresentFrame(const Machine& m) override { Take(m); }
    void Take(const Machine& m) {
        Step s;
        BuildTermFrame(m, s.frame);
        s.palette = AttributePalette(m);
        steps.push_back(s);
    }
};

// A screen, then every frame of its fade to black.
std::vector<Step> Fade(const std::string& keys) {
    RunResult run = RunScript(keys);
    StepRecorder rec;
    run.machine->host = &rec;
    {
        const RunContext context(*run.machine, *run.program);
        rec.Take(*run.machine);
        SavePalette();
        FadeToBlack();
    }
    std::filesystem::remove_all(run.dir);
    return rec.steps;
}

// The fades are made on first use: the program's own tables are not ready
// while benchmarks register.
const std::vector<Step>& FadeSteps(int screen) {
    static const std::vector<Step> menu = Fade(""), form = Fade("<Down><Enter>");
    return screen == 0 ? menu : form;
}

TermAbilities DepthAbilities(int depth) {
    if (depth == 3) return DoorAbilities(true, false);
    TermAbilities a;
    a.depth = depth == 0 ? ColourDepth::TrueColour : depth == 1 ? ColourDepth::Colours256 : ColourDepth::Colours16;
    a.backColourErase = a.eraseChars = a.eraseLine = a.repeatChar = true;
    return a;
}

// The bytes of each frame after the first, sent onto the first.
std::vector<size_t> StepBytes(const std::vector<Step>& steps, TermAbilities a, bool palette) {
    a.paletteColours = palette;
    const TermStrings strings;
    TermOutput out;
    out.cursorVisible = false;
    PaletteOutput shown;
    std::vector<size_t> sizes;
    for (size_t k = 0; k < steps.size(); ++k) {
        std::string bytes;
        if (palette) EncodePalette(steps[k].palette, PaletteWay::Osc4, shown, bytes);
        EncodeFrame(steps[k].frame, a, strings, out, bytes);
        if (k > 0) sizes.push_back(bytes.size());
    }
    return sizes;
}

void BM_TermPaletteFade(benchmark::State& state, int screen, int depth) {
    const std::vector<Step>& steps = FadeSteps(screen);
    const TermAbilities a = DepthAbilities(depth);
    const std::vector<size_t> rgb = StepBytes(steps, a, false), palette = StepBytes(steps, a, true);
    const size_t rgbStep = *std::max_element(rgb.begin(), rgb.end());
    const size_t paletteStep = *std::max_element(palette.begin(), palette.end());
    size_t rgbAll = 0, paletteAll = 0;
    for (size_t n : rgb) rgbAll += n;
    for (size_t n : palette) paletteAll += n;

    // The middle frame, from the one before it.
    const size_t mid = steps.size() / 2;
    TermAbilities pa = a;
    pa.paletteColours = true;
    const TermStrings strings;
    TermOutput before;
    PaletteOutput shownBefore;
    std::string bytes;
    EncodePalette(steps[mid - 1].palette, PaletteWay::Osc4, shownBefore, bytes);
    EncodeFrame(steps[mid - 1].frame, pa, strings, before, bytes);
    for (auto _ : state) {
        TermOutput out = before;
        PaletteOutput shown = shownBefore;
        bytes.clear();
        EncodePalette(steps[mid].palette, PaletteWay::Osc4, shown, bytes);
        EncodeFrame(steps[mid].frame, pa, strings, out, bytes);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rgb_step"] = double(rgbStep);
    state.counters["palette_step"] = double(paletteStep);
    state.counters["rgb_all"] = double(rgbAll);
    state.counters["palette_all"] = double(paletteAll);
    state.counters["palette_step/rgb_step"] = double(paletteStep) / double(rgbStep);
}

BENCHMARK_CAPTURE(BM_TermPaletteFade, menu/truecolour, 0, 0);
BENCHMARK_CAPTURE(BM_TermPaletteFade, menu/256, 0, 1);
BENCHMARK_CAPTURE(BM_TermPaletteFade, menu/16, 0, 2);
BENCHMARK_CAPTURE(BM_TermPaletteFade, menu/door, 0, 3);
BENCHMARK_CAPTURE(BM_TermPaletteFade, form/truecolour, 1, 0);
BENCHMARK_CAPTURE(BM_TermPaletteFade, form/256, 1, 1);
BENCHMARK_CAPTURE(BM_TermPaletteFade, form/16, 1, 2);
BENCHMARK_CAPTURE(BM_TermPaletteFade, form/door, 1, 3);

}  // namespace
