# The VGA's colours in a real xterm that has only 16 (TERM=xterm), through
# its palette: on a private X server, with two of xterm's entries set to a
# user's own colours first,
# - the menu's cells are the headless run's, colour for colour as the DAC
#   gives them (the bar in AA00AA, not xterm's magenta CD00CD);
# - every palette update the program sent during its start-up fade, played
#   into another xterm, shows the 16 colours of the headless frame of the
#   same step;
# - after Esc, SIGTERM, SIGQUIT and a crash (SIGSEGV), xterm's 16 entries
#   answer as before.
# Usage: bash xterm_palette.sh <qphapply binary> <source dir>
set -u
BIN=$(realpath "$1")
TOOL=$(dirname "$BIN")/term_shot_tool
for tool in Xvfb xterm xdotool script; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 77; }
done
[[ -x $TOOL ]] || { echo "skipped: no term_shot_tool beside $BIN"; exit 77; }
export LC_ALL=C.UTF-8

WORK=$(mktemp -d)
XVFB_PID=
XTERM_PID=
cleanup() {
    [[ -n $XTERM_PID ]] && kill "$XTERM_PID" 2>/dev/null
    [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
source "$2/tests/scripts/x_common.bash"
require_magick
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The headless run's menu, and its frames from the start to the end.
(cd "$WORK" && "$BIN" --headless --keys '' --dump-state "$WORK/menu.vga" 2>/dev/null)
mkdir "$WORK/frames"
(cd "$WORK" && "$BIN" --headless --keys '<Esc>' --frames "$WORK/frames" --dump-state "$WORK/last.vga" >/dev/null 2>&1)
# The distinct palettes of the run in order, and a frame of each.
"$TOOL" colours "$WORK"/frames/frame*.vga >"$WORK/palettes"
ls "$WORK"/frames/frame*.vga | paste - "$WORK/palettes" | awk -F'\t' '$2 != last { print $1; last = $2 }' >"$WORK/steps"
(( $(wc -l <"$WORK/steps") >= 60 )) || { echo "FAIL the headless run has $(wc -l <"$WORK/steps") palettes"; exit 1; }

# A user's palette: two entries of xterm's own changed before the program runs.
cat >"$WORK/palette.sh" <<'EOF'
# query FILE: xterm's answers for its 16 entries, read up to the cursor
# report asked after them (R comes in no colour), which is left out.
query() {
    local q='' a='' c i
    for i in $(seq 0 15); do q+="$i;?;"; done
    stty raw -echo
    printf '\033]4;%s\033\\\033[6n' "${q%;}"
    while IFS= read -r -s -n 1 -t 3 c; do a+=$c; [[ $c == R ]] && break; done
    stty sane
    printf '%s' "${a%$'\033'\[*R}" >"$1"
}
printf '\033]4;5;rgb:12/34/56;13;rgb:65/43/21\033\\'
EOF

# Starts xterm with `sh -c CMD` in it and waits for its window: WID.
start_xterm() {
    xterm -geometry 80x25+0+0 -b 0 -tn xterm -T qph-xterm -e bash -c "$1" 2>>"$WORK/xterm.log" &
    XTERM_PID=$!
    WID=
    for _ in $(seq 100); do
        WID=$(xdotool search --name '^qph-xterm$' 2>/dev/null | head -1)
        [[ -n $WID ]] && break
        sleep 0.1
    done
    [[ -n $WID ]] || { echo "FAIL no xterm window: $(cat "$WORK/xterm.log")"; exit 1; }
}
stop_xterm() {
    kill "$XTERM_PID" 2>/dev/null
    wait "$XTERM_PID" 2>/dev/null
    XTERM_PID=
}
shoot() {
    "$IMPORT" -window "$WID" "$WORK/shot.png" 2>/dev/null && "$CONVERT" "$WORK/shot.png" -depth 8 "$WORK/shot.ppm"
}
wait_for() {
    for _ in $(seq 200); do
        [[ -s $1 ]] && return 0
        sleep 0.1
    done
    return 1
}

start_xvfb

# ---- the menu, and the palette after Esc ----
start_xterm "cd '$WORK' && source palette.sh && query before1 &&
    script -q -e -f -c '$BIN' out.rec; echo \$? >rc1; query after1; sleep 60"
menu=1
for _ in $(seq 100); do
    sleep 0.2
    shoot || continue
    read -r width height < <(identify -format '%w %h' "$WORK/shot.png")
    cw=$((width / 80)) ch=$((height / 25))
    "$TOOL" cells "$WORK/menu.vga" "$WORK/shot.ppm" 0 0 "$cw" "$ch" >"$WORK/cells" && { menu=0; break; }
done
(( menu == 0 )) || { fail "the menu's cells are not the headless run's:"; cat "$WORK/cells"; }
cp "$WORK/shot.png" "$WORK/menu.png"
xdotool windowfocus "$WID" key Escape 2>/dev/null
wait_for "$WORK/after1" || fail "the palette was not read after Esc"
[[ $(cat "$WORK/rc1" 2>/dev/null) == 0 ]] || fail "Esc at the menu: exit code '$(cat "$WORK/rc1" 2>/dev/null)'"
grep -q '4;5;rgb:1212/3434/5656' "$WORK/before1" || fail "the user's entry 5 was not set: $(cat -v "$WORK/before1")"
cmp -s "$WORK/before1" "$WORK/after1" ||
    fail "after Esc xterm's palette is not what it was: $(cat -v "$WORK/before1") / $(cat -v "$WORK/after1")"
stop_xterm

# ---- the fade, step by step, played into another xterm ----
# The end of each palette update the program sent of its own (not its
# queries, with ?, nor the user's entries given back in xterm's 4 digits).
LC_ALL=C grep -obaP '\x1b\]4;[0-9]+;rgb:[0-9a-f]{2}/[^\x1b]*\x1b\\' "$WORK/out.rec" |
    LC_ALL=C awk '{ at = index($0, ":"); print substr($0, 1, at - 1) + length($0) - at }' >"$WORK/updates"
updates=$(wc -l <"$WORK/updates")
(( updates >= 60 )) || fail "only $updates palette updates were sent"
cat >"$WORK/replay.sh" <<'EOF'
# Plays out.rec up to each offset of `updates` in turn, each time followed by
# a row of the 16 colours (SGR's index of each PC colour) at the top left.
stty -echo
sgr=(40 44 42 46 41 45 43 47 100 104 102 106 101 105 103 107)
done_at=0 k=0
while read -r at; do
    k=$((k + 1))
    tail -c +$((done_at + 1)) out.rec | head -c $((at - done_at))
    done_at=$at
    printf '\033[1;1H'
    for c in $(seq 0 15); do printf '\033[%sm  ' "${sgr[$c]}"; done
    printf '\033[0m'
    echo "$k" >shown
    while [[ ! -e go$k ]]; do sleep 0.02; done
done <updates
sleep 60
EOF
start_xterm "cd '$WORK' && source replay.sh"
# Each update shows one of the headless run's palettes, in their order (a
# frame the terminal could not take yet folds steps into one update, and a
# loaded machine whose clock jumps ahead skips as many as it fell behind).
mapfile -t steps <"$WORK/steps"
wrong=0 at=0
for k in $(seq "$updates"); do
    for _ in $(seq 100); do [[ $(cat "$WORK/shown" 2>/dev/null) == "$k" ]] && break; sleep 0.02; done
    # The shell has written the update; a busy xterm may not have drawn it
    # yet, so a shot that shows none of the steps is taken again a moment on.
    found=
    for shot in 1 2 3 4 5; do
        shoot
        for ((i = at; i < ${#steps[@]}; i++)); do
            "$TOOL" swatches "${steps[$i]}" "$WORK/shot.ppm" 0 0 $((2 * cw)) "$ch" >"$WORK/swatch" && { found=$i; break; }
        done
        [[ -n $found ]] && break
        sleep 0.1
    done
    if [[ -n $found ]]; then
        at=$((found + 1))
    else
        wrong=$((wrong + 1))
        (( wrong <= 3 )) && { echo "update $k is no palette of the headless run after its step $at:"; head -3 "$WORK/swatch"; }
    fi
    touch "$WORK/go$k"
done
(( wrong == 0 )) || fail "$wrong of $updates palette updates do not show the headless run's colours"
(( at == ${#steps[@]} )) || fail "the updates reached step $at of the headless run's ${#steps[@]}"
stop_xterm

# ---- a signal at the menu: an ending one, a deadly one, a crash ----
for sig in TERM QUIT SEGV; do
    rm -f "$WORK/pid" "$WORK/rc2" "$WORK/before2" "$WORK/after2"
    start_xterm "cd '$WORK' && ulimit -c 0 && source palette.sh && query before2 &&
        { '$BIN' </dev/tty & echo \$! >pid; wait \$!; echo \$? >rc2; } ; query after2; sleep 60"
    wait_for "$WORK/pid" || fail "SIG$sig: the program did not start"
    for _ in $(seq 100); do
        sleep 0.2
        shoot && "$TOOL" cells "$WORK/menu.vga" "$WORK/shot.ppm" 0 0 "$cw" "$ch" >/dev/null && break
    done
    kill -"$sig" "$(cat "$WORK/pid")"
    wait_for "$WORK/after2" || fail "the palette was not read after SIG$sig"
    want=$((128 + $(kill -l "$sig")))
    [[ $(cat "$WORK/rc2" 2>/dev/null) == "$want" ]] || fail "SIG$sig: exit code '$(cat "$WORK/rc2" 2>/dev/null)'"
    cmp -s "$WORK/before2" "$WORK/after2" ||
        fail "after SIG$sig xterm's palette is not what it was: $(cat -v "$WORK/before2") / $(cat -v "$WORK/after2")"
    stop_xterm
done

(( failures == 0 )) && echo "ok xterm shows the DAC's colours at the menu and at each of $updates palette steps, and has its own back"
(( failures == 0 ))
