#!/bin/bash
# The command line: help and version, refused arguments with exit code 2,
# no terminal without --headless, and a headless run's exit codes.
bin=$1
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
check() {  # expected-code description command...
    local want=$1 what=$2
    shift 2
    "$@" >"$out" 2>&1 </dev/null
    local got=$?
    [ "$got" = "$want" ] || { echo "FAIL: $what: exit $got, want $want: $(cat "$out")"; fail=1; }
}
check 0 "--help" "$bin" --help
grep -q -- "--headless" "$out" || { echo "FAIL: --help does not list --headless"; fail=1; }
check 0 "--version" "$bin" --version
check 2 "unknown argument" "$bin" --frobnicate
check 2 "unknown machine" "$bin" --machine hercules --headless
check 2 "keys without --headless" "$bin" --keys '<Esc>'
check 2 "a state dump without --headless" "$bin" --dump-state "$work/state"
check 2 "a state dump without a file" "$bin" --headless --dump-state
check 2 "a state dump that cannot be written" "$bin" --headless --keys '<Esc>' --dump-state /nonexistent/state.vga
check 2 "a date that does not exist" "$bin" --headless --clock "2023-02-31 12:00:00" --keys '<Esc>'
for year in 1979 2100; do
    check 2 "a year the PC's clock does not keep ($year)" "$bin" --headless --clock "$year-06-01 12:00:00" --keys '<Esc>'
    grep -qF "qphapply: --clock wants 'YYYY-MM-DD HH:MM:SS' from 1980 to 2099" "$out" ||
        { echo "FAIL: the clock's range is not given: $(cat "$out")"; fail=1; }
done
# The manual says the same range.
sed -n '/^\.BI \\-\\-clock/,/^\.TP/p' "$2/docs/qphapply.6" | grep -qF "from 1980 to 2099" ||
    { echo "FAIL: the manual does not give the clock's range"; fail=1; }
check 0 "the clock's first year" "$bin" --headless --clock "1980-01-01 00:00:00" --keys '<Esc>'
check 0 "the clock's last year" "$bin" --headless --clock "2099-12-31 23:59:59" --keys '<Esc>'
check 2 "a bad key script" "$bin" --headless --keys '<Nope>'
check 2 "--window with --headless" "$bin" --window --headless
check 2 "--headless with --window" "$bin" --headless --window --keys '<Esc>'
check 2 "frames into a directory that is not there" "$bin" --headless --keys '<Esc>' --frames /nonexistent/frames
[ "$(wc -l <"$out")" = 1 ] || { echo "FAIL: frames into a missing directory: not one line"; fail=1; }
grep -qxF "qphapply: cannot write frames into /nonexistent/frames: does not exist" "$out" ||
    { echo "FAIL: frames into a missing directory: $(cat "$out")"; fail=1; }
check 2 "frames onto a file" "$bin" --headless --keys '<Esc>' --frames /etc/passwd
grep -qxF "qphapply: cannot write frames into /etc/passwd: not a directory" "$out" ||
    { echo "FAIL: frames onto a file: $(cat "$out")"; fail=1; }
# The last frame file is the state the run ended in: the exit screen, and
# the menu where a script runs out.
frames=$(mktemp -d)
for keys in '<Esc>' '<Enter><Esc>'; do
    rm -f "$frames"/*
    "$bin" --headless --keys "$keys" --frames "$frames" --png "$frames/last" >/dev/null 2>&1 </dev/null
    cmp -s "$frames/$(ls "$frames" | grep frame | tail -1)" "$frames/last" ||
        { echo "FAIL: frames for '$keys' miss the last state"; fail=1; }
done
rm -rf "$frames"
check 2 "an idle limit past a day" "$bin" --door-local --door-idle 4294967297
check 2 "a line slower than 300 bit/s" "$bin" --door-local --door-baud 299
check 2 "a line speed that is no number" "$bin" --door-local --door-baud 9600x
check 2 "a line speed without a door" "$bin" --door-baud 9600
# The service's options: the terminal's alone, the directory there already.
check 2 "records without a directory" "$bin" --records
check 2 "records headless" "$bin" --headless --records /tmp --keys '<Esc>'
check 2 "records in a door" "$bin" --door-local --records /tmp
check 2 "an idle limit in a window" "$bin" --window --idle-limit 60
for limit in 0 -5 86401 5x ''; do check 2 "an idle limit of '$limit'" "$bin" --idle-limit "$limit"; done
check 2 "records in a missing directory" "$bin" --records /nonexistent/records
[ "$(cat "$out")" = "qphapply: --records /nonexistent/records: does not exist" ] ||
    { echo "FAIL: records in a missing directory: $(cat "$out")"; fail=1; }
check 2 "records onto a file" "$bin" --records "$bin"
[ "$(cat "$out")" = "qphapply: --records $bin: not a directory" ] || { echo "FAIL: records onto a file: $(cat "$out")"; fail=1; }
check 2 "a door's records in a missing directory" "$bin" --door-local --door-dir /nonexistent/records
grep -qxF "qphapply: --door-dir /nonexistent/records: does not exist" "$out" ||
    { echo "FAIL: a door's records in a missing directory: $(cat "$out")"; fail=1; }
# A directory that takes the records passes: the run goes on, to find no
# terminal.
mkdir "$work/records"
check 2 "records in a directory that takes them" "$bin" --records "$work/records"
grep -qxF "qphapply: not running in a terminal; use --headless to run without one" "$out" ||
    { echo "FAIL: records in a directory that takes them: $(cat "$out")"; fail=1; }
if [ "$(id -u)" != 0 ]; then  # root may write anywhere
    chmod 555 "$work/records"
    check 2 "records in a directory that cannot be written" "$bin" --records "$work/records"
    grep -qF "records cannot be written there" "$out" || { echo "FAIL: a directory not written: $(cat "$out")"; fail=1; }
    chmod 755 "$work/records"
fi
mkfifo "$work/fifo" && check 2 "a drop file that is a FIFO" timeout 5 "$bin" --door "$work/fifo"
# --door without a drop file: the one that BBSDEV_DRP names, else none.
check 2 "a door without a drop file" env -u BBSDEV_DRP "$bin" --door --door-dir "$work"
grep -qxF "qphapply: --door needs a drop file, or one named in BBSDEV_DRP (try --help)" "$out" ||
    { echo "FAIL: a door without a drop file: $(cat "$out")"; fail=1; }
printf 'CONNECTION=TELNET\nHANDLE=lots\n' >"$work/BBSDEV.DRP"
check 2 "a door with BBSDEV_DRP's file" env BBSDEV_DRP="$work/BBSDEV.DRP" "$bin" --door --door-dir "$work"
grep -qxF "qphapply: $work/BBSDEV.DRP line 2: the handle is not a number: 'lots'" "$out" ||
    { echo "FAIL: BBSDEV_DRP's file: $(cat "$out")"; fail=1; }
# The RLogin server's options: with --rlogin alone, its list and records
# given, each read before a caller is.
check 2 "rlogin without its list" "$bin" --rlogin --records "$work/records"
check 2 "an allow-list without rlogin" "$bin" --rlogin-allow "$work/allow" --records "$work/records"
check 2 "a time limit without rlogin" "$bin" --time-limit 30
for limit in 0 1441 5x; do check 2 "a time limit of '$limit'" "$bin" --rlogin --time-limit "$limit"; done
check 2 "rlogin in a door" "$bin" --rlogin --door-local --rlogin-allow "$work/allow" --records "$work/records"
check 2 "rlogin headless" "$bin" --rlogin --headless --rlogin-allow "$work/allow" --records "$work/records"
check 2 "an allow-list that is not there" "$bin" --rlogin --rlogin-allow "$work/allow" --records "$work/records"
grep -qxF "qphapply: --rlogin-allow $work/allow: No such file or directory" "$out" ||
    { echo "FAIL: a missing allow-list: $(cat "$out")"; fail=1; }
printf '127.0.0.1 TEST\nboard.example.org *\n' >"$work/allow"
check 2 "an allow-list with a name" "$bin" --rlogin --rlogin-allow "$work/allow" --records "$work/records"
grep -qxF "qphapply: --rlogin-allow $work/allow line 2: not an IPv4 or IPv6 address: 'board.example.org'" "$out" ||
    { echo "FAIL: an allow-list with a name: $(cat "$out")"; fail=1; }
printf '127.0.0.1 TEST\n' >"$work/allow"
check 2 "rlogin records in a missing directory" "$bin" --rlogin --rlogin-allow "$work/allow" --records /nonexistent/r
# No socket, no peer to check: the caller is refused.
check 0 "rlogin on no socket" "$bin" --rlogin --rlogin-allow "$work/allow" --records "$work/records"
grep -qxF "qphapply: rlogin: refused: standard input is not a connected socket" "$out" ||
    { echo "FAIL: rlogin on no socket: $(cat "$out")"; fail=1; }
check 2 "no terminal" "$bin"
grep -q -- "--headless" "$out" || { echo "FAIL: the no-terminal message does not point to --headless"; fail=1; }
# A caller who came in by SSH without a terminal is told how to get one.
check 2 "no terminal under SSH" env SSH_CONNECTION="192.0.2.7 50022 192.0.2.1 22" "$bin"
[ "$(cat "$out")" = "qphapply: not running in a terminal; connect with ssh -t" ] ||
    { echo "FAIL: the no-terminal message under SSH: $(cat "$out")"; fail=1; }
check 0 "a leap day" "$bin" --headless --clock "2024-02-29 23:59:59" --keys '<Esc>'
check 124 "a script that runs out" "$bin" --headless --keys '<Down>'
check 0 "the refusal" "$bin" --headless --machine cga
[ $fail = 0 ] && echo "ok: command line"
exit $fail
