#!/bin/bash
# Scrolls and character shifts in a real terminal (tmux): for terminals
# that scroll each their own way (xterm: a region with SU/SD, ICH/DCH, bce;
# tmux: no bce; the Linux console: a region and IL/DL; vt100: a region with
# line feeds and reverse indexes), the info viewer scrolled by lines and
# pages, and a field typed into in insert mode, show in every cell the
# character, and for all but blanks its colours, that the same terminal
# shows when its entry has none of them and every cell is drawn (tmux's
# capture does not tell an erased cell's colour; tests/program/terminal_encoder_test
# checks those through libvterm). The bytes sent show that it did scroll.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"
command -v tic >/dev/null || { echo "skipped: tic (ncurses-bin) not installed"; exit 77; }
CELLS="$(dirname "$BIN")/pane_cells_tool"
[[ -x $CELLS ]] || { echo "skipped: pane_cells_tool is not built beside $BIN"; exit 77; }

# start_program empties $WORK: what is kept across runs goes here.
KEEP=$(mktemp -d)
trap 'cleanup; [[ -n ${QPH_KEEP-} ]] || rm -rf "$KEEP"' EXIT

# Each entry as tmux takes it (tmux repeats only ASCII characters by REP,
# so without rep) and again without its scrolls and shifts, in a folder of
# our own that ncurses reads before the system's.
export TERMINFO="$KEEP/terminfo"
mkdir -p "$TERMINFO"
for term in xterm-256color tmux-256color linux vt100; do
    printf '%s-moves|%s in tmux,\n    rep@, use=%s,\n' "$term" "$term" "$term" >"$KEEP/$term.ti"
    printf '%s-still|%s without scrolls or shifts,\n    csr@, ind@, ri@, indn@, rin@, il@, il1@, dl@, dl1@, ich@, ich1@, dch@, dch1@, use=%s-moves,\n' \
        "$term" "$term" "$term" >>"$KEEP/$term.ti"
    tic -x -o "$TERMINFO" "$KEEP/$term.ti" 2>/dev/null || fail "tic could not compile $term's entries"
done

# The keys of the session, each once the screen is still; the screen
# (each cell's character and the colours that show, as tmux holds them)
# after the viewer and after the typing.
play() {
    PANE_TERM=$1 PANE_COLORTERM=$2 PANE_COLUMNS=80 PANE_ROWS=25 start_program
    T pipe-pane -o "cat >>'$KEEP/bytes'"
    # The menu, and time for the screen change that brings it in.
    wait_for 'screen_has "Quit Da Crap!"' 15 || fail "$1: no menu"
    sleep 1
    T send-keys Enter
    wait_for 'screen_has "After months of rumours"' 10 || fail "$1: no info file"
    sleep 0.6
    local k
    for k in Down Down Down NPage Up Up NPage PPage Down; do
        T send-keys "$k"
        sleep 0.3
    done
    sleep 0.3
    T capture-pane -p -e | "$CELLS" >"$3.viewer"
    T send-keys Escape
    wait_for 'screen_has "Quit Da Crap!"' 10 || fail "$1: no menu after the info file"
    sleep 0.6
    T send-keys Down Enter
    wait_for 'screen_has "Handle"' 10 || fail "$1: no form"
    sleep 0.6
    T send-keys -l "Quentin Tarantula"
    T send-keys Home Right Right Right Insert
    T send-keys -l "xyz"
    T send-keys Left Left BSpace Delete
    sleep 0.5
    T capture-pane -p -e | "$CELLS" >"$3.form"
    T pipe-pane
}

for term in xterm-256color tmux-256color linux vt100; do
    play "$term-still" truecolor "$KEEP/still"
    rm -f "$KEEP/bytes"
    play "$term-moves" truecolor "$KEEP/moved"
    cmp -s "$KEEP/still.viewer" "$KEEP/moved.viewer" ||
        { diff "$KEEP/still.viewer" "$KEEP/moved.viewer" | head -20; fail "$term: the viewer scrolled shows other cells"; }
    cmp -s "$KEEP/still.form" "$KEEP/moved.form" ||
        { diff "$KEEP/still.form" "$KEEP/moved.form" | head -20; fail "$term: the field typed into shows other cells"; }
    # How each terminal scrolls: xterm and tmux by SU/SD or a region, the
    # console by its region or IL/DL, a vt100 by line feeds and reverse
    # indexes in its region.
    case $term in
    xterm-256color | tmux-256color) pattern=$'\e\\[[0-9]*[ST]' ;;
    linux) pattern=$'\e\\[[0-9;]*r|\e\\[[0-9]*[LM]' ;;
    vt100) pattern=$'\e\\[[0-9;]+r' ;;
    esac
    grep -qaE "$pattern" "$KEEP/bytes" || fail "$term: the viewer did not scroll"
    echo "ok: $term scrolls and shifts to the same screen as it draws ($(wc -c <"$KEEP/bytes") bytes)"
done
