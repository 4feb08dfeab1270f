#!/usr/bin/env bash
# CPU that qphapply uses while it waits for a key, in a real terminal (tmux):
# at the menu, in the info viewer, in a form field, and with the idle clock
# running (which needs the field's 120 seconds without a key first, so the
# whole run takes about three minutes). Each state is measured over
# SECONDS seconds (default 10) from /proc/<pid>/stat, as % of one core.
#
#   bench/idle_cpu.sh [qphapply binary] [seconds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
bin="${1:-$root/build/release/qphapply}"
span="${2:-10}"
if [ ! -x "$bin" ]; then
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
          -DQPH_BENCH=OFF >/dev/null
    cmake --build "$root/build/release" --target qphapply >/dev/null
fi
command -v tmux >/dev/null || { echo "idle_cpu: tmux is not installed" >&2; exit 77; }

work="$(mktemp -d)"
session="qphidle$$"
cleanup() {
    tmux kill-session -t "$session" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
tmux new-session -d -s "$session" -x 80 -y 25 "cd '$work' && exec '$bin'"
pid="$(tmux list-panes -t "$session" -F '#{pane_pid}')"
ticks="$(getconf CLK_TCK)"

# Waits until the screen shows the text (a grep -E pattern), for up to 10 seconds.
await() {
    for _ in $(seq 100); do
        tmux capture-pane -p -t "$session" | grep -qE "$1" && return 0
        sleep 0.1
    done
    echo "idle_cpu: the screen never showed '$1'" >&2
    tmux capture-pane -p -t "$session" >&2
    exit 1
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

measure() {
    local before after
    before="$(cpu_ticks)"
    sleep "$span"
    after="$(cpu_ticks)"
    awk -v d="$((after - before))" -v t="$ticks" -v s="$span" -v name="$1" \
        'BEGIN { printf "%-22s %6.2f %% of a core (%d ticks in %d s)\n", name, 100 * d / t / s, d, s }'
}

await "Quit Da Crap"
sleep 1
measure "menu"

tmux send-keys -t "$session" Enter
await "QUENTAPHiR"
sleep 1
measure "info viewer"

tmux send-keys -t "$session" Escape
await "Quit Da Crap"
sleep 1
tmux send-keys -t "$session" Down Enter
await "Press ESC When Ready"
field_start="$(date +%s)"
sleep 1
measure "form field"

# The idle clock starts after 120 seconds without a key.
while [ $(( $(date +%s) - field_start )) -lt 124 ]; do sleep 1; done
await "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"
measure "idle clock"
