#!/usr/bin/env bash
# The door under load: CALLERS callers at once (default 100), each a door
# process on a loopback TCP connection, idle at the menu and in a field for
# SECONDS/2 seconds each, then typing into the form for SECONDS seconds
# (default 20). Prints the idle doors' CPU together, the key-to-echo median
# and 99th percentile, the CPU and resident memory of each door and how
# long the doors take to end when every caller hangs up at once. Given a second binary (an
# earlier build, say), runs the same load on it right after and prints the
# ratios of the figures, this build's over that one's.
#
#   bench/door_load.sh [qphapply binary] [baseline binary] [callers] [seconds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
# The release build with the benchmarks (the release preset leaves them out).
release="$root/build/bench"
bin="${1:-$release/qphapply}"
baseline="${2:-}"
callers="${3:-100}"
span="${4:-20}"
if [ ! -x "$bin" ] || [ ! -x "$release/qph_door_load" ]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench -j 6 --target qphapply qph_door_load >/dev/null)
fi
# Each door holds a few descriptors; the driver holds one per caller.
ulimit -n "$(( callers * 4 + 64 ))" 2>/dev/null || true

run() {
    "$release/qph_door_load" "$1" "$callers" "$span"
}
now=$(run "$bin")
echo "this build:  $now"
[ -n "$baseline" ] || exit 0
then_=$(run "$baseline")
echo "baseline:    $then_"
# The ratios of the figures, this build over the baseline.
figure() { sed -E "s|.*$1 ([0-9.]+).*|\1|" <<<"$2"; }
for f in "idle-menu" "idle-field" "median" "p99" "cpu/door" "rss/door" "hang-up"; do
    a=$(figure "$f" "$now")
    b=$(figure "$f" "$then_")
    awk -v f="$f" -v a="$a" -v b="$b" 'BEGIN { printf "  %-9s %8s / %-8s = %.2f\n", f, a, b, (b > 0 ? a / b : 0) }'
done
