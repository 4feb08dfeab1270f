#!/usr/bin/env bash
# Builds qphapply when needed and runs it with the given options; with --web,
# builds the web page and serves it on http://127.0.0.1:8080/
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
if [ "${1:-}" = "--web" ]; then
    # The web page: built into build/web and served on this machine only.
    "$here/tools/build_web.sh" "$here/build/web"
    qph_need python3
    echo "The page is at http://127.0.0.1:8080/ (Ctrl+C stops the server)"
    cd "$here/build/web"
    exec python3 -m http.server 8080 --bind 127.0.0.1
fi
qph_need "${QPH_BUILD_PACKAGES[@]}"
build="$here/build/release"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { [ -f "$build/build.ninja" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DBUILD_TESTING=OFF -DQPH_BENCH=OFF >"$log" 2>&1; } ||
   ! cmake --build "$build" --target qphapply >>"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: the build failed" >&2
    exit 1
fi
rm -f "$log"
trap - EXIT
exec "$build/qphapply" "$@"
