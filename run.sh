#!/usr/bin/env bash
# Builds qphapply when needed and runs it with the given options; with
# --package alone, builds its Debian packages instead; with --web, builds the
# web page and serves it on http://127.0.0.1:8080/ (--web --port N: on port N)
# It installs the Debian packages that are missing (tools/setup.sh): for the
# terminal, the door and headless runs only what they need, and the window's
# libraries only when --window is asked for.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/tools/setup.sh"
if [ "${1:-}" = "--web" ]; then
    # The web page: built into build/web and served on this machine only.
    port=8080
    case "$#:${2:-}:${3:-}" in
    1::) ;;
    3:--port:*) port="$3" ;;
    *) echo "usage: ./run.sh --web [--port N]" >&2; exit 2 ;;
    esac
    [[ $port =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] ||
        { echo "run.sh: --port takes a port number from 1 to 65535, not '$port'" >&2; exit 2; }
    "$here/tools/build_web.sh" "$here/build/web"
    qph_need_for "serving the web page" python3
    echo "The page is served compressed, as a web host would (Ctrl+C stops the server):"
    exec python3 "$here/tools/serve_web.py" "$here/build/web" "$port" "./run.sh --web --port N"
fi
if [ "${1:-}" = --package ]; then
    # The Debian packages, built with Debian's hardening flags, into build/.
    [ $# -eq 1 ] || { echo "run.sh: --package takes no other arguments" >&2; exit 2; }
    qph_need_for "the Debian packages of qphapply" "${QPH_BUILD_PACKAGES[@]}" "${QPH_WINDOW_PACKAGES[@]}" \
        "${QPH_PACKAGE_PACKAGES[@]}"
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

window=OFF
for a in "$@"; do
    [ "$a" = --window ] && window=ON
done
build="$here/build/release"
# A build that has the window keeps it, so that it stays as new as the rest.
grep -qx 'QPH_WINDOW:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && window=ON
if [ $window = ON ]; then
    qph_need_for "qphapply and its window" "${QPH_BUILD_PACKAGES[@]}" "${QPH_WINDOW_PACKAGES[@]}"
else
    qph_need_for "qphapply" "${QPH_BUILD_PACKAGES[@]}"
fi
targets=(qphapply)
[ $window = ON ] && targets+=(qphapply-window)

log="$build.log"
mkdir -p "$here/build"
: >"$log"
failed() {
    cat "$log" >&2
    echo "run.sh: the build failed (its output is above and in $log)" >&2
    exit 1
}
if ! [ -f "$build/build.ninja" ]; then
    echo "building qphapply (first time, about a minute)..." >&2
    cmake -S "$here" --preset release -DQPH_WINDOW=$window >>"$log" 2>&1 || failed
elif ! grep -qx "QPH_WINDOW:BOOL=$window" "$build/CMakeCache.txt"; then
    echo "building qphapply's window (first time, about half a minute)..." >&2
    cmake -S "$here" --preset release -DQPH_WINDOW=$window >>"$log" 2>&1 || failed
elif ! cmake --build "$build" --target "${targets[@]}" -- -n 2>/dev/null | grep -q "no work to do"; then
    echo "building qphapply (the sources changed)..." >&2
fi
cmake --build "$build" --target "${targets[@]}" >>"$log" 2>&1 || failed
exec "$build/qphapply" "$@"
