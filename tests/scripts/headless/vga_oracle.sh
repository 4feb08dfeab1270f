#!/usr/bin/env bash
# Our picture against a VGA that someone else built. For each case a VGA
# state (qphapply --headless --dump-state) boots on QEMU's standard VGA from
# a floppy that programs the adapter with it (tools/vga_boot_image.sh), and
# QEMU's screendump is compared pixel for pixel with our --png of the same
# frame (vga_oracle_tool compare; colours in the DAC's six bits).
#
# Blinking: every state is taken in a frame whose cursor and blinking text
# are in their shown phase (a run that ends in the other phase runs again
# with a pause). QEMU blinks the cursor on its own clock, so four dumps are
# taken 200 ms apart: one must match ours, another differ from it in the
# cursor's cell alone.
#
# QPH_ORACLE_RAW=1 compares without the rules below (to see what they
# cover); on a failure our picture, QEMU's and one of the differences go to
# $QPH_ORACLE_OUT (default vga_oracle beside the binary, in the build).
set -u
BIN=$(realpath "$1")
SRC=$(realpath "$2")
TOOL=$(dirname "$BIN")/vga_oracle_tool
for tool in qemu-system-i386 nasm socat; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 77; }
done
[[ -x $TOOL ]] || { echo "no $TOOL: build the tests"; exit 1; }
OUT=${QPH_ORACLE_OUT:-$(dirname "$BIN")/vga_oracle}

# Where QEMU's VGA departs from the adapter, each a rule of the comparison
# that leaves those pixels out, and the cases it applies to:
#   no-blink      QEMU has no blinking: with blinking on it still draws
#                 attribute bit 7 as a bright background. Left out: the
#                 background dots of such cells (their glyphs are compared).
#   ninth-b0      QEMU's line graphics repeat the eighth dot into the ninth
#                 for B0h-DFh; the adapter does it for C0h-DFh only (the
#                 shades B0h-B2h and the box edges B3h-BFh keep a background
#                 ninth dot). Left out: the ninth dot of B0h-BFh where the
#                 eighth is set.
#   cursor-ninth  QEMU draws the cursor over all nine dots of the cell; the
#                 adapter's cursor covers the eight glyph dots. Left out:
#                 the ninth dot of the cursor's lines.
#   partial-row   QEMU sizes its picture in whole rows (400 div the cell
#                 height lines); the adapter scans all 400 lines, the last
#                 row cut short. Left out: the lines below the last whole row.
CASES=(
    # name              rules
    "menu"
    "info"
    "form-overwrite     ninth-b0 cursor-ninth"
    "form-insert        ninth-b0 cursor-ninth"
    "cursor-cut         ninth-b0 cursor-ninth"
    "idle-clock         ninth-b0 cursor-ninth"
    "squash             ninth-b0 partial-row"
    "fade"
    "exit               cursor-ninth"
    "chars-blink-0      no-blink ninth-b0"
    "chars-blink-2000   no-blink ninth-b0"
    "chars-blink-4000   no-blink ninth-b0"
    "chars-steady-0     ninth-b0 cursor-ninth"
    "chars-steady-2000  ninth-b0 cursor-ninth"
    "chars-steady-4000  ninth-b0 cursor-ninth"
    "chars-squash       ninth-b0 partial-row"
)

WORK=$(mktemp -d)
cleanup() {
    local p
    for p in $(jobs -p); do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

CLOCK='1997-02-16 15:32:28'
byte_at() { od -An -tu1 -j"$2" -N1 "$1" | tr -d ' '; }
# Bit 4 of the frame count: 16 frames shown, 16 not.
shown_phase() { (( ($(byte_at "$1" 8) & 16) == 0 )); }

# The last frame of a run (NAME KEYS), in the shown phase: else again with
# a pause before a final Esc or at the end (a pause before the first key
# runs from the start, so it must outlast the start-up).
run_state() {
    local name=$1 keys=$2 pause k
    for pause in 0 2000 2060 2120 2180 2240 2300; do
        k=$keys
        if (( pause > 0 )); then
            if [[ $k == *'<Esc>' ]]; then k="${k%<Esc>}<wait ${pause}ms><Esc>"; else k="$k<wait ${pause}ms>"; fi
        fi
        (cd "$WORK" && "$BIN" --headless --clock "$CLOCK" --keys "$k" --dump-state "$name.vga" --png "$name.png" \
            >/dev/null 2>&1)
        [[ -s $WORK/$name.vga ]] || { echo "$name: no state written"; return 1; }
        shown_phase "$WORK/$name.vga" && return 0
    done
    echo "$name: no run ended in the cursor's shown phase"
    return 1
}

# The first frame of a run (NAME KEYS TEST) whose state passes TEST.
frame_state() {
    local name=$1 keys=$2 test=$3 f
    # In a folder of its own: the form writes its record where it runs.
    mkdir -p "$WORK/$name.frames"
    (cd "$WORK/$name.frames" && "$BIN" --headless --clock "$CLOCK" --keys "$keys" --frames . \
        --dump-state last.vga >/dev/null 2>&1)
    for f in "$WORK/$name.frames"/frame*.vga; do
        if "$test" "$f"; then
            cp "$f" "$WORK/$name.vga"
            cp "${f%.vga}.png" "$WORK/$name.png"
            return 0
        fi
    done
    echo "$name: no such frame"
    return 1
}

# Form page 1 squashed on its way to page 2: the second time the cells
# shrink to three lines (the first is the menu's on the way to the form).
SHRINKS=0
LAST_MSL=0
page_squashed() {
    local msl=$(( $(byte_at "$1" $((0x29))) & 31 ))
    (( msl == 2 && LAST_MSL == 3 )) && (( ++SHRINKS ))
    LAST_MSL=$msl
    (( SHRINKS == 2 && msl == 2 ))
}
# Half way through the start-up fade: white (DAC entry 63) down from 3Fh
# to 1Fh.
fade_half() { (( $(byte_at "$1" $((0x200 + 63 * 3))) == 0x1F )); }

made_state() {
    local name=$1
    shift
    "$TOOL" make "$WORK/$name.vga" "$@" && "$TOOL" render "$WORK/$name.vga" "$WORK/$name.png"
}

make_states() {
    run_state menu '' &&
    run_state info '<Enter>' &&
    run_state form-overwrite '<Down><Enter>Quentin Aph<Left><Left><Left>' &&
    run_state form-insert '<Down><Enter>Quentin Aph<Left><Left><Left><Ins>' &&
    run_state idle-clock '<Down><Enter>Quentin<wait 125s>' &&
    frame_state squash '<Down><Enter>Quentin<Esc>y' page_squashed &&
    frame_state fade-frame '' fade_half &&
    run_state exit '<Esc>' &&
    # The insert cursor in cells of ten lines: its lines 8 and 9 alone.
    made_state cursor-cut "$WORK/form-insert.vga" --max-scan-line 9 &&
    # The start-up fade runs over an empty screen: its half-way DAC with the
    # menu's text and font.
    made_state fade "$WORK/menu.vga" --dac-of "$WORK/fade-frame.vga" &&
    # Every character in every colour pair, three screens each: the
    # program's font and DAC with blinking on; the adapter's own font and
    # DAC (the exit screen's) with blinking off and the exit screen's cursor
    # moved onto the pattern; the program's font in cells of three lines,
    # the memory after the pattern below it.
    for start in 0 2000 4000; do
        made_state "chars-blink-$start" "$WORK/menu.vga" --pattern "$start" --blink on &&
        made_state "chars-steady-$start" "$WORK/exit.vga" --pattern "$start" --blink off \
            --cursor $((start + 1234)) || return 1
    done &&
    made_state chars-squash "$WORK/menu.vga" --pattern 0 --blink off --max-scan-line 2
}

# Boots the state of case NAME on QEMU and takes four screendumps.
qemu_dumps() {
    local name=$1 dir=$WORK/$1.qemu i
    mkdir -p "$dir"
    bash "$SRC/tools/vga_boot_image.sh" "$WORK/$name.vga" "$dir/floppy.img" || return 1
    timeout 120 qemu-system-i386 -display none -vga std -m 16 -no-reboot -boot a \
        -drive file="$dir/floppy.img",if=floppy,format=raw,readonly=on \
        -monitor unix:"$dir/monitor",server,nowait -debugcon file:"$dir/port-e9" >"$dir/qemu.log" 2>&1 &
    local qemu=$!
    for i in $(seq 1000); do
        [[ -s $dir/port-e9 && -S $dir/monitor ]] && break
        kill -0 "$qemu" 2>/dev/null || break
        sleep 0.05
    done
    if [[ $(cat "$dir/port-e9" 2>/dev/null) != D ]]; then
        echo "$name: the boot floppy reported '$(cat "$dir/port-e9" 2>/dev/null)'"
        cat "$dir/qemu.log"
        kill "$qemu" 2>/dev/null
        return 1
    fi
    {
        for i in 1 2 3 4; do
            echo "screendump $dir/dump$i.ppm"
            sleep 0.2
        done
        echo quit
    } | socat - UNIX-CONNECT:"$dir/monitor" >/dev/null
    wait "$qemu" || { echo "$name: QEMU ended with $?"; cat "$dir/qemu.log"; return 1; }
}

make_states || exit 1

# A few QEMUs at a time.
running=0
for c in "${CASES[@]}"; do
    read -r name _ <<<"$c"
    { qemu_dumps "$name" >"$WORK/$name.boot" 2>&1; echo $? >"$WORK/$name.booted"; } &
    if (( ++running >= 8 )); then
        wait -n
        (( running-- ))
    fi
done
wait
failed=0
for c in "${CASES[@]}"; do
    read -r name rules <<<"$c"
    [[ ${QPH_ORACLE_RAW:-0} == 1 ]] && rules=
    if [[ $(cat "$WORK/$name.booted") != 0 ]]; then
        echo "$name: no screendumps"
        cat "$WORK/$name.boot"
        failed=1
        continue
    fi
    args=()
    for rule in $rules; do args+=(--exclude "$rule"); done
    if "$TOOL" compare "$WORK/$name.vga" "$WORK/$name.png" "${args[@]}" --diff "$WORK/$name.diff.png" \
        "$WORK/$name.qemu"/dump{1,2,3,4}.ppm >"$WORK/$name.result" 2>&1; then
        echo "$name: as QEMU draws it${rules:+ (left out: $rules)}"
    else
        echo "$name: differs from QEMU${rules:+ (left out: $rules)}"
        mkdir -p "$OUT"
        cp "$WORK/$name.vga" "$WORK/$name.png" "$OUT/"
        cp "$WORK/$name.qemu/dump1.ppm" "$OUT/$name.qemu.ppm"
        [[ -f $WORK/$name.diff.png ]] && cp "$WORK/$name.diff.png" "$OUT/"
        failed=1
    fi
    cat "$WORK/$name.result"
done
(( failed )) && { echo "the pictures are in $OUT"; exit 1; }
echo "every case as QEMU's VGA draws it"
