# The two commands of the README on fresh roots of the Debian releases that
# a new user installs: for each release named in QPH_ROOT_SUITE (bookworm,
# trixie, or both, comma-separated), a minimal root made by debootstrap with
# sudo and git and the sources of an installed system (the release, its
# updates and security updates), the committed source cloned into a user's
# home, ./run.sh
# --version run by that user (a member of the group sudo), then ./test.sh
# run as root, as CI runs it. Each prints its summary and time; a test that
# fails there, or a package that release names otherwise, fails this.
# QPH_ROOT_SUITE_NPM=unreachable-first: ./test.sh runs first with npm's
# registry out of reach (the web tests are then skipped with the reason and
# that run ends with exit code 1), then again with it reachable.
# The root gets this machine's own CA certificates (a proxy's), as a user
# behind that proxy puts them. Slow (half an hour a release and a few GB of
# disk): without QPH_ROOT_SUITE it is skipped.
# Usage: bash root_suite.sh <qphapply binary> <source dir>
set -u
build=$(dirname "$(realpath "$1")")
src=$(realpath "$2")
[ -n "${QPH_ROOT_SUITE:-}" ] ||
    { echo "SKIP: the suite on fresh Debian roots runs with QPH_ROOT_SUITE=bookworm,trixie (half an hour each)"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "SKIP: debootstrap and chroot need root"; exit 77; }
command -v debootstrap >/dev/null || { echo "SKIP: debootstrap is not installed"; exit 77; }
command -v git >/dev/null || { echo "SKIP: git is not installed"; exit 77; }
declare -A number=([bookworm]="Debian 12" [trixie]="Debian 13")
work=$(mktemp -d /var/tmp/qph-roots.XXXXXX)
roots=()
# Ends what still runs in a root (tmux servers, Xvfb hold its mounts) and
# takes its mounts away.
unmount_root() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$1" ] && kill -9 "${p#/proc/}" 2>/dev/null
    done
    sleep 1
    umount -R "$1" 2>/dev/null
}
cleanup() {
    local r
    for r in "${roots[@]}"; do
        unmount_root "$r"
    done
    for r in "${roots[@]}"; do
        mountpoint -q "$r" && { echo "left mounted: $r"; return; }
    done
    [ -n "${QPH_ROOT_SUITE_KEEP:-}" ] || rm -rf --one-file-system "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
step() { echo "== $(date +%T) $*"; }

# Runs a command in the root as root (-u USER: as that user, from a login
# shell's environment), with its own output in LOG.
in_root() {
    local root=$1 user=root
    shift
    [ "$1" = -u ] && { user=$2; shift 2; }
    # Its processes alone in sight (ps in a test sees no other of this
    # machine's, whose users may have the same ids), ended with the command.
    unshare --mount --pid --fork --kill-child --mount-proc="$root/proc" \
        chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$(
        [ $user = root ] && echo /root || echo "/home/$user")" LANG=C.UTF-8 TERM=dumb USER=$user LOGNAME=$user \
        ${CI:+CI=$CI} setpriv --reuid="$user" --regid="$user" --init-groups "$@"
}

# The last lines of a test.sh run: its failures, skips and counts.
summary() {
    grep -E '^(failed|skipped): |^[0-9]+ passed, ' "$1" | sed 's/^/    /'
}

IFS=, read -ra releases <<<"$QPH_ROOT_SUITE"
for release in "${releases[@]}"; do
    [ -n "${number[$release]:-}" ] || { fail "QPH_ROOT_SUITE names $release, not bookworm or trixie"; continue; }
    root=$work/$release
    step "debootstrap --variant=minbase --include=sudo,git,ca-certificates $release"
    debootstrap --variant=minbase --include=sudo,git,ca-certificates "$release" "$root" http://deb.debian.org/debian \
        >"$work/$release.debootstrap.log" 2>&1 || { fail "debootstrap $release:"; tail -5 "$work/$release.debootstrap.log"; continue; }
    roots+=("$root")
    # / a mount point of its own, as on a machine (a mount namespace can be
    # made there), with the kernel's file systems.
    mount --bind "$root" "$root" && mount --make-private "$root" &&
        mount -t proc proc "$root/proc" && mount --rbind /sys "$root/sys" && mount --rbind /dev "$root/dev" &&
        mount -t tmpfs -o mode=755 run "$root/run" || { fail "the mounts of the $release root"; continue; }
    cp /etc/resolv.conf "$root/etc/"
    # The sources an installed system has: the release, its updates and its
    # security updates (debootstrap gives the release alone).
    printf 'deb http://deb.debian.org/debian %s main\ndeb http://deb.debian.org/debian %s-updates main\ndeb http://deb.debian.org/debian-security %s-security main\n' \
        "$release" "$release" "$release" >"$root/etc/apt/sources.list"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2>/dev/null &&
        chroot "$root" update-ca-certificates >/dev/null 2>&1
    echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
    chroot "$root" useradd -m -s /bin/bash -G sudo qph
    echo "qph ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/qph"
    git clone -q "$src" "$root/home/qph/qphapply" && chroot "$root" chown -R qph:qph /home/qph/qphapply ||
        { fail "cloning $src"; continue; }
    echo "$(chroot "$root" dpkg-query -W | wc -l) packages, $(git -C "$src" log -1 --format='%h %s')"

    step "./run.sh --version on ${number[$release]}, as a user with sudo"
    start=$SECONDS
    in_root "$root" -u qph sh -c 'cd ~/qphapply && ./run.sh --version' </dev/null >"$work/$release.run.log" 2>&1 ||
        fail "./run.sh --version on ${number[$release]}: $(tail -3 "$work/$release.run.log")"
    sed 's/^/    /' "$work/$release.run.log"
    echo "    ($((SECONDS - start)) s)"

    blocked=no
    if [ "${QPH_ROOT_SUITE_NPM:-}" = unreachable-first ]; then
        printf '127.0.0.1 registry.npmjs.org\n::1 registry.npmjs.org\n' >>"$root/etc/hosts"
        blocked=yes
    fi
    while :; do
        step "./test.sh on ${number[$release]}, as root$([ $blocked = yes ] && echo ", npm's registry out of reach")"
        start=$SECONDS
        in_root "$root" sh -c 'cd /home/qph/qphapply && QPH_JOBS=${QPH_JOBS:-6} ./test.sh' </dev/null \
            >"$work/$release.test.log" 2>&1
        rc=$?
        cp "$work/$release.test.log" "$build/root_suite.$release.$([ $blocked = yes ] && echo no-npm. )log"
        summary "$work/$release.test.log"
        echo "    (exit code $rc, $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s)"
        if [ $blocked = yes ]; then
            grep -q "^skipped: script.web_page (debug): .*npm" "$work/$release.test.log" && [ $rc = 1 ] ||
                fail "./test.sh without npm on ${number[$release]} did not skip the web tests for it"
            grep "^failed: " "$work/$release.test.log" | grep -qv "^failed: set-up: " &&
                fail "./test.sh without npm on ${number[$release]} failed tests"
            sed -i '/registry.npmjs.org/d' "$root/etc/hosts"
            blocked=no
            continue
        fi
        [ $rc = 0 ] || fail "./test.sh on ${number[$release]}: exit code $rc"
        break
    done
    unmount_root "$root"
    [ -n "${QPH_ROOT_SUITE_KEEP:-}" ] || mountpoint -q "$root" || rm -rf --one-file-system "$root"
done

step "done"
[ "$failures" -eq 0 ] && echo "ok ./run.sh --version and ./test.sh pass on fresh roots of ${QPH_ROOT_SUITE}"
[ "$failures" -eq 0 ]
