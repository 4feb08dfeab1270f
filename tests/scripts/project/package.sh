# The install rules and the Debian packages of this build: cmake --install
# honours the prefix and DESTDIR; CPack makes qphapply, qphapply-window and
# qphapply-receive with the right files and dependencies (none of SDL's or
# libmicrohttpd's for qphapply), lintian finds no error or warning, and the
# unpacked tree runs, --window included.
# Usage: bash package.sh <qphapply binary> <source dir>
set -u
# The lists below are in the C locale's order, whatever the caller's.
export LC_ALL=C
bin=$1
src=$2
build=$(dirname "$bin")
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$build/qphapply-window" ] || { echo "SKIP: built without the window"; exit 77; }
[ -x "$build/qphapply-receive" ] || { echo "SKIP: built without the receiver"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
version=$("$bin" --version | head -1 | cut -d' ' -f2)

# cmake --install with a prefix of its own, under DESTDIR.
DESTDIR=$work/dest cmake --install "$build" --prefix /opt/qph >"$work/install.log" 2>&1 ||
    { fail "cmake --install:"; cat "$work/install.log"; }
(cd "$work/dest" && find . -type f | sort) >"$work/installed"
cat >"$work/want" <<EOF
./opt/qph/bin/qphapply
./opt/qph/bin/qphapply-receive
./opt/qph/lib/systemd/system/qphapply-receive.service
./opt/qph/lib/systemd/system/qphapply-receive.socket
./opt/qph/lib/systemd/system/qphapply-rlogin.socket
./opt/qph/lib/systemd/system/qphapply-rlogin@.service
./opt/qph/libexec/qphapply/qphapply-window
./opt/qph/share/doc/qphapply-receive/changelog.gz
./opt/qph/share/doc/qphapply-receive/copyright
./opt/qph/share/doc/qphapply-window/changelog.gz
./opt/qph/share/doc/qphapply-window/copyright
./opt/qph/share/doc/qphapply/FONT-LICENSE
./opt/qph/share/doc/qphapply/LICENSE
./opt/qph/share/doc/qphapply/README.md
./opt/qph/share/doc/qphapply/changelog.gz
./opt/qph/share/doc/qphapply/copyright
./opt/qph/share/doc/qphapply/examples/rlogin-allow
./opt/qph/share/man/man6/qphapply.6.gz
./opt/qph/share/man/man8/qphapply-receive.8.gz
EOF
diff "$work/want" "$work/installed" >"$work/d" || { fail "installed files (< wanted, > installed):"; cat "$work/d"; }
zcat "$work/dest/opt/qph/share/man/man6/qphapply.6.gz" | cmp -s - "$src/docs/qphapply.6" ||
    fail "the installed manual page is not docs/qphapply.6"
out=$(SDL_VIDEODRIVER=dummy timeout 10 "$work/dest/opt/qph/bin/qphapply" --window --machine mda 2>&1)
[ $? = 0 ] || fail "the installed qphapply --window: $out"

# The packages.
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { fail "cpack:"; cat "$work/cpack.log"; }
main=$work/cpack/qphapply_${version}_amd64.deb
window=$work/cpack/qphapply-window_${version}_amd64.deb
receive=$work/cpack/qphapply-receive_${version}_amd64.deb
[ -f "$main" ] && [ -f "$window" ] && [ -f "$receive" ] ||
    { fail "no $(basename "$main"), $(basename "$window") and $(basename "$receive"):"; ls "$work/cpack"; exit 1; }

contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
contents "$main" >"$work/main.files"
printf '%s\n' ./usr/bin/qphapply ./usr/lib/systemd/system/qphapply-rlogin.socket \
    ./usr/lib/systemd/system/qphapply-rlogin@.service ./usr/share/doc/qphapply/FONT-LICENSE \
    ./usr/share/doc/qphapply/LICENSE ./usr/share/doc/qphapply/README.md ./usr/share/doc/qphapply/changelog.gz \
    ./usr/share/doc/qphapply/copyright ./usr/share/doc/qphapply/examples/rlogin-allow \
    ./usr/share/man/man6/qphapply.6.gz >"$work/want"
diff "$work/want" "$work/main.files" >"$work/d" || { fail "qphapply's files (< wanted, > packed):"; cat "$work/d"; }
contents "$window" >"$work/window.files"
printf '%s\n' ./usr/libexec/qphapply/qphapply-window ./usr/share/doc/qphapply-window/changelog.gz \
    ./usr/share/doc/qphapply-window/copyright >"$work/want"
diff "$work/want" "$work/window.files" >"$work/d" || { fail "qphapply-window's files (< wanted, > packed):"; cat "$work/d"; }
contents "$receive" >"$work/receive.files"
printf '%s\n' ./usr/bin/qphapply-receive ./usr/lib/systemd/system/qphapply-receive.service \
    ./usr/lib/systemd/system/qphapply-receive.socket ./usr/share/doc/qphapply-receive/changelog.gz \
    ./usr/share/doc/qphapply-receive/copyright ./usr/share/man/man8/qphapply-receive.8.gz >"$work/want"
diff "$work/want" "$work/receive.files" >"$work/d" || { fail "qphapply-receive's files (< wanted, > packed):"; cat "$work/d"; }
for deb in "$main" "$window" "$receive"; do
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $2 != "root/root" { print }' | grep . && fail "files not owned by root"
done

# Dependencies: a field of one package, and whether it names a package.
field() { dpkg-deb -f "$1" "$2"; }
depends_on() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$2"; }
# Each library the program links, by the name of the package that has it
# on this release (Debian 13's libpng16-16t64 is Debian 12's libpng16-16).
for lib in libpng16.so.16 libtinfo.so.6 libstdc++.so.6 libc.so.6; do
    file=$(ldd "$bin" | awk -v lib="$lib" '$1 == lib { print $3 }')
    dep=$(dpkg-query -S "$(readlink -f "$file")" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$dep" ] || dep=$(dpkg-query -S "$file" 2>/dev/null | head -1 | cut -d: -f1)
    if [ -z "$dep" ]; then
        fail "no package of this system has $lib (${file:-not linked})"
    else
        depends_on "$main" "$dep" || fail "qphapply does not depend on $dep (for $lib): $(field "$main" Depends)"
    fi
done
field "$main" Depends | grep -Eq 'sdl|x11|wayland|pulse|asound|microhttpd' && fail "qphapply depends on $(field "$main" Depends)"
field "$receive" Depends | grep -q 'libmicrohttpd' || fail "qphapply-receive does not depend on libmicrohttpd"
depends_on "$window" libsdl2-2.0-0 || fail "qphapply-window does not depend on libsdl2-2.0-0"
field "$window" Depends | grep -q "qphapply (= $version)" || fail "qphapply-window does not depend on this qphapply"
[ "$(field "$main" Version)" = "$version" ] && [ "$(field "$main" Architecture)" = amd64 ] ||
    fail "qphapply's version or architecture: $(field "$main" Version) $(field "$main" Architecture)"
[ -n "$(field "$main" Maintainer)" ] && field "$main" Description | grep -q QUENTAPHiR ||
    fail "qphapply's maintainer or description is missing"

# lintian: information only, no error, no warning.
# It leaves files of its own in the temporary directory: that of the test.
if ! TMPDIR=$work lintian --pedantic --fail-on error,warning "$main" "$window" "$receive" >"$work/lintian" 2>&1; then
    fail "lintian:"; cat "$work/lintian"
fi

# The unpacked package runs, and its qphapply finds qphapply-window.
dpkg-deb -x "$main" "$work/root" && dpkg-deb -x "$window" "$work/root"
out=$("$work/root/usr/bin/qphapply" --headless --keys '<Esc>' 2>&1)
[ $? = 0 ] || fail "the packed qphapply --headless: $out"
out=$(SDL_VIDEODRIVER=dummy timeout 10 "$work/root/usr/bin/qphapply" --window --machine mda 2>&1)
[ $? = 0 ] || fail "the packed qphapply --window: $out"
dpkg-deb -x "$receive" "$work/root"
"$work/root/usr/bin/qphapply-receive" --help | grep -q '^usage: qphapply-receive' || fail "the packed qphapply-receive --help"
if command -v systemd-analyze >/dev/null; then
    # The units as systemd reads them, beside the packed receiver.
    sed "s|/usr/bin/qphapply-receive|$work/root/usr/bin/qphapply-receive|" \
        "$work/root/usr/lib/systemd/system/qphapply-receive.service" >"$work/qphapply-receive.service"
    cp "$work/root/usr/lib/systemd/system/qphapply-receive.socket" "$work/"
    systemd-analyze verify --man=no "$work/qphapply-receive.socket" "$work/qphapply-receive.service" \
        >"$work/verify" 2>&1 || { fail "systemd-analyze verify:"; cat "$work/verify"; }
fi
rm "$work/root/usr/libexec/qphapply/qphapply-window"
out=$("$work/root/usr/bin/qphapply" --window 2>&1)
[ $? = 2 ] && [[ $out == *"install the qphapply-window package"* ]] ||
    fail "qphapply without qphapply-window: $out"

[ "$failures" -eq 0 ] && echo "ok install rules, the three packages and lintian"
[ "$failures" -eq 0 ]
