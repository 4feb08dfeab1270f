# The packages on clean roots made by debootstrap: on one of this system's
# own release (the one they are built for), the .deb installed with apt,
# the program run from PATH and its manual page read with man, the window
# package added and run, and both removed without a file left behind; on
# one of the other release (Debian 12 beside 13, 13 beside 12) whether the
# .deb built here installs and runs there, said either way. On both, every
# package that tools/setup.sh asks for is one the release has, so that a
# package renamed from one release to the next fails here, by its name.
# Needs root and Debian's mirror; about two minutes here.
# Usage: bash chroot_install.sh <qphapply binary> <source dir>
set -u
bin=$1
src=$2
build=$(dirname "$bin")
[ "$(id -u)" = 0 ] || { echo "SKIP: debootstrap and chroot need root"; exit 77; }
for tool in debootstrap cpack dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
this=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$this" in
bookworm) other=trixie ;;
trixie) other=bookworm ;;
*) echo "SKIP: this is not Debian 12 or 13 (${this:-no VERSION_CODENAME in /etc/os-release})"; exit 77 ;;
esac
declare -A number=([bookworm]="Debian 12" [trixie]="Debian 13")
work=$(mktemp -d /var/tmp/qph-chroot.XXXXXX)
cleanup() {
    local r
    for r in "$work"/*/root; do
        mountpoint -q "$r/proc" && umount "$r/proc"
    done
    for r in "$work"/*/root; do
        mountpoint -q "$r/proc" && return
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
step() { echo "== $(date +%T) $*"; }

step "packages from $build"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
version=$("$bin" --version | head -1 | cut -d' ' -f2)
main=qphapply_${version}_amd64.deb
window=qphapply-window_${version}_amd64.deb
receive=qphapply-receive_${version}_amd64.deb

# A root of a release in $work/RELEASE/root, with /proc and the packages in
# its /tmp, from the mirror this machine's apt uses for it, else
# debootstrap's own.
make_root() {
    local release=$1 mirror
    local root=$work/$release/root
    mkdir -p "$work/$release"
    mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
        awk -v r="$release" '$2 == r { print $1; exit }')
    # Once more where a download failed on the way (a mirror's hiccup).
    debootstrap --variant=minbase "$release" "$root" $mirror >"$work/$release/debootstrap.log" 2>&1 ||
        { grep -q "Couldn't download" "$work/$release/debootstrap.log" && rm -rf "$root" &&
          debootstrap --variant=minbase "$release" "$root" $mirror >"$work/$release/debootstrap.log" 2>&1; } ||
        return 1
    mount -t proc proc "$root/proc"
    cp "$work/cpack/$main" "$work/cpack/$window" "$work/cpack/$receive" "$root/tmp/"
    # apt reads the packages as its own user, _apt, whatever root's umask.
    chmod 644 "$root/tmp/$main" "$root/tmp/$window" "$root/tmp/$receive"
}
step "debootstrap --variant=minbase $this and $other"
make_root "$this" &
this_made=$!
make_root "$other" &
other_made=$!
if ! wait $this_made; then
    # Without the mirror (no network) the test cannot be made: that is said.
    why=$(grep -m1 -E "Couldn't download|Failed getting release|Temporary failure resolving|Could not resolve" \
        "$work/$this/debootstrap.log") && { echo "SKIP: debootstrap cannot reach the mirror: $why"; exit 77; }
    tail -20 "$work/$this/debootstrap.log"
    exit 1
fi
other_ok=yes
wait $other_made || { other_ok=no; echo "no root of ${number[$other]}: $(tail -1 "$work/$other/debootstrap.log")"; }

in_root() {
    local root=$work/$1/root
    shift
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb "$@"
}

# Every package of tools/setup.sh's lists is one that the release has.
check_names() {
    local release=$1 names unknown
    mapfile -t names < <(bash -c 'source "$1/tools/setup.sh"
        for list in $(compgen -A variable | grep "^QPH_.*_PACKAGES$"); do
            declare -n l=$list; printf "%s\n" "${l[@]}"
        done; echo npm; echo python3' sh "$src" | sort -u)
    unknown=$(in_root "$release" apt-cache policy "${names[@]}" 2>/dev/null | awk '
        /^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) }
        /^  Candidate: / { if ($2 != "(none)") known[name] = 1 }
        END { for (n in known) print n }' | sort | comm -23 <(printf '%s\n' "${names[@]}") -)
    if [ -n "$unknown" ]; then
        fail "${number[$release]} has no package $(echo $unknown) (tools/setup.sh asks for it)"
    else
        echo "${number[$release]} has all ${#names[@]} packages of tools/setup.sh"
    fi
}

step "the packages of tools/setup.sh on ${number[$this]}"
check_names "$this"

step "apt install ./$main man-db on ${number[$this]}"
in_root "$this" apt-get update -qq >"$work/apt.log" 2>&1 &&
    DEBIAN_FRONTEND=noninteractive in_root "$this" apt-get install -y -qq --no-install-recommends "/tmp/$main" man-db \
        >>"$work/apt.log" 2>&1 || { fail "apt install:"; tail -20 "$work/apt.log"; exit 1; }
in_root "$this" dpkg-query -W -f='${Package}\n' | grep -Eq '^lib(sdl2|x11|wayland|pulse)' &&
    fail "installing qphapply brought desktop libraries: $(in_root "$this" dpkg-query -W -f='${Package} ' | grep -oE 'lib(sdl2|x11|wayland|pulse)[^ ]*')"

echo "$(in_root "$this" dpkg-query -W | wc -l) packages installed"
step "qphapply from PATH"
in_root "$this" qphapply --version >"$work/out" 2>&1 && grep -qx "qphapply $version" "$work/out" ||
    fail "qphapply --version: $(cat "$work/out")"
head -1 "$work/out"
in_root "$this" sh -c 'cd /tmp && qphapply --headless --keys "<Esc>"' >"$work/out" 2>&1 ||
    fail "qphapply --headless --keys '<Esc>': exit $?, $(cat "$work/out")"
in_root "$this" qphapply --window >"$work/out" 2>&1
rc=$?
[ "$rc" = 2 ] && grep -q 'install the qphapply-window package' "$work/out" ||
    fail "--window without qphapply-window: exit $rc, $(cat "$work/out")"
in_root "$this" sh -c 'MANPAGER=cat MANWIDTH=80 man qphapply' >"$work/man" 2>&1 &&
    grep -q '^QPHAPPLY(6)' "$work/man" && grep -q 'qphapply - the QUENTAPHiR membership application' "$work/man" ||
    fail "man qphapply: $(head -5 "$work/man")"
head -4 "$work/man"

step "apt install ./$window"
DEBIAN_FRONTEND=noninteractive in_root "$this" apt-get install -y -qq --no-install-recommends "/tmp/$window" \
    >>"$work/apt.log" 2>&1 || { fail "apt install the window:"; tail -20 "$work/apt.log"; }
echo "$(in_root "$this" dpkg-query -W | wc -l) packages installed, $(in_root "$this" dpkg-query -W -f='${Package}\n' 'libsdl2*' | tr '\n' ' ')"
in_root "$this" env SDL_VIDEODRIVER=dummy timeout 20 qphapply --window --machine mda >"$work/out" 2>&1 ||
    fail "qphapply --window on SDL's dummy driver: exit $?, $(cat "$work/out")"

step "apt install ./$receive"
DEBIAN_FRONTEND=noninteractive in_root "$this" apt-get install -y -qq --no-install-recommends "/tmp/$receive" \
    >>"$work/apt.log" 2>&1 || { fail "apt install the receiver:"; tail -20 "$work/apt.log"; }
# The installed receiver takes a record the program wrote, posted from
# outside the root (which shares this machine's loopback).
if command -v curl >/dev/null; then
    receive_root=$work/$this/root
    mkdir "$receive_root/tmp/records"
    (cd "$work" && "$(realpath "$bin")" --headless --keys '<Down><Enter>Zed<Esc>y<Esc>y<Esc>' >/dev/null 2>&1)
    # A port of its own: another, where one that was free is taken meanwhile.
    for _ in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 30000))
        # None of this machine's servers on it (curl would reach that one).
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
        # Started as a command of its own, so that $! is the receiver itself.
        chroot "$receive_root" env -i PATH=/usr/bin:/bin qphapply-receive --records /tmp/records \
            --listen "127.0.0.1:$port" </dev/null >/dev/null 2>"$work/receive.err" &
        receiver=$!
        for _ in $(seq 100); do
            curl -s -o /dev/null "http://127.0.0.1:$port/" && break
            kill -0 "$receiver" 2>/dev/null || break
            sleep 0.05
        done
        kill -0 "$receiver" 2>/dev/null || ! grep -q "Address already in use" "$work/receive.err" || continue
        break
    done
    status=$(curl -s -o /dev/null -w '%{http_code}' --data-binary "@$work/APPLIED.QPH" \
        -H 'Content-Type: application/octet-stream' "http://127.0.0.1:$port/")
    kill "$receiver" 2>/dev/null
    wait "$receiver" 2>/dev/null
    [ "$status" = 201 ] && cmp -s "$work/APPLIED.QPH" "$receive_root"/tmp/records/APPLIED-WEB-*.QPH ||
        fail "the installed qphapply-receive: status $status, $(cat "$work/receive.err")"
fi
in_root "$this" sh -c 'MANPAGER=cat MANWIDTH=80 man 8 qphapply-receive' 2>&1 | grep -q '^QPHAPPLY-RECEIVE(8)' ||
    fail "man 8 qphapply-receive"

step "apt remove qphapply-receive qphapply-window qphapply"
files=$(in_root "$this" dpkg-query -L qphapply qphapply-window qphapply-receive | grep -v '^/\.$' | sort -r)
DEBIAN_FRONTEND=noninteractive in_root "$this" apt-get remove -y -qq qphapply qphapply-window qphapply-receive \
    >>"$work/apt.log" 2>&1 || fail "apt remove: $(tail -5 "$work/apt.log")"
for p in qphapply qphapply-window qphapply-receive; do
    status=$(in_root "$this" dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)
    [ -z "$status" ] || [ "${status:0:2}" = "un" ] || fail "$p is left as '$status'"
done
left=()
for f in $files; do
    [ -e "$work/$this/root$f" ] || continue
    [ -d "$work/$this/root$f" ] && in_root "$this" dpkg-query -S "$f" >/dev/null 2>&1 && continue  # a directory of other packages
    left+=("$f")
done
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"

if [ $other_ok = yes ]; then
    step "the packages of tools/setup.sh on ${number[$other]}"
    check_names "$other"
    # The packages are built against this release's libraries: whether they
    # fit the other is said, not tested.
    step "apt install ./$main ./$window on ${number[$other]}"
    if in_root "$other" apt-get update -qq >"$work/other.log" 2>&1 &&
        DEBIAN_FRONTEND=noninteractive in_root "$other" apt-get install -y -q --no-install-recommends \
            "/tmp/$main" "/tmp/$window" >>"$work/other.log" 2>&1 &&
        in_root "$other" qphapply --version >/dev/null 2>&1 &&
        in_root "$other" env SDL_VIDEODRIVER=dummy timeout 20 qphapply --window --machine mda >/dev/null 2>&1; then
        echo "the .deb built on ${number[$this]} installs and runs on ${number[$other]} too"
    else
        echo "the .deb built on ${number[$this]} is for ${number[$this]} alone; on ${number[$other]}:"
        # apt's words for what that release lacks ("Depends: libc6 (>= 2.38) but 2.36 is to be installed").
        grep -oE 'Depends: .*(is to be installed|is not installable|not going to be installed)' "$work/other.log" |
            sed 's/^/    /' | sort -u | head -8
    fi
fi

step "done"
[ "$failures" -eq 0 ] && echo "ok the packages install, run and remove on a clean ${number[$this]}"
[ "$failures" -eq 0 ]
