#!/bin/bash
# qphapply-receive under many slow and idle connections: a record's post is
# answered while a thousand of them stay open; a request that trickles in,
# never idle, is cut at the time limit, an idle one too; past the limit of
# connections a post waits for room and then is answered.
# Usage: receive_slow.sh QPHAPPLY SOURCE_DIR
set -u
BIN=$1
source "$(dirname "$0")/../receive_common.bash"
ulimit -n 4096 2>/dev/null
[ "$(ulimit -n)" -ge 1200 ] || { echo "SKIP: 1000 connections need more open files than $(ulimit -n)"; exit 77; }

records=$WORK/records
mkdir "$records"
record=$WORK/record.qph
make_record "$record" '<Down><Enter>Zer0 Cool<Enter>QPH<Enter><Esc>y<Esc>y<Esc>'

SLOW=()
# Opens N connections; each sends the start of a request's head.
open_slow() {
    local n=$1 fd
    for ((i = 0; i < n; i++)); do
        exec {fd}<>"/dev/tcp/127.0.0.1/$PORT" || return 1
        printf 'POST / HTTP/1.1\r\nHost: x\r\nX-Slow: ' >&$fd
        SLOW+=("$fd")
    done
}
# A byte more of the head on each connection every half second, never idle.
trickle() {
    trap '' PIPE
    while :; do
        for fd in "$@"; do printf 'a' >&$fd 2>/dev/null; done
        sleep 0.5
    done
}
close_slow() {
    for fd in "${SLOW[@]}"; do exec {fd}>&-; done
    SLOW=()
}
# How many of the connections the receiver has closed (read gives the end).
closed() {
    local n=0 fd x
    for fd in "$@"; do
        read -r -t 0.05 -N 1 -u "$fd" x
        [ $? = 1 ] && n=$((n + 1))
    done
    echo $n
}

# A thousand open, half of them trickling: a post goes straight through.
start_receiver --records "$records" --timeout 60 || exit 1
open_slow 1000 || fail "could not open 1000 connections"
trickle "${SLOW[@]:0:500}" &
trickler=$!
sleep 1
status=$(post "$record" -m 30)
[ "$status" = 201 ] || fail "a post beside 1000 slow connections: status $status"
[ "$(closed "${SLOW[@]:0:20}" "${SLOW[@]:500:20}")" = 0 ] || fail "slow connections were closed before the time limit"
kill $trickler
wait $trickler 2>/dev/null
close_slow
stop_receiver

# The time limit: trickling and idle requests are cut, the others go on.
start_receiver --records "$records" --timeout 2 || exit 1
open_slow 40
trickle "${SLOW[@]:0:20}" &
trickler=$!
sleep 5
cut=$(closed "${SLOW[@]}")
[ "$cut" = 40 ] || fail "after the time limit $cut of 40 slow connections were cut"
kill $trickler
wait $trickler 2>/dev/null
close_slow
status=$(post "$record")
[ "$status" = 201 ] || fail "a post after the slow ones were cut: status $status"
stop_receiver

# Past the limit of connections a post waits in the backlog; once the idle
# ones are cut it is answered.
start_receiver --records "$records" --timeout 2 --connections 20 || exit 1
open_slow 30
status=$(post "$record" -m 20)
[ "$status" = 201 ] || fail "a post past the limit of connections: status $status"
close_slow
stop_receiver

[ $failures = 0 ] && echo "ok slow and idle connections do not stop the receiver"
[ $failures = 0 ]
