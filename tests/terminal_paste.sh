#!/bin/bash
# A page of answers pasted into the terminal in one go, longer than the
# program's keyboard buffer (12 answers of 120 characters, of which each
# field keeps 42): the terminal frontend reads only as the keys are taken,
# so every key arrives, in order, as in the headless run of the same keys.
set -u
bin=$1

command -v tmux >/dev/null || { echo "skip: no tmux"; exit 77; }
export LC_ALL=C.UTF-8
sock=qphpaste$$
work=$(mktemp -d)
T() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { T kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail=0
wait_for() {  # text, seconds
    for _ in $(seq $((${2:-10} * 20))); do
        T capture-pane -p | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    echo "FAIL: '$1' never appeared:"; T capture-pane -p; fail=1
    return 1
}

paste=
script=
for f in a b c d e f g h i j k l; do
    answer=
    for _ in $(seq 12); do answer+="${f}123456789"; done
    paste+="$answer"$'\n'
    script+="$answer<Enter>"
done
[ ${#paste} -gt 1024 ] || { echo "FAIL: the paste fits the buffer"; exit 1; }

mkdir "$work/headless" "$work/term"
(cd "$work/headless" && "$bin" --headless --keys "<Down><Enter>$script<Esc>y<Esc>y.<Esc>") ||
    { echo "FAIL: headless run"; fail=1; }

T new-session -d -x 100 -y 30 -c "$work/term" -e LC_ALL=C.UTF-8 "bash -c '\"$bin\"; echo exit=\$?; sleep 600'"
T set -sg escape-time 0
wait_for "Quit Da Crap" &&
    T send-keys Down && sleep 0.1 && T send-keys Enter && wait_for "Press ESC When Ready" &&
    printf '%s' "$paste" | T load-buffer - && T paste-buffer -p && sleep 3 &&
    T send-keys Escape && wait_for "Did You Fill Out" && T send-keys -l y && wait_for "S T U F F" &&
    T send-keys Escape && wait_for "Did You Fill Out" && T send-keys -l y && wait_for "Thanks For Applying" &&
    T send-keys -l . && wait_for "Quit Da Crap" && T send-keys Escape && wait_for "exit=0"
# The stamp lines differ (the clocks do); the answers must not.
tail -n +2 "$work/term/APPLIED.QPH" | cmp -s - <(tail -n +2 "$work/headless/APPLIED.QPH") ||
    { echo "FAIL: the pasted answers differ from the headless run's:"; diff <(tail -n +2 "$work/term/APPLIED.QPH") \
        <(tail -n +2 "$work/headless/APPLIED.QPH") | head; fail=1; }
[ $fail = 0 ] && echo "ok: a paste past the keyboard buffer"
exit $fail
