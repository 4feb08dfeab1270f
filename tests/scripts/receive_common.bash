# Shared by the receiver's tests: qphapply-receive (beside the qphapply in
# $BIN) on a free loopback port, records the program really wrote, and posts
# with curl. Sourced with $BIN set; exits 77 (skipped) when the receiver was
# not built or curl is missing. Local time is UTC, so that names made from
# it can be compared whole.

BIN=$(realpath "$BIN")
RECEIVE=$(dirname "$BIN")/qphapply-receive
[ -x "$RECEIVE" ] || { echo "SKIP: qphapply-receive is not built (cmake -DQPH_RECEIVE=ON)"; exit 77; }
command -v curl >/dev/null || { echo "SKIP: curl is not installed (tools/setup.sh installs it with ./test.sh)"; exit 77; }
export TZ=UTC0

WORK=$(mktemp -d)
RECEIVER_PID=
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
stop_receiver() {
    [ -n "$RECEIVER_PID" ] || return 0
    kill -TERM "$RECEIVER_PID" 2>/dev/null
    wait "$RECEIVER_PID" 2>/dev/null
    local rc=$?
    RECEIVER_PID=
    return $rc
}
receive_cleanup() {
    stop_receiver
    rm -rf "$WORK"
}
trap receive_cleanup EXIT

# A record the program writes for KEYS at the headless clock CLOCK, into FILE.
make_record() {
    local file=$1 keys=$2 clock=${3:-2026-12-24 10:00:00}
    local dir
    dir=$(mktemp -d "$WORK/run.XXXXXX")
    (cd "$dir" && "$BIN" --headless --clock "$clock" --keys "$keys" >/dev/null 2>&1)
    mv "$dir/APPLIED.QPH" "$file" && rmdir "$dir"
}

# Starts the receiver with ARGS on a free port of 127.0.0.1: sets PORT, URL
# and RECEIVER_PID once it answers.
start_receiver() {
    local try
    for try in $(seq 20); do
        PORT=$((20000 + RANDOM % 30000))
        "$RECEIVE" --listen "127.0.0.1:$PORT" "$@" 2>"$WORK/receiver.err" &
        RECEIVER_PID=$!
        for _ in $(seq 200); do
            if curl -s -o /dev/null "http://127.0.0.1:$PORT/"; then
                URL="http://127.0.0.1:$PORT/"
                return 0
            fi
            kill -0 "$RECEIVER_PID" 2>/dev/null || break
            sleep 0.05
        done
        wait "$RECEIVER_PID" 2>/dev/null
        RECEIVER_PID=
        grep -q "Address already in use" "$WORK/receiver.err" || break
    done
    echo "the receiver did not start: $(cat "$WORK/receiver.err")"
    return 1
}

# Posts FILE as a record (of the type $TYPE, by default a record's), with
# curl's further ARGS: prints the status; the answer's body is in
# $WORK/answer, its headers in $WORK/headers.
post() {
    local file=$1
    shift
    curl -s -o "$WORK/answer" -D "$WORK/headers" -w '%{http_code}' -X POST --data-binary "@$file" \
        -H "Content-Type: ${TYPE:-application/octet-stream}" "$@" "$URL"
}

# The files in DIR, one name a line, sorted.
files_in() { ls -A "$1" | sort; }
