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
cd "$here"

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan -j "$jobs"
ctest --preset asan-ubsan -j "$jobs"

if [ -x "$here/tests/fuzz/run.sh" ]; then
    echo "== fuzz targets, a short run each"
    "$here/tests/fuzz/run.sh" --short
fi
