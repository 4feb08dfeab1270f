# What tools/setup.sh says when a set-up step fails, on stand-ins for apt,
# dpkg, sudo and npm: a package name this release does not have (said by
# name, the others installed, never a silent exit under set -e), apt that
# cannot reach the mirror, no sudo (the line for root, without sudo), npm
# that does not trust the registry's certificate or cannot reach it (the
# reason kept for the web tests), and an install that works.
# Usage: bash setup_messages.sh <qphapply binary> <source dir>
set -u
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The stand-ins: $work/installed lists what is installed, $work/known what
# the release has; $work/net says whether the mirror answers.
bin=$work/bin
mkdir "$bin"
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
grep -qx "$3" "$QPH_STUB/installed" && printf 'install ok installed'
exit 0
EOF
cat >"$bin/apt-cache" <<'EOF'
#!/bin/sh
shift
for p in "$@"; do
    grep -qx "$p" "$QPH_STUB/known" && printf '%s:\n  Installed: (none)\n  Candidate: 1.0\n' "$p"
done
exit 0
EOF
cat >"$bin/apt-get" <<'EOF'
#!/bin/sh
case "$1" in
update)
    [ "$(cat "$QPH_STUB/net")" = up ] && { echo "Reading package lists..."; exit 0; }
    echo "Err:1 http://deb.debian.org/debian bookworm InRelease"
    echo "  Temporary failure resolving 'deb.debian.org'"
    echo "W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving 'deb.debian.org'"
    exit 0 ;;
install)
    for a in "$@"; do
        case "$a" in --print-uris) exit 100 ;; -*|install) ;; *)
            grep -qx "$a" "$QPH_STUB/known" || { echo "E: Unable to locate package $a"; exit 100; }
            echo "$a" >>"$QPH_STUB/installed" ;;
        esac
    done ;;
esac
EOF
cat >"$bin/npm" <<'EOF'
#!/bin/sh
cat "$QPH_STUB/npm.out"
exit 1
EOF
cat >"$bin/id" <<'EOF'
#!/bin/sh
case "$1" in -u) cat "$QPH_STUB/uid" ;; -un) echo qph ;; -nG) echo qph users ;; esac
EOF
chmod +x "$bin"/*
# The system's own tools beside them, but no sudo.
sys=$work/sys
mkdir "$sys"
for tool in bash sh env cat grep sed awk fold tail head tr mkdir mktemp date rm printf dirname; do
    ln -s "$(command -v "$tool")" "$sys/$tool" || { echo "SKIP: $tool is not installed"; exit 77; }
done
export QPH_STUB=$work
# Runs setup.sh's function $1 on the packages after it as test.sh would
# (set -euo pipefail), with the stand-ins first on PATH: its exit code, and
# its messages in $work/said.
setup() {
    PATH="$bin:$sys" bash -c 'set -euo pipefail; source "$1/tools/setup.sh"; qph_root=$2; qph_me=test.sh
        eval "$3"; echo "returned $?"' sh "$src" "$work/tree" "$1" >"$work/out" 2>"$work/said"
}
said() { tr -s "\n " "  " <"$work/said" | grep -qF -- "$1"; }
mkdir -p "$work/tree/web"
: >"$work/installed"
printf '%s\n' cmake g++ libclang-rt-dev >"$work/known"
echo up >"$work/net"
echo 0 >"$work/uid"

# A name the release does not have: said by name; the others installed.
setup 'qph_want_for "the tests" cmake libclang-rt-14-dev g++ || echo "returned $?"'
grep -qx "returned 1" "$work/out" || fail "an unknown name: not returned 1 ($(cat "$work/out"))"
said "'s packages have no libclang-rt-14-dev (tools/setup.sh asks for it, for the tests)" ||
    fail "an unknown name is not said: $(cat "$work/said")"
grep -qx cmake "$work/installed" && grep -qx g++ "$work/installed" ||
    fail "the known packages are not installed beside an unknown one: $(tr '\n' ' ' <"$work/installed")"
setup 'qph_need_for qphapply libclang-rt-14-dev'
[ -s "$work/said" ] && ! grep -q returned "$work/out" || fail "qph_need_for of an unknown name: no word or no exit"

# No network: which step needs it, and the line for an administrator.
: >"$work/installed"
echo down >"$work/net"
setup 'qph_need_for qphapply cmake'
said "apt cannot reach Debian's mirror (no network?), which installing them needs" ||
    fail "no network is not said: $(cat "$work/said")"
said "apt-get install --no-install-recommends \\ cmake and then test.sh runs as it is." || fail "no apt-get line for cmake: $(cat "$work/said")"
grep -q "returned" "$work/out" && fail "qph_need_for without a network did not end the script"
echo up >"$work/net"

# Not root, and no sudo: the line for root, without sudo.
echo 1000 >"$work/uid"
setup 'qph_need_for qphapply cmake'
said "this is not root and sudo is not installed. Root (su -) can install them with" &&
    said " apt-get install --no-install-recommends" && ! said "sudo apt-get" ||
    fail "no sudo: $(cat "$work/said")"
echo 0 >"$work/uid"

# Already installed: nothing said.
echo cmake >"$work/installed"
setup 'qph_need_for qphapply cmake'
grep -qx "returned 0" "$work/out" && ! [ -s "$work/said" ] || fail "nothing to install: $(cat "$work/said")"

# npm: a proxy's certificate, and no registry; the reason kept.
printf 'npm error code SELF_SIGNED_CERT_IN_CHAIN\nnpm error errno SELF_SIGNED_CERT_IN_CHAIN\n' >"$work/npm.out"
echo '{}' >"$work/tree/web/package-lock.json"
setup 'qph_npm_ci "$qph_root/web" || echo "kept: $QPH_NPM_FAILED"'
said "npm does not trust the registry's certificate" && said "/usr/local/share/ca-certificates/" ||
    fail "npm's certificate failure: $(cat "$work/said")"
grep -q "^kept: the JavaScript packages of web are not installed: npm does not trust" "$work/out" ||
    fail "npm's failure is not kept for the web tests: $(cat "$work/out")"
printf 'npm error code ENOTFOUND\nnpm error network request to https://registry.npmjs.org/zod failed\n' >"$work/npm.out"
setup 'qph_npm_ci "$qph_root/web"'
said "npm cannot reach its registry" || fail "npm without its registry: $(cat "$work/said")"

[ "$failures" -eq 0 ] && echo "ok tools/setup.sh says what failed and what to do"
[ "$failures" -eq 0 ]
