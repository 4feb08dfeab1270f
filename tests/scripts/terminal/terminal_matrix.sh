# The program in the terminals Debian ships, as a user starts it from a shell
# in each: every installed terminal of the list, at 80x25 and 80x24, in a
# UTF-8 locale and in none, with --palette auto and on, each case on a
# private X server of its own, several side by side. In each case
#   - the menu, the viewer after PgDn and the form with a typed name are the
#     headless run's cell for cell (ink where it has ink, each colour the
#     DAC's, or, where the terminal shows its own colours, even cells even);
#   - after the end (Esc y Esc y Enter Esc, exit code 0) the terminal shows
#     the program's last lines from row 1, column 1 and nothing else;
#   - the terminal's 16 palette entries answer after the end as before.
# It prints the matrix with its figures: the cells that differ, the colour
# distance to the DAC (the largest difference of a red, green or blue), the
# palette before and after. A terminal that is not installed is skipped.
# Usage: bash terminal_matrix.sh <qphapply binary> <source dir> [terminal...]
# QPH_MATRIX_JOBS sets how many cases run at once (default: half the cores,
# at most 6); QPH_MATRIX_KEEP=DIR keeps each case's shots and files there.
set -u
BIN=$(realpath "$1")
SRC=$2
shift 2
TOOL=$(dirname "$BIN")/term_shot_tool
for tool in Xvfb xdotool xterm; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 77; }
done
[[ -x $TOOL ]] || { echo "skipped: no term_shot_tool beside $BIN"; exit 77; }

WORK=$(mktemp -d)
cleanup() {
    local pids
    pids=$(jobs -p)
    [[ -n $pids ]] && kill $pids 2>/dev/null
    wait 2>/dev/null
    [[ -n ${QPH_MATRIX_KEEP-} ]] && { rm -rf "$QPH_MATRIX_KEEP"; cp -r "$WORK/cases" "$QPH_MATRIX_KEEP"; }
    rm -rf "$WORK"
}
trap cleanup EXIT
source "$SRC/tests/scripts/x_common.bash"
require_magick

# Each terminal: the program that starts it, and its colours with --palette
# auto and on: "dac" the DAC's own (the palette set, or 24-bit cells), a
# number the farthest a colour may be (256 colours), "own" the terminal's
# (it takes no palette and was asked for its indexed colours).
declare -A PROGRAM=(
    [xterm]=xterm [kitty]=kitty [gnome-terminal]=gnome-terminal [xfce4-terminal]=xfce4-terminal
    [lxterminal]=lxterminal [konsole]=konsole [qterminal]=qterminal [alacritty]=alacritty [urxvt]=urxvt
    [st]=stterm [mlterm]=mlterm [tmux]=tmux [screen]=screen
)
declare -A COLOURS=(
    [xterm]="dac dac" [kitty]="dac dac" [gnome-terminal]="dac dac" [xfce4-terminal]="dac dac"
    [lxterminal]="dac dac" [konsole]="dac dac" [qterminal]="dac dac" [alacritty]="dac dac"
    [urxvt]="10 dac" [st]="10 dac" [mlterm]="dac dac" [tmux]="own own" [screen]="own own"
)
# How far a blank cell's last pixel column may be from its colour where the
# terminal leaves a glyph's spill of an earlier screen there: mlterm 3.9
# draws U+2580 one pixel into the cell on its left (the logo's #0b-#0d at
# the form's rim, 0x28 of a full blue) and repaints only the half block's
# own cell when it changes: printf's half block and blank leave it as well.
declare -A REMNANT=([mlterm]=48)
TERMINALS=(xterm kitty gnome-terminal xfce4-terminal lxterminal konsole qterminal alacritty urxvt st mlterm tmux screen)
(($# > 0)) && TERMINALS=("$@")

# The headless run at each moment a case looks at.
KEYS_VIEWER='<Enter><PgDn>'
KEYS_FORM="$KEYS_VIEWER<Esc><Down><Enter>Zed"
KEYS_END="$KEYS_FORM<Esc>y<Esc>y<Enter><Esc>"
(cd "$WORK" && "$BIN" --headless --keys '' --dump-state menu.vga 2>/dev/null
    "$BIN" --headless --keys "$KEYS_VIEWER" --dump-state viewer.vga 2>/dev/null
    "$BIN" --headless --keys "$KEYS_FORM" --dump-state form.vga 2>/dev/null
    "$BIN" --headless --keys "$KEYS_END" --screen end.txt >/dev/null 2>&1)
[[ -s $WORK/menu.vga && -s $WORK/viewer.vga && -s $WORK/form.vga ]] || { echo "FAIL the headless runs"; exit 1; }

# Runs in the terminal: the palette asked for one entry a sequence (some
# terminals answer only the first of a list), then the whole screen in
# the terminal's own red until the test has found the cells, then the
# program.
cat >"$WORK/pane.sh" <<'EOF'
case=$1 bin=$2 palette=$3 locale=$4
cd "$case"
exec 4>/dev/tty
query() {
    local i a c out=
    stty raw -echo
    for i in $(seq 0 15); do
        printf '\033]4;%d;?\033\\\033[c' "$i" >&4
        a=
        while IFS= read -r -s -n 1 -d '' -t 2 c </dev/tty; do
            a+=$c
            [[ $a =~ $'\033'\[\?[0-9\;]*c$ ]] && break
        done
        [[ $a =~ rgb:([0-9a-fA-F/]*) ]] && out+="$i=${BASH_REMATCH[1]} "
    done
    stty sane
    echo "$out" >"$1"
}
query before
stty size >size
printf '\033[?25l\033[H\033[41m'
read -r rows columns <size
for ((i = 0; i < rows * columns; i++)); do printf ' '; done
printf '\033[m'
touch filled
while [[ ! -e go ]]; do sleep 0.05; done
printf '\033[H\033[2J\033[?25h'
if [[ $locale == none ]]; then unset LANG LC_ALL LC_CTYPE; else export LANG=C.UTF-8; unset LC_ALL LC_CTYPE; fi
"$bin" --palette "$palette"
echo $? >rc
printf '\033[?25l'
query after
touch ended
sleep 120
EOF

# Starts terminal $1 of $2 columns and $3 rows running pane.sh in case
# directory $4 (with the palette $5 and locale $6).
launch() {
    local t=$1 c=$2 r=$3 dir=$4
    local run=(bash "$WORK/pane.sh" "$dir" "$BIN" "$5" "$6")
    case $t in
    xterm) xterm -geometry "${c}x$r+0+0" -e "${run[@]}" ;;
    kitty) kitty -o initial_window_width="${c}c" -o initial_window_height="${r}c" -o remember_window_size=no "${run[@]}" ;;
    gnome-terminal) dbus-run-session -- gnome-terminal --wait --hide-menubar --geometry "${c}x$r" -- "${run[@]}" ;;
    xfce4-terminal) xfce4-terminal --disable-server --hide-menubar --hide-toolbar --hide-scrollbar --geometry "${c}x$r" -x "${run[@]}" ;;
    lxterminal) lxterminal --geometry="${c}x$r" -e "${run[*]}" ;;
    konsole) konsole --nofork --hide-menubar --hide-tabbar -p TerminalColumns="$c" -p TerminalRows="$r" -e "${run[@]}" ;;
    qterminal) qterminal -e "${run[*]}" ;;
    alacritty) alacritty -o window.dimensions.columns="$c" -o window.dimensions.lines="$r" -e "${run[@]}" ;;
    urxvt) urxvt -geometry "${c}x$r" -e "${run[@]}" ;;
    st) stterm -g "${c}x$r" -e "${run[@]}" ;;
    mlterm) mlterm -g "${c}x$r" -e "${run[@]}" ;;
    # Inside xterm with no configuration of the user's: tmux's status line
    # takes a row, so its xterm has one more.
    tmux) xterm -geometry "${c}x$((r + 1))+0+0" -e tmux -L qph -f /dev/null new-session "${run[@]}" ;;
    screen) xterm -geometry "${c}x$r+0+0" -e screen "${run[@]}" ;;
    esac
}

# One case: terminal, rows, locale (utf8 or none), palette (auto or on).
# Its line of the matrix goes to $WORK/results/NAME, its failures to
# NAME.fail.
run_case() {
    local t=$1 rows=$2 locale=$3 palette=$4
    local name="$t-$rows-$locale-$palette"
    local dir=$WORK/cases/$name
    mkdir -p "$dir"
    local out=$WORK/results/$name failed=$WORK/results/$name.fail
    fault() { echo "$name: $*" >>"$failed"; }
    local colours
    read -ra colours <<<"${COLOURS[$t]}"
    local tolerance=${colours[0]}
    [[ $palette == on ]] && tolerance=${colours[1]}
    case $tolerance in dac) tolerance=0 ;; own) tolerance=-1 ;; esac

    Xvfb -displayfd 3 -noreset -br -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
    local xvfb=$!
    echo "$(date +%s.%N) start" >>"$dir/times"
    local i
    for i in $(seq 100); do [[ -s $dir/display ]] && break; sleep 0.1; done
    [[ -s $dir/display ]] || { fault "Xvfb did not start"; kill $xvfb; return; }
    export DISPLAY=:$(head -1 "$dir/display")
    local lang=C.UTF-8
    [[ $locale == none ]] && lang=C
    # As from a user's shell: no configuration of their own, the locale's.
    HOME=$dir XDG_CONFIG_HOME=$dir/.config LANG=$lang LC_ALL= LIBGL_ALWAYS_SOFTWARE=1 \
        launch "$t" 80 "$rows" "$dir" "$palette" "$locale" >"$dir/terminal.log" 2>&1 &
    local term=$!
    finish() {
        kill $term 2>/dev/null
        sleep 0.3
        kill $xvfb 2>/dev/null
        wait $term $xvfb 2>/dev/null
    }
    for i in $(seq 300); do [[ -e $dir/filled ]] && break; sleep 0.1; done
    [[ -e $dir/filled ]] || { fault "the terminal did not start: $(tail -3 "$dir/terminal.log")"; finish; return; }
    local wid=
    local w g
    # The largest window on the display is the terminal's.
    local best=0
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        g=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ { split($2, s, "x"); print s[1] * s[2] }')
        [[ -n $g ]] && ((g > best && g < 1280 * 1024)) && { best=$g; wid=$w; }
    done
    [[ -n $wid ]] || { fault "no window"; finish; return; }
    local shot=$dir/shot
    shoot() { "$IMPORT" -window "$wid" "$shot.png" 2>/dev/null && "$CONVERT" "$shot.png" "$shot.ppm" 2>/dev/null; }
    read -r trows tcols <"$dir/size"
    local grid=
    for i in $(seq 30); do
        sleep 0.2
        shoot && grid=$("$TOOL" grid "$shot.ppm" "$tcols" "$trows" 2>"$dir/grid.log") && break
        grid=
    done
    [[ -n $grid ]] || { fault "no grid of cells: $(cat "$dir/grid.log")"; finish; return; }
    local left top cw ch
    read -r left top cw ch <<<"$grid"
    # A terminal that did not take the size asked for is made so.
    if ((trows != rows || tcols != 80)); then
        local ww wh
        read -r ww wh < <(identify -format '%w %h' "$shot.png")
        xdotool windowsize "$wid" $((ww + (80 - tcols) * cw)) $((wh + (rows - trows) * ch))
        sleep 0.5
    fi
    touch "$dir/go"
    echo "$(date +%s.%N) go" >>"$dir/times"

    # Waits until the shot's cells are the state's, or 15 s: "N cells differ,
    # distance D" into $result.
    local result
    look() {
        echo "$(date +%s.%N) look $1" >>"$dir/times"
        local state=$1 firstrow=0 k
        ((rows == 24)) && firstrow=24
        result="no shot"
        for k in $(seq 75); do
            sleep 0.2
            shoot || continue
            "$TOOL" match "$state" "$shot.ppm" "$left" "$top" "$cw" "$ch" "$firstrow" "$rows" "$tolerance" \
                "${REMNANT[$t]-0}" >"$dir/match"
            local rc=$?
            result="$(sed -n 's/ of .* cells differ//p' "$dir/match") differ, distance $(sed -n 's/colour distance //p' "$dir/match")"
            ((rc == 0)) && return 0
            ((rc == 2)) && break
        done
        cp "$shot.png" "$dir/$(basename "$state" .vga).png"
        return 1
    }
    key() { echo "$(date +%s.%N) key $*" >>"$dir/times"; xdotool windowfocus --sync "$wid" 2>/dev/null; xdotool key --delay 60 "$@" 2>/dev/null; }
    local menu viewer form
    look "$WORK/menu.vga" || fault "the menu: $(head -3 "$dir/match" | tr '\n' ';')"
    menu=$result
    key Return Next
    look "$WORK/viewer.vga" || fault "the viewer: $(head -3 "$dir/match" | tr '\n' ';')"
    viewer=$result
    key Escape Down Return
    sleep 0.8
    xdotool type --delay 60 Zed 2>/dev/null
    look "$WORK/form.vga" || fault "the form: $(head -3 "$dir/match" | tr '\n' ';')"
    form=$result
    key Escape y
    sleep 0.8
    key Escape y
    sleep 0.8
    key Return
    sleep 0.8
    key Escape
    for i in $(seq 150); do [[ -e $dir/ended ]] && break; sleep 0.1; done
    local end="not ended"
    if [[ -e $dir/ended ]]; then
        [[ $(cat "$dir/rc") == 0 ]] || fault "exit code $(cat "$dir/rc")"
        sleep 0.3
        shoot
        "$TOOL" ink "$shot.ppm" "$left" "$top" "$cw" "$ch" 80 "$rows" >"$dir/ink"
        # The program's last lines (the banner, after an application two
        # more) from row 1, column 1, and nothing below them.
        if [[ $(head -1 "$dir/ink") == '#'*'#'* ]] && (($(head -1 "$dir/ink" | tr -cd '#' | wc -c) >= 50)) &&
            ! grep -n '#' "$dir/ink" | grep -vq '^[1-3]:#'; then
            end="row 1"
        else
            end="$(grep -c '#' "$dir/ink") rows with ink"
            fault "after the end: $(grep -n '#' "$dir/ink" | head -3 | tr '\n' ' ')"
            cp "$shot.png" "$dir/end.png"
        fi
    else
        fault "the program did not end"
    fi
    local before after answered
    before=$(cat "$dir/before")
    after=$(cat "$dir/after" 2>/dev/null)
    answered=$(wc -w <<<"$before")
    local pal="$answered answered"
    if ((answered > 0)); then
        if [[ $before == "$after" ]]; then
            pal+=", the same after"
        else
            pal+=", changed after: $(diff <(tr ' ' '\n' <<<"$before") <(tr ' ' '\n' <<<"$after") | grep '^>' | tr '\n' ' ')"
            fault "the palette after the end: $pal"
        fi
    fi
    printf '%-15s %2s %-4s %-4s | %-22s | %-22s | %-22s | %-7s | %s\n' "$t" "$rows" "$locale" "$palette" \
        "$menu" "$viewer" "$form" "$end" "$pal" >"$out"
    finish
}

jobs_max=${QPH_MATRIX_JOBS:-$(($(nproc) / 2))}
((jobs_max > 6)) && jobs_max=6
((jobs_max < 1)) && jobs_max=1
mkdir -p "$WORK/results" "$WORK/cases"
skipped=()
ran=0
for t in "${TERMINALS[@]}"; do
    [[ -n ${PROGRAM[$t]-} ]] || { echo "FAIL no such terminal in the matrix: $t"; exit 1; }
    command -v "${PROGRAM[$t]}" >/dev/null || { skipped+=("$t (${PROGRAM[$t]} not installed)"); continue; }
    for rows in 25 24; do
        for locale in utf8 none; do
            # GNOME Terminal will not start in any locale but UTF-8.
            if [[ $t == gnome-terminal && $locale == none ]]; then
                ((rows == 25)) && skipped+=("gnome-terminal without a locale (it says \"Non UTF-8 locale is not supported\" and ends)")
                continue
            fi
            for palette in auto on; do
                while (($(jobs -rp | wc -l) >= jobs_max)); do wait -n; done
                run_case "$t" "$rows" "$locale" "$palette" &
                ran=$((ran + 1))
            done
        done
    done
done
wait
((${#skipped[@]} > 0)) && printf 'skipped: %s\n' "${skipped[@]}"
((ran == 0)) && { echo "skipped: none of the terminals is installed"; exit 77; }
printf '%-15s %2s %-4s %-4s | %-22s | %-22s | %-22s | %-7s | %s\n' terminal "" locale pal. "menu: cells" "viewer" "form" "end" "palette"
ls "$WORK/results" | grep -v '\.fail$' | while read -r f; do cat "$WORK/results/$f"; done | sort
failures=$(cat "$WORK"/results/*.fail 2>/dev/null | wc -l)
cat "$WORK"/results/*.fail 2>/dev/null | sed 's/^/FAIL /'
((failures == 0)) && echo "ok $ran cases in ${#TERMINALS[@]} terminals"
((failures == 0))
