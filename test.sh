#!/usr/bin/env bash
# Builds qphapply and its tests and runs the whole suite: the debug build,
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# short run of every fuzz target.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
qph_need "${QPH_BUILD_PACKAGES[@]}" "${QPH_TEST_PACKAGES[@]}" "${QPH_WEB_PACKAGES[@]}" "${QPH_BROWSER_PACKAGES[@]}"
qph_need_npm
qph_npm_ci "$here/tests/web"
jobs="$(nproc)"

build="$here/build/debug"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQPH_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
asan="$here/build/asan"
cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQPH_WERROR=ON -DQPH_SANITIZE=ON \
      -DQPH_BENCH=OFF >/dev/null
cmake --build "$asan" -j "$jobs"
# The unit and whole-program tests with leak checks; the scripts start the
# real binary in tmux and under Xvfb, where SDL's system libraries leak on
# their own (and unload before a report can name them), so without.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" --output-on-failure -j "$jobs" -E '^script[.]'
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" --output-on-failure -j "$jobs" -R '^script[.]'

if [ -x "$here/tests/fuzz/run.sh" ]; then
    echo "== fuzz targets, a short run each"
    "$here/tests/fuzz/run.sh" --short
fi
