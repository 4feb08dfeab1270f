#!/usr/bin/env bash
# The bytes the terminal frontend sends for one scripted session, for two
# builds side by side: the program started, the info viewer paged and
# scrolled line by line, a form page typed and confirmed, the program
# quit. Each build runs in a real terminal (tmux, 80x25, its output
# recorded by pipe-pane) at each depth: 24-bit colour, 256 and 16 colours
# on an xterm's entry (which scrolls regions and shifts characters), and
# tmux's own entry (no back-colour erase). The same keys go to both, each
# once the screen shows what it waits for; the bytes of a squash or a
# fade depend on the frames the machine's load lets through, so each build
# runs RUNS times (default 3) and the median counts.
#
#   bench/terminal_session_bytes.sh NEW_BINARY OLD_BINARY [RUNS]
set -euo pipefail
new="${1:?usage: terminal_session_bytes.sh NEW_BINARY OLD_BINARY [RUNS]}"
old="${2:?usage: terminal_session_bytes.sh NEW_BINARY OLD_BINARY [RUNS]}"
runs="${3:-3}"
new="$(realpath "$new")"
old="$(realpath "$old")"
command -v tmux >/dev/null || { echo "terminal_session_bytes: tmux is not installed" >&2; exit 77; }

work="$(mktemp -d)"
socket="qph-bytes-$$"
servers=0
T() { tmux -L "$socket" "$@" </dev/null; }
cleanup() {
    T kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits until the screen shows the text, for up to 15 seconds, then lets
# the screen change that brought it end.
await() {
    for _ in $(seq 150); do
        if T capture-pane -p | grep -qF -- "$1"; then
            sleep 0.6
            return 0
        fi
        sleep 0.1
    done
    echo "terminal_session_bytes: the screen never showed '$1'" >&2
    T capture-pane -p >&2
    exit 1
}
key() {
    T send-keys "$@"
    sleep 0.3
}

# One session of BINARY with TERM and COLORTERM; prints the bytes sent.
session() {
    local bin=$1 term=$2 colorterm=$3 out="$work/out"
    rm -f "$work/go" "$out" "$work/done"
    # A new server each time: one just told to go may still hold the old name.
    T kill-server 2>/dev/null || true
    socket="qph-bytes-$BASHPID-$((++servers))"
    # The program starts once the recording does.
    T -f /dev/null new-session -d -x 80 -y 25 \
        "cd '$work' && while [ ! -e go ]; do sleep 0.05; done; TERM=$term COLORTERM=$colorterm LANG=C.UTF-8 '$bin'; touch done; sleep 30"
    T set -sg escape-time 0
    T pipe-pane -o "cat >>'$out'"
    touch "$work/go"
    await "Quit Da Crap!"
    key Enter
    await "nEWS"
    key NPage
    for _ in 1 2 3 4 5 6; do key Down; done
    key PPage
    for _ in 1 2 3; do key Up; done
    key Escape
    await "Quit Da Crap!"
    key Down
    key Enter
    await "Handle"
    T send-keys -l "Quentin Tarantula"
    key Enter
    T send-keys -l "QPH"
    key Home
    key Right
    key Insert
    T send-keys -l "xyz"
    key Escape
    await "Did You Fill Out"
    key y
    await "Do You Have A BBS"
    key Escape
    await "Did You Fill Out"
    key y
    sleep 1
    key Enter
    await "Quit Da Crap!"
    key Escape
    for _ in $(seq 100); do [ -e "$work/done" ] && break; sleep 0.1; done
    sleep 0.3
    T pipe-pane
    wc -c <"$out"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-22s %10s %10s %8s\n' terminal old new new/old
for depth in "xterm-256color truecolor" "xterm-256color -" "xterm-16color -" "tmux-256color -"; do
    read -r term colorterm <<<"$depth"
    [ "$colorterm" = - ] && colorterm=""
    name="$term${colorterm:+ 24-bit}"
    o=$(for _ in $(seq "$runs"); do session "$old" "$term" "$colorterm"; done | median)
    n=$(for _ in $(seq "$runs"); do session "$new" "$term" "$colorterm"; done | median)
    printf '%-22s %10d %10d %8.3f\n' "$name" "$o" "$n" "$(echo "$n / $o" | bc -l)"
done
