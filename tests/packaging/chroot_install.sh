# The packages on a clean Debian 12: a minimal root made by debootstrap, the
# .deb installed there with apt, the program run from PATH and its manual page
# read with man, the window package added and run, and both removed without a
# file left behind. Needs root and Debian's mirror; about half a minute here.
# Usage: bash chroot_install.sh <qphapply binary> <source dir>
set -u
bin=$1
build=$(dirname "$bin")
[ "$(id -u)" = 0 ] || { echo "SKIP: debootstrap and chroot need root"; exit 77; }
for tool in debootstrap cpack dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
work=$(mktemp -d /var/tmp/qph-chroot.XXXXXX)
root=$work/root
cleanup() {
    mountpoint -q "$root/proc" && umount "$root/proc"
    mountpoint -q "$root/proc" || rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
step() { echo "== $(date +%T) $*"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb "$@"; }

step "packages from $build"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
version=$("$bin" --version | head -1 | cut -d' ' -f2)
main=qphapply_${version}_amd64.deb
window=qphapply-window_${version}_amd64.deb
receive=qphapply-receive_${version}_amd64.deb

# The mirror this machine's apt uses for bookworm, else debootstrap's own.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
    awk '$2 == "bookworm" { print $1; exit }')
step "debootstrap --variant=minbase bookworm ${mirror:-(default mirror)}"
debootstrap --variant=minbase bookworm "$root" $mirror >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
mount -t proc proc "$root/proc"
cp "$work/cpack/$main" "$work/cpack/$window" "$work/cpack/$receive" "$root/tmp/"
# apt reads the packages as its own user, _apt, whatever root's umask.
chmod 644 "$root/tmp/$main" "$root/tmp/$window" "$root/tmp/$receive"

step "apt install ./$main man-db"
in_root apt-get update -qq >"$work/apt.log" 2>&1 &&
    DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends "/tmp/$main" man-db \
        >>"$work/apt.log" 2>&1 || { fail "apt install:"; tail -20 "$work/apt.log"; exit 1; }
in_root dpkg-query -W -f='${Package}\n' | grep -Eq '^lib(sdl2|x11|wayland|pulse)' &&
    fail "installing qphapply brought desktop libraries: $(in_root dpkg-query -W -f='${Package} ' | grep -oE 'lib(sdl2|x11|wayland|pulse)[^ ]*')"

echo "$(in_root dpkg-query -W | wc -l) packages installed"
step "qphapply from PATH"
in_root qphapply --version >"$work/out" 2>&1 && grep -qx "qphapply $version" "$work/out" ||
    fail "qphapply --version: $(cat "$work/out")"
head -1 "$work/out"
in_root sh -c 'cd /tmp && qphapply --headless --keys "<Esc>"' >"$work/out" 2>&1 ||
    fail "qphapply --headless --keys '<Esc>': exit $?, $(cat "$work/out")"
in_root qphapply --window >"$work/out" 2>&1
rc=$?
[ "$rc" = 2 ] && grep -q 'install the qphapply-window package' "$work/out" ||
    fail "--window without qphapply-window: exit $rc, $(cat "$work/out")"
in_root sh -c 'MANPAGER=cat MANWIDTH=80 man qphapply' >"$work/man" 2>&1 &&
    grep -q '^QPHAPPLY(6)' "$work/man" && grep -q 'qphapply - the QUENTAPHiR membership application' "$work/man" ||
    fail "man qphapply: $(head -5 "$work/man")"
head -4 "$work/man"

step "apt install ./$window"
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends "/tmp/$window" \
    >>"$work/apt.log" 2>&1 || { fail "apt install the window:"; tail -20 "$work/apt.log"; }
echo "$(in_root dpkg-query -W | wc -l) packages installed, $(in_root dpkg-query -W -f='${Package}\n' 'libsdl2*' | tr '\n' ' ')"
in_root env SDL_VIDEODRIVER=dummy timeout 20 qphapply --window --machine mda >"$work/out" 2>&1 ||
    fail "qphapply --window on SDL's dummy driver: exit $?, $(cat "$work/out")"

step "apt install ./$receive"
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends "/tmp/$receive" \
    >>"$work/apt.log" 2>&1 || { fail "apt install the receiver:"; tail -20 "$work/apt.log"; }
# The installed receiver takes a record the program wrote, posted from
# outside the root (which shares this machine's loopback).
if command -v curl >/dev/null; then
    mkdir "$root/tmp/records"
    (cd "$work" && "$(realpath "$bin")" --headless --keys '<Down><Enter>Zed<Esc>y<Esc>y<Esc>' >/dev/null 2>&1)
    port=$((20000 + RANDOM % 30000))
    # Started as a command of its own, so that $! is the receiver itself.
    chroot "$root" env -i PATH=/usr/bin:/bin qphapply-receive --records /tmp/records --listen "127.0.0.1:$port" \
        </dev/null >/dev/null 2>"$work/receive.err" &
    receiver=$!
    for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done
    status=$(curl -s -o /dev/null -w '%{http_code}' --data-binary "@$work/APPLIED.QPH" \
        -H 'Content-Type: application/octet-stream' "http://127.0.0.1:$port/")
    kill "$receiver"
    wait "$receiver" 2>/dev/null
    [ "$status" = 201 ] && cmp -s "$work/APPLIED.QPH" "$root"/tmp/records/APPLIED-WEB-*.QPH ||
        fail "the installed qphapply-receive: status $status, $(cat "$work/receive.err")"
fi
in_root sh -c 'MANPAGER=cat MANWIDTH=80 man 8 qphapply-receive' 2>&1 | grep -q '^QPHAPPLY-RECEIVE(8)' ||
    fail "man 8 qphapply-receive"

step "apt remove qphapply-receive qphapply-window qphapply"
files=$(in_root dpkg-query -L qphapply qphapply-window qphapply-receive | grep -v '^/\.$' | sort -r)
DEBIAN_FRONTEND=noninteractive in_root apt-get remove -y -qq qphapply qphapply-window qphapply-receive \
    >>"$work/apt.log" 2>&1 || fail "apt remove: $(tail -5 "$work/apt.log")"
for p in qphapply qphapply-window qphapply-receive; do
    status=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)
    [ -z "$status" ] || [ "${status:0:2}" = "un" ] || fail "$p is left as '$status'"
done
left=()
for f in $files; do
    [ -e "$root$f" ] || continue
    [ -d "$root$f" ] && in_root dpkg-query -S "$f" >/dev/null 2>&1 && continue  # a directory of other packages
    left+=("$f")
done
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"

step "done"
[ "$failures" -eq 0 ] && echo "ok the packages install, run and remove on a clean Debian 12"
[ "$failures" -eq 0 ]
