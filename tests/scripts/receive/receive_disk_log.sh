#!/bin/bash
# qphapply-receive on a real, tiny tmpfs and into a syslog of the test's
# own: a disk without room, or without a free entry, is 507 with nothing
# half-written left; every request is one line in the log, with the sender,
# the status and the record's name or the reason, and never what a record
# says. Needs root for the tmpfs and for a /dev/log of its own (a mount
# namespace whose /dev is a copy of the real one); skipped (77) elsewhere.
# Usage: receive_disk_log.sh QPHAPPLY SOURCE_DIR
set -u
BIN=$1

if [[ -z ${QPH_LOG_NAMESPACE:-} ]]; then
    [[ $(id -u) == 0 ]] || { echo "SKIP: a tmpfs and a /dev/log of the test's own need root"; exit 77; }
    for tool in unshare socat; do
        command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    ns=$(mktemp -d)
    rc=0
    QPH_LOG_NAMESPACE=$ns unshare --mount --propagation private bash "$0" "$@" || rc=$?
    # The namespace and its mounts are gone with its processes: only then is
    # the directory removed, and never across into another file system.
    rm -rf --one-file-system "$ns"
    exit $rc
fi

# Inside the namespace: the real /dev kept aside, a /dev of the test's own
# with what curl and the shell use, and a /dev/log that this test reads.
ns=$QPH_LOG_NAMESPACE
mkdir "$ns/dev"
mount --rbind /dev "$ns/dev" && mount -t tmpfs -o mode=755 qphlog /dev || { echo "SKIP: cannot mount here"; exit 77; }
for n in null zero full random urandom; do
    touch "/dev/$n" && mount --bind "$ns/dev/$n" "/dev/$n"
done
ln -s /proc/self/fd /dev/fd
ln -s fd/0 /dev/stdin && ln -s fd/1 /dev/stdout && ln -s fd/2 /dev/stderr
socat -u UNIX-RECV:/dev/log,mode=666 "OPEN:$ns/log,creat,append" &
logger=$!
for _ in $(seq 100); do [[ -S /dev/log ]] && break; sleep 0.05; done

source "$(dirname "$0")/../receive_common.bash"
log=$WORK/log
disk=$WORK/disk
mkdir "$disk"
trap 'stop_receiver; umount "$disk" 2>/dev/null; kill $logger 2>/dev/null; rm -rf "$WORK"' EXIT
record=$WORK/record.qph
make_record "$record" '<Down><Enter>Zer0 Cool<Enter>Quentaphir Crew<Enter><Esc>y<Esc>y<Esc>'

# mount options, what the disk holds first: 507, and nothing more on it.
full() {
    local opts=$1 prepare=$2
    mount -t tmpfs -o "$opts" qphtest "$disk" || { echo "SKIP: cannot mount a tmpfs here"; exit 77; }
    (cd "$disk" && eval "$prepare") 2>/dev/null
    local before status
    before=$(files_in "$disk")
    start_receiver --records "$disk" || exit 1
    status=$(post "$record")
    [ "$status" = 507 ] && grep -q '"error": "no room for the record on the group' "$WORK/answer" ||
        fail "[$opts; $prepare]: status $status ($(cat "$WORK/answer"))"
    [ "$(files_in "$disk")" = "$before" ] || fail "[$opts; $prepare]: left $(files_in "$disk")"
    stop_receiver
    umount "$disk"
}
full size=64k 'dd if=/dev/zero of=fill bs=4k >/dev/null 2>&1'
full nr_inodes=2 ': >taken'

# Room again: stored; refusals of every kind; all in the log.
start_receiver --records "$WORK" --origin http://page.example --per-hour 1 || exit 1
printf 'hello\n' >"$WORK/text"
post "$WORK/text" >/dev/null
post "$record" -H 'Origin: http://other.example' >/dev/null
status=$(post "$record")
name=$(sed -n 's/^{"record": "\(.*\)"}$/\1/p' "$WORK/answer")
[ "$status" = 201 ] || fail "a record: status $status"
post "$record" >/dev/null
stop_receiver
sleep 0.2
# Each message of the log on a line of its own.
sed 's/<[0-9]*>/\n&/g' "$ns/log" >"$log"

# One line a request: three starts' probes for an answer, the two full
# disks, the four posts after; none with what a post said.
requests=9
lines=$(grep -c 'qphapply-receive\[[0-9]*\]: [A-Z]* from ' "$log")
[ "$lines" = $requests ] || fail "$lines request lines in the log for $requests requests:"$'\n'"$(cat "$log")"
grep -q "qphapply-receive\[[0-9]*\]: POST from 127.0.0.1: 201 $name (.* bytes)" "$log" ||
    fail "no line for the record stored as $name"
grep -q 'POST from 127.0.0.1: 429 too many records from this address in the last hour (again in [0-9]* s)' "$log" ||
    fail "no line for the post past the rate"
grep -q 'POST from 127.0.0.1: 400 not a record: line 1 is not ended by CR LF' "$log" || fail "no line for the text"
grep -q 'POST from 127.0.0.1: 403 records are not taken from this origin' "$log" || fail "no line for the origin"
grep -q 'POST from 127.0.0.1: 507 no room for the record on the group.s disk (No space left on device)' "$log" ||
    fail "no line for the full disk"
grep -q "qphapply-receive\[[0-9]*\]: records into $WORK, on 127.0.0.1:[0-9]*, for pages of http://page.example" "$log" ||
    fail "no line for the start"
grep -qi 'Zer0\|Quentaphir\|hello' "$log" && fail "the log holds what a post said:"$'\n'"$(cat "$log")"

[ $failures = 0 ] && echo "ok a full disk is refused with nothing left, and each request is a line in the log"
[ $failures = 0 ]
