#!/usr/bin/env bash
# Closing the window ends the program at once, as switching the machine off
# would: exit code 0, nothing printed, and the record file keeps the page of
# answers written before. Typed text and Enter reach the fields as in a
# headless run of the same keys.
set -u
BIN=$(realpath "$1")
source "$2/tests/scripts/window_common.bash"

mkdir "$WORK/headless"
(cd "$WORK/headless" && "$BIN" --headless --keys '<Down><Enter>Zé Cool<Enter>Nick<Esc>y' >/dev/null 2>&1)
[[ -s $WORK/headless/APPLIED.QPH ]] || { echo "headless run wrote no record"; exit 1; }

start_x
start_window
sleep 2.5
keys Down Return
sleep 1.5
type_text 'Zé Cool'
keys Return
type_text 'Nick'
keys Escape y
for _ in $(seq 50); do
    [[ -f $WORK/APPLIED.QPH ]] && (( $(wc -l <"$WORK/APPLIED.QPH") >= 13 )) && break
    sleep 0.2
done
# SDL turns SIGTERM into the same quit event as the window's close button.
kill -TERM "$APP_PID"
wait_app
(( APP_RC == 0 )) || { echo "exit code $APP_RC"; cat "$WORK/stderr"; exit 1; }
[[ ! -s $WORK/stdout ]] || { echo "printed after a close:"; cat "$WORK/stdout"; exit 1; }
[[ -f $WORK/APPLIED.QPH ]] || { echo "no record file"; exit 1; }
# The answers as headless typed them; the stamp line differs by the clock.
if ! diff <(tail -n +2 "$WORK/headless/APPLIED.QPH") <(tail -n +2 "$WORK/APPLIED.QPH"); then
    echo "the record differs from the headless one"
    exit 1
fi
(( $(wc -l <"$WORK/APPLIED.QPH") == 13 )) || { echo "record is not one page"; exit 1; }
grep -q $'^Z\x82 Cool\r$' "$WORK/APPLIED.QPH" || { echo "typed text not in code page 437"; exit 1; }
echo "closed with the record kept"
