# Shared by the window tests: a private X server, the program in a window on
# it, and ImageMagick for screenshots. Sourced with the binary in $BIN.
# Exits 77 (skipped) when a tool is missing.

# xdotool types the tests' UTF-8 text only in a UTF-8 locale.
export LC_ALL=C.UTF-8

source "$(dirname "${BASH_SOURCE[0]}")/x_common.bash"

for tool in Xvfb xdotool xmodmap; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 77; }
done
if [[ ! -x $(dirname "$BIN")/qphapply-window ]]; then
    echo "skipped: built without the window (no qphapply-window beside $BIN)"
    exit 77
fi
WORK=$(mktemp -d)
XVFB_PID=
APP_PID=
cleanup() {
    [[ -n $APP_PID ]] && kill "$APP_PID" 2>/dev/null
    [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

start_x() {
    start_xvfb
    # The letters the tests type that the server's US keymap lacks get keys
    # of their own. Otherwise xdotool maps a key for each such letter just
    # before pressing it, and a busy program may read the press under the
    # old mapping and lose the letter.
    xmodmap -e 'keycode 93 = eacute Eacute'
}

# Starts the program in a window (in $WORK) and waits for its window: WID.
# Only a shown window counts: the program shows it once it can draw in it.
start_window() {
    (cd "$WORK" && exec "$BIN" --window >"$WORK/stdout" 2>"$WORK/stderr") &
    APP_PID=$!
    WID=
    for _ in $(seq 100); do
        WID=$(xdotool search --onlyvisible --name '^qphapply$' 2>/dev/null | head -1)
        [[ -n $WID ]] && break
        sleep 0.1
    done
    [[ -n $WID ]] || { echo "no window appeared"; cat "$WORK/stderr"; exit 1; }
}

keys() {
    for k in "$@"; do
        xdotool key --window "$WID" "$k"
        sleep 0.3
    done
}

type_text() {
    xdotool type --window "$WID" --delay 60 "$1"
    sleep 0.3
}

# Waits for the program to end; sets APP_RC.
wait_app() {
    for _ in $(seq 100); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$APP_PID" 2>/dev/null; then echo "the program did not end"; exit 1; fi
    APP_RC=0
    wait "$APP_PID" || APP_RC=$?
    APP_PID=
}
