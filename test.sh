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
    estimate="the last run here took $(( ($(cat "$took") + 30) / 60 )) min"
elif [ $quick = yes ]; then
    estimate="about a minute the first time (the build), seconds after"
else
    estimate="about 10 minutes with 8 cores, and the packages' download on top the first time"
fi
if [ $quick = yes ]; then
    echo "test.sh --quick: the debug build's unit tests; $estimate."
    qph_need_for "the unit tests" "${QPH_BUILD_PACKAGES[@]}" "${QPH_WINDOW_PACKAGES[@]}" libgtest-dev libvterm-dev
else
    echo "test.sh: the debug build and all its tests (in tmux, xterm, Xvfb, QEMU, sshd and Chromium too)," \
         "the same under AddressSanitizer and UBSan, and 10 seconds of each fuzz target; $estimate." \
         "./test.sh --quick runs the unit tests alone."
    qph_need_for "the tests" "${QPH_BUILD_PACKAGES[@]}" "${QPH_WINDOW_PACKAGES[@]}" "${QPH_TEST_PACKAGES[@]}" \
        "${QPH_WEB_PACKAGES[@]}" "${QPH_BROWSER_PACKAGES[@]}"
    qph_need_npm
    qph_npm_ci "$here/tests/web"
fi
rm -rf "$results"
mkdir -p "$results"

broken=()   # builds and runs that failed before any test could tell
# Builds a preset and runs its tests into $results/<preset>.xml.
stage() {
    local preset="$1" tests="$2"
    if ! cmake --preset "$preset" >"$results/$preset.configure.log" 2>&1; then
        cat "$results/$preset.configure.log"
        broken+=("the $preset build's configuration")
        return
    fi
    if ! cmake --build --preset "$tests" -j "$jobs"; then
        broken+=("the $preset build")
        return
    fi
    ctest --preset "$tests" -j "$jobs" --output-junit "$results/$preset.xml" || true
}

if [ $quick = yes ]; then
    stage debug unit
else
    stage debug debug
    echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
    stage asan-ubsan asan-ubsan
    echo "== fuzz targets, a short run each"
    tests/fuzz/run.sh --short 2>&1 | tee "$results/fuzz.log" || true
fi

shopt -s nullglob
xml=("$results"/*.xml)
# The tally of ctest's JUnit files (a test that ran twice counts twice), and
# of the fuzz run's last line ("fuzz: N targets, M failed", or its skip).
summary="$(awk -v fuzzlog="$results/fuzz.log" '
    function attr(s, name,   m) {
        if (match(s, name "=\"[^\"]*\"")) return substr(s, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
        return ""
    }
    function text(s) {
        gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\x27", s)
        gsub(/&amp;/, "\\&", s)
        return s
    }
    FNR == 1 { build = FILENAME; sub(/.*\//, "", build); sub(/\.xml$/, "", build) }
    /<testcase / { name = attr($0, "name"); status = attr($0, "status"); reason = ""; out = 0; next_is = 0 }
    /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
    out && status == "notrun" && reason == "" {
        line = text($0)
        if (next_is) reason = line
        else if (line ~ /: Skipped$/) next_is = 1
        else if (line ~ /^(SKIP|[Ss]kip(ped)?)[: ]/) { sub(/^(SKIP|[Ss]kip(ped)?):? */, "", line); reason = line }
    }
    /<\/system-out>/ { out = 0 }
    /<\/testcase>/ {
        if (status == "run") passed++
        else if (status == "fail") { failed++; print "failed: " name " (" build ")" }
        else { skipped++; print "skipped: " name " (" build "): " (reason == "" ? "no reason given" : reason) }
    }
    END {
        while ((getline line < fuzzlog) > 0) {
            if (line ~ /^fuzz: [0-9]+ targets, [0-9]+ failed$/) {
                split(line, f, /[ ,]+/); passed += f[2] - f[4]; failed += f[4]
                if (f[4] > 0) print "failed: " f[4] " fuzz targets (see above)"
            } else if (line ~ /^fuzz: .*skipped$/) {
                skipped++; sub(/^fuzz: /, "", line); sub(/; skipped$/, "", line); print "skipped: the fuzz targets: " line
            }
        }
        printf "%d passed, %d failed, %d skipped\n", passed, failed, skipped
    }' "${xml[@]}" /dev/null)"
counts="${summary##*$'\n'}"
[ "$summary" = "$counts" ] || printf '%s\n' "${summary%$'\n'*}"
for b in "${broken[@]}"; do
    echo "failed: $b (its output is above)"
done
echo "$(( SECONDS - start ))" >"$took"
if [ ${#broken[@]} -gt 0 ]; then
    echo "$counts, and ${#broken[@]} builds failed"
    exit 1
fi
echo "$counts"
[[ $counts =~ \ 0\ failed, ]]
