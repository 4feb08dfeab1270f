// Bytes the terminal renderer writes for typical updates, side by side with
// the fewest bytes that could express the same change and with ncurses
// drawing the same frames, all in 256 colours:
//   full       the menu screen onto a terminal in an unknown state
//   one_cell   one character of the menu screen changed
//   field_key  the form's field redrawn after one typed key
//   squash     every frame of a squash of the menu screen (15)
//   fade       every frame of a fade of the menu screen to black (64)
// The time is that of our encoder for the update.
#include "bench/bench_scripts.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "host/ansi_encoder.h"
#include "video/transitions.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef QPH_HAVE_NCURSES
#include <ncurses.h>
#include <sys/stat.h>
#endif

namespace {

constexpr ColourDepth kDepth = ColourDepth::Colours256;
const TermAbilities kAbilities = [] {
    TermAbilities a;
    a.depth = kDepth;
    return a;
}();

// ---- the fewest bytes ----

bool NeedsFg(char32_t ch) { return ch != U' ' && ch != U'\u00A0'; }
bool NeedsBg(char32_t ch) { return ch != U'█'; }

bool SameLook(const TermCell& a, const TermCell& b) {
    if (a.ch != b.ch) return false;
    if (NeedsBg(a.ch) && ColourCode(a.bg, kDepth) != ColourCode(b.bg, kDepth)) return false;
    if (NeedsFg(a.ch) && ColourCode(a.fg, kDepth) != ColourCode(b.fg, kDepth)) return false;
    return true;
}

size_t Digits(int n) { return std::to_string(n).size(); }
size_t Utf8Bytes(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

// A lower estimate of the bytes any encoder needs to turn `from` into `to`
// with the same commands: cursor moves at their shortest (CUP, CHA, CUF,
// CUB, CR, or writing the skipped cells again when they need no new
// colours), one SGR for the colours that change, each character's UTF-8,
// and the cursor put in place at the end. The colours set before are taken
// to be those the first changed cell needs. With `fromKnown` false the
// screen is first cleared to black.
size_t MinimalBytes(const TermFrame& from, bool fromKnown, const TermFrame& to) {
    TermFrame before = from;
    size_t bytes = 0;
    constexpr uint32_t kAny = UINT32_MAX;
    uint32_t fg = kAny, bg = kAny;
    if (!fromKnown) {
        bg = 16;  // black in the 256-colour cube
        bytes += std::string("\x1b[48;5;16m\x1b[2J").size();
        for (TermCell& c : before.cells) c = {U' ', {}, {}};
    }
    int row = fromKnown ? -1 : 0, column = fromKnown ? -1 : 0;
    auto moveCost = [&](int r, int c) -> size_t {
        if (row == r && column == c) return 0;
        size_t best = 3 + Digits(r + 1) + (c > 0 ? 1 + Digits(c + 1) : 0);  // CUP, column 1 without it
        if (row == r) {
            best = std::min(best, 3 + (c > 0 ? Digits(c + 1) : 0));  // CHA
            if (c == 0) best = 1;                                      // CR
            if (column >= 0 && c > column) {
                best = std::min(best, 2 + (c - column > 1 ? Digits(c - column) : 0) + 1);  // CUF
                size_t again = 0;
                bool plain = true;
                for (int k = column; k < c && plain; ++k) {
                    const TermCell& cell = to.cells[size_t(r * kTermColumns + k)];
                    plain = (!NeedsFg(cell.ch) || ColourCode(cell.fg, kDepth) == fg) &&
                            (!NeedsBg(cell.ch) || ColourCode(cell.bg, kDepth) == bg);
                    again += Utf8Bytes(cell.ch);
                }
                if (plain) best = std::min(best, again);
            }
            if (column >= 0 && c < column) best = std::min(best, 2 + (column - c > 1 ? Digits(column - c) : 0) + 1);
        }
        return best;
    };
    for (int r = 0; r < kTermRows; ++r) {
        for (int c = 0; c < kTermColumns; ++c) {
            const TermCell& cell = to.cells[size_t(r * kTermColumns + c)];
            if (SameLook(cell, before.cells[size_t(r * kTermColumns + c)])) continue;
            bytes += moveCost(r, c);
            std::vector<std::string> parts;
            if (fg == kAny && NeedsFg(cell.ch)) fg = ColourCode(cell.fg, kDepth);
            if (bg == kAny && NeedsBg(cell.ch)) bg = ColourCode(cell.bg, kDepth);
            if (NeedsFg(cell.ch) && ColourCode(cell.fg, kDepth) != fg) {
                fg = ColourCode(cell.fg, kDepth);
                parts.push_back("38;5;" + std::to_string(fg));
            }
            if (NeedsBg(cell.ch) && ColourCode(cell.bg, kDepth) != bg) {
                bg = ColourCode(cell.bg, kDepth);
                parts.push_back("48;5;" + std::to_string(bg));
            }
            if (!parts.empty()) {
                bytes += 3 + parts[0].size() + (parts.size() > 1 ? 1 + parts[1].size() : 0);
            }
            bytes += Utf8Bytes(cell.ch);
            row = r;
            column = c + 1 < kTermColumns ? c + 1 : -1;
        }
    }
    if (to.cursorShown) {
        bytes += moveCost(to.cursorRow, to.cursorColumn);
        if (!fromKnown || !from.cursorShown) bytes += 6;  // show
        if (!fromKnown || from.blockCursor != to.blockCursor) bytes += 5;
    } else if (!fromKnown || from.cursorShown) {
        bytes += 6;  // hide
    }
    return bytes;
}

// ---- ncurses ----

#ifdef QPH_HAVE_NCURSES
struct Curses {
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;

    Curses() {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        setenv("LINES", "25", 1);
        setenv("COLUMNS", "80", 1);
        out = std::tmpfile();
        in = std::fopen("/dev/null", "r");
        screen = newterm("xterm-256color", out, in);
        set_term(screen);
        start_color();
        raw();
        noecho();
        refresh();
    }
    ~Curses() {
        endwin();
        delscreen(screen);
        std::fclose(out);
        std::fclose(in);
    }
    size_t Written() {
        std::fflush(out);
        struct stat st;
        fstat(fileno(out), &st);
        return size_t(st.st_size);
    }
    // Draws the whole frame and lets ncurses send what changed.
    size_t Draw(const TermFrame& f) {
        const size_t before = Written();
        for (int r = 0; r < kTermRows; ++r) {
            for (int c = 0; c < kTermColumns; ++c) {
                const TermCell& cell = f.cells[size_t(r * kTermColumns + c)];
                int pair = alloc_pair(int(ColourCode(cell.fg, kDepth)), int(ColourCode(cell.bg, kDepth)));
                wchar_t text[2] = {wchar_t(cell.ch), 0};
                cchar_t cc;
                setcchar(&cc, text, A_NORMAL, 0, &pair);
                mvadd_wch(r, c, &cc);
            }
        }
        if (f.cursorShown) {
            curs_set(f.blockCursor ? 2 : 1);
            move(f.cursorRow, f.cursorColumn);
        } else {
            curs_set(0);
        }
        refresh();
        return Written() - before;
    }
};
#endif

// ---- the updates ----

struct Update {
    std::string name;
    TermFrame from, to;
    bool fromKnown = true;
    size_t ours = 0, minimal = 0, curses = 0;
};

TermFrame FrameOf(const Machine& m) {
    TermFrame f;
    BuildTermFrame(m, f);
    return f;
}

struct FrameRecorder : Host {
    std::vector<TermFrame> frames;
    void Advance(Machine& m, uint64_t until, bool) override { m.clock = std::max(m.clock, until); }
    void PresentFrame(const Machine& m) override { frames.push_back(FrameOf(m)); }
};

// The frames of an effect run on the menu screen, the menu frame first.
std::vector<TermFrame> EffectFrames(void (*effect)()) {
    RunResult menu = RunScript("");
    FrameRecorder rec;
    menu.machine->host = &rec;
    AttachMachine(menu.machine.get());
    AttachProgram(menu.program.get());
    rec.frames.push_back(FrameOf(*menu.machine));
    effect();
    std::filesystem::remove_all(menu.dir);
    return rec.frames;
}

// Sequences of frames, each sent after the one before.
std::vector<std::vector<Update>> BuildUpdates() {
    std::vector<std::vector<Update>> all;
    RunResult menu = RunScript("");
    const TermFrame menuFrame = FrameOf(*menu.machine);
    std::filesystem::remove_all(menu.dir);

    all.push_back({{"full", {}, menuFrame, false}});
    TermFrame changed = menuFrame;
    changed.cells[size_t(9 * kTermColumns + 39)].ch = U'#';
    all.push_back({{"one_cell", menuFrame, changed}});

    RunResult typed = RunScript("<Down><Enter>abc");
    RunResult more = RunScript("<Down><Enter>abcd");
    all.push_back({{"field_key", FrameOf(*typed.machine), FrameOf(*more.machine)}});
    std::filesystem::remove_all(typed.dir);
    std::filesystem::remove_all(more.dir);

    const std::pair<const char*, void (*)()> effects[] = {
        {"squash", [] { SweepCellHeight(true); }},
        {"fade", [] {
             SavePalette();
             FadeToBlack();
         }},
    };
    for (const auto& [name, effect] : effects) {
        std::vector<TermFrame> frames = EffectFrames(effect);
        std::vector<Update> seq;
        for (size_t k = 1; k < frames.size(); ++k)
            seq.push_back({std::string(name) + "/frame:" + std::to_string(k), frames[k - 1], frames[k]});
        all.push_back(seq);
    }

    for (std::vector<Update>& seq : all) {
        TermOutput out;
        TermStrings strings;
        std::string bytes;
        if (seq.front().fromKnown) EncodeFrame(seq.front().from, kAbilities, strings, out, bytes);
#ifdef QPH_HAVE_NCURSES
        Curses curses;
        if (seq.front().fromKnown) curses.Draw(seq.front().from);
#endif
        for (Update& u : seq) {
            bytes.clear();
            EncodeFrame(u.to, kAbilities, strings, out, bytes);
            u.ours = bytes.size();
            u.minimal = MinimalBytes(u.from, u.fromKnown, u.to);
#ifdef QPH_HAVE_NCURSES
            u.curses = curses.Draw(u.to);
#endif
        }
    }
    return all;
}

void Report(benchmark::State& state, size_t ours, size_t minimal, size_t curses, double frames) {
    state.counters["ours"] = double(ours);
    state.counters["minimal"] = double(minimal);
    state.counters["ours/minimal"] = minimal ? double(ours) / double(minimal) : 0;
#ifdef QPH_HAVE_NCURSES
    state.counters["ncurses"] = double(curses);
    state.counters["ours/ncurses"] = curses ? double(ours) / double(curses) : 0;
#else
    (void)curses;
#endif
    if (frames > 1) state.counters["frames"] = frames;
}

// Times our encoder on the update, from the terminal state before it.
void TimeEncoder(benchmark::State& state, const Update& u) {
    TermOutput before;
    TermStrings strings;
    std::string bytes;
    if (u.fromKnown) EncodeFrame(u.from, kAbilities, strings, before, bytes);
    for (auto _ : state) {
        TermOutput s = before;
        bytes.clear();
        EncodeFrame(u.to, kAbilities, strings, s, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}

const std::vector<std::vector<Update>>& Updates() {
    static const std::vector<std::vector<Update>> updates = BuildUpdates();
    return updates;
}

void BM_TermBytes(benchmark::State& state, size_t seq, size_t k) {
    if (k >= Updates()[seq].size()) {
        state.SkipWithError("the effect has fewer frames");
        return;
    }
    const Update& u = Updates()[seq][k];
    TimeEncoder(state, u);
    Report(state, u.ours, u.minimal, u.curses, 1);
}

// A whole effect: its frames summed.
void BM_TermBytesEffect(benchmark::State& state, size_t seq) {
    const std::vector<Update>& frames = Updates()[seq];
    size_t ours = 0, minimal = 0, curses = 0;
    for (const Update& u : frames) {
        ours += u.ours;
        minimal += u.minimal;
        curses += u.curses;
    }
    TimeEncoder(state, frames[frames.size() / 2]);
    Report(state, ours, minimal, curses, double(frames.size()));
}

// The updates are built on first use: the program's own tables are not
// ready while benchmarks register.
const bool registered = [] {
    const char* single[] = {"full", "one_cell", "field_key"};
    for (size_t s = 0; s < 3; ++s)
        benchmark::RegisterBenchmark((std::string("BM_TermBytes/") + single[s]).c_str(), BM_TermBytes, s, size_t(0));
    const std::pair<const char*, size_t> effects[] = {{"squash", 15}, {"fade", 64}};
    for (size_t e = 0; e < 2; ++e) {
        const std::string name = std::string("BM_TermBytes/") + effects[e].first;
        benchmark::RegisterBenchmark((name + "/all_frames").c_str(), BM_TermBytesEffect, 3 + e);
        for (size_t k = 0; k < effects[e].second; ++k)
            benchmark::RegisterBenchmark((name + "/frame:" + std::to_string(k + 1)).c_str(), BM_TermBytes, 3 + e, k);
    }
    return true;
}();

}  // namespace
