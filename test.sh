#!/usr/bin/env bash
# Builds qphapply and its tests and runs the whole suite: the debug build,
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# short run of every fuzz target. --quick: only the unit tests of the debug
# build. Ends with one line, "N passed, N failed, N skipped", after a line for
# each test that failed or was skipped (with the reason it gave).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
quick=no
case "${1:-}" in
"") ;;
--quick) quick=yes ;;
*) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: ./test.sh [--quick]" >&2; exit 2; }
source "$here/tools/setup.sh"
cd "$here"
results="$here/build/test-results"
jobs="${QPH_JOBS:-$(nproc)}"   # QPH_JOBS: fewer, on a machine shared with others
start=$SECONDS

# How long the last run of the same kind took here, else what it takes on a
# machine of eight cores.
took="$here/build/test.sh-$([ $quick = yes ] && echo quick || echo whole).seconds"
if [ -f "$took" ]; then
    seconds=$(cat "$took")
    if [ "$seconds" -lt 90 ]; then
        estimate="the last run here took $seconds s"
    else
        estimate="the last run here took $(( (seconds + 30) / 60 )) min"
    fi
elif [ $quick = yes ]; then
    estimate="about a minute the first time (the build), seconds after"
else
    estimate="about 10 minutes with 8 cores, and the packages' download on top the first time"
fi
setup_failed=()   # set-up steps that failed: the tests that need them skip
if [ $quick = yes ]; then
    echo "test.sh --quick: the debug build's unit tests; $estimate." | fold -s -w 79
    qph_need_for "the unit tests" "${QPH_BUILD_PACKAGES[@]}" "${QPH_WINDOW_PACKAGES[@]}" libgtest-dev libvterm-dev
else
    echo "test.sh: the debug build and all its tests (in tmux, xterm, Xvfb, QEMU, sshd and Chromium too)," \
         "the same under AddressSanitizer and UBSan, and 10 seconds of each fuzz target; $estimate." \
         "./test.sh --quick runs the unit tests alone." | fold -s -w 79 | sed 's/ *$//'
    # One install for all; without the build's own packages nothing can run,
    # without the others the tests that need them skip. npm, unless a node
    # of another maker brought its own.
    npm=()
    command -v npm >/dev/null 2>&1 || npm=(npm)
    mapfile -t packaged < <(qph_packaged "${QPH_TEST_WHERE_PACKAGED[@]}")
    qph_want_for "the tests" "${QPH_BUILD_PACKAGES[@]}" "${QPH_WINDOW_PACKAGES[@]}" "${QPH_TEST_PACKAGES[@]}" \
        "${packaged[@]}" "${QPH_WEB_PACKAGES[@]}" "${QPH_BROWSER_PACKAGES[@]}" "${npm[@]}" ||
        setup_failed+=("the Debian packages for the tests: $qph_failed (the tests that need them are skipped)")
    [ -z "$(qph_missing "${QPH_BUILD_PACKAGES[@]}" "${QPH_WINDOW_PACKAGES[@]}" libgtest-dev libvterm-dev)" ] || exit 1
    if qph_need_npm; then
        qph_npm_ci "$here/tests/web" || setup_failed+=("$QPH_NPM_FAILED")
    else
        export QPH_NPM_FAILED="npm is not installed: $qph_failed"
        setup_failed+=("$QPH_NPM_FAILED")
    fi
fi
rm -rf "$results"
mkdir -p "$results"
# The tests' temporary files (theirs, and those of tmux, lintian, the
# browsers) in a directory of the run's own, open to all as /tmp is (some
# tests run as other users), and gone when the run ends: a whole run leaves
# nothing outside the build directory. What the tests left there is said.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/qph-test.XXXXXX")
chmod 1777 "$TMPDIR"
export TMPDIR TMUX_TMPDIR=$TMPDIR
trap 'rm -rf --one-file-system "$TMPDIR"' EXIT

broken=()   # builds and runs that failed before any test could tell
# Builds a preset; 0 when it built.
build() {
    local preset="$1" target="$2"
    if ! cmake --preset "$preset" >"$results/$preset.configure.log" 2>&1; then
        cat "$results/$preset.configure.log"
        broken+=("the $preset build's configuration")
        return 1
    fi
    cmake --build --preset "$target" -j "$jobs" && return 0
    broken+=("the $preset build")
    return 1
}
# Runs the tests of a test preset (and the further ctest options) into
# $results/NAME.xml.
run_tests() {
    local name="$1"
    shift
    ctest --preset "$@" -j "$jobs" --output-junit "$results/$name.xml" || true
}

if [ $quick = yes ]; then
    build debug unit && run_tests debug unit
else
    build debug debug && run_tests debug debug
    echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
    # The scripts after the rest: together they load the machine so far
    # that the door's timed tests under the sanitizers fall behind.
    if build asan-ubsan asan-ubsan; then
        run_tests asan-ubsan asan-ubsan -LE script
        run_tests asan-ubsan-scripts asan-ubsan -L script
    fi
    echo "== fuzz targets, a short run each"
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs tests/fuzz/run.sh --short 2>&1 | tee "$results/fuzz.log" || true
fi

left=$(cd "$TMPDIR" && ls -A | grep -vx "tmux-$(id -u)" | head -20 | tr '\n' ' ' || true)
[ -z "$left" ] || echo "left in the temporary directory by the tests (removed at the end): $left"
shopt -s nullglob
xml=("$results"/*.xml)
summary="$(awk -v fuzzlog="$results/fuzz.log" -f "$here/tools/test_tally.awk" "${xml[@]}" /dev/null)"
counts="${summary##*$'\n'}"
[ "$summary" = "$counts" ] || printf '%s\n' "${summary%$'\n'*}"
for b in "${broken[@]}"; do
    echo "failed: $b (its output is above)"
done
for b in "${setup_failed[@]}"; do
    echo "failed: set-up: $b"
done
echo "$(( SECONDS - start ))" >"$took"
if [ ${#broken[@]} -gt 0 ] || [ ${#setup_failed[@]} -gt 0 ]; then
    and=()
    [ ${#broken[@]} -eq 0 ] || and+=("${#broken[@]} $([ ${#broken[@]} = 1 ] && echo build || echo builds) failed")
    [ ${#setup_failed[@]} -eq 0 ] ||
        and+=("${#setup_failed[@]} set-up $([ ${#setup_failed[@]} = 1 ] && echo step || echo steps) failed")
    echo "$counts, and ${and[0]}${and[1]:+ and ${and[1]}}"
    exit 1
fi
echo "$counts"
[[ $counts =~ \ 0\ failed, ]]
