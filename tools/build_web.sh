#!/usr/bin/env bash
# Builds the web page into build/web/: index.html, its script and style, and
# the program as qphapply.js and qphapply.wasm, and sw.js, the offline copy.
# Usage: tools/build_web.sh [SITE_DIR]   (QPH_WEB_OFFLINE=OFF: without sw.js)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/tools/setup.sh"
qph_need "${QPH_BUILD_PACKAGES[@]}" "${QPH_WEB_PACKAGES[@]}"
site="$(realpath -m "${1:-$here/build/web}")"
tools="$here/build/web-tools"
cross="$here/build/web-cmake"
# Debian's emscripten runs its JavaScript tools on the node found first on
# PATH; a node that is not Debian's own does not look for their modules in
# Debian's folder.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

# The data compilers run on this machine while the page is built.
[ -f "$tools/build.ninja" ] ||
    cmake -S "$here" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQPH_BENCH=OFF \
          -DQPH_WINDOW=OFF >/dev/null
cmake --build "$tools" -j "$jobs" --target fontc textc >/dev/null

offline="${QPH_WEB_OFFLINE:-ON}"
[ -f "$cross/build.ninja" ] && grep -q "QPH_SITE_DIR:PATH=$site\$" "$cross/CMakeCache.txt" &&
    grep -q "QPH_WEB_OFFLINE:BOOL=$offline\$" "$cross/CMakeCache.txt" ||
    emcmake cmake -S "$here" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQPH_HOST_TOOLS="$tools" \
            -DQPH_SITE_DIR="$site" -DQPH_WEB_OFFLINE="$offline" >/dev/null
cmake --build "$cross" -j "$jobs"
