# The program in a real terminal: xterm (80x24, UTF-8, 24-bit colour) on a
# private X server shows the main menu where the headless run puts it, with
# the bar in the VGA's magenta behind the first entry and black around it, and
# Esc ends the program with 0. The shot is left beside the binary as
# terminal-xterm.png, the picture of the README's quick start (docs/terminal.png).
# Usage: bash terminal_xterm.sh <qphapply binary> <source dir>
set -u
BIN=$(realpath "$1")
for tool in Xvfb xterm xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
convert -version 2>/dev/null | grep -q ImageMagick || { echo "SKIP: convert is not ImageMagick's"; exit 77; }
font="DejaVu Sans Mono"
fc-list 2>/dev/null | grep -q "$font" || { echo "SKIP: $font is not installed (fonts-dejavu-core)"; exit 77; }
export LC_ALL=C.UTF-8

work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Where the headless run draws the menu's first entry (1-based row and
# columns of its text).
(cd "$work" && "$BIN" --headless --keys '' --screen "$work/menu.txt" 2>/dev/null)
row=$(grep -n 'QUENTAPHiR Info File' "$work/menu.txt" | cut -d: -f1)
first=$(grep 'QUENTAPHiR Info File' "$work/menu.txt" | awk '{ print index($0, "QUENTAPHiR Info File") }')
[ -n "$row" ] && [ -n "$first" ] || { echo "FAIL the headless menu has no first entry"; exit 1; }
last=$((first + 19))
# At 80x24 the terminal shows rows 1-24 while row 25 is blank.
[ -z "$(sed -n 25p "$work/menu.txt" | tr -d ' ')" ] || { echo "FAIL row 25 of the menu holds text"; exit 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

# xterm as a user's: its own TERM and COLORTERM, no border inside the window.
xterm -geometry 80x24+0+0 -b 0 -fa "$font" -fs 13 -bg black -fg gray -tn xterm-256color -T qph-xterm \
    -e env COLORTERM=truecolor sh -c "cd '$work' && '$BIN'; echo \$? >'$work/rc'" 2>"$work/xterm.log" &
wid=
for _ in $(seq 100); do
    wid=$(xdotool search --name '^qph-xterm$' 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { echo "FAIL no xterm window: $(cat "$work/xterm.log")"; exit 1; }

# The share of the VGA's magenta (AA00AA) among the pixels of cells
# [c1, c2] of terminal row r (0-based) in the shot.
magenta() {
    local r=$1 c1=$2 c2=$3
    local x=$(( c1 * cw )) y=$(( r * ch )) w=$(( (c2 - c1 + 1) * cw ))
    convert "$work/shot.png" -crop "${w}x${ch}+${x}+${y}" +repage -fill white -fuzz 2% -opaque '#AA00AA' \
        -fill black +opaque white -format '%[fx:round(100*mean)]' info:
}
# The menu is up once the bar is there; the first frames fade in.
bar=0
for _ in $(seq 100); do
    sleep 0.2
    import -window "$wid" "$work/shot.png" 2>/dev/null || continue
    read -r width height < <(identify -format '%w %h' "$work/shot.png")
    cw=$(( width / 80 )) ch=$(( height / 24 ))
    bar=$(magenta $((row - 1)) $((first - 1)) $((last - 1)))
    [ "$bar" -ge 40 ] && break
done
[ "$bar" -ge 40 ] || fail "the bar behind 'QUENTAPHiR Info File' is not magenta ($bar% of its pixels)"
above=$(magenta $((row - 2)) 0 79)
below=$(magenta "$row" 0 79)
# (A line of the bar's pixels may fall into the next row where the font's
# cell height is not what the window divides into.)
[ "$above" -le 5 ] && [ "$below" -le 5 ] || fail "magenta outside the bar: $above% of the row above, $below% below"
sleep 1
import -window "$wid" "$work/shot.png"

# xterm takes no synthetic events: the key goes to the focused window.
xdotool windowfocus "$wid" key Escape 2>/dev/null
for _ in $(seq 100); do
    [ -s "$work/rc" ] && break
    sleep 0.1
done
[ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || fail "Esc at the menu: exit code '$(cat "$work/rc" 2>/dev/null)'"

cp "$work/shot.png" "$(dirname "$BIN")/terminal-xterm.png"
[ "$failures" -eq 0 ] && echo "ok xterm shows the menu with its bar where the headless run has it, Esc ends it with 0"
[ "$failures" -eq 0 ]
