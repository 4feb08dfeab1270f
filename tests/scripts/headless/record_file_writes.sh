#!/bin/bash
# What the record's pages ask of the system, read off its calls (strace):
# each page reaches the file in one write and is synced before the file is
# closed, so that no end of the program leaves part of a page; the first
# page is written beside an earlier APPLIED.QPH and moved over it once it is
# whole (the directory synced after), so that the earlier record stays until
# then; the second is appended to the record.
set -u
bin=$1
command -v strace >/dev/null || { echo "skip: strace is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

printf 'Applied on Friday 14 Feb 1997 at 09:00:00.\r\nan earlier applicant\r\n' >"$work/APPLIED.QPH"
keys='<Down><Enter>Handle<Enter>Group<Enter><Esc>y<Esc>y<Esc><Esc>'
rc=0
(cd "$work" && exec strace -f -qq -o "$work/trace" -e trace=openat,write,fsync,fdatasync,close,rename,renameat,renameat2 \
    "$bin" --headless --clock '1997-03-01 09:05:07' --keys "$keys") || rc=$?
[ "$rc" = 0 ] || { echo "FAIL: exit code $rc"; exit 1; }

# Each file the record touches as one line: how it was opened, then what was
# done with it up to its close; a move as a line of its own. The process id
# in the name beside the record reads PID.
calls=$(awk '
    /openat\(/ {
        if (!match($0, /"[^"]*"/)) next
        path = substr($0, RSTART + 1, RLENGTH - 2)
        if (path !~ /APPLIED/ && path != ".") next
        gsub(/\.[0-9]+\.part$/, ".PID.part", path)
        how = $0 ~ /O_EXCL/ ? "created" : $0 ~ /O_APPEND/ ? "appended" : $0 ~ /O_DIRECTORY/ ? "directory" : "opened"
        fd = $NF
        label[fd] = path " " how ":"
        next
    }
    /^[0-9]+ +(write|fsync|fdatasync|close)\(/ {
        op = $2
        sub(/\(.*/, "", op)
        fd = $2
        sub(/^[a-z]+\(/, "", fd)
        sub(/[,)].*/, "", fd)
        if (!(fd in label)) next
        label[fd] = label[fd] " " op
        if (op == "close") { print label[fd]; delete label[fd] }
        next
    }
    /rename/ {
        line = $0
        gsub(/\.[0-9]+\.part/, ".PID.part", line)
        sub(/^[0-9]+ +/, "", line)
        print line
    }
' "$work/trace")
want='APPLIED.QPH opened: close
APPLIED.QPH.PID.part created: write fsync close
rename("APPLIED.QPH.PID.part", "APPLIED.QPH") = 0
. directory: fsync close
APPLIED.QPH appended: write fsync close'
if [ "$calls" != "$want" ]; then
    echo "FAIL: the record's calls are not one write a page, synced before the close:"
    diff <(echo "$want") <(echo "$calls")
    fail=1
fi

# And the record they made: the new application, nothing left beside it.
(cd "$work" && "$bin" --headless --clock '1997-03-01 09:05:07' --keys "$keys") 2>/dev/null
[ -z "$(cd "$work" && ls | grep -vx 'APPLIED.QPH\|trace')" ] || { echo "FAIL: files left beside the record"; fail=1; }
head -c 45 "$work/APPLIED.QPH" | grep -qa '^Applied on Saturday 1 Mar 1997 at 09:05:' ||
    { echo "FAIL: the record is not the new one"; fail=1; }

[ $fail = 0 ] && echo "ok: one write a page, synced before its close; page 1 moved over the earlier record"
exit $fail
