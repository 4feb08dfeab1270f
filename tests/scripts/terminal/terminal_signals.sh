#!/bin/bash
# Killed at the menu by a terminating or a crash signal, the program gives
# the terminal back (settings, normal screen, cursor) and then dies of that
# very signal.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"

for sig in TERM HUP INT QUIT PIPE SEGV; do
    start_program
    wait_for_menu
    pid=$(program_pid) || fail "no program process"
    kill -s "$sig" "$pid"
    check_terminal_sane
    status=$(release_pane)
    [[ $status == $((128 + $(kill -l "$sig"))) ]] || fail "SIG$sig: exit status $status"
    echo "SIG$sig: ok"
done
