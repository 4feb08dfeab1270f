// Bytes the terminal encoder writes for typical updates, side by side with
// a lower bound on what any encoder of its kind could write, and with
// ncurses drawing the same frames, for each colour depth:
//   truecolour, 256, 16   an xterm (back-colour erase, ECH, REP)
//   door                  the door's BBS terminal: 16 colours with bold
//                         brights, code page 437 bytes, no ECH or REP
// and each update:
//   full       the menu screen onto a terminal in an unknown state
//   one_cell   one character of the menu screen changed
//   field_key  the form's field redrawn after one typed key
//   squash     every frame of a squash of the menu screen (15)
//   fade       every frame of a fade of the menu screen to black (64)
//   unchanged  the menu screen sent again: what the hosts do at every
//              frame while nothing changes (no bytes; the time counts)
// The time is that of our encoder for the update. DoorLineScreenChange
// plays a door session through a screen change on a line of 33600 and
// 9600 bit/s and prints how long after the program drew the new screen
// the caller has it.
//
// The lower bound is the fewest bytes of any encoding that takes the
// changed rows one after the other, each left to right in one pass, with
// the commands our encoder may use: the characters, REP, ECH and EL (with
// back-colour erase), a clear (ED) in any background, CR, BS, CUF, CUB,
// CHA and SGR with only the parameters that change or from SGR 0. It is
// exact within each row (a shortest path over the row's cells, all colour
// states kept), carries the colours from row to row exactly, and takes
// one byte to reach each row (a line feed) wherever the cursor was. It
// counts the cursor's show, hide and shape, but not its hiding while the
// picture is drawn.
//
// ncurses is used as a careful user would: the terminfo entry of the
// depth (xterm-direct2, xterm-256color, xterm-16color; ansi with bold
// for bright in code page 437 for the door, each character as one ASCII
// stand-in byte), use_default_colors, leaveok while the cursor is hidden,
// starting from the same screen as ours, and for the full frame all that
// it writes but entering the alternate screen (which ours leaves to the
// host too). A blank's foreground and a full block's background, which do
// not show, are given to it as those of the cell before, so that it need
// not change colours for them.
#include "bench/bench_scripts.h"
#include "frontends/door/door.h"
#include "host/ansi_encoder.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "video/transitions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

TermAbilities Xterm(ColourDepth d) {
    TermAbilities a;
    a.depth = d;
    a.backColourErase = a.eraseChars = a.eraseLine = a.repeatChar = true;
    return a;
}

const std::vector<Depth>& Depths() {
    static const std::vector<Depth> depths = {
        {"truecolour", Xterm(ColourDepth::TrueColour), "xterm-direct2"},
        {"256", Xterm(ColourDepth::Colours256), "xterm-256color"},
        {"16", Xterm(ColourDepth::Colours16), "xterm-16color"},
        {"door", DoorAbilities(true, false), "ansi", true},
    };
    return depths;
}

// ---- the lower bound ----

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// A colour to be set later at no more than its parameters' cost, in an
// SGR that other parameters need anyway.
constexpr uint32_t kWild = 0xFFFFFFFC;

// The characters of the parameters that take one colour from `from` to
// `to` (0 when it stays).
int ColourParamsLen(uint32_t from, uint32_t to, bool background, const TermAbilities& a) {
    if (to == from || to == kWild || to == kAnyColour) return 0;
    if (to == kDefaultColour) return 2;
    if (a.depth == ColourDepth::TrueColour) return 5 + Digits(int(to >> 16 & 255)) + 1 + Digits(int(to >> 8 & 255)) + 1 +
                                                  Digits(int(to & 255));
    if (a.depth == ColourDepth::Colours256) return 5 + Digits(int(to));
    if (!a.boldBright) return background && to >= 8 ? 3 : 2;
    if (background) return 2;
    const bool known = from < 16 || from == kDefaultColour;
    const bool fromBright = from >= 8 && from < 16;
    int len = 0, parts = 0;
    if (!known || fromBright != (to >= 8)) len += to >= 8 ? 1 : 2, ++parts;
    if (!(from < 16 && (from & 7) == (to & 7))) len += 2, ++parts;
    return len + (parts - 1);
}

struct Attrs {
    uint32_t fg, bg;
    bool operator<(const Attrs& o) const { return fg != o.fg ? fg < o.fg : bg < o.bg; }
    bool operator==(const Attrs&) const = default;
};

// The fewest bytes of SGR from `from` to `to`: the changed parameters, or
// SGR 0 and those that are not the terminal's own. A wild colour's
// parameters cost what they would add to an SGR sent anyway.
int SgrLen(Attrs from, Attrs to, const TermAbilities& a) {
    int len[2] = {ColourParamsLen(from.fg, to.fg, false, a), ColourParamsLen(from.bg, to.bg, true, a)};
    bool wild[2] = {from.fg == kWild, from.bg == kWild};
    int total = 0, parts = 0;
    bool concrete = false;
    for (int k = 0; k < 2; ++k) {
        if (!len[k]) continue;
        total += len[k];
        ++parts;
        concrete |= !wild[k];
    }
    int best = parts == 0 ? 0 : concrete ? 3 + total + parts - 1 : total + parts;
    int reset = 4;
    if (to.fg != kWild && to.fg != kDefaultColour) reset += 1 + ColourParamsLen(kDefaultColour, to.fg, false, a);
    if (to.bg != kWild && to.bg != kDefaultColour) reset += 1 + ColourParamsLen(kDefaultColour, to.bg, true, a);
    return std::min(best, reset);
}

// The fewest bytes to move along a row from column c0 (-1: not known) to
// c: CR, CHA, CUF, CUB or BS.
int MoveAlongLen(int c0, int c) {
    if (c0 == c) return 0;
    int best = c == 0 ? 1 : 3 + Digits(c + 1);
    if (c0 >= 0 && c > c0) best = std::min(best, 3 + (c - c0 > 1 ? Digits(c - c0) : 0));
    if (c0 >= 0 && c < c0) best = std::min({best, c0 - c, 3 + (c0 - c > 1 ? Digits(c0 - c) : 0)});
    return best;
}

// The fewest bytes to move from (r0, c0) to (r, c), -1 for not known: CUP,
// CR and line feeds, or CUU or CUD and a move along the row.
int MoveLen(int r0, int c0, int r, int c) {
    if (r0 == r) return MoveAlongLen(c0, c);
    int best = 3 + (r > 0 ? Digits(r + 1) : 0) + (c > 0 ? 1 + Digits(c + 1) : 0);
    if (r0 < 0) return best;
    if (r > r0) best = std::min(best, 1 + (r - r0) + MoveAlongLen(0, c));
    if (c0 >= 0) best = std::min(best, 3 + (std::abs(r - r0) > 1 ? Digits(std::abs(r - r0)) : 0) + MoveAlongLen(c0, c));
    return best;
}

struct LbKey {
    Attrs a;
    uint32_t erased;
    bool rep;
    bool operator<(const LbKey& o) const {
        if (!(a == o.a)) return a < o.a;
        if (erased != o.erased) return erased < o.erased;
        return rep < o.rep;
    }
};

constexpr uint32_t kNoErase = kUnknownColour;

// One row: from the colours of `entry` (each at its cost) to the fewest
// bytes for each set of colours at the row's end.
std::map<Attrs, int> RowBound(const CellLook* want, const CellLook* shown, const std::string* glyphs,
                              const std::map<Attrs, int>& entry, const std::function<int(int)>& reach,
                              const TermAbilities& a) {
    auto wrong = [&](int i, uint32_t erased) {
        const CellLook s = erased == kNoErase ? shown[i] : CellLook{U' ', kUnknownColour, erased};
        return !LooksLike(s, want[i]);
    };
    int first = kTermColumns;
    for (int i = kTermColumns - 1; i >= 0; --i)
        if (wrong(i, kNoErase)) first = i;
    if (first == kTermColumns) return entry;
    std::vector<std::map<LbKey, int>> at(kTermColumns + 1);
    std::map<Attrs, int> end;
    auto add = [&](int pos, LbKey k, int cost) {
        if (pos == kTermColumns + 1) {
            auto [it, fresh] = end.try_emplace(k.a, cost);
            if (!fresh) it->second = std::min(it->second, cost);
            return;
        }
        auto [it, fresh] = at[size_t(pos)].try_emplace(k, cost);
        if (!fresh) it->second = std::min(it->second, cost);
    };
    // From the cursor at column c, cells from p on looking right until the
    // next to change: on to any column up to it, or the row is done.
    auto onFrom = [&](int c, int p, LbKey k, int cost) {
        int next = p;
        while (next < kTermColumns && !wrong(next, k.erased)) ++next;
        k.rep = false;
        if (next == kTermColumns) add(kTermColumns + 1, k, cost);
        for (int m = std::max(p, c + 1); m <= next && m < kTermColumns; ++m) add(m, k, cost + MoveAlongLen(c, m));
    };
    for (const auto& [attrs, cost] : entry)
        for (int m = 0; m <= first; ++m) add(m, {attrs, kNoErase, false}, cost + reach(m));
    const bool bce = a.backColourErase;
    for (int j = 0; j <= kTermColumns; ++j) {
        // An EL leaves the cursor where it was: those nodes join this column.
        std::vector<std::pair<LbKey, int>> nodes(at[size_t(j)].begin(), at[size_t(j)].end());
        for (size_t n = 0; n < nodes.size(); ++n) {
            const LbKey k = nodes[n].first;
            const int cost = nodes[n].second;
            if (j == kTermColumns) {
                add(kTermColumns + 1, k, cost);
                continue;
            }
            const CellLook& t = want[j];
            // Write the cell.
            const uint32_t fgs[2] = {t.fg == kAnyColour ? k.a.fg : t.fg, t.fg == kAnyColour ? kWild : t.fg};
            const uint32_t bgs[2] = {t.bg == kAnyColour ? k.a.bg : t.bg, t.bg == kAnyColour ? kWild : t.bg};
            for (uint32_t fg : fgs)
                for (uint32_t bg : bgs) {
                    const Attrs to{fg, bg};
                    const bool single = glyphs[j].size() == 1 || (uint8_t(glyphs[j][0]) >= 0xC0 && glyphs[j].size() <= 4);
                    add(j + 1, {to, k.erased, single}, cost + SgrLen(k.a, to, a) + int(glyphs[j].size()));
                }
            if (a.repeatChar && k.rep) {
                const CellLook same{want[j - 1].ch, k.a.fg, k.a.bg};
                for (int e = j; e < kTermColumns && LooksLike(same, want[e]); ++e)
                    add(e + 1, {k.a, k.erased, true}, cost + 3 + (e - j + 1 > 1 ? Digits(e - j + 1) : 0));
            }
            const bool erases = bce && k.a.bg < kWild;
            if (erases && a.eraseChars) {
                const CellLook blank{U' ', kUnknownColour, k.a.bg};
                for (int e = j; e < kTermColumns && LooksLike(blank, want[e]); ++e)
                    onFrom(j, e + 1, k, cost + 3 + (e - j + 1 > 1 ? Digits(e - j + 1) : 0));
            }
            if (erases && a.eraseLine && k.erased == kNoErase) {
                LbKey e = k;
                e.erased = k.a.bg;
                // The cursor stays on the first erased cell.
                nodes.push_back({e, cost + 3});
            }
            if (!wrong(j, k.erased)) onFrom(j, j + 1, k, cost);
        }
    }
    return end;
}

// The lower bound for turning the cells `shown` into `to` from the
// colours of `entry`, the cursor at (row, column), -1 when not known.
int BoundFrom(const std::array<CellLook, kTermColumns * kTermRows>& shown, const TermFrame& to, int row, int column,
              const TermAbilities& a, std::map<Attrs, int> entry) {
    std::array<CellLook, kTermColumns * kTermRows> want;
    std::vector<std::string> glyphs(want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        want[i] = LookOf(to.cells[i], a);
        if (a.glyph) a.glyph(want[i].ch, glyphs[i]);
        else AppendUtf8(glyphs[i], want[i].ch);
    }
    int lastRow = -1;
    for (int r = 0; r < kTermRows; ++r) {
        const size_t first = size_t(r * kTermColumns);
        bool changes = false;
        for (int c = 0; c < kTermColumns; ++c) changes |= !LooksLike(shown[first + size_t(c)], want[first + size_t(c)]);
        if (!changes) continue;
        // Onto the first changed row from where the cursor is; onto each
        // later one with a line feed at least.
        auto reach = [&](int m) { return lastRow < 0 ? MoveLen(row, column, r, m) : 1; };
        entry = RowBound(&want[first], &shown[first], &glyphs[first], entry, reach, a);
        lastRow = r;
    }
    int best = INT32_MAX;
    for (const auto& [attrs, cost] : entry) best = std::min(best, cost);
    if (to.cursorShown && lastRow >= 0 && to.cursorRow != lastRow) ++best;
    return best;
}

// The lower bound for the update from `from` (or an unknown screen) to
// `to`, from the terminal's state as ours finds it: the cursor, its
// visibility and the colours set.
size_t LowerBound(const TermFrame& from, bool fromKnown, const TermFrame& to, const TermAbilities& a,
                  const TermStrings& t, const TermOutput& before) {
    std::array<CellLook, kTermColumns * kTermRows> shown;
    for (size_t i = 0; i < shown.size(); ++i) shown[i] = fromKnown ? LookOf(from.cells[i], a) : CellLook{};
    const std::map<Attrs, int> colours{{{before.fg, before.bg}, 0}};
    int best = BoundFrom(shown, to, before.row, before.column, a, colours);
    // Or a clear (ED 2J) in the background of some blank first.
    std::map<uint32_t, int> blanks;
    for (const TermCell& c : to.cells)
        if (c.ch == U' ') ++blanks[LookOf(c, a).bg];
    std::vector<std::pair<int, uint32_t>> common;
    for (const auto& [bg, n] : blanks) common.push_back({n, bg});
    std::sort(common.rbegin(), common.rend());
    if (a.backColourErase && (!fromKnown || common.size() > 0)) {
        for (size_t k = 0; k < std::min<size_t>(3, common.size()); ++k) {
            const uint32_t bg = common[k].second;
            std::array<CellLook, kTermColumns * kTermRows> cleared;
            cleared.fill({U' ', kUnknownColour, bg});
            const int sgr = before.bg == bg ? 0 : 3 + ColourParamsLen(before.bg, bg, true, a);
            const std::map<Attrs, int> entry{{{before.fg, bg}, 0}};
            best = std::min(best, sgr + 4 + BoundFrom(cleared, to, before.row, before.column, a, entry));
        }
    }
    size_t bytes = size_t(best);
    if (to.cursorShown) {
        if (!before.cursorVisible) bytes += t.showCursor.size();
        if (before.cursorShape != (to.blockCursor ? 1 : 0))
            bytes += (to.blockCursor ? t.blockCursor : t.underlineCursor).size();
    } else if (before.cursorVisible) {
        bytes += t.hideCursor.size();
    }
    return bytes;
}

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
    size_t Draw(const TermFrame& frame) {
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
        return Written() - before;
    }
};
#endif

// ---- the updates ----

struct Update {
    std::string name;
    TermFrame from, to;
    bool fromKnown = true;
    size_t ours = 0, bound = 0, curses = 0;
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
    const RunContext run(*menu.machine, *menu.program);
    rec.frames.push_back(FrameOf(*menu.machine));
    effect();
    std::filesystem::remove_all(menu.dir);
    return rec.frames;
}

// Sequences of frames, each sent after the one before.
std::vector<std::vector<Update>> BuildFrames() {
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
    all.push_back({{"unchanged", menuFrame, menuFrame}});
    return all;
}

// The updates of each depth, measured.
std::vector<std::vector<Update>> Measure(const Depth& depth, std::vector<std::vector<Update>> all) {
    const TermStrings strings;
    for (std::vector<Update>& seq : all) {
        TermOutput out;
        // As the hosts start: the cursor hidden.
        out.cursorVisible = false;
        std::string bytes;
        if (seq.front().fromKnown) EncodeFrame(seq.front().from, depth.abilities, strings, out, bytes);
#ifdef QPH_HAVE_NCURSES
        Curses curses(depth);
        if (seq.front().fromKnown) curses.Draw(seq.front().from);
#endif
        for (Update& u : seq) {
            const TermOutput before = out;
            bytes.clear();
            EncodeFrame(u.to, depth.abilities, strings, out, bytes);
            u.ours = bytes.size();
            u.bound = LowerBound(u.from, u.fromKnown, u.to, depth.abilities, strings, before);
#ifdef QPH_HAVE_NCURSES
            u.curses = curses.Draw(u.to) - (u.fromKnown ? 0 : curses.enterLen);
#endif
        }
    }
    return all;
}

void Report(benchmark::State& state, size_t ours, size_t bound, size_t curses, double frames) {
    state.counters["ours"] = double(ours);
    state.counters["bound"] = double(bound);
    state.counters["ours/bound"] = bound ? double(ours) / double(bound) : 0;
#ifdef QPH_HAVE_NCURSES
    state.counters["ncurses"] = double(curses);
    state.counters["ours/ncurses"] = curses ? double(ours) / double(curses) : 0;
#else
    (void)curses;
#endif
    if (frames > 1) state.counters["frames"] = frames;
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
    Report(state, u.ours, u.bound, u.curses, 1);
}

// A whole effect: its frames summed.
void BM_TermBytesEffect(benchmark::State& state, size_t depth, size_t seq) {
    const std::vector<Update>& frames = Updates(depth)[seq];
    size_t ours = 0, bound = 0, curses = 0;
    for (const Update& u : frames) {
        ours += u.ours;
        bound += u.bound;
        curses += u.curses;
    }
    TimeEncoder(state, frames[frames.size() / 2], Depths()[depth].abilities);
    Report(state, ours, bound, curses, double(frames.size()));
}

const bool registered = [] {
    for (size_t d = 0; d < Depths().size(); ++d) {
        const std::string prefix = std::string("BM_TermBytes/") + Depths()[d].name + "/";
        const char* single[] = {"full", "one_cell", "field_key"};
        for (size_t s = 0; s < 3; ++s)
            benchmark::RegisterBenchmark((prefix + single[s]).c_str(), BM_TermBytes, d, s, size_t(0));
        const std::pair<const char*, size_t> effects[] = {{"squash", 15}, {"fade", 64}};
        for (size_t e = 0; e < 2; ++e) {
            const std::string name = prefix + effects[e].first;
            benchmark::RegisterBenchmark((name + "/all_frames").c_str(), BM_TermBytesEffect, d, 3 + e);
            for (size_t k = 0; k < effects[e].second; ++k)
                benchmark::RegisterBenchmark((name + "/frame:" + std::to_string(k + 1)).c_str(), BM_TermBytes, d, 3 + e,
                                             k);
        }
        benchmark::RegisterBenchmark((prefix + "unchanged").c_str(), BM_TermBytes, d, size_t(5), size_t(0));
    }
    return true;
}();

}  // namespace
