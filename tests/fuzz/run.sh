#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each from its seeds, all at once.
#
#   tests/fuzz/run.sh --short          10 seconds each (part of test.sh)
#   tests/fuzz/run.sh --long SECONDS   SECONDS each; crashes are collected and
#                                      the run goes on
#   tests/fuzz/run.sh --build          only build
#
# QPH_FUZZ_BUILD names the build directory (default build/fuzz). New inputs
# go to <build>/corpus/<target>, crashes to <build>/crashes/<target>/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${QPH_FUZZ_BUILD:-$root/build/fuzz}"
targets=(key_decoder key_script field_editor program line_decoder drop_file probe_reader rlogin_handshake record_reader)

mode="${1:---short}"
seconds=10
case "$mode" in
--short) ;;
--long) seconds="${2:?--long needs the seconds per target}" ;;
--build) ;;
*) echo "usage: $0 --short | --long SECONDS | --build" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is not installed; skipped" >&2
    exit 0
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DQPH_FUZZ=ON -DQPH_SANITIZE=ON -DQPH_WINDOW=OFF -DBUILD_TESTING=OFF -DQPH_BENCH=OFF >"$log" 2>&1 &&
       cmake --build "$build" --target "${targets[@]/#/fuzz_}" >>"$log" 2>&1; }; then
    cat "$log" >&2
    echo "fuzz: the build failed" >&2
    exit 1
fi
[ "$mode" = --build ] && exit 0

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

stamp="$build/run.stamp"
touch "$stamp"
declare -A pids
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t" "$build/crashes/$t"
    opts=(-max_total_time="$seconds" -timeout=30 -max_len=2048 -print_final_stats=1
          -artifact_prefix="$build/crashes/$t/")
    if [ "$mode" = --long ]; then
        # Keep going past a crash so that one finding does not hide the next.
        opts+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    fi
    "$build/fuzz_$t" "${opts[@]}" "$build/corpus/$t" "$here/$t/seeds" >"$build/$t.log" 2>&1 &
    pids[$t]=$!
done

# Inputs of faults found earlier and not fixed yet: say which still fail.
for t in "${targets[@]}"; do
    for f in "$here/$t"/crashes-found/*; do
        [ -f "$f" ] || continue
        if "$build/fuzz_$t" "$f" >"$build/known.log" 2>&1; then
            echo "fuzz: $t/crashes-found/${f##*/} passes now; the fault is fixed"
        else
            echo "fuzz: known fault still there: $t/crashes-found/${f##*/}"
        fi
    done
done

failures=0
for t in "${targets[@]}"; do
    status=0
    wait "${pids[$t]}" || status=$?
    crashes=$(find "$build/crashes/$t" -type f -newer "$stamp" | wc -l)
    # The last status line: executions, coverage, features, corpus.
    stats=$(grep -E '^#[0-9]+' "$build/$t.log" | tail -1 || true)
    # A long run (fork mode) prints no such count.
    runs=$(grep -E 'stat::number_of_executed_units' "$build/$t.log" | awk '{print $2}' | tail -1 || true)
    printf '%-13s %s  runs %s  crashes %s\n' "$t" "$stats" "${runs:-?}" "$crashes"
    if [ "$status" -ne 0 ] && [ "$mode" = --short ]; then
        failures=$((failures + 1))
        echo "fuzz: $t failed; the log is $build/$t.log, the input in $build/crashes/$t/" >&2
        grep -E '^(field editor|program|key decoder|key script|line decoder|drop file):|ERROR|SUMMARY|#[0-9]+ +in ' "$build/$t.log" | head -20 >&2
    fi
done
[ "$mode" = --short ] && echo "fuzz: ${#targets[@]} targets, $failures failed"
[ "$failures" -eq 0 ]
