#!/bin/bash
# Started with no shell to stop for (straight under tmux, as under ssh -t or
# setsid), an outside SIGTSTP is discarded by the system: the program must
# take its screen back at once and go on.
bin=$1
command -v tmux >/dev/null || { echo "skipped: tmux not installed"; exit 77; }
sock=qph-orphan-$$
T() { tmux -L "$sock" -f /dev/null "$@" </dev/null; }
trap 'T kill-server 2>/dev/null' EXIT
T new-session -d -x 100 -y 30 "COLORTERM=truecolor LANG=C.UTF-8 $bin"
T set -sg escape-time 0
for _ in $(seq 100); do T capture-pane -p | grep -qF "Quit Da Crap!" && break; sleep 0.05; done
sleep 0.6
pid=""
for f in /proc/[0-9]*/stat; do
    read -r p comm state ppid rest <"$f" 2>/dev/null || continue
    [[ $comm == "(qphapply)" && $ppid == $(T display -p '#{pane_pid}') ]] && pid=$p
    [[ $comm == "(qphapply)" && $p == $(T display -p '#{pane_pid}') ]] && pid=$p
done
[ -n "$pid" ] || { echo "FAIL: no program"; exit 1; }
kill -TSTP "$pid"
sleep 0.5
state=$(awk '{print $3}' "/proc/$pid/stat")
[ "$state" != T ] || { echo "FAIL: the program stopped with no one to resume it"; exit 1; }
[ "$(T display -p '#{alternate_on}')" = 1 ] || { echo "FAIL: the screen was not taken back"; exit 1; }
T send-keys Down
sleep 0.5
# Row 17 of the screen, centred in 30 rows.
T capture-pane -p -e | sed -n 19p | grep -q '48;2;170;0;170' || { echo "FAIL: Down no longer moves the bar"; T capture-pane -p; exit 1; }
echo "ok: a discarded stop"
