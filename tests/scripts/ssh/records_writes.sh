#!/bin/bash
# What a caller's record in a records directory (--records, the SSH
# service's) asks of the system, read off its calls (strace), in a real
# terminal (tmux): page 1 is written under a name of its own in one write
# and synced, and only then linked under the record's name (the directory
# synced after), so that no crash leaves an empty or partial record; page 2
# is appended in one write and synced. And the program killed between page
# 1's write and its sync leaves no file under a record's name.
set -u
BIN=$1
command -v strace >/dev/null || { echo "skip: strace is not installed"; exit 77; }
source "$(dirname "$0")/../terminal_common.bash"
real=$(realpath "$BIN")
home=$(mktemp -d)
trap 'cleanup; rm -rf "$home"' EXIT
records=$home/records
trace=$home/trace

# The program under strace, with what the test asks of it in $home/strace.
BIN=$home/traced
cat >"$BIN" <<EOF
#!/bin/bash
exec strace -f -qq -o "$trace" \$(cat "$home/strace") "$real" "\$@"
EOF
chmod +x "$BIN"

page_one() {
    wait_for_menu
    T send-keys Down Enter
    wait_for 'screen_has "Press ESC When Ready"' 15 || fail "no form"
    T send-keys Zed Escape
    wait_for 'screen_has "Did You Fill Out"' 10 || fail "no question"
    T send-keys y
}

# A whole application: both pages, then the thanks and the menu's Esc.
mkdir "$records"
echo "-e trace=openat,write,fsync,fdatasync,close,link,linkat,unlink,unlinkat,rename,renameat,renameat2" >"$home/strace"
start_program --records "$records"
page_one
wait_for 'screen_has "S T U F F"' 15 || fail "no page 2"
T send-keys Yes Escape
wait_for 'screen_has "Did You Fill Out"' 10 || fail "no question on page 2"
T send-keys y
wait_for 'screen_has "Thanks For Applying"' 15 || fail "no thanks"
T send-keys Enter
wait_for 'screen_has "Quit Da Crap"' 15 || fail "no menu after the thanks"
T send-keys Escape
wait_for '[[ -s $WORK/code ]]' 15 || fail "the program did not end"
[[ $(release_pane) == 0 ]] || fail "exit code $(cat "$WORK/code")"

# Each file of the records directory as one line: how it was opened, then
# what was done with it up to its close; a link or removal as a line of its
# own. Names as in the directory, the record's stamp as STAMP and the
# process id beside it as PID.
calls=$(awk -v dir="$records" '
    function name(p) {
        if (p == dir) return "DIR"
        sub("^" dir "/", "", p)
        gsub(/[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9]/, "STAMP", p)
        gsub(/\.QPH\.[0-9]+\.part/, ".QPH.PID.part", p)
        return p
    }
    /openat\(/ {
        if (!match($0, /"[^"]*"/)) next
        path = substr($0, RSTART + 1, RLENGTH - 2)
        if (index(path, dir) != 1) next
        how = $0 ~ /O_EXCL/ ? "created" : $0 ~ /O_APPEND/ ? "appended" : $0 ~ /O_DIRECTORY/ ? "directory" : "opened"
        fd = $NF
        label[fd] = name(path) " " how ":"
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
    /^[0-9]+ +(link|linkat|unlink|unlinkat|rename|renameat|renameat2)\(/ {
        line = $0
        sub(/^[0-9]+ +/, "", line)
        out = ""
        while (match(line, /"[^"]*"/)) {
            out = out substr(line, 1, RSTART) name(substr(line, RSTART + 1, RLENGTH - 2)) "\""
            line = substr(line, RSTART + RLENGTH)
        }
        print out line
    }
' "$trace")
want='APPLIED-STAMP.QPH.PID.part created: write fsync close
link("APPLIED-STAMP.QPH.PID.part", "APPLIED-STAMP.QPH") = 0
unlink("APPLIED-STAMP.QPH.PID.part") = 0
DIR directory: fsync close
APPLIED-STAMP.QPH appended: write fsync close'
if [[ $calls != "$want" ]]; then
    echo "FAIL: the record's calls are not page 1 made aside, synced, then linked:"
    diff <(echo "$want") <(echo "$calls")
    exit 1
fi
[[ $(ls "$records" | grep -c '^APPLIED-[0-9]\{8\}-[0-9]\{6\}\.QPH$') == 1 && $(ls "$records" | wc -l) == 1 ]] ||
    fail "the records directory holds $(ls "$records")"

# Killed at page 1's sync, after its write: no record, nothing under a
# record's name.
rm -rf "$records" && mkdir "$records"
echo "-e trace=fsync -e inject=fsync:signal=KILL:when=1" >"$home/strace"
start_program --records "$records"
page_one
wait_for '[[ -s $WORK/code ]]' 15 || fail "the program was not killed"
[[ $(release_pane) == 137 ]] || fail "killed at page 1's sync: exit code $(cat "$WORK/code"), want 137"
[[ -z $(ls "$records" | grep '\.QPH$') ]] || fail "killed at page 1's sync, it left $(ls "$records")"

echo "ok: page 1 made aside, synced, then linked under the record's name; a kill before leaves no record"
