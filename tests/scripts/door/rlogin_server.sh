#!/bin/bash
# The RLogin server as a door network's boards reach it: socat on 127.0.0.1
# starts it for each connection as inetd does (the socket its standard input
# and output), with an allow-list of 127.0.0.1 and the tag TEST.
# - Debian's RLogin clients in tmux (C-Kermit's, and rsh-redone's rlogin
#   where it is installed; both send from a reserved port, as RFC 1282 has
#   it, which needs root), in a terminal of 24 rows, which the door asks the
#   size of: the menu in the 24 rows that hold something, a whole
#   application, and the record under RLOGIN-TEST-<alias>, byte for byte the
#   headless record of the same keys;
# - a raw socket in tmux: the handshake answered with one NUL, the menu, a
#   whole application and its record;
# - refusals: a peer not on the list, a tag its line does not let in, a
#   handshake too long, one cut short, none in time, a server whose stderr
#   is the socket: each one line in the log (none on the caller's bytes),
#   no record, the server gone;
# - the package's socket and service are units systemd takes, and the
#   service's command serves a caller as systemd-socket-activate starts it.
# Usage: bash rlogin_server.sh <qphapply binary> <source dir>
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
source "$src/tests/scripts/key_steps.bash"

for tool in socat tmux; do
    command -v $tool >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
# The clients, by the name of their caller.
[ "$(id -u)" = 0 ] || { echo "skip: the RLogin clients send from a reserved port, which needs root"; exit 77; }
declare -A clients
rlogin=$(command -v rsh-redone-rlogin) && clients[Alice]="$rlogin -p PORT -l [TEST]Alice 127.0.0.1"
# C-Kermit's: the handshake's user and the connection from a script; 8-bit
# bytes passed on, UTF-8 both sides.
command -v kermit >/dev/null && clients[Kim]="kermit WORK/kermit.ksc"
[ ${#clients[@]} -gt 0 ] ||
    { echo "skip: no RLogin client (ckermit, or rsh-redone-client) is installed"; exit 77; }
export LC_ALL=C.UTF-8

work=$(mktemp -d)
sock=qphrl$$
T() { tmux -L "$sock" -f /dev/null "$@" </dev/null; }
server=
cleanup() {
    T kill-server 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

# A socket listens on the port (seen in the kernel's table, not by
# connecting, which would be a caller of the server).
listening() { awk -v p="$(printf ':%04X' "$1")" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp; }
free_port() {
    local p
    for p in $(shuf -i 20000-60000 -n 50); do
        listening "$p" || { echo "$p"; return; }
    done
}
port=$(free_port)
[ -n "$port" ] || { echo "skip: no free port"; exit 77; }

mkdir -p "$work/records"
printf '# the test boards\n127.0.0.1 TEST -\n' >"$work/allow"
# As inetd: a process for each connection, the socket its stdin and stdout
# (nofork: the program itself, not a socat between), stderr the log.
socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork \
    EXEC:"$bin --rlogin --rlogin-allow $work/allow --records $work/records --idle-limit 120",nofork \
    2>>"$work/server.log" &
server=$!
for _ in $(seq 100); do listening "$port" && break; sleep 0.05; done
listening "$port" || { echo "FAIL: socat did not listen"; exit 1; }

# The servers of this test (not socat, whose command line names them too).
servers_running() { pgrep -f -- "^$bin --rlogin --rlogin-allow $work/allow" | wc -l; }
screen() { T capture-pane -p -t "$1"; }
wait_for() {  # pane, text, seconds
    for _ in $(seq $((${3:-15} * 20))); do
        screen "$1" | grep -qF -- "$2" && return 0
        sleep 0.05
    done
    failed "$1: '$2' never appeared:"; screen "$1"
    return 1
}
# A whole application by the keys of steps "T:text", "K:key", "W:text", and
# "S:seconds" waited (what is typed before the door's hold of its last
# screen does not count).
steps_for() {  # handle
    steps=(
        K:Down K:Enter "W:Press ESC When Ready"
        "T:$1" K:Enter T:QUENTAPHiR K:Enter "T:José" K:Escape "W:Did You Fill Out" T:y "W:S T U F F"
        "W:Press ESC When Ready" T:Yes K:Escape "W:Did You Fill Out" T:y "W:Thanks For Applying" K:Enter
        "W:Quit Da Crap" K:Escape "W:Press a key to return to the board." S:1 T:x
    )
}
apply() {  # pane, handle
    local s
    steps_for "$2"
    for s in "${steps[@]}"; do
        case $s in
        T:*) T send-keys -t "$1" -l -- "${s#T:}" ;;
        K:*) T send-keys -t "$1" "${s#K:}"; [ "${s#K:}" = Escape ] && sleep 0.4 ;;
        W:*) wait_for "$1" "${s#W:}" || return 1 ;;
        S:*) sleep "${s#S:}" ;;
        esac
        sleep 0.05
    done
}
headless_record() {  # handle
    steps_for "$1"
    mkdir -p "$work/headless/$1"
    (cd "$work/headless/$1" && "$bin" --headless --keys "$(key_script "${steps[@]}")" >/dev/null 2>&1)
    [ -f "$work/headless/$1/APPLIED.QPH" ] || failed "no headless record for $1"
}
same_record() {  # handle, the record's label
    local f=("$work"/records/APPLIED-"$2"-*.QPH)
    [ ${#f[@]} = 1 ] && [ -f "${f[0]}" ] || { failed "records of $1: $(ls "$work/records")"; return; }
    [[ $(basename "${f[0]}") =~ ^APPLIED-$2-[0-9]{8}-[0-9]{6}\.QPH$ ]] || failed "record name ${f[0]}"
    cmp -s <(tail -n +2 "${f[0]}") <(tail -n +2 "$work/headless/$1/APPLIED.QPH") ||
        failed "$1: the record differs from the headless one: $(diff <(tail -n +2 "${f[0]}") <(tail -n +2 "$work/headless/$1/APPLIED.QPH"))"
}
# A caller's end: the server gone, and the thank-you saying the record is
# saved on the screen.
ended_saved() {  # pane
    for _ in $(seq 200); do [ "$(servers_running)" = 0 ] && break; sleep 0.05; done
    [ "$(servers_running)" = 0 ] || failed "$1: the server runs on after the end"
    screen "$1" | grep -qF "Your Application Has Been Saved On This Board." || failed "$1: no saved line"
}

for h in "${!clients[@]}" Raw Sock; do headless_record "$h"; done

cat >"$work/kermit.ksc" <<EOF
set network type tcp/ip
set login userid [TEST]Kim
set terminal bytesize 8
set command bytesize 8
set terminal character-set utf8 utf8
set host 127.0.0.1 $port /rlogin
if fail exit 1
connect
exit
EOF
# Each client, in a terminal of 24 rows.
for h in "${!clients[@]}"; do
    command=${clients[$h]/PORT/$port}
    T new-session -d -s "$h" -x 80 -y 24 -e TERM=xterm-256color "${command/WORK/$work}; echo client-exit=\$?; sleep 600"
    T set -sg escape-time 0
    wait_for "$h" "Quit Da Crap" || continue
    # UTF-8 for an xterm, the 24 rows that hold something: the logo and the
    # menu (once the menu's effects are done).
    wait_for "$h" "_.-~^~-._" 10
    apply "$h" "$h"
    ended_saved "$h"
    # The client sees the connection end.
    wait_for "$h" client-exit= 10
    same_record "$h" "RLOGIN-TEST-$h"
done

# A raw socket: the handshake by hand, the screen in a terminal as it comes
# (no urgent byte is seen, no window size sent: the cursor report tells).
handshake='\0anyone\0[TEST]Raw\0xterm/38400\0'
T new-session -d -s Raw -x 100 -y 30 \
    "stty raw -echo; { printf '$handshake'; cat; } | socat - TCP:127.0.0.1:$port | tee $work/raw.bin; sleep 600"
wait_for Raw "Quit Da Crap" && {
    [ "$(head -c 1 "$work/raw.bin" | od -An -tx1 | tr -d ' ')" = 00 ] || failed "the handshake's answer: $(head -c 8 "$work/raw.bin" | od -c)"
    grep -qaF $'\xff' "$work/raw.bin" && failed "telnet's IAC on an RLogin line"
    apply Raw Raw
    ended_saved Raw
}
same_record Raw RLOGIN-TEST-Raw
[ "$(ls "$work/records" | wc -l)" = $((${#clients[@]} + 1)) ] || failed "records after the callers: $(ls "$work/records")"
# The group's list says where each came from.
"$bin" --list "$work/records" >"$work/list" 2>&1
for h in "${!clients[@]}" Raw; do
    grep -qF "RLogin [TEST]$h" "$work/list" || failed "--list: $h's record: $(cat "$work/list")"
done

# Refusals: one line each in the log, nothing for the caller but the words
# a listed board's client shows, no record, no server left.
# How long the last refusal took to come, in ms.
refused_ms=0
refused() {  # what, the log line's part, the client's bytes wanted ("" none), socat's address options, bytes...
    local what=$1 line=$2 want=$3 opts=$4
    shift 4
    : >"$work/server.log"
    local before start client
    before=$(ls "$work/records" | wc -l)
    start=$(date +%s%N)
    "$@" | timeout 15 socat -t 2 - "TCP:127.0.0.1:$port$opts" >"$work/client.bin" 2>/dev/null &
    client=$!
    sleep 0.2
    for _ in $(seq 300); do [ "$(servers_running)" = 0 ] && [ -s "$work/server.log" ] && break; sleep 0.05; done
    refused_ms=$((($(date +%s%N) - start) / 1000000))
    wait "$client"
    [ "$(wc -l <"$work/server.log")" = 1 ] || failed "$what: the log: $(cat "$work/server.log")"
    grep -qF -- "$line" "$work/server.log" || failed "$what: the log line: $(cat "$work/server.log")"
    [ "$(cat "$work/client.bin")" = "$want" ] || failed "$what: the client got $(od -c "$work/client.bin" | head -3)"
    [ "$(ls "$work/records" | wc -l)" = "$before" ] || failed "$what: a record: $(ls "$work/records")"
    [ "$(servers_running)" = 0 ] || failed "$what: the server still runs"
}
refused "a peer not on the list" "qphapply: rlogin: refused: 127.0.0.2 is not on the allow-list" "" ",bind=127.0.0.2" \
    printf '\0a\0[TEST]Eve\0xterm/9600\0'
refused "a tag not let in" "qphapply: rlogin: refused: 127.0.0.1 may not send tag [XX]" \
    $'\x01This board may not send callers to this door.\r' "" printf '\0a\0[XX]Bob\0xterm/9600\0'
long=$(head -c 100 /dev/zero | tr '\0' 'x')
refused "a handshake too long" "qphapply: rlogin: refused: 127.0.0.1: the server's user is longer than 64 bytes" "" "" \
    printf "\\0a\\0[TEST]$long\\0xterm/9600\\0"
refused "a handshake cut" "qphapply: rlogin: refused: 127.0.0.1: the connection closed 9 bytes into the handshake" "" "" \
    printf '\0a\0[TEST]'
refused "no handshake in time" "qphapply: rlogin: refused: 127.0.0.1: no whole handshake within 5 seconds (0 bytes)" "" "" \
    sleep 6
[ "$refused_ms" -ge 4900 ] && [ "$refused_ms" -le 6500 ] || failed "the handshake's time ran out after $refused_ms ms"
# As inetd with the socket as stderr too: the refusal's line goes to syslog,
# and the caller gets nothing of it.
port2=$(free_port)
socat TCP-LISTEN:"$port2",bind=127.0.0.1,reuseaddr \
    EXEC:"$bin --rlogin --rlogin-allow $work/allow --records $work/records",nofork,stderr 2>"$work/inetd.log" &
for _ in $(seq 100); do listening "$port2" && break; sleep 0.05; done
printf '\0a\0[XX]Mallory\0xterm/9600\0' | timeout 15 socat -t 2 - TCP:127.0.0.1:"$port2" >"$work/client.bin" 2>/dev/null
[ "$(cat "$work/client.bin")" = $'\x01This board may not send callers to this door.\r' ] ||
    failed "a caller on stderr's socket got $(od -c "$work/client.bin" | head -3)"

# The package's units as systemd reads them, and the service's command as
# systemd starts it for a connection (Accept=yes, the socket as stdin and
# stdout), the records and the list in places of the test's own.
unit=$src/packaging/qphapply-rlogin@.service
if command -v systemd-analyze >/dev/null; then
    # The program is not installed where the unit names it: that alone may be said.
    systemd-analyze verify --man=no "$src/packaging/qphapply-rlogin.socket" "$unit" >"$work/verify" 2>&1
    if grep -v "/usr/bin/qphapply is not executable" "$work/verify" | grep -q .; then
        failed "systemd-analyze: $(cat "$work/verify")"
    fi
else
    echo "note: no systemd-analyze; the units are not checked"
fi
if command -v systemd-socket-activate >/dev/null; then
    cmd=$(sed -n 's/^ExecStart=//p' "$unit" | sed -e "s|/usr/bin/qphapply|$bin|" -e "s|/etc/qphapply/rlogin-allow|$work/allow|" \
        -e "s|/var/lib/qphapply-rlogin|$work/records|")
    port3=$(free_port)
    systemd-socket-activate --accept --inetd -l 127.0.0.1:"$port3" $cmd 2>"$work/activate.log" &
    activate=$!
    for _ in $(seq 100); do listening "$port3" && break; sleep 0.05; done
    T new-session -d -s Sock -x 100 -y 30 \
        "stty raw -echo; { printf '\\0x\\0[TEST]Sock\\0xterm/38400\\0'; cat; } | socat - TCP:127.0.0.1:$port3; sleep 600"
    wait_for Sock "Quit Da Crap" && {
        apply Sock Sock
        ended_saved Sock
    }
    same_record Sock RLOGIN-TEST-Sock
    kill "$activate" 2>/dev/null
    wait "$activate" 2>/dev/null
else
    echo "note: no systemd-socket-activate; the service's command is not run as systemd starts it"
fi
[ "$(servers_running)" = 0 ] || failed "servers left running: $(servers_running)"
[ $fail = 0 ] && echo "ok: the RLogin server"
[ $fail = 0 ] || { echo "--- server log:"; tail -20 "$work/server.log"; }
exit $fail
