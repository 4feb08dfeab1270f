#!/usr/bin/env bash
# The window shows what the headless run draws: into the info viewer with
# Down, Up, Enter, the window twice 720x540 on a screen with room for it, a
# screenshot against the headless PNG of the same keys: no dot lost and
# none stretched unevenly, at 2x across and 2.7x down
# (tests/tools/scaled_picture_tool.cpp); then Esc twice, and the exit
# screen's lines appear on standard output as the headless screen has them,
# as does the refusal on an EGA. Without a display, --window refuses with
# one line.
set -u
BIN=$(realpath "$1")
source "$2/tests/scripts/window_common.bash"
require_magick

"$BIN" --headless --keys '<Down><Up><Enter>' --png "$WORK/viewer.png" 2>/dev/null
"$BIN" --headless --keys '<Down>' --png "$WORK/menu.png" 2>/dev/null
"$BIN" --headless --keys '<Down><Up><Enter><Esc><Esc>' --screen "$WORK/exit.txt" >/dev/null 2>&1 ||
    { echo "headless run did not end with 0"; exit 1; }

# Without a display: one line, exit code 2, no window of another kind.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 "$BIN" --window >"$WORK/nodisplay.out" 2>&1
rc=$?
(( rc == 2 )) || { echo "without a display: exit code $rc"; cat "$WORK/nodisplay.out"; exit 1; }
(( $(wc -l <"$WORK/nodisplay.out") == 1 )) || { echo "without a display:"; cat "$WORK/nodisplay.out"; exit 1; }

# Trailing blanks cut and blank rows at the end dropped, as a prompt shows.
trimmed() { sed 's/ *$//' "$1" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

XVFB_SCREEN=1600x1200x24 start_x
# On an EGA the program refuses at once; the refusal is left on the command
# line as the headless screen holds it.
"$BIN" --headless --machine ega --screen "$WORK/ega.txt" >/dev/null 2>&1
(cd "$WORK" && timeout 20 "$BIN" --window --machine ega >"$WORK/ega.out" 2>"$WORK/ega.err")
rc=$?
(( rc == 0 )) || { echo "refusal: exit code $rc"; cat "$WORK/ega.err"; exit 1; }
diff <(trimmed "$WORK/ega.txt") "$WORK/ega.out" || { echo "refusal not on standard output"; exit 1; }
[[ -s $WORK/ega.out ]] || { echo "refusal: nothing on standard output"; exit 1; }

start_window
sleep 2.5              # the start-up fade and the menu's unsquash
keys Down Up Return

# The picture's place in the window: whole multiples of 720x540, centred.
eval "$(xdotool getwindowgeometry --shell "$WID")"
k=$(( WIDTH / 720 < HEIGHT / 540 ? WIDTH / 720 : HEIGHT / 540 ))
(( k == 2 )) || { echo "the window is not twice 720x540: ${WIDTH}x$HEIGHT"; exit 1; }
PW=$(( 720 * k )); PH=$(( 540 * k ))
PX=$(( X + (WIDTH - PW) / 2 )); PY=$(( Y + (HEIGHT - PH) / 2 ))

scaled="$(dirname "$BIN")/scaled_picture_tool"
# The squash into the viewer takes half a second; a loaded machine may
# take longer, so the screenshot is taken again until it settles.
for _ in $(seq 20); do
    sleep 0.5
    "$IMPORT" -window root "$WORK/shot.png"
    "$scaled" "$WORK/shot.png" "$PX" "$PY" "$PW" "$PH" "$WORK/viewer.png" >"$WORK/sharp.txt" && break
done
cat "$WORK/sharp.txt"
grep -q "^0 of 288000 dots lost; 0 of" "$WORK/sharp.txt" ||
    { echo "the window does not show the viewer sharply"; cp "$WORK/shot.png" /tmp/window_picture_fail.png; exit 1; }
"$scaled" "$WORK/shot.png" "$PX" "$PY" "$PW" "$PH" "$WORK/menu.png" >/dev/null &&
    { echo "the comparison cannot tell the menu from the viewer"; exit 1; }

keys Escape
sleep 1.5
keys Escape
wait_app
(( APP_RC == 0 )) || { echo "exit code $APP_RC"; cat "$WORK/stderr"; exit 1; }
# The headless screen down to its last non-blank row, trailing blanks cut.
if ! diff <(trimmed "$WORK/exit.txt") "$WORK/stdout"; then
    echo "standard output is not the exit screen"
    exit 1
fi
[[ -s $WORK/stdout ]] || { echo "nothing on standard output"; exit 1; }
[[ ! -s $WORK/stderr ]] || { echo "unexpected errors:"; cat "$WORK/stderr"; exit 1; }
echo "window picture and exit lines as headless"
