#!/usr/bin/env bash
# The program ended from its menu: the window closes and what a DOS prompt
# would show above the cursor goes to standard output, the rows of the exit
# screen as a headless run of the same keys leaves them, trailing blanks
# trimmed.
set -u
BIN=$(realpath "$1")
source "$2/tests/scripts/window_common.bash"

"$BIN" --headless --keys '<Esc>' --screen "$WORK/screen.txt" >/dev/null 2>&1 ||
    { echo "headless run failed"; exit 1; }
# The exit screen's words are on its first row; the cursor waits below them.
expected=$(head -1 "$WORK/screen.txt" | sed 's/ *$//')
[[ -n $expected ]] || { echo "the headless exit screen is empty"; exit 1; }

start_x
start_window
sleep 2.5
keys Escape
wait_app
(( APP_RC == 0 )) || { echo "exit code $APP_RC"; cat "$WORK/stderr"; exit 1; }
printf '%s\n' "$expected" | cmp -s - "$WORK/stdout" || {
    echo "printed after the program:"; cat -A "$WORK/stdout"; echo "expected:"; printf '%s\n' "$expected" | cat -A
    exit 1
}
echo "the exit screen's rows: $expected"
