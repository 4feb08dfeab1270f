#!/bin/bash
# A page of answers pasted into the terminal in one go, longer than the
# program's keyboard buffer (12 answers of 120 characters, of which each
# field keeps 42): the terminal frontend reads only as the keys are taken,
# so every key arrives, in order, as in the headless run of the same keys.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"

paste=
script=
for f in a b c d e f g h i j k l; do
    answer=
    for _ in $(seq 12); do answer+="${f}123456789"; done
    paste+="$answer"$'\n'
    script+="$answer<Enter>"
done
[ ${#paste} -gt 1024 ] || fail "the paste fits the buffer"

HEADLESS=$(mktemp -d)
trap 'cleanup; rm -rf "$HEADLESS"' EXIT
(cd "$HEADLESS" && "$BIN" --headless --keys "<Down><Enter>$script<Esc>y<Esc>y.<Esc>") || fail "headless run"

start_program
wait_for_menu
T send-keys Down Enter
wait_for 'screen_has "Press ESC When Ready"' 10 || fail "no form"
printf '%s' "$paste" >"$HEADLESS/paste"
T load-buffer "$HEADLESS/paste"
T paste-buffer -p
sleep 3
T send-keys Escape
wait_for 'screen_has "Did You Fill Out"' 10 || fail "no question after page 1"
T send-keys -l y
wait_for 'screen_has "S T U F F"' 10 || fail "no page 2"
T send-keys Escape
wait_for 'screen_has "Did You Fill Out"' 10 || fail "no question after page 2"
T send-keys -l y
wait_for 'screen_has "Thanks For Applying"' 10 || fail "no thanks"
T send-keys -l .
wait_for 'screen_has "Quit Da Crap!"' 10 || fail "no menu after the form"
sleep 0.6
T send-keys Escape
check_terminal_sane
[[ $(release_pane) == 0 ]] || fail "exit code $(cat "$WORK/code")"
# The stamp lines differ (the clocks do); the answers must not.
cmp -s <(tail -n +2 "$WORK/APPLIED.QPH") <(tail -n +2 "$HEADLESS/APPLIED.QPH") || {
    diff <(tail -n +2 "$WORK/APPLIED.QPH") <(tail -n +2 "$HEADLESS/APPLIED.QPH") | head
    fail "the pasted answers differ from the headless run's"
}
echo "ok: a paste past the keyboard buffer"
