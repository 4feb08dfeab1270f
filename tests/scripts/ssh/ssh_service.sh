#!/bin/bash
# The program as an SSH service, as the README sets it up: a real OpenSSH
# server on 127.0.0.1 (its own port, host key and configuration; two users
# whose forced command is the program with --records, one with no password,
# one for keys only) and the real ssh -tt client in tmux. Two callers one after the other and two at
# once each leave their own record, byte for byte the headless record of the
# same keys (the stamp line aside); a caller who drops the connection during
# page 2 leaves page 1 whole and the program ends within a second; a
# run-time error shows the caller no path of the server; the caller's
# locale and size reach the program, and a CTerm caller without a locale
# is read and drawn in code page 437; a caller who asks for a
# command, a shell, a subsystem or a forwarding gets the program or nothing.
# Usage: bash ssh_service.sh <qphapply binary> <source dir>
set -u
bin=$(realpath "$1")
source "$2/tests/scripts/key_steps.bash"

sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] && command -v ssh >/dev/null && command -v ssh-keygen >/dev/null ||
    { echo "skip: OpenSSH (openssh-server, openssh-client) is not installed"; exit 77; }
command -v tmux >/dev/null || { echo "skip: no tmux"; exit 77; }
command -v python3 >/dev/null || { echo "skip: no python3 (the CTerm caller)"; exit 77; }
# An sshd not run by root cannot hand a caller a terminal of their own.
[ "$(id -u)" = 0 ] || { echo "skip: sshd gives callers terminals only when it runs as root"; exit 77; }
export LC_ALL=C.UTF-8

work=$(mktemp -d)
chmod 755 "$work"
sock=qphssh$$
T() { tmux -L "$sock" -f /dev/null "$@" </dev/null; }
user= board=
sshd_pid=
cleanup() {
    # The clients go with tmux, and their sessions with them; the users are
    # removed once nothing of theirs runs (a failed run may leave a program).
    T kill-server 2>/dev/null
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
    local u
    for u in $board $user; do
        for _ in $(seq 40); do ps -u "$u" >/dev/null 2>&1 || break; sleep 0.05; done
        # Another run may hold the lock on /etc/passwd for a moment.
        for _ in $(seq 20); do userdel -f "$u" 2>/dev/null; id "$u" >/dev/null 2>&1 || break; sleep 0.1; done
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

# The service's users, two throwaway ones: $user lets callers in with keys
# only (no password can match), $board anyone, with no password. The home
# and the keys belong to root; the records to the two. All they reach is
# here, each directory opened to them whatever root's umask (the program is
# a copy: the build tree may lie under a home that only root can enter).
mkdir -p "$work/home/.ssh" "$work/records" "$work/bin"
chmod 755 "$work/home" "$work/home/.ssh" "$work/bin"
# Another run (a second suite beside this one) may hold the lock on
# /etc/passwd for a moment: each change is tried again for a few seconds.
retried() {
    local _
    for _ in $(seq 50); do "$@" 2>"$work/users.err" && return 0; sleep 0.1; done
    cat "$work/users.err"
    return 1
}
user=qphssh$$
retried useradd -M -d "$work/home" -s /bin/sh "$user" || { echo "FAIL: cannot add the user $user"; exit 1; }
retried usermod -p '*' "$user"
board=qphbbs$$
retried useradd -M -d "$work/home" -s /bin/sh -g "$user" "$board" || { echo "FAIL: cannot add the user $board"; exit 1; }
retried passwd -d "$board" >/dev/null
chown "$user:$user" "$work/records"
chmod 770 "$work/records"
mkdir -p /run/sshd  # the privilege separation directory Debian's sshd wants
# Its own name, so that the callers' processes are told from any other run.
cp "$bin" "$work/bin/qphssh"
chmod 755 "$work/bin/qphssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" -C host || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$work/caller_key" -C caller || exit 1
cp "$work/caller_key.pub" "$work/home/.ssh/authorized_keys"
chmod 644 "$work/home/.ssh/authorized_keys"
echo "[127.0.0.1]:PORT $(cut -d' ' -f1-2 "$work/host_key.pub")" >"$work/known_hosts.in"

listening() { (: </dev/tcp/127.0.0.1/"$1") 2>/dev/null; }
# A free port: the first of some random ones that no socket listens on.
port=
for p in $(shuf -i 20000-60000 -n 50); do
    listening "$p" || { port=$p; break; }
done
[ -n "$port" ] || { echo "skip: no free port for sshd"; exit 77; }
sed "s/PORT/$port/" "$work/known_hosts.in" >"$work/known_hosts"

# The server's own part, then the README's block for the service's user.
cat >"$work/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
UsePAM no
AuthorizedKeysFile $work/home/.ssh/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
AcceptEnv LANG LC_*
LogLevel VERBOSE

EOF
service_block() {  # user, then the block's own lines
    printf '\nMatch User %s\n' "$1"
    shift
    printf '    %s\n' "ForceCommand $work/bin/qphssh --records $work/records --idle-limit 300" "PermitTTY yes" "$@" \
        "AllowTcpForwarding no" "AllowStreamLocalForwarding no" "X11Forwarding no" "PermitTunnel no" \
        "AllowAgentForwarding no" "PermitUserRC no"
}
service_block "$user" >>"$work/sshd_config"
service_block "$board" "PasswordAuthentication yes" "PermitEmptyPasswords yes" >>"$work/sshd_config"
"$sshd" -t -f "$work/sshd_config" 2>"$work/sshd.check" ||
    { echo "skip: sshd refuses to start here: $(head -1 "$work/sshd.check")"; exit 77; }
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do
    listening "$port" && break
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.05
done
listening "$port" ||
    { echo "skip: sshd did not start here: $(head -1 "$work/sshd.log")"; exit 77; }

# A caller: with the key, or (as the board's user) with none; BatchMode
# asks for nothing, so a password prompt fails the call.
common_opts=(-F /dev/null -o BatchMode=yes -o UserKnownHostsFile="$work/known_hosts" -o StrictHostKeyChecking=yes)
key_auth=(-i "$work/caller_key" -o IdentitiesOnly=yes)
board_auth=(-o PubkeyAuthentication=no)
ssh_as() {  # key|board: the options and the user@host for ssh
    printf '%s\n' "${common_opts[@]}" -p "$port" -o SendEnv=LANG -e none
    if [ "$1" = key ]; then printf '%s\n' "${key_auth[@]}" "$user@127.0.0.1"; else printf '%s\n' "${board_auth[@]}" "$board@127.0.0.1"; fi
}
# A caller in a pane of its own: ssh -tt, then what it exited with.
call() {  # pane name, key|board, then what ssh gets after the host
    local name=$1 args
    mapfile -t args < <(ssh_as "$2")
    shift 2
    T new-session -d -s "$name" -x 100 -y 30 -e LANG="${CALL_LANG:-C.UTF-8}" \
        "${CALL_TERM:+TERM=$CALL_TERM }ssh -tt $(printf '%q ' "${args[@]}") $*; echo ssh-exit=\$?; sleep 600"
    T set -sg escape-time 0
}
screen() { T capture-pane -p -t "$1"; }
wait_for() {  # pane, text, seconds
    for _ in $(seq $((${3:-15} * 20))); do
        screen "$1" | grep -qF -- "$2" && return 0
        sleep 0.05
    done
    failed "$1: '$2' never appeared:"; screen "$1"
    return 1
}

# Steps of one application: "T:text" typed, "K:name" a tmux key, "W:text"
# waited for. The same steps make the headless key script.
steps_for() {  # handle, then how far: "all" or "page2" (dropped inside page 2)
    steps=(
        K:Down K:Enter "W:Press ESC When Ready"
        "T:$1" K:Enter T:QUENTAPHiR K:Enter "T:José Café" K:Enter "T:12 Rue de l'Église" K:Enter
        "T:75001 Paris" K:Escape "W:Did You Fill Out" T:y "W:S T U F F"
        T:Yes K:Enter "T:The Dark Side" K:Enter K:Enter T:2
    )
    [ "$2" = all ] && steps+=(K:Escape "W:Did You Fill Out" T:y "W:Thanks For Applying" K:Enter "W:Quit Da Crap" K:Escape)
}
# The record the headless program makes of a caller's keys.
headless_record() {  # handle, how far
    steps_for "$1" "$2"
    mkdir -p "$work/headless/$1"
    (cd "$work/headless/$1" && "$bin" --headless --clock '1997-02-16 15:32:28' --keys "$(key_script "${steps[@]}")" >/dev/null 2>&1)
    [ -f "$work/headless/$1/APPLIED.QPH" ] || failed "no headless record for $1"
}
# Types the next step of a caller; returns 1 when none is left.
declare -A at
step() {  # pane, handle, how far
    steps_for "$2" "$3"
    local i=${at[$1]:-0}
    [ "$i" -lt ${#steps[@]} ] || return 1
    local s=${steps[$i]}
    at[$1]=$((i + 1))
    case $s in
    T:*) T send-keys -t "$1" -l -- "${s#T:}" ;;
    K:*) T send-keys -t "$1" "${s#K:}"; [ "${s#K:}" = Escape ] && sleep 0.2 ;;
    W:*) wait_for "$1" "${s#W:}" || { at[$1]=999; return 1; } ;;
    esac
    sleep 0.03
}
# The record of the caller with that handle (its second line), the only one.
record_of() {
    local f found=
    for f in "$work"/records/APPLIED-*.QPH; do
        [ "$(sed -n 2p "$f" | tr -d '\r')" = "$1" ] && found+="$f "
    done
    [ "$(echo $found | wc -w)" = 1 ] || { failed "records of $1: '${found}'"; return 1; }
    echo $found
}
same_record() {  # handle
    local f
    f=$(record_of "$1") || return
    head -n 1 "$f" | grep -qaE $'^Applied on [A-Z][a-z]+day [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} at [0-9:]{8}\\.\r$' ||
        failed "$1: stamp line $(head -n 1 "$f" | od -c | head -2)"
    cmp -s <(tail -n +2 "$f") <(tail -n +2 "$work/headless/$1/APPLIED.QPH") ||
        failed "$1: the record differs from the headless one: $(diff <(tail -n +2 "$f") <(tail -n +2 "$work/headless/$1/APPLIED.QPH"))"
}
# A caller's end: the thank-you says the application is saved, and ssh ends.
ended_saved() {  # pane
    wait_for "$1" "ssh-exit=0" &&
        { screen "$1" | grep -qF "Your Application Has Been Saved On This Board." || failed "$1: no saved line: $(screen "$1")"; }
}
# The callers' programs still running (an ended one may wait a while for
# sshd to collect it).
callers_running() { ps -u "$user,$board" -o stat=,comm= | awk '$1 !~ /^Z/ && $2 == "qphssh"' | wc -l; }

for h in Alice Bob Carol Dave; do headless_record "$h" all; done
headless_record Eve page2

# Two callers, one after the other.
for h in Alice:key Bob:board; do
    call "${h%:*}" "${h#*:}"
    h=${h%:*}
    wait_for "$h" "Quit Da Crap" || break
    while step "$h" "$h" all; do :; done
    ended_saved "$h"
done
[ "$(ls "$work/records" | wc -l)" = 2 ] || failed "after two callers: $(ls "$work/records")"

# Two at once, their keys in turns.
call Carol key
call Dave board
wait_for Carol "Quit Da Crap" && wait_for Dave "Quit Da Crap" &&
    [ "$(callers_running)" = 2 ] || failed "not two programs at once: $(callers_running)"
carol=1 dave=1
while [ $carol = 1 ] || [ $dave = 1 ]; do
    [ $carol = 1 ] && { step Carol Carol all || carol=0; }
    [ $dave = 1 ] && { step Dave Dave all || dave=0; }
done
ended_saved Carol
ended_saved Dave
for h in Alice Bob Carol Dave; do same_record "$h"; done

# A drop inside page 2: the client is killed, sshd hangs up the terminal.
call Eve key
wait_for Eve "Quit Da Crap"
while step Eve Eve page2; do :; done
wait_for Eve "The Dark Side"
screen Eve | grep -qF "▒▒▒" || failed "no shades for a UTF-8 caller: $(screen Eve)"
sleep 0.3
client=$(pgrep -P "$(T display -p -t Eve '#{pane_pid}')" -x ssh)
[ -n "$client" ] && [ "$(callers_running)" = 1 ] || failed "no ssh client or program for Eve"
kill -KILL "$client"
dropped=$(date +%s%N)
while [ "$(callers_running)" != 0 ] && [ $(($(date +%s%N) - dropped)) -lt 5000000000 ]; do sleep 0.02; done
ms=$((($(date +%s%N) - dropped) / 1000000))
echo "the program ended ${ms} ms after the caller's client was killed"
[ "$ms" -le 1000 ] || failed "the program ran on for $ms ms after the drop"
same_record Eve
[ "$(wc -l <"$(record_of Eve)")" = 13 ] || failed "Eve's record is not page 1 whole"

# A command, a shell, a subsystem, a forwarding: the program, or nothing.
marker=$work/home/reached
# A terminal type that is a path finds no terminfo entry outside the
# database: the program runs on its defaults.
CALL_TERM=../../../..$work/home/evil call Mallory board "touch $marker"
wait_for Mallory "Quit Da Crap"
T send-keys -t Mallory -l "sh"; T send-keys -t Mallory Escape
wait_for Mallory "ssh-exit=0"
[ "$(callers_running)" = 0 ] || failed "the program goes on after Esc"
# This one's terminal speaks plain ASCII (LANG=C, passed on by ssh) and
# changes its size: too small for the screen, then large again.
CALL_LANG=C call Mallory2 key sh
wait_for Mallory2 "Quit Da Crap"
T send-keys -t Mallory2 Down Enter
wait_for Mallory2 "Press ESC When Ready"
screen Mallory2 | LC_ALL=C grep -q '[^ -~]' && failed "more than ASCII for LANG=C: $(screen Mallory2)"
T resize-window -t Mallory2 -x 70 -y 20
wait_for Mallory2 "qphapply needs a terminal of 80x24 or more (this one is 70x20)"
T resize-window -t Mallory2 -x 100 -y 30
wait_for Mallory2 "Press ESC When Ready"
# Gone before page 1 was confirmed: no record.
kill -KILL "$(pgrep -P "$(T display -p -t Mallory2 '#{pane_pid}')" -x ssh)"
for _ in $(seq 100); do [ "$(callers_running)" = 0 ] && break; sleep 0.05; done
# A run-time error: the records directory closed while the caller is at
# page 1's question. The caller sees the program's own words and no path of
# the server, in every byte that reached the client.
call Frank key
T pipe-pane -t Frank -o "cat >>$work/frank.bytes"
wait_for Frank "Quit Da Crap"
T send-keys -t Frank Down Enter
wait_for Frank "Press ESC When Ready"
T send-keys -t Frank -l Frank; T send-keys -t Frank Escape
wait_for Frank "Did You Fill Out"
chmod 550 "$work/records"
T send-keys -t Frank y
wait_for Frank "ssh-exit=5"
chmod 770 "$work/records"
T capture-pane -p -S - -t Frank >"$work/frank.screen"
grep -qxF "qphapply: runtime error 005 at CreateTextFile" "$work/frank.screen" ||
    failed "Frank is not told the program's error: $(tail -5 "$work/frank.screen")"
grep -qF "Runtime error 005 at" "$work/frank.screen" ||
    failed "Frank has not the program's last screen: $(tail -5 "$work/frank.screen")"
[ -s "$work/frank.bytes" ] && ! grep -qaF "$work" "$work/frank.bytes" ||
    failed "Frank's bytes hold a path of the server: $(grep -aoF "$work" "$work/frank.bytes" | head -1)"
# A CTerm caller (SyncTERM's ssh://: TERM=syncterm and no locale), known
# by its answer to the probe: the screen in code page 437 from then on, and
# its code page 437 text read as such into the record.
handle=$'Z\x82phyr \xa5o\xa4o \x8e\x99\x9a\xe1 \x9c'  # Zéphyr Ñoño ÄÖÜß £
if ! env -u LANG -u LC_ALL python3 "$2/tests/scripts/ssh/cterm_caller.py" "$work/cterm.bytes" \
    "$(printf %s "$handle" | od -An -tx1 | tr -d ' \n')" \
    ssh -tt "${common_opts[@]}" -p "$port" -e none "${board_auth[@]}" "$board@127.0.0.1"; then
    failed "the CTerm caller did not reach page 2: $(tail -c 300 "$work/cterm.bytes" | cat -v)"
fi
grep -qaF "$handle" "$work/cterm.bytes.after" || failed "the CTerm caller's field does not show its text in code page 437"
grep -qaF $'\xb0\xb0\xb0' "$work/cterm.bytes.after" || failed "the CTerm caller gets no shades in code page 437"
! grep -qaF $'\xe2\x96' "$work/cterm.bytes.after" || failed "the CTerm caller gets UTF-8 after its answer"
for _ in $(seq 100); do [ "$(callers_running)" = 0 ] && break; sleep 0.05; done
f=$(record_of "$handle") && [ "$(wc -l <"$f")" = 13 ] || failed "no page 1 of the CTerm caller's"
mapfile -t board_ssh < <(ssh_as board)
out=$(timeout 20 ssh -T "${board_ssh[@]}" "touch $marker; echo reached" 2>&1 </dev/null)
echo "$out" | grep -qF "qphapply: not running in a terminal; connect with ssh -t" || failed "a command without a terminal: $out"
timeout 20 sftp -b - "${common_opts[@]}" -P "$port" "${board_auth[@]}" "$board@127.0.0.1" <<<"put $work/known_hosts $marker" >/dev/null 2>&1 &&
    failed "sftp reached the files"
fwd=$(timeout 20 ssh -o ExitOnForwardFailure=yes -N -R "127.0.0.1:0:127.0.0.1:$port" "${board_ssh[@]}" 2>&1 </dev/null)
[ $? = 255 ] || failed "a forwarding was not refused: $fwd"
[ ! -e "$marker" ] || failed "a caller ran a command"
[ "$(ls "$work/records" | wc -l)" = 6 ] || failed "records: $(ls "$work/records")"
[ "$(callers_running)" = 0 ] || failed "programs left running: $(callers_running)"

# Each way in as the README sets it up: the key, and no password at all.
grep -qF "Accepted publickey for $user " "$work/sshd.log" || failed "no caller came in with the key"
grep -qE "Accepted (none|password) for $board " "$work/sshd.log" ||
    failed "no caller came in without a password"
[ $fail = 0 ] && echo "ok: the SSH service"
[ $fail = 0 ] || { echo "--- sshd log:"; tail -20 "$work/sshd.log"; }
exit $fail
