#!/bin/bash
# qphapply-receive started by systemd's socket activation (as
# qphapply-receive.socket starts it): it serves on the socket it is passed,
# the address it was given there, and refuses a --listen of its own beside it.
# Usage: receive_systemd.sh QPHAPPLY SOURCE_DIR
set -u
BIN=$1
source "$(dirname "$0")/../receive_common.bash"
command -v systemd-socket-activate >/dev/null ||
    { echo "SKIP: systemd-socket-activate is not installed (systemd)"; exit 77; }

records=$WORK/records
mkdir "$records"
record=$WORK/record.qph
make_record "$record" '<Down><Enter>Zer0 Cool<Enter>QPH<Enter><Esc>y<Esc>y<Esc>'

# systemd-socket-activate listens, and at the first connection starts the
# receiver with that socket (LISTEN_FDS=1, descriptor 3).
for _ in $(seq 20); do
    PORT=$((20000 + RANDOM % 30000))
    systemd-socket-activate -l "127.0.0.1:$PORT" "$RECEIVE" --records "$records" 2>"$WORK/activate.err" &
    RECEIVER_PID=$!
    sleep 0.3
    kill -0 $RECEIVER_PID 2>/dev/null && break
    wait $RECEIVER_PID
    RECEIVER_PID=
done
[ -n "$RECEIVER_PID" ] || { echo "FAIL systemd-socket-activate did not listen: $(cat "$WORK/activate.err")"; exit 1; }
URL="http://127.0.0.1:$PORT/apply/record"
status=$(post "$record" -m 10)
name=$(sed -n 's/^{"record": "\(.*\)"}$/\1/p' "$WORK/answer")
[ "$status" = 201 ] && cmp -s "$record" "$records/$name" ||
    fail "on systemd's socket: status $status ($(cat "$WORK/answer"); $(cat "$WORK/activate.err"))"
stop_receiver || fail "the receiver on systemd's socket ended with $? on SIGTERM"

# A --listen beside the socket passed is a mistake of the unit's.
bash -c 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$0" "$@" 3</dev/null' "$RECEIVE" --records "$records" \
    --listen 127.0.0.1:1 >/dev/null 2>"$WORK/err"
rc=$?
[ $rc = 2 ] && grep -q 'listen and a socket from systemd do not go together' "$WORK/err" ||
    fail "--listen beside systemd's socket: exit $rc, $(cat "$WORK/err")"
# A passed descriptor that is no listening TCP socket is refused.
bash -c 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$0" "$@" 3</dev/null' "$RECEIVE" --records "$records" >/dev/null 2>"$WORK/err"
rc=$?
[ $rc = 2 ] && grep -q "systemd's socket: the socket systemd passed is not a listening TCP socket" "$WORK/err" ||
    fail "a passed descriptor that is no socket: exit $rc, $(cat "$WORK/err")"

[ $failures = 0 ] && echo "ok the receiver serves on the socket systemd passes"
[ $failures = 0 ]
