#!/usr/bin/env bash
# qphapply-receive under load on loopback, side by side in one run:
# - records stored a second from SENDERS (default 100) connections posting
#   at once for SECONDS (default 10), into a directory on this disk (each
#   record synced to it) and on a tmpfs, with the receiver's CPU a record;
# - a post while SLOW (default 1000) connections trickle a request's head
#   in, never whole: the median and the slowest of 20 posts, in ms (the goal
#   is within 1 s);
# - the receiver's resident memory at rest and with those connections open.
#
#   bench/receive.sh [--quick] [qphapply binary] [senders] [seconds] [slow]
#
# --quick (the suite's run, so that it cannot rot): 10 senders for 1 s, 100
# slow connections, 5 posts.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
quick=no
[ "${1:-}" = --quick ] && { quick=yes; shift; }
# The release build with the benchmarks (the release preset leaves them out).
bin="$(realpath "${1:-$root/build/bench/qphapply}")"
build="$(dirname "$bin")"
if [ $quick = yes ]; then
    senders=10 span=1 slow=100 posts=5
else
    senders="${2:-100}" span="${3:-10}" slow="${4:-1000}" posts=20
fi
if [ ! -x "$build/qphapply-receive" ] || [ ! -x "$build/qph_receive_load" ]; then
    [ $quick = yes ] && { echo "SKIP: no qphapply-receive or qph_receive_load beside $bin"; exit 77; }
    (cd "$root" && cmake --preset bench >/dev/null &&
        cmake --build --preset bench -j 6 --target qphapply qphapply-receive qph_receive_load >/dev/null)
fi
receive=$build/qphapply-receive
load=$build/qph_receive_load
ulimit -n $((slow + senders + 256)) 2>/dev/null || true

work=$(mktemp -d -p "$build" receive-bench.XXXXXX)
shm=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then shm=$(mktemp -d -p /dev/shm qph-receive-bench.XXXXXX); fi
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work" ${shm:+"$shm"}' EXIT
(cd "$work" && "$bin" --headless --clock '2026-12-24 10:00:00' \
    --keys '<Down><Enter>Zer0 Cool<Enter>QPH<Enter><Esc>y<Esc>y<Esc>' >/dev/null 2>&1 || true)
record=$work/APPLIED.QPH
[ -s "$record" ] || { echo "no record from $bin"; exit 1; }

# Starts the receiver into DIR on a free port: sets pid and port.
start() {
    local dir=$1
    for _ in $(seq 20); do
        port=$((20000 + RANDOM % 30000))
        "$receive" --records "$dir" --listen "127.0.0.1:$port" --per-hour 1000000 --max-records 100000000 \
            --timeout 60 2>/dev/null &
        pid=$!
        for _ in $(seq 100); do
            (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        wait "$pid" 2>/dev/null || true
    done
    echo "the receiver did not start"
    exit 1
}
stop() {
    kill -TERM "$pid"
    wait "$pid" || true
    pid=""
}
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
hz=$(getconf CLK_TCK)

# Records a second into DIR, and the receiver's CPU a record.
throughput() {
    local dir=$1 before after out stored took
    start "$dir"
    before=$(ticks)
    out=$("$load" senders "$port" "$record" "$senders" "$span")
    after=$(ticks)
    stop
    stored=$(awk '{ print $2 }' <<<"$out")
    took=$(awk '{ print $4 }' <<<"$out")
    awk -v what="$2" -v n="$stored" -v s="$took" -v t=$((after - before)) -v hz="$hz" -v rest="$out" 'BEGIN {
        printf "  %-28s %8.0f records/s  %7.1f us CPU a record  (%s)\n", what, n / s, n ? t / hz / n * 1e6 : 0, rest }'
    find "${dir:?}" -mindepth 1 -delete
}

echo "qphapply-receive, $senders senders for $span s on loopback:"
mkdir "$work/records"
throughput "$work/records" "into $(df --output=fstype "$work" | tail -1) (synced)"
[ -n "$shm" ] && throughput "$shm" "into tmpfs"

start "$work/records"
sleep 0.5
rest=$(rss_kb)
coproc slowload { "$load" slow "$port" "$record" "$slow" "$posts"; }
read -r line <&"${slowload[0]}"
loaded=$(rss_kb)
echo done >&"${slowload[1]}"
wait "$slowload_PID" || true
stop
echo "a post beside $slow slow connections ($line), $posts posts:"
awk -v l="$line" 'BEGIN { split(l, f, " "); printf "  median %s ms, slowest %s ms (goal: within 1000 ms)\n", f[5], f[7] }'
echo "memory (resident): at rest $((rest / 1024)).$((rest % 1024 * 10 / 1024)) MiB, with $slow slow connections $((loaded / 1024)).$((loaded % 1024 * 10 / 1024)) MiB"
