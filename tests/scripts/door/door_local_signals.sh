#!/bin/bash
# The door at the sysop's console (--door-local) gives the console back as
# it found it when a signal ends it: a terminating one, a crash, SIGQUIT;
# its settings and its descriptor's flags.
bin=$1
command -v tmux >/dev/null || { echo "skipped: tmux not installed"; exit 77; }
work=$(mktemp -d)
sock=qph-doorsig-$$
T() { tmux -L "$sock-$n" -f /dev/null "$@" </dev/null; }
trap 'for k in 1 2 3 4; do n=$k; T kill-server 2>/dev/null; done; rm -rf "$work"' EXIT
fail=0
n=0
for sig in TERM HUP SEGV QUIT; do
    n=$((n + 1))
    rm -f "$work/before" "$work/after"
    # The settings, and the console descriptor's flags (O_NONBLOCK among them).
    look="stty -a; grep ^flags /proc/self/fdinfo/0"
    T new-session -d -x 100 -y 30 "($look) >$work/before; $bin --door-local --door-dir $work; ($look) >$work/after.part; mv $work/after.part $work/after; sleep 60"
    T set -g remain-on-exit on
    for _ in $(seq 100); do T capture-pane -p | grep -qF "Quit Da Crap!" && break; sleep 0.05; done
    pid=$(pgrep -x qphapply -P "$(T display -p "#{pane_pid}")" | head -1)
    [ -n "$pid" ] || { echo "FAIL: $sig: no program"; fail=1; continue; }
    kill -"$sig" "$pid"
    for _ in $(seq 100); do [ -s "$work/after" ] && break; sleep 0.05; done
    cmp -s "$work/before" "$work/after" ||
        { echo "FAIL: $sig: terminal settings or descriptor flags differ:"; diff "$work/before" "$work/after"; fail=1; }
    [ "$(T display -p '#{alternate_on}')" = 0 ] || { echo "FAIL: $sig: still on the alternate screen"; fail=1; }
    [ "$(T display -p '#{cursor_flag}')" = 1 ] || { echo "FAIL: $sig: cursor left hidden"; fail=1; }
    T kill-server
done
[ $fail = 0 ] && echo "ok: the console given back on every signal"
exit $fail
