#!/usr/bin/env bash
# Builds qphapply and its tests and runs the whole suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
qph_need "${QPH_BUILD_PACKAGES[@]}" "${QPH_TEST_PACKAGES[@]}"
jobs="$(nproc)"
build="$here/build/debug"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQPH_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
