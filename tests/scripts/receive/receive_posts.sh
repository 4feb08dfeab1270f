#!/bin/bash
# qphapply-receive over HTTP: a record the program wrote is stored byte for
# byte under its name and answered 201 with it; every post that is no such
# record, or comes the wrong way, is refused with its status and a JSON
# reason, and leaves the records directory as it was.
# Usage: receive_posts.sh QPHAPPLY SOURCE_DIR
set -u
BIN=$1
source "$(dirname "$0")/../receive_common.bash"

records=$WORK/records
mkdir "$records"
record=$WORK/record.qph
make_record "$record" '<Down><Enter>Zer0 Cool<Enter>QPH<Enter><Esc>y<Esc>y<Esc>'
[ -s "$record" ] || { echo "FAIL the headless run wrote no record"; exit 1; }
origin=http://page.example

# refused NAME STATUS REASON FILE [curl args]: refused so, nothing stored.
refused() {
    local name=$1 want=$2 reason=$3 file=$4
    shift 4
    local before status
    before=$(files_in "$records")
    status=$(post "$file" "$@")
    [ "$status" = "$want" ] || fail "$name: status $status, want $want ($(cat "$WORK/answer"))"
    grep -q "\"error\": \"$reason" "$WORK/answer" || fail "$name: the answer $(cat "$WORK/answer") gives no \"$reason\""
    [ "$(files_in "$records")" = "$before" ] || fail "$name: the records directory changed: $(files_in "$records")"
}

start_receiver --records "$records" --origin "$origin" --per-hour 100 || exit 1

# A record: stored under its name, byte for byte, named in the answer.
before=$(date +%s)
status=$(post "$record")
after=$(date +%s)
name=$(sed -n 's/^{"record": "\(.*\)"}$/\1/p' "$WORK/answer")
[ "$status" = 201 ] || fail "a record: status $status ($(cat "$WORK/answer"))"
ok=0
for ((t = before; t <= after; t++)); do
    [ "$name" = "APPLIED-WEB-$(date -d "@$t" +%Y%m%d-%H%M%S).QPH" ] && ok=1
done
[ $ok = 1 ] || fail "a record: named '$name', not after the moment it came"
cmp -s "$record" "$records/$name" || fail "a record: $records/$name is not the record posted"
[ "$(files_in "$records")" = "$name" ] || fail "a record: the directory holds $(files_in "$records")"
grep -qi '^Content-Type: application/json' "$WORK/headers" || fail "a record: the answer is not JSON"

# The same record again in the same second: a name of its own.
status=$(post "$record")
second=$(sed -n 's/^{"record": "\(.*\)"}$/\1/p' "$WORK/answer")
[ "$status" = 201 ] && [ -n "$second" ] && [ "$second" != "$name" ] && cmp -s "$record" "$records/$second" ||
    fail "the record again: status $status, named '$second' beside '$name'"
case $second in
    "${name%.QPH}-2.QPH" | APPLIED-WEB-*-??????.QPH) ;;
    *) fail "the record again: named '$second'" ;;
esac

# From the page's origin: CORS lets the page read the answer; a preflight
# from it is answered, from another is not.
status=$(post "$record" -H "Origin: $origin")
[ "$status" = 201 ] || fail "from the page's origin: status $status"
grep -qi "^Access-Control-Allow-Origin: $origin" "$WORK/headers" || fail "from the page's origin: no CORS header"
status=$(curl -s -o /dev/null -D "$WORK/headers" -w '%{http_code}' -X OPTIONS -H "Origin: $origin" \
    -H 'Access-Control-Request-Method: POST' -H 'Access-Control-Request-Headers: content-type' "$URL")
[ "$status" = 204 ] && grep -qi '^Access-Control-Allow-Methods: POST' "$WORK/headers" &&
    grep -qi '^Access-Control-Allow-Headers: Content-Type' "$WORK/headers" ||
    fail "the page's preflight: status $status, $(tr -d '\r' <"$WORK/headers" | grep -i '^access' | tr '\n' ' ')"
status=$(curl -s -o /dev/null -D "$WORK/headers" -w '%{http_code}' -X OPTIONS -H 'Origin: http://other.example' \
    -H 'Access-Control-Request-Method: POST' "$URL")
[ "$status" = 403 ] && ! grep -qi '^Access-Control' "$WORK/headers" || fail "another origin's preflight: $status"

# What is refused, and how.
printf 'hello\n' >"$WORK/text"
head -c $(($(stat -c %s "$record") - 30)) "$record" >"$WORK/cut"
{ cat "$record"; head -c $((1104 - $(stat -c %s "$record"))) /dev/zero; } >"$WORK/large"
: >"$WORK/empty"
sed '2s/Zer0 Cool/Zer0\tCool/' "$record" >"$WORK/tab"
refused "not a record" 400 "not a record: line 1 is not ended by CR LF" "$WORK/text"
refused "empty" 400 "not a record: empty" "$WORK/empty"
refused "cut short" 400 "not a record: cut short" "$WORK/cut"
refused "a character the form does not take" 400 "not a record: line 2 holds" "$WORK/tab"
refused "larger than any record" 413 "larger than any record" "$WORK/large"
refused "said to be larger, before the body" 413 "larger than any record" "$record" -H 'Content-Length: 5000000'
refused "chunked past the largest" 413 "larger than any record" "$WORK/large" -H 'Transfer-Encoding: chunked'
TYPE=text/plain refused "as text" 415 "a record comes as application/octet-stream" "$record"
TYPE=application/x-www-form-urlencoded refused "as a form" 415 "a record comes as" "$record"
refused "from another origin" 403 "records are not taken from this origin" "$record" -H 'Origin: http://other.example'
grep -qi '^Access-Control' "$WORK/headers" && fail "another origin was given CORS headers"
before=$(files_in "$records")
status=$(curl -s -o "$WORK/answer" -w '%{http_code}' "$URL")
[ "$status" = 405 ] && grep -q '"error": "a record comes by POST"' "$WORK/answer" || fail "a GET: status $status"

# A post whose connection ends before the whole body: nothing stored, and
# the receiver goes on.
before=$(files_in "$records")
exec {half}<>"/dev/tcp/127.0.0.1/$PORT"
printf 'POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\nContent-Length: 900\r\n\r\n' >&$half
head -c 400 "$record" >&$half
exec {half}>&-
sleep 0.3
status=$(post "$record")
[ "$status" = 201 ] || fail "after a post cut short: status $status"
[ "$(comm -13 <(echo "$before") <(files_in "$records") | wc -l)" = 1 ] ||
    fail "a post cut short left a file: $(files_in "$records")"

# The directory gone: 500, nothing half made; back again, records go in.
mv "$records" "$WORK/away"
refused_status=$(post "$record")
[ "$refused_status" = 500 ] && grep -q '"error": "the records directory cannot be written"' "$WORK/answer" ||
    fail "a vanished directory: status $refused_status ($(cat "$WORK/answer"))"
[ -e "$records" ] && fail "a vanished directory was made again"
mv "$WORK/away" "$records"
status=$(post "$record")
[ "$status" = 201 ] || fail "the directory back: status $status"
stop_receiver || fail "the receiver ended with $? on SIGTERM"

# The rate: a few records an address an hour; a forwarded address counts
# only from the proxy the group names, and only the part that proxy added.
rm -f "$records"/*
start_receiver --records "$records" --per-hour 2 || exit 1
post "$record" >/dev/null
post "$record" >/dev/null
refused "past the rate" 429 "too many records from this address in the last hour" "$record"
retry=$(tr -d '\r' <"$WORK/headers" | sed -n 's/^Retry-After: //Ip')
[ -n "$retry" ] && [ "$retry" -gt 3500 ] && [ "$retry" -le 3600 ] || fail "past the rate: Retry-After '$retry'"
refused "past the rate, with a forwarded address of its own" 429 "too many records" "$record" \
    -H 'X-Forwarded-For: 198.51.100.7'
stop_receiver
rm -f "$records"/*
start_receiver --records "$records" --per-hour 2 --proxy 127.0.0.1 || exit 1
for sender in 198.51.100.7 198.51.100.7 198.51.100.8; do
    status=$(post "$record" -H "X-Forwarded-For: $sender")
    [ "$status" = 201 ] || fail "behind the proxy, from $sender: status $status"
done
refused "behind the proxy, past the rate" 429 "too many records" "$record" -H 'X-Forwarded-For: 198.51.100.7'
refused "behind the proxy, a made-up address before the proxy's" 429 "too many records" "$record" \
    -H 'X-Forwarded-For: 203.0.113.99, 198.51.100.7'
stop_receiver

# The directory's limit: so many files, then no more.
[ "$(files_in "$records" | wc -l)" = 3 ] || fail "the records of three senders: $(files_in "$records")"
start_receiver --records "$records" --max-records 3 || exit 1
refused "a full directory" 507 "the records directory is full" "$record"
rm -f "$records"/*
status=$(post "$record")
[ "$status" = 201 ] || fail "room in the directory again: status $status"
stop_receiver

# The start refuses what cannot work, before it serves.
"$RECEIVE" --records "$WORK/nowhere" --listen 127.0.0.1:1 2>"$WORK/err"
rc=$?
[ $rc = 2 ] && grep -q "^qphapply-receive: --records $WORK/nowhere: does not exist$" "$WORK/err" ||
    fail "a records directory that is not there: exit $rc, $(cat "$WORK/err")"
"$RECEIVE" --records "$records" --listen 127.0.0.1 2>"$WORK/err"
rc=$?
[ $rc = 2 ] && grep -q "^qphapply-receive: --listen 127.0.0.1: wants ADDR:PORT$" "$WORK/err" ||
    fail "--listen without a port: exit $rc, $(cat "$WORK/err")"
"$RECEIVE" --records "$records" --proxy proxy.example 2>"$WORK/err"
rc=$?
[ $rc = 2 ] && grep -q "^qphapply-receive: --proxy wants an IP address (try --help)$" "$WORK/err" ||
    fail "--proxy by name: exit $rc, $(cat "$WORK/err")"

[ $failures = 0 ] && echo "ok the receiver stores records and refuses the rest"
[ $failures = 0 ]
