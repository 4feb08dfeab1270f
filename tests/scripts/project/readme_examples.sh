# The README's examples stay true: every ```sh block after a line
# "<!-- example -->" runs in a scratch directory of its own, as pasted from the
# source tree's top (./run.sh, tools/ and tests/ are there, and ./run.sh is the
# program under test). Each command must end with the exit code its comment
# names ("# exit 124: ...", else 0), and a ```text block right after the
# example is what the whole example prints (CR LF read as LF).
# Usage: bash readme_examples.sh <qphapply binary> <source dir>
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
readme=$src/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The examples as files: N.sh (the commands, continuation lines joined), N.want
# (the expected output, when given), N.line (where the example starts).
awk -v dir="$work" '
    function flush() { if (n) close(dir "/" n ".sh"); if (want) close(dir "/" n ".want") }
    state == "" && /^<!-- example -->$/ { state = "marked"; next }
    state == "marked" && /^```sh$/ { n++; state = "sh"; print NR > (dir "/" n ".line"); close(dir "/" n ".line"); next }
    state == "marked" { print "the line after <!-- example --> at line " NR " is not ```sh" > "/dev/stderr"; exit 1 }
    state == "sh" && /^```$/ { state = "after"; next }
    state == "sh" { print > (dir "/" n ".sh"); next }
    state == "after" && /^$/ { next }
    state == "after" && /^```text$/ { state = "text"; want = 1; printf "" > (dir "/" n ".want"); next }
    state == "after" { state = ""; want = 0 }
    state == "text" && /^```$/ { state = ""; close(dir "/" n ".want"); want = 0; next }
    state == "text" { print > (dir "/" n ".want"); next }
    state == "" && /^<!-- example -->$/ { state = "marked" }
' "$readme" || { echo "FAIL the README's examples cannot be read"; exit 1; }
count=$(ls "$work"/*.sh 2>/dev/null | wc -l)
[ "$count" -ge 3 ] || { echo "FAIL only $count examples marked in the README"; exit 1; }

# ./run.sh in the scratch directory: the program, already built.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$bin" >"$work/bin/run.sh"
ln -s "$bin" "$work/bin/qphapply"
chmod +x "$work/bin/run.sh"

for i in $(seq "$count"); do
    line=$(cat "$work/$i.line")
    dir=$work/ex$i
    mkdir -p "$dir"
    cp "$work/bin/run.sh" "$dir/run.sh"
    ln -s "$src/tools" "$dir/tools"
    ln -s "$src/tests" "$dir/tests"
    # Each command, joined with its continuation lines, then its exit code
    # checked against its comment.
    awk -v cmds="$dir.cmds" '
        /\\$/ { sub(/\\$/, ""); held = held $0; next }
        { cmd = held $0; held = "" }
        cmd ~ /^[ \t]*(#|$)/ { next }
        {
            want = 0
            if (match(cmd, /#[ \t]*exit[ \t]+[0-9]+/)) { w = substr(cmd, RSTART, RLENGTH); gsub(/[^0-9]/, "", w); want = w }
            print cmd > cmds
            print cmd
            print "qph_rc=$?; [ $qph_rc -eq " want " ] || echo \"" ++k " $qph_rc " want "\" >&3"
        }' "$work/$i.sh" >"$dir.run"
    (cd "$dir" && PATH="$work/bin:$PATH" timeout 120 bash "$dir.run" </dev/null 3>"$dir.fail" >"$dir.out" 2>"$dir.err")
    rc=$?
    [ $rc -eq 124 ] && fail "the example at README.md line $line did not end within 120 seconds"
    while read -r k got want; do
        fail "the example at README.md line $line: exit code $got, not $want: $(sed -n "${k}p" "$dir.cmds")"
    done <"$dir.fail"
    [ -s "$dir.fail" ] && sed 's/^/    stderr: /' "$dir.err" | head -10
    if [ -f "$work/$i.want" ]; then
        tr -d '\r' <"$dir.out" >"$dir.got"
        if ! diff "$work/$i.want" "$dir.got" >"$dir.diff"; then
            fail "the example at README.md line $line prints otherwise (< README, > now):"
            sed 's/^/    /' "$dir.diff" | head -20
        fi
    fi
done
[ "$failures" -eq 0 ] && echo "ok the README's $count examples run as it says"
[ "$failures" -eq 0 ]
