#!/bin/bash
# APPLIED.QPH under a file-size limit (ulimit -f, as some boards set): the
# page that passes the limit is taken back, the program ends with its
# run-time error instead of dying of SIGXFSZ, and stderr tells the error,
# the file and the reason (the screen file would pass the limit too). A FIFO
# under the record's name is refused, not waited on.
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
grep -qE "^qphapply: runtime error 101 at WriteFile(String|Line): $work/APPLIED.QPH: File too large\$" \
    "$work/stderr" || { echo "FAIL: size limit: no line naming the file and the reason on stderr:"; cat "$work/stderr"; fail=1; }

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
