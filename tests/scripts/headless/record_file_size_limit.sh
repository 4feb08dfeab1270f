#!/bin/bash
# APPLIED.QPH under a file-size limit (ulimit -f, as some boards set): the
# page that passes the limit is taken back, the program ends with its
# run-time error instead of dying of SIGXFSZ, and stderr tells the error,
# the file and the reason (the screen file would pass the limit too). An
# earlier applicant's record stays as it was while the new first page does
# not fit, and nothing is left beside it. A FIFO under the record's name is
# refused, not waited on.
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

a42=$(printf 'A%.0s' $(seq 42))
page=""
for _ in $(seq 12); do page+="$a42<Enter>"; done
keys="<Down><Enter>$page<Esc>y$page<Esc>y.<Esc>"

# One KiB: the first page (12 answers of 42 characters) fits, the second not.
rc=0
(cd "$work" && ulimit -f 1 && exec "$bin" --headless --clock '1997-03-01 09:05:07' --keys "$keys") \
    2>"$work/stderr" || rc=$?
[ "$rc" = 101 ] || { echo "FAIL: size limit: exit code $rc, want 101"; fail=1; }
for _ in $(seq 12); do printf '%s\r\n' "$a42"; done >"$work/page1"
# The stamp line (43 bytes and CR LF) has the moment of the write.
head -c 34 "$work/APPLIED.QPH" | grep -qa "^Applied on Saturday 1 Mar 1997 at $" ||
    { echo "FAIL: size limit: stamp line"; fail=1; }
tail -c +46 "$work/APPLIED.QPH" | cmp -s - "$work/page1" ||
    { echo "FAIL: size limit: the record is not the first page alone"; fail=1; }
grep -qx "qphapply: runtime error 101 at CloseTextFile: $work/APPLIED.QPH: File too large" \
    "$work/stderr" || { echo "FAIL: size limit: no line naming the file and the reason on stderr:"; cat "$work/stderr"; fail=1; }

# An earlier record, and a first page that does not fit under the limit.
printf 'Applied on Friday 14 Feb 1997 at 09:00:00.\r\nan earlier applicant\r\n' >"$work/APPLIED.QPH"
cp "$work/APPLIED.QPH" "$work/earlier"
# (stderr through a pipe: no file can be written under this limit)
out=$( (cd "$work" && ulimit -f 0 && "$bin" --headless --keys "<Down><Enter>Zed<Esc>y.<Esc>" 2>&1 >/dev/null
        echo "exit $?") )
printf '%s' "${out%exit *}" >"$work/stderr"
rc=${out##*exit }
[ "$rc" = 101 ] || { echo "FAIL: earlier record: exit code $rc, want 101"; fail=1; }
cmp -s "$work/APPLIED.QPH" "$work/earlier" || { echo "FAIL: earlier record: it did not stay as it was"; fail=1; }
left=$(cd "$work" && ls | grep -vx 'APPLIED.QPH\|earlier\|page1\|stderr')
[ -z "$left" ] || { echo "FAIL: earlier record: files left beside it: $left"; fail=1; }
grep -qx "qphapply: runtime error 101 at CloseTextFile: $work/APPLIED.QPH: File too large" "$work/stderr" ||
    { echo "FAIL: earlier record: stderr:"; cat "$work/stderr"; fail=1; }
# A first page that fits takes the earlier record's place.
rc=0
(cd "$work" && ulimit -f 1 && exec "$bin" --headless --clock '1997-03-01 09:05:07' --keys "<Down><Enter>Zed<Esc>y<Esc>") \
    2>"$work/stderr" || rc=$?
[ "$rc" = 124 ] || { echo "FAIL: earlier record replaced: exit code $rc, want 124 (the script ends at page 2)"; fail=1; }
head -c 45 "$work/APPLIED.QPH" | grep -qa "^Applied on Saturday 1 Mar 1997 at 09:05:" ||
    { echo "FAIL: earlier record replaced: not by the new first page"; fail=1; }

# A FIFO under the record's name: refused at once, not waited on.
rm -f "$work/APPLIED.QPH"
mkfifo "$work/APPLIED.QPH"
rc=0
(cd "$work" && exec timeout 20 "$bin" --headless --keys "<Down><Enter><Esc>y.<Esc>") 2>"$work/stderr" || rc=$?
[ "$rc" = 5 ] || { echo "FAIL: FIFO: exit code $rc, want 5 (124 is a hang)"; fail=1; }
grep -qF "runtime error 005 at CreateTextFile: $work/APPLIED.QPH: not a regular file" "$work/stderr" ||
    { echo "FAIL: FIFO: no line on stderr:"; cat "$work/stderr"; fail=1; }

[ $fail = 0 ] && echo "ok: record file under a size limit and against a FIFO"
exit $fail
