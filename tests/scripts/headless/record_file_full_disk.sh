#!/bin/bash
# APPLIED.QPH on a real, tiny tmpfs: a disk without room, a directory without
# a free entry, and an old record that stays whole until the new one's first
# page is on the disk beside it.
# Needs root to mount; skipped (77) where mounting is not allowed.
set -u
bin=$1

[ "$(id -u)" = 0 ] || { echo "skip: mounting a tmpfs needs root"; exit 77; }
work=$(mktemp -d)
mnt=$work/disk
mkdir "$mnt"
mounted=0
cleanup() {
    cd /
    [ $mounted = 1 ] && umount "$mnt"
    rm -rf "$work"
}
trap cleanup EXIT

fail=0
keys='<Down><Enter>Zer0 Cool<Enter>QPH<Enter><Esc>y<Esc>y.<Esc>'

# mount options, what to put on the disk first, then the expectations:
# exit code, error line ("" for none), record size (- for no file), and
# "old" when the record must still be the old one
check() {
    local opts=$1 prepare=$2 want_rc=$3 want_line=$4 want_size=$5 want_old=${6:-}
    if ! mount -t tmpfs -o "$opts" qphtest "$mnt" 2>/dev/null; then
        echo "skip: cannot mount a tmpfs here"
        exit 77
    fi
    mounted=1
    (cd "$mnt" && eval "$prepare") 2>/dev/null
    local rc=0
    (cd "$mnt" && "$bin" --headless --clock '1997-03-01 09:05:07' --keys "$keys" --screen "$work/screen.txt") \
        2>"$work/stderr" || rc=$?
    local size=-
    [ -e "$mnt/APPLIED.QPH" ] && size=$(stat -c %s "$mnt/APPLIED.QPH")
    local what="[$opts; $prepare]"
    [ "$rc" = "$want_rc" ] || { echo "FAIL $what: exit code $rc, want $want_rc"; fail=1; }
    [ "$size" = "$want_size" ] || { echo "FAIL $what: record size $size, want $want_size"; fail=1; }
    if [ -n "$want_line" ]; then
        tr -d '\n' <"$work/screen.txt" | grep -qF "$want_line" ||
            { echo "FAIL $what: no '$want_line' on the screen:"; cat "$work/screen.txt"; fail=1; }
    fi
    if [ -n "$want_old" ]; then
        cmp -s "$mnt/APPLIED.QPH" <(head -c "$want_size" /dev/zero) || { echo "FAIL $what: the old record changed"; fail=1; }
    fi
    local left
    left=$(cd "$mnt" && ls | grep -vx 'filler\|APPLIED.QPH')
    [ -z "$left" ] || { echo "FAIL $what: files left behind: $left"; fail=1; }
    if [ "$want_rc" = 0 ]; then
        head -c 34 "$mnt/APPLIED.QPH" | grep -qa "^Applied on Saturday 1 Mar 1997 at $" ||
            { echo "FAIL $what: stamp line"; fail=1; }
        { printf 'Zer0 Cool\r\nQPH\r\n'; for _ in $(seq 22); do printf '\r\n'; done; } >"$work/answers"
        tail -c +46 "$mnt/APPLIED.QPH" | cmp -s - "$work/answers" ||
            { echo "FAIL $what: answers"; fail=1; }
    fi
    cd /
    umount "$mnt"
    mounted=0
}

# Two pages of 4 KiB, both taken by another file: the record is created but
# not one byte of it fits, and the empty record is taken back.
check size=8k 'head -c 8192 /dev/zero >filler' 101 "Runtime error 101 at CloseTextFile." -
# Room for data but no free inode: the file cannot be created.
check size=64k,nr_inodes=2 'head -c 10 /dev/zero >filler' 101 "Runtime error 101 at CreateTextFile." -
# The disk is full, partly of an old record: the new first page does not fit
# beside it, and the old record stays as it was.
check size=8k 'head -c 4096 /dev/zero >filler; head -c 4096 /dev/zero >APPLIED.QPH' 101 \
    "Runtime error 101 at CloseTextFile." 4096 old
# No free inode for the new record beside the old one: the same.
check size=64k,nr_inodes=3 'head -c 10 /dev/zero >filler; head -c 4096 /dev/zero >APPLIED.QPH' 101 \
    "Runtime error 101 at CreateTextFile." 4096 old
# Room for the new first page beside the old record: it takes the old one's
# place once it is written.
check size=12k 'head -c 4096 /dev/zero >filler; head -c 4096 /dev/zero >APPLIED.QPH' 0 "" 105

[ $fail = 0 ] && echo "ok: record file on a full tmpfs"
exit $fail
