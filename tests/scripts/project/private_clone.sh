#!/bin/bash
# The tests that run the program as another user pass from a clone that no
# other user can enter (under /root, or a Debian 12 home of mode 0700): as
# root, in a mount namespace of its own where the directory holding the
# source tree is a fresh one of mode 0700 with the tree bound back in at the
# same path, the door's refusal of a record directory it cannot write (run
# as nobody) and the SSH service (its callers' users) run and pass. Tests of
# that kind are named here, or carry "AsAnotherUser" in their name.
# Usage: bash private_clone.sh <qphapply binary> <source dir>
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
build=$(dirname "$bin")
[ "$(id -u)" = 0 ] || { echo "skip: only root can make a directory that other users cannot enter look like this"; exit 77; }
command -v unshare >/dev/null || { echo "skip: unshare (util-linux) is not installed"; exit 77; }
parent=$(dirname "$src")
[ "$parent" != / ] || { echo "skip: the source tree is at the root"; exit 77; }
case $build/ in
"$src"/*) ;;
*) echo "skip: the build tree $build is not inside the source tree"; exit 77 ;;
esac
unshare --mount true 2>/dev/null || { echo "skip: no mount namespace can be made here"; exit 77; }
tests=$build/qph_program_tests
[ -x "$tests" ] || { echo "FAIL: no $tests"; exit 1; }

stage=$(mktemp -d)
trap 'rmdir "$stage"' EXIT
# In the namespace: the tree bound aside, its parent covered by an empty
# directory of mode 0700, the tree bound back at its own path.
unshare --mount --propagation private bash -s "$src" "$parent" "$stage" "$bin" "$tests" <<'EOF'
set -u
src=$1 parent=$2 stage=$3 bin=$4 tests=$5
mount --bind "$src" "$stage" || exit 1
mount -t tmpfs -o mode=0700 qph-private "$parent" || exit 1
mkdir -p "$src" && mount --bind "$stage" "$src" || exit 1
[ "$(stat -c %a "$parent")" = 700 ] || { echo "FAIL: $parent is not of mode 0700 here"; exit 1; }
if setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$bin" 2>/dev/null; then
    echo "FAIL: nobody still reaches $bin"
    exit 1
fi
fail=0
"$tests" --gtest_filter='DoorSession.RecordDirectoryThatCannotBeWrittenIsRefusedAtStart:*AsAnotherUser*' \
    >"$stage.gtest" 2>&1 || { echo "FAIL: the tests that run as nobody:"; cat "$stage.gtest"; fail=1; }
grep -q "^\[  SKIPPED \]" "$stage.gtest" && { echo "FAIL: a test that runs as nobody skipped:"; cat "$stage.gtest"; fail=1; }
rm -f "$stage.gtest"
bash "$src/tests/scripts/ssh/ssh_service.sh" "$bin" "$src" >"$stage.ssh" 2>&1
rc=$?
if [ $rc != 0 ] && [ $rc != 77 ]; then
    # Its own failure lines say why; the server's log comes after them.
    echo "FAIL: ssh_service.sh, exit $rc: $(grep -m1 '^FAIL' "$stage.ssh" | sed 's/^FAIL:* *//')"
    grep -n '^FAIL' "$stage.ssh" | head -20
    if [ "$(wc -l <"$stage.ssh")" -le 150 ]; then
        echo "--- its output:"; cat "$stage.ssh"
    else
        echo "--- its first 40 and last 60 lines:"; head -40 "$stage.ssh"; echo "..."; tail -60 "$stage.ssh"
    fi
    fail=1
fi
[ $rc = 77 ] && echo "ssh_service.sh skipped: $(tail -1 "$stage.ssh")"
rm -f "$stage.ssh"
[ $fail = 0 ] && echo "ok: the tests that run as another user pass from a tree under a directory of mode 0700"
exit $fail
EOF
