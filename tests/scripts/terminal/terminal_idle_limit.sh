#!/bin/bash
# --idle-limit in a real terminal (tmux): keys keep the program going, and
# the limit without a key ends it cleanly (its notice, exit code 0, the
# terminal as before); the notice names the limit. --records in the same
# run: an application in the form when the limit strikes keeps its page 1.
# The limit leaves a loaded machine time to show the menu before the first key.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"

RECORDS=$(mktemp -d)
trap 'cleanup; rm -rf "$RECORDS"' EXIT
start_program --idle-limit 6 --records "$RECORDS"
wait_for_menu
started=$(date +%s%N)
# Keys every second for longer than the limit: the program stays.
for _ in 1 2 3 4 5 6 7; do
    sleep 1
    T send-keys Down Up
done
[[ -z $(cat "$WORK/code" 2>/dev/null) ]] || fail "the program ended while keys came"
T send-keys Down Enter
wait_for 'screen_has "Press ESC When Ready"' 10 || fail "no form"
T send-keys -l Idler
T send-keys Escape
wait_for 'screen_has "Did You Fill Out"' 5 || fail "no question"
keyed=$(date +%s%N)
T send-keys y
wait_for 'screen_has "S T U F F"' 5 || fail "no page 2"
check_terminal_sane
ended=$(date +%s%N)
waited=$(((ended - keyed) / 1000000))
((waited >= 5900 && waited < 9000)) || fail "ended $waited ms after the last key"
screen_has "No key for 6 seconds: the program closes. Goodbye!" || fail "no notice"
[[ $(release_pane) == 0 ]] || fail "exit status $(cat "$WORK/code")"
records=("$RECORDS"/APPLIED-*.QPH)
[[ ${#records[@]} == 1 && $(wc -l <"${records[0]}") == 13 ]] || fail "records: ${records[*]}"
[[ $(sed -n 2p "${records[0]}" | tr -d '\r') == Idler ]] || fail "the record's handle"
echo "ok: the idle limit ended the program $waited ms after the last key ($(((ended - started) / 1000000)) ms after the menu)"
