#!/usr/bin/env bash
# Builds qphapply when needed and runs it with the given options; with
# --package alone, builds its Debian packages instead; with --web, builds the
# web page and serves it on http://127.0.0.1:8080/
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
if [ "${1:-}" = "--web" ]; then
    # The web page: built into build/web and served on this machine only.
    "$here/tools/build_web.sh" "$here/build/web"
    qph_need python3
    echo "The page is served compressed, as a web host would (Ctrl+C stops the server):"
    exec python3 "$here/tools/serve_web.py" "$here/build/web" 8080
fi
qph_need "${QPH_BUILD_PACKAGES[@]}"
if [ "${1:-}" = --package ]; then
    # The Debian packages, built with Debian's hardening flags, into build/.
    [ $# -eq 1 ] || { echo "run.sh: --package takes no other arguments" >&2; exit 2; }
    qph_need "${QPH_PACKAGE_PACKAGES[@]}"
    build="$here/build/package"
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQPH_BENCH=OFF \
          -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
          -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
    cmake --build "$build"
    rm -rf "$build/cpack"
    cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" >/dev/null
    for deb in "$build"/cpack/*.deb; do
        mv "$deb" "$here/build/"
        echo "$here/build/$(basename "$deb")"
    done
    exit 0
fi
build="$here/build/release"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { [ -f "$build/build.ninja" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DBUILD_TESTING=OFF -DQPH_BENCH=OFF >"$log" 2>&1; } ||
   ! cmake --build "$build" --target qphapply qphapply-window >>"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: the build failed" >&2
    exit 1
fi
rm -f "$log"
trap - EXIT
exec "$build/qphapply" "$@"
