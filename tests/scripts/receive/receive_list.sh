#!/bin/bash
# The group's view of one records directory that all three ways in write
# to: the door (a DOOR32.SYS caller on standard input and output), the SSH
# service (qphapply --records on a terminal, as sshd's forced command runs
# it) and qphapply-receive (a record of the headless program, posted), with
# a stray file beside them. --list gives a line each, newest first, in the
# terminal's character set; --json every answer under its question; --show
# one application as the form lays it out.
# Usage: receive_list.sh QPHAPPLY SOURCE_DIR
set -u
BIN=$1
source "$(dirname "$0")/../receive_common.bash"
for tool in jq script; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

records=$WORK/records
mkdir "$records"

# Keys for a caller, with room after each Esc so that none is read as the
# start of a key's sequence. The form: page 1's handle and group, page 2's
# first answer, then the thank-you's key and the menu's Esc.
caller_keys() {
    local handle=$1 group=$2 bbs=$3
    sleep 2
    printf '\033[B'
    sleep 1
    printf '\r'
    sleep 2
    printf '%s\r%s' "$handle" "$group"
    sleep 1
    printf '\033'
    sleep 1
    printf 'y'
    sleep 2
    printf '%s' "$bbs"
    sleep 1
    printf '\033'
    sleep 1
    printf 'y'
    sleep 2
    printf '\r'
    sleep 2
    printf '\033'
    sleep 2
}

# The door, for the caller of node 5.
printf '0\r\n-1\r\n115200\r\nqphtest\r\n1\r\nDoor Caller\r\ndoor\r\n100\r\n30\r\n1\r\n5\r\n' >"$WORK/DOOR32.SYS"
caller_keys 'Door Caller' 'Door Group' 'Door BBS' |
    timeout 60 "$BIN" --door "$WORK/DOOR32.SYS" --door-dir "$records" >/dev/null 2>"$WORK/door.err" ||
    fail "the door ended with $?: $(cat "$WORK/door.err")"
sleep 1
# The SSH service, on a terminal of script's.
caller_keys 'SSH Caller' 'SSH Group' 'SSH BBS' |
    TERM=xterm-256color LANG=C.UTF-8 timeout 60 script -qfec "'$BIN' --records '$records'" /dev/null >/dev/null 2>&1 ||
    fail "the SSH service's program ended with $?"
# The receiver, for the web page (its record made on a later clock, so that
# it is the newest).
make_record "$WORK/web.qph" '<Down><Enter>Z<0x82> Caller<Enter>Web Group<Esc>y<0xAB> BBS<Esc>y<Esc>' '2099-12-31 23:00:00'
start_receiver --records "$records" || exit 1
[ "$(post "$WORK/web.qph")" = 201 ] || fail "the receiver did not store the record: $(cat "$WORK/answer")"
stop_receiver
printf 'the group meets on Friday\r\n' >"$records/notes.txt"

door=$(cd "$records" && ls APPLIED-5-*.QPH 2>/dev/null)
ssh=$(cd "$records" && ls APPLIED-[0-9]*.QPH 2>/dev/null | grep -v '^APPLIED-5-')
web=$(cd "$records" && ls APPLIED-WEB-*.QPH 2>/dev/null)
[ -n "$door" ] && [ -n "$ssh" ] && [ -n "$web" ] || { echo "FAIL the records: $(files_in "$records")"; exit 1; }

# --list: newest first; the door's after the SSH service's, which came later.
LANG=C.UTF-8 "$BIN" --list "$records" >"$WORK/list" 2>&1 || fail "--list ended with $?"
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
cat >"$WORK/want" <<EOF
^2099-12-31 23:00:0[0-9]  web     Zé Caller    Web Group   $web\$
^$stamp  SSH     SSH Caller   SSH Group   $ssh\$
^$stamp  door 5  Door Caller  Door Group  $door\$
^no record            notes.txt: no stamp line\$
EOF
n=0
while IFS= read -r want; do
    n=$((n + 1))
    line=$(sed -n "${n}p" "$WORK/list")
    [[ $line =~ $want ]] || fail "--list line $n: '$line', want /$want/"
done <"$WORK/want"
[ "$(wc -l <"$WORK/list")" = 4 ] || fail "--list printed $(wc -l <"$WORK/list") lines:"$'\n'"$(cat "$WORK/list")"
# In a terminal without UTF-8: the locale's own characters, or stand-ins.
LANG=C "$BIN" --list "$records" | head -1 | grep -q '  Ze Caller  ' || fail "--list in the C locale: $(LANG=C "$BIN" --list "$records" | head -1)"

# --json: every file, every answer under its question, in UTF-8.
LANG=C "$BIN" --list "$records" --json >"$WORK/json" || fail "--json ended with $?"
jq -e . "$WORK/json" >/dev/null || fail "--json is no JSON: $(head -c 300 "$WORK/json")"
check_json() {
    jq -e "$1" "$WORK/json" >/dev/null || fail "--json: $1 does not hold"
}
check_json 'length == 4'
check_json "[.[].file] == [\"$web\", \"$ssh\", \"$door\", \"notes.txt\"]"
check_json '.[0] | .record and .from == "web" and .pages == 2 and .made == "2099-12-31T23:00:0" + (.made[-1:])'
check_json '.[0].answers | .Handle == "Zé Caller" and .Group == "Web Group" and .["Do You Have A BBS"] == "½ BBS"'
check_json '.[0].answers | keys_unsorted | length == 24 and .[4] == "Mailing Address (2)" and .[23] == "People You Know In The Scene (3)"'
check_json '.[1] | .from == "ssh" and .answers.Handle == "SSH Caller" and .answers["Do You Have A BBS"] == "SSH BBS"'
check_json '.[2] | .from == "door" and .node == 5 and .answers.Group == "Door Group"'
check_json '.[3] | .record == false and .problem == "no stamp line"'
check_json '.[0].stamp | startswith("Applied on Thursday 31 Dec 2099 at 23:00:0")'

# --show: the form's layout, each label right-aligned before its answer.
LANG=C.UTF-8 "$BIN" --show "$records/$web" >"$WORK/show" || fail "--show ended with $?"
grep -qx "$web, from the web page" "$WORK/show" || fail "--show: no heading: $(head -1 "$WORK/show")"
grep -qx '                      Handle  Zé Caller' "$WORK/show" || fail "--show: no handle"
grep -qx '               Do You Have A BBS  ½ BBS' "$WORK/show" || fail "--show: no page 2"
grep -qx '                             \[% O W N  I N F O %\]' "$WORK/show" || fail "--show: no page title"
"$BIN" --show "$records/notes.txt" 2>"$WORK/err"
rc=$?
[ $rc = 1 ] && grep -qx "qphapply: --show $records/notes.txt: not a record (no stamp line)" "$WORK/err" ||
    fail "--show of a stray file: exit $rc, $(cat "$WORK/err")"
"$BIN" --list "$WORK/nowhere" 2>"$WORK/err"
rc=$?
[ $rc = 2 ] && grep -qx "qphapply: --list $WORK/nowhere: No such file or directory" "$WORK/err" ||
    fail "--list of no directory: exit $rc, $(cat "$WORK/err")"
"$BIN" --list "$records" --headless 2>"$WORK/err"
[ $? = 2 ] || fail "--list with another option: $(cat "$WORK/err")"

[ $failures = 0 ] && echo "ok --list, --json and --show read the records of every way in"
[ $failures = 0 ]
