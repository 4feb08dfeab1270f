# The door called from a real SyncTERM, the terminal most BBS callers use,
# on a private X server (its source kit in ../shared/syncterm builds and runs
# it; without the kit the test is skipped). SyncTERM draws 1:1 here (an 8x16
# cell is 8x16 pixels), so that its screenshots are the headless pictures'
# own pixels in 8-dot cells:
# - with its status line (80x24) the menu, the viewer after PgDn, Down and
#   PgUp, and the form are the headless pictures of the same keys, in the
#   group's font and colours, glyph by glyph, the 24 rows that hold something;
# - End and Delete edit a field as the headless run of the same keys does:
#   the record's answers are the same;
# - with one minute left the notice stands on the last row shown for its
#   5 seconds;
# - without the status line (80x25) the menu is the whole headless picture.
# Usage: bash syncterm_door.sh <qphapply binary> <source dir>
set -u
BIN=$(realpath "$1")
SRC=$(realpath "$2")
TOOL=$(dirname "$BIN")/term_shot_tool
KIT=${QPH_SYNCTERM_KIT:-}
for d in "$SRC/../shared/syncterm" "$SRC/../../shared/syncterm"; do
    [[ -z $KIT && -x $d/run_door_in_syncterm.sh ]] && KIT=$(realpath "$d")
done
[[ -n $KIT ]] || { echo "skipped: no SyncTERM kit (../shared/syncterm) beside the source"; exit 77; }
for tool in Xvfb xdotool xwd convert python3 bc ss; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 77; }
done
[[ -x $TOOL ]] || { echo "skipped: no term_shot_tool beside $BIN"; exit 77; }
SYNCTERM=$("$KIT/build.sh" 2>/dev/null) || { echo "skipped: SyncTERM does not build here (see $KIT/build.sh)"; exit 77; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A call NAME OPTIONS ACTION...: SyncTERM at 1:1 (the video mode of 80x25
# cells of 8x16 at the aspect of its pixels) with the kit's OPTIONS (one
# word, "" for none), then the actions; its files in $WORK/NAME.
call() {
    local name=$1 options=$2
    shift 2
    mkdir -p "$WORK/$name/home/.config/syncterm"
    printf '[SyncTERM]\nScreenMode=Custom\nCustomColumns=80\nCustomRows=25\nCustomFontHeight=16\nCustomAspectWidth=8\nCustomAspectHeight=5\nScalingFactor=1\n' \
        >"$WORK/$name/home/.config/syncterm/syncterm.ini"
    # The kit fails only in its set-up, which a busy machine can upset: a
    # loopback port that nothing listens on but outgoing connections still
    # hold (EADDRINUSE), a SyncTERM window slower than the kit's 5 s. Such
    # a call is made again, up to three times.
    local try
    for try in 1 2 3; do
        bash "$KIT/run_door_in_syncterm.sh" -o "$WORK/$name" -s "$SYNCTERM" -t 4 -g 500 $options "$BIN" "$@" >"$WORK/$name.log" 2>&1 &&
            return 0
        rm -rf "$WORK/$name/records" "$WORK/$name"/*.png
    done
    fail "the call $name did not run:"
    tail -5 "$WORK/$name.log"
}
# The headless state after KEYS: STATE.
state() { (cd "$WORK" && "$BIN" --headless --keys "$2" --dump-state "$WORK/$1.vga" >/dev/null 2>&1); }
# Call DIR's shot NAME is the state STATE's picture, ROWS (24 or 25) rows
# shown; what differs in $WORK/cmp.
matches() {
    local dir=$1 shot=$2 st=$3 rows=$4 first=0
    local png=$WORK/$dir/$shot.png
    (( rows == 24 )) && first=24
    [[ -s $png ]] || { echo "no screenshot $dir/$shot" >"$WORK/cmp"; return 1; }
    convert "$png" -depth 8 "$WORK/shot.ppm"
    read -r w h < <(identify -format '%w %h' "$png")
    "$TOOL" glyphs "$WORK/$st.vga" "$WORK/shot.ppm" $(((w - 640) / 2)) $(((h - 400) / 2)) 1 "$first" "$rows" >"$WORK/cmp"
}
# Of call DIR's shots NAME1 NAME2 ... (a screen taken again a moment later,
# in case the machine was slow to draw it), one is STATE's picture.
same() {
    local dir=$1 shots=$2 shot
    for shot in $shots; do matches "$dir" "$shot" "$3" "$4" && return 0; done
    fail "$dir: none of $shots is the headless picture of '$3':"
    cat "$WORK/cmp"
}

state menu ''
state viewer '<Enter>'
state paged '<Enter><PgDn>'
state line '<Enter><PgDn><Down>'
state back '<Enter><PgDn><Down><PgUp>'
state form '<Down><Enter>'
keys='<Down><Enter>ABCD<Left><Left><Del><Home>x<End>y<Esc>y'
(cd "$WORK" && "$BIN" --headless --keys "$keys" >/dev/null 2>&1)
mv "$WORK/APPLIED.QPH" "$WORK/headless.QPH"

# ---- with the status line: 24 rows ----
call status "" shot:menu sleep:1 shot:menu2 key:Return sleep:1 shot:viewer sleep:1 shot:viewer2 \
    key:Next sleep:0.5 shot:paged sleep:1 shot:paged2 key:Down sleep:0.5 shot:line sleep:1 shot:line2 \
    key:Prior sleep:0.5 shot:back sleep:1 shot:back2 \
    key:Escape sleep:1.5 key:Down key:Return sleep:1.5 shot:form sleep:1 shot:form2 \
    sleep:0.15 shot:form3 sleep:0.15 shot:form4 sleep:0.15 shot:form5 sleep:0.15 shot:form6 \
    type:ABCD key:Left,Left,Delete,Home type:x key:End type:y key:Escape sleep:0.5 type:y sleep:1.5
same status "menu menu2" menu 24
same status "viewer viewer2" viewer 24
same status "paged paged2" paged 24
same status "line line2" line 24
same status "back back2" back 24
# SyncTERM blinks its own cursor in the field, where the headless picture
# shows none: of shots a moment apart, over more than its blink, one has it
# off.
same status "form form2 form3 form4 form5 form6" form 24
record=$(ls "$WORK"/status/records/APPLIED-*.QPH 2>/dev/null | head -1)
if [[ -z $record ]]; then
    fail "no record from the caller"
elif ! diff <(tail -n +2 "$record") <(tail -n +2 "$WORK/headless.QPH") >"$WORK/d"; then
    fail "the caller's answers differ from the headless run's (< caller, > headless):"
    cat "$WORK/d"
fi

# ---- one minute left: the notice on row 24, the rows above as headless ----
DOOR_MINUTES=1 call minute "-t 1.5" shot:m1 sleep:0.7 shot:m2 sleep:0.7 shot:m3
notice= colours=
for shot in m1 m2 m3; do
    matches minute "$shot" menu 23 || continue
    png=$WORK/minute/$shot.png
    read -r w h < <(identify -format '%w %h' "$png")
    colours=$(convert "$png" -crop "640x16+$(((w - 640) / 2))+$(((h - 400) / 2 + 23 * 16))" +repage -depth 8 \
        -format %c histogram:info:- | grep -oE '#[0-9A-F]{6}' | sort | tr '\n' ' ')
    [[ $colours == "#0000AA #FFFFFF " ]] && notice=$shot
done
[[ -n $notice ]] || fail "no shot of the menu shows the notice on row 24, white on blue (last: $colours)"

# ---- without the status line: 25 rows ----
call whole -c shot:menu sleep:1 shot:menu2
same whole "menu menu2" menu 25

(( failures == 0 )) && echo "ok SyncTERM shows the headless pictures in the group's font and colours, 24 and 25 rows, edits as headless"
(( failures == 0 ))
