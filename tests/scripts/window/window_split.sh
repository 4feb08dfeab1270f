# The window in its own executable: qphapply links none of SDL's display and
# sound libraries, qphapply-window does, and --window hands the command line
# over to it, or says what is missing and exits with 2.
# Usage: bash window_split.sh <qphapply binary> <source dir>
set -u
bin=$1
window=$(dirname "$bin")/qphapply-window
[ -x "$window" ] || { echo "SKIP: built without the window (no $window)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
desktop='^lib(SDL2|X11|Xext|Xcursor|Xi|Xrandr|Xss|Xxf86vm|wayland|xkbcommon|decor|pulse|asound|sndio|dbus|GL|EGL|drm|gbm)'
if needed "$bin" | grep -E "$desktop" >"$work/libs"; then
    fail "qphapply links desktop libraries:"; cat "$work/libs"
fi
# Nor through what it links: the whole load list.
if ldd "$bin" | grep -E "[[:space:]]$desktop" >"$work/libs"; then
    fail "qphapply loads desktop libraries:"; cat "$work/libs"
fi
needed "$window" | grep -q '^libSDL2' || fail "qphapply-window does not link SDL2"

# The helper gets the arguments as given: a bad one is its own refusal.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$bin" --window --machine ega >"$work/out" 2>&1
rc=$?
[ "$rc" = 2 ] && grep -q 'cannot open a window' "$work/out" ||
    fail "--window without a display: exit $rc, $(cat "$work/out")"
SDL_VIDEODRIVER=dummy timeout 10 "$bin" --window --machine mda >"$work/out" 2>&1
rc=$?
[ "$rc" = 0 ] || fail "--window --machine mda on SDL's dummy driver: exit $rc, $(cat "$work/out")"

# Installed alone (the qphapply package without qphapply-window).
cp "$bin" "$work/qphapply"
env -u DISPLAY "$work/qphapply" --window >"$work/out" 2>&1
rc=$?
[ "$rc" = 2 ] && grep -q 'needs qphapply-window' "$work/out" && grep -q 'install the qphapply-window package' "$work/out" ||
    fail "--window without qphapply-window: exit $rc, $(cat "$work/out")"
# Where the install rules put it, relative to bin/.
mkdir -p "$work/prefix/bin" "$work/prefix/libexec/qphapply"
cp "$bin" "$work/prefix/bin/qphapply"
printf '#!/bin/sh\necho "helper got: $*"\nexit 7\n' >"$work/prefix/libexec/qphapply/qphapply-window"
chmod +x "$work/prefix/libexec/qphapply/qphapply-window"
"$work/prefix/bin/qphapply" --window --machine 'vga' >"$work/out" 2>&1
rc=$?
[ "$rc" = 7 ] && grep -qx 'helper got: --window --machine vga' "$work/out" ||
    fail "--window through libexec/qphapply: exit $rc, $(cat "$work/out")"
# A PATH entry is never taken for it.
mkdir -p "$work/path"
cp "$work/prefix/libexec/qphapply/qphapply-window" "$work/path/"
PATH="$work/path:$PATH" "$work/qphapply" --window >"$work/out" 2>&1
grep -q 'needs qphapply-window' "$work/out" || fail "qphapply-window was taken from PATH: $(cat "$work/out")"

[ "$failures" -eq 0 ] && echo "ok the window is its own executable"
[ "$failures" -eq 0 ]
