// Bytes the terminal encoder writes for typical updates, side by side with
// the row model's optimum, the glyph floor and ncurses drawing the same
// frames (tests/support/row_optimum.h says what the first two are), for each
// terminal:
//   truecolour, 256, 16   an xterm: back-colour erase, ECH, REP, a scroll
//                         region, SU/SD, IL/DL, ICH/DCH (as its entry has)
//   door                  the door's caller when its terminal is not known:
//                         16 colours with bold brights, code page 437
//                         bytes, back-colour erase and EL, nothing more
//   door_scrolls          a caller whose terminal is known to scroll and
//                         shift too (DECSTBM, SU/SD, IL/DL, ICH/DCH)
// and each update:
//   full         the menu screen onto a terminal in an unknown state
//   one_cell     one character of the menu screen changed
//   field_key    the form's field redrawn after one typed key
//   insert_key   a key typed in insert mode in the middle of a field
//   viewer_line  the info viewer scrolled by a line (Down)
//   viewer_page  the info viewer scrolled by a page (PgDn)
//   squash       every frame of a squash of the menu screen (15)
//   fade         every frame of a fade of the menu screen to black (64)
//   unchanged    the menu screen sent again: what the hosts do at every
//                frame while nothing changes (no bytes; the time counts)
// The time is that of our encoder for the update. Besides the bytes, the
// counters say what ours wrote: cells (characters), sgr, moves, scrolls
// and shifts (ICH, DCH). Every byte stream, ours and ncurses's, goes
// through a terminal emulator (libvterm) that must show the frame after
// each update; a stream that does not stops the benchmark.
// DoorLineScreenChange plays a door session through a screen change on a
// line of 33600 and 9600 bit/s and prints how long after the program drew
// the new screen the caller has it.
//
// ncurses is used as a careful user would: the terminfo entry of the
// depth (xterm-direct2, xterm-256color, xterm-16color; for the door an
// entry compiled to have what the door's abilities have, bold for bright,
// each character as one ASCII stand-in byte), idlok so that it scrolls,
// use_default_colors, leaveok while the cursor is hidden, starting from
// the same screen as ours, and for the full frame all that it writes but
// entering the alternate screen (which ours leaves to the host too). A
// blank's foreground and a full block's background, which do not show,
// are given to it as those of the cell before, so that it need not change
// colours for them.
#include "bench/bench_scripts.h"
#include "frontends/door/door.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "tests/support/row_optimum.h"
#include "toolkit/encoder/ansi_encoder.h"
#include "video/transitions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef QPH_HAVE_VTERM
#include "tests/support/term_screen.h"
#endif

#ifdef QPH_HAVE_NCURSES
#include <ncurses.h>
#include <sys/stat.h>
#include <term.h>
#endif

namespace {

struct Depth {
    const char* name;
    TermAbilities abilities;
    const char* terminfo;
    bool door = false;
};

TermAbilities Scrolling(TermAbilities a) {
    a.scrollRegion = a.scrollLines = a.insertLines = a.insertChars = true;
    return a;
}

TermAbilities Xterm(ColourDepth d) {
    TermAbilities a;
    a.depth = d;
    a.backColourErase = a.eraseChars = a.eraseLine = a.repeatChar = true;
    return Scrolling(a);
}

const std::vector<Depth>& Depths() {
    static const std::vector<Depth> depths = {
        {"truecolour", Xterm(ColourDepth::TrueColour), "xterm-direct2"},
        {"256", Xterm(ColourDepth::Colours256), "xterm-256color"},
        {"16", Xterm(ColourDepth::Colours16), "xterm-16color"},
        {"door", DoorAbilities(true, false), "qph-door", true},
        {"door_scrolls", Scrolling(DoorAbilities(true, false)), "qph-door-scrolls", true},
    };
    return depths;
}

// The door's terminals for ncurses: ANSI-BBS strings with the door's
// abilities, back-colour erase and EL but no ECH or REP; the second also
// scrolls and shifts as the encoder's door_scrolls does.
constexpr char kDoorTerminfo[] = R"(qph-door|the door's caller,
    bce, ech@, rep@, nel@, ind@, indn@, rin@, il@, il1@, dl@, dl1@, ich@, dch@, dch1@,
    sgr@, sgr0=\E[0m, lines#25, use=ansi,
qph-door-scrolls|the door's caller whose terminal scrolls,
    bce, ech@, rep@, nel@, csr=\E[%i%p1%d;%p2%dr, ri=\EM,
    sgr@, sgr0=\E[0m, lines#25, use=ansi,
)";

// Compiles the door's entries once into a folder of their own, which
// ncurses then reads first.
void CompileDoorTerminfo() {
    static const bool done = [] {
        const std::string dir = MakeTempDir();
        const std::string source = dir + "/door.ti";
        std::ofstream(source) << kDoorTerminfo;
        const std::string command = "tic -x -o '" + dir + "' '" + source + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "tic could not compile the door's terminfo\n");
            std::exit(1);
        }
        setenv("TERMINFO", dir.c_str(), 1);
        return true;
    }();
    (void)done;
}

// The character a door caller sees for one of the frame's.
char32_t DoorShown(char32_t ch) {
    std::string b;
    AppendLineGlyph(b, ch, false);
    return UnicodeOfCp437(uint8_t(b[0]));
}

// A terminal emulator fed one encoder's bytes, which must show each frame
// after its update.
struct Oracle {
#ifdef QPH_HAVE_VTERM
    TermScreen screen{kTermRows, kTermColumns};
#endif
    const Depth& depth;
    const char* who;
    Oracle(const Depth& d, const char* w) : depth(d), who(w) {}
    void Feed(const std::string& bytes) {
#ifdef QPH_HAVE_VTERM
        screen.Feed(bytes);
#else
        (void)bytes;
#endif
    }
    // `curses`: the frame as ncurses was given it, its bytes as its
    // terminfo entries send colours.
    void Check(const std::string& bytes, const TermFrame& frame, bool cp437, const std::string& update,
               bool curses) {
#ifdef QPH_HAVE_VTERM
        screen.Feed(bytes, cp437);
        std::function<char32_t(char32_t)> shown;
        if (depth.door && !curses) shown = DoorShown;
        const std::string diff = ScreenDiff(screen, frame, depth.abilities, shown, curses);
        if (!diff.empty()) {
            std::fprintf(stderr, "%s's bytes for %s/%s do not show the frame:\n%s", who, depth.name, update.c_str(),
                         diff.c_str());
            std::exit(1);
        }
#else
        (void)bytes, (void)frame, (void)cp437, (void)update, (void)curses;
#endif
    }
};

// ---- ncurses ----

#ifdef QPH_HAVE_NCURSES
// The frame as ncurses gets it: colours that do not show taken from the
// cell before, and for the door each character as an ASCII stand-in.
TermFrame ForCurses(const TermFrame& f, bool door) {
    static std::map<char32_t, char32_t> standIns;
    TermFrame out = f;
    for (int r = 0; r < kTermRows; ++r) {
        Rgb fg = f.cells[size_t(r * kTermColumns)].bg, bg = fg;
        for (int c = 0; c < kTermColumns; ++c) {
            TermCell& cell = out.cells[size_t(r * kTermColumns + c)];
            if (!ShowsForeground(cell.ch)) cell.fg = fg;
            if (!ShowsBackground(cell.ch)) cell.bg = bg;
            fg = cell.fg;
            bg = cell.bg;
            if (door && cell.ch >= 0x80) {
                auto [it, fresh] = standIns.try_emplace(cell.ch, char32_t(0x21 + standIns.size() % 94));
                cell.ch = it->second;
            }
        }
    }
    return out;
}

struct Curses {
    const Depth& depth;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    size_t enterLen = 0;

    explicit Curses(const Depth& d) : depth(d) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        setenv("LINES", "25", 1);
        setenv("COLUMNS", "80", 1);
        if (d.door) CompileDoorTerminfo();
        out = std::tmpfile();
        in = std::fopen("/dev/null", "r");
        screen = newterm(d.terminfo, out, in);
        set_term(screen);
        if (const char* smcup = tigetstr("smcup"); smcup && smcup != reinterpret_cast<char*>(-1))
            enterLen = std::strlen(smcup);
        start_color();
        use_default_colors();
        raw();
        noecho();
        idlok(stdscr, TRUE);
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
    // The bytes written from `from` on.
    std::string Bytes(size_t from) {
        const size_t end = Written();
        std::string bytes(end - from, '\0');
        std::fseek(out, long(from), SEEK_SET);
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), out);
        bytes.resize(got);
        std::fseek(out, 0, SEEK_END);
        return bytes;
    }
    // Draws the whole frame and lets ncurses send what changed.
    std::string Draw(const TermFrame& frame) {
        const TermFrame f = ForCurses(frame, depth.door);
        const TermAbilities& a = depth.abilities;
        const size_t before = Written();
        for (int r = 0; r < kTermRows; ++r) {
            for (int c = 0; c < kTermColumns; ++c) {
                const TermCell& cell = f.cells[size_t(r * kTermColumns + c)];
                int fg = int(ColourCode(cell.fg, a.depth)), bg = int(ColourCode(cell.bg, a.depth));
                attr_t attrs = A_NORMAL;
                if (depth.door) {
                    if (fg >= 8) attrs = A_BOLD;
                    fg &= 7;
                    bg &= 7;
                }
                int pair = alloc_pair(fg, bg);
                wchar_t text[2] = {wchar_t(cell.ch), 0};
                cchar_t cc;
                setcchar(&cc, text, attrs, 0, &pair);
                mvadd_wch(r, c, &cc);
            }
        }
        leaveok(stdscr, !f.cursorShown);
        if (f.cursorShown) {
            curs_set(f.blockCursor ? 2 : 1);
            move(f.cursorRow, f.cursorColumn);
        } else {
            curs_set(0);
        }
        refresh();
        return Bytes(before);
    }
};
#endif

// ---- the updates ----

struct Wrote {
    uint64_t cells = 0, sgr = 0, moves = 0, scrolls = 0, shifts = 0;
};

struct Update {
    std::string name;
    TermFrame from, to;
    bool fromKnown = true;
    size_t ours = 0, optimum = 0, floor = 0, curses = 0;
    Wrote wrote{};  // what ours wrote for it
};

TermFrame FrameOf(const Machine& m) {
    TermFrame f;
    BuildTermFrame(m, f);
    return f;
}

TermFrame FrameAfter(const std::string& keys) {
    RunResult r = RunScript(keys);
    TermFrame f = FrameOf(*r.machine);
    std::filesystem::remove_all(r.dir);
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
    const RunContext run(*menu.machine, *menu.program);
    rec.frames.push_back(FrameOf(*menu.machine));
    effect();
    std::filesystem::remove_all(menu.dir);
    return rec.frames;
}

// The single updates, in the order of their names below, then the effects.
const char* const kSingle[] = {"full", "one_cell", "field_key", "insert_key", "viewer_line", "viewer_page"};
constexpr size_t kSingles = std::size(kSingle);

// Sequences of frames, each sent after the one before.
std::vector<std::vector<Update>> BuildFrames() {
    std::vector<std::vector<Update>> all;
    const TermFrame menuFrame = FrameAfter("");
    all.push_back({{"full", {}, menuFrame, false}});
    TermFrame changed = menuFrame;
    changed.cells[size_t(9 * kTermColumns + 39)].ch = U'#';
    all.push_back({{"one_cell", menuFrame, changed}});
    all.push_back({{"field_key", FrameAfter("<Down><Enter>abc"), FrameAfter("<Down><Enter>abcd")}});
    const std::string inserting = "<Down><Enter>Quentin Tarantula<Home><Right><Right><Right><Ins>";
    all.push_back({{"insert_key", FrameAfter(inserting), FrameAfter(inserting + "x")}});
    const TermFrame viewer = FrameAfter("<Enter>");
    all.push_back({{"viewer_line", viewer, FrameAfter("<Enter><Down>")}});
    all.push_back({{"viewer_page", viewer, FrameAfter("<Enter><PgDn>")}});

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
    all.push_back({{"unchanged", menuFrame, menuFrame}});
    return all;
}

// What ours wrote for an update: the counts after it less those before.
Wrote WroteSince(const EncoderCounts& now, const EncoderCounts& before) {
    return {now.cellsWritten - before.cellsWritten, now.sgr - before.sgr, now.moves - before.moves,
            now.scrolls - before.scrolls, now.charShifts - before.charShifts};
}

// The updates of each depth, measured, and each byte stream checked.
std::vector<std::vector<Update>> Measure(const Depth& depth, std::vector<std::vector<Update>> all) {
    const TermStrings strings;
    const TermAbilities& a = depth.abilities;
    for (std::vector<Update>& seq : all) {
        TermOutput out;
        // As the hosts start: no autowrap, the cursor hidden.
        out.cursorVisible = false;
        Oracle ours(depth, "ours");
        ours.Feed(strings.autowrapOff + strings.hideCursor);
        std::string bytes;
        if (seq.front().fromKnown) {
            EncodeFrame(seq.front().from, a, strings, out, bytes);
            ours.Check(bytes, seq.front().from, depth.door, seq.front().name, false);
        }
#ifdef QPH_HAVE_NCURSES
        Curses curses(depth);
        Oracle theirs(depth, "ncurses");
        if (seq.front().fromKnown)
            theirs.Check(curses.Draw(seq.front().from), ForCurses(seq.front().from, depth.door), false,
                         seq.front().name, true);
#endif
        for (Update& u : seq) {
            const TermOutput before = out;
            bytes.clear();
            EncodeFrame(u.to, a, strings, out, bytes);
            ours.Check(bytes, u.to, depth.door, u.name, false);
            u.ours = bytes.size();
            u.wrote = WroteSince(out.counts, before.counts);
            u.optimum = RowOptimum(u.from, u.fromKnown, u.to, a, strings, before);
            u.floor = GlyphFloor(u.from, u.fromKnown, u.to, a);
#ifdef QPH_HAVE_NCURSES
            const std::string drawn = curses.Draw(u.to);
            theirs.Check(drawn, ForCurses(u.to, depth.door), false, u.name, true);
            u.curses = drawn.size() - (u.fromKnown ? 0 : curses.enterLen);
#endif
        }
    }
    return all;
}

void Report(benchmark::State& state, const std::vector<const Update*>& updates) {
    size_t ours = 0, optimum = 0, floor = 0, curses = 0;
    Wrote c;
    for (const Update* u : updates) {
        ours += u->ours;
        optimum += u->optimum;
        floor += u->floor;
        curses += u->curses;
        c.cells += u->wrote.cells;
        c.sgr += u->wrote.sgr;
        c.moves += u->wrote.moves;
        c.scrolls += u->wrote.scrolls;
        c.shifts += u->wrote.shifts;
    }
    state.counters["ours"] = double(ours);
    state.counters["row_optimum"] = double(optimum);
    state.counters["ours/row_optimum"] = optimum ? double(ours) / double(optimum) : 0;
    state.counters["floor"] = double(floor);
    state.counters["cells"] = double(c.cells);
    state.counters["sgr"] = double(c.sgr);
    state.counters["moves"] = double(c.moves);
    state.counters["scrolls"] = double(c.scrolls);
    state.counters["shifts"] = double(c.shifts);
#ifdef QPH_HAVE_NCURSES
    state.counters["ncurses"] = double(curses);
    state.counters["ours/ncurses"] = curses ? double(ours) / double(curses) : 0;
#else
    (void)curses;
#endif
    if (updates.size() > 1) state.counters["frames"] = double(updates.size());
}

// Times our encoder on the update, from the terminal state before it.
void TimeEncoder(benchmark::State& state, const Update& u, const TermAbilities& a) {
    TermOutput before;
    before.cursorVisible = false;
    TermStrings strings;
    std::string bytes;
    if (u.fromKnown) EncodeFrame(u.from, a, strings, before, bytes);
    for (auto _ : state) {
        TermOutput s = before;
        bytes.clear();
        EncodeFrame(u.to, a, strings, s, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}

// A door caller at `baud` bit/s: the program runs from its start through
// a screen change (the menu squashed out, the form squashed in) with the
// door's pacing (a frame only once the last has left the line, 10 bits a
// byte). How long after the program drew the form the caller has it all.
void BM_DoorLineScreenChange(benchmark::State& state) {
    const long baud = long(state.range(0));
    struct Shot {
        double at;
        TermFrame frame;
    };
    std::vector<Shot> shots;
    HarnessOptions o;
    o.onFrame = [&](const Machine& m) { shots.push_back({double(m.clock) / double(kDotClockHz), FrameOf(m)}); };
    RunScript("<Down><Enter>", o);
    size_t last = 0;
    for (size_t k = 1; k < shots.size(); ++k)
        if (!(shots[k].frame.cells == shots[k - 1].frame.cells)) last = k;
    const TermAbilities a = DoorAbilities(true, false);
    const TermStrings strings;
    double latency = 0, bytesSent = 0, framesSent = 0;
    for (auto _ : state) {
        TermOutput out;
        out.cursorVisible = false;
        double lineFree = 0, shown = -1;
        bytesSent = framesSent = 0;
        for (size_t k = 0; shown < 0; ++k) {
            // Past the run the program goes on showing its last frame.
            const double at = k < shots.size() ? shots[k].at : shots.back().at + double(k - shots.size() + 1) / 70.087;
            const TermFrame& f = shots[std::min(k, shots.size() - 1)].frame;
            if (at < lineFree) continue;
            std::string bytes;
            EncodeFrame(f, a, strings, out, bytes);
            if (bytes.empty()) continue;
            lineFree = std::max(at, lineFree) + double(bytes.size()) * 10 / double(baud);
            bytesSent += double(bytes.size());
            ++framesSent;
            if (k >= last) shown = lineFree;
        }
        latency = shown - shots[last].at;
    }
    state.counters["seconds_to_caller"] = latency;
    state.counters["bytes"] = bytesSent;
    state.counters["frames_sent"] = framesSent;
}
BENCHMARK(BM_DoorLineScreenChange)->Arg(33600)->Arg(9600)->Unit(benchmark::kMillisecond);

// The updates are built on first use: the program's own tables are not
// ready while benchmarks register.
const std::vector<std::vector<Update>>& Updates(size_t depth) {
    static std::map<size_t, std::vector<std::vector<Update>>> measured;
    static const std::vector<std::vector<Update>> frames = BuildFrames();
    auto it = measured.find(depth);
    if (it == measured.end()) it = measured.emplace(depth, Measure(Depths()[depth], frames)).first;
    return it->second;
}

void BM_TermBytes(benchmark::State& state, size_t depth, size_t seq, size_t k) {
    if (k >= Updates(depth)[seq].size()) {
        state.SkipWithError("the effect has fewer frames");
        return;
    }
    const Update& u = Updates(depth)[seq][k];
    TimeEncoder(state, u, Depths()[depth].abilities);
    Report(state, {&u});
}

// A whole effect: its frames summed.
void BM_TermBytesEffect(benchmark::State& state, size_t depth, size_t seq) {
    const std::vector<Update>& frames = Updates(depth)[seq];
    std::vector<const Update*> all;
    for (const Update& u : frames) all.push_back(&u);
    TimeEncoder(state, frames[frames.size() / 2], Depths()[depth].abilities);
    Report(state, all);
}

const bool registered = [] {
    for (size_t d = 0; d < Depths().size(); ++d) {
        const std::string prefix = std::string("BM_TermBytes/") + Depths()[d].name + "/";
        for (size_t s = 0; s < kSingles; ++s)
            benchmark::RegisterBenchmark((prefix + kSingle[s]).c_str(), BM_TermBytes, d, s, size_t(0));
        const std::pair<const char*, size_t> effects[] = {{"squash", 15}, {"fade", 64}};
        for (size_t e = 0; e < 2; ++e) {
            const std::string name = prefix + effects[e].first;
            benchmark::RegisterBenchmark((name + "/all_frames").c_str(), BM_TermBytesEffect, d, kSingles + e);
            for (size_t k = 0; k < effects[e].second; ++k)
                benchmark::RegisterBenchmark((name + "/frame:" + std::to_string(k + 1)).c_str(), BM_TermBytes, d,
                                             kSingles + e, k);
        }
        benchmark::RegisterBenchmark((prefix + "unchanged").c_str(), BM_TermBytes, d, kSingles + 2, size_t(0));
    }
    return true;
}();

}  // namespace
