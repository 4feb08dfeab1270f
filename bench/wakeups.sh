#!/usr/bin/env bash
# How often qphapply wakes up while it waits for a key with nothing to show:
# at the menu, in the info viewer and in a form field before its screen saver,
# in the terminal (tmux), as the SSH service (sshd, as root), as a door (a
# caller on a loopback socket, the line on standard input and output as a
# board passes it) and in the window (under Xvfb). Both builds run side by side in the same moments, with a `sleep`
# process beside them as the floor of the count. A wake-up is a voluntary
# context switch of any of the process's threads (/proc/PID/task/*/status);
# CPU is their run time from /proc/PID/task/*/sched, in % of one core.
#
#   bench/wakeups.sh [qphapply binary] [baseline binary] [seconds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
bin="${1:-$root/build/release/qphapply}"
baseline="${2:-/work/baseline/qphapply}"
span="${3:-10}"
bin="$(realpath -m "$bin")"
baseline="$(realpath -m "$baseline")"
if [ ! -x "$bin" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release -j 6 >/dev/null
fi
for tool in tmux socat ss Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "wakeups: $tool is not installed" >&2; exit 77; }
done
[ -x "$baseline" ] || { echo "wakeups: no baseline binary at $baseline" >&2; exit 77; }
export LC_ALL=C.UTF-8

work="$(mktemp -d)"
session="qphwake$$"
pids=()
ssh_users=()
cleanup() {
    tmux -L "$session" kill-server 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    local u
    for u in "${ssh_users[@]}"; do
        for _ in $(seq 40); do ps -u "$u" >/dev/null 2>&1 || break; sleep 0.05; done
        for _ in $(seq 20); do userdel -f "$u" 2>/dev/null; id "$u" >/dev/null 2>&1 || break; sleep 0.1; done
    done
    rm -rf "$work"
}
trap cleanup EXIT

switches() {
    local total=0 n f
    for f in /proc/"$1"/task/*/status; do
        n=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$f" 2>/dev/null || echo 0)
        total=$((total + ${n:-0}))
    done
    echo "$total"
}
# Milliseconds of CPU of all the process's threads (to the microsecond).
cpu() { cat /proc/"$1"/task/*/sched 2>/dev/null | awk '/^se.sum_exec_runtime/ { t += $3 } END { printf "%.3f", t }'; }

# Measures the processes of the arguments over the span and prints one
# figure for each: "wake-ups/s (cpu %)".
measure() {
    local -a s0 c0
    local p i=0
    for p in "$@"; do s0[i]=$(switches "$p"); c0[i]=$(cpu "$p"); i=$((i + 1)); done
    sleep "$span"
    i=0
    for p in "$@"; do
        awk -v s=$(( $(switches "$p") - s0[i] )) -v c1="$(cpu "$p")" -v c0="${c0[i]}" -v d="$span" \
            'BEGIN { printf "  %7.1f (%5.2f %%)", s / d, (c1 - c0) / 10 / d }'
        i=$((i + 1))
    done
}

# Waits until each screen shows the text (a grep -E pattern); $1 is the
# command that prints a screen, given the build's index, or - for a host
# whose screen is not text: three seconds then.
await_all() {
    local show=$1 pattern=$2 k
    if [ "$show" = - ]; then
        sleep 3
        return
    fi
    for k in 0 1; do
        for _ in $(seq 100); do
            $show "$k" | grep -qE "$pattern" && continue 2
            sleep 0.1
        done
        echo "wakeups: the screen never showed '$pattern'" >&2
        $show "$k" >&2
        exit 1
    done
}

row() { printf "%-9s %-12s" "$1" "$2"; }
port_free() { [ -z "$(ss -Htan "sport = :$1")" ]; }
printf "wake-ups a second (CPU %% of a core) over %s s each\n" "$span"
printf "%-9s %-12s %20s %20s %20s\n" host state "sleep" "baseline" "this build"

# The three states of each host, measured with a sleep beside them. $1 the
# host's name, $2 a command that sends a key (given the build's index and
# the key: Enter, Escape, Down), $3 a command that prints a screen.
states() {
    local name=$1 send=$2 show=$3 k
    sleep 3600 &
    local floor=$!
    pids+=("$floor")
    await_all "$show" "Quit Da Crap"
    sleep 1
    row "$name" menu; measure "$floor" "${proc[0]}" "${proc[1]}"; echo
    for k in 0 1; do $send "$k" Enter; done
    await_all "$show" "QUENTAPHiR"
    sleep 2
    row "$name" viewer; measure "$floor" "${proc[0]}" "${proc[1]}"; echo
    for k in 0 1; do $send "$k" Escape; done
    await_all "$show" "Quit Da Crap"
    sleep 1
    for k in 0 1; do $send "$k" Down; done
    sleep 0.3
    for k in 0 1; do $send "$k" Enter; done
    await_all "$show" "Press ESC When Ready"
    sleep 2
    row "$name" "form field"; measure "$floor" "${proc[0]}" "${proc[1]}"; echo
    kill "$floor"
}
builds=("$baseline" "$bin")
proc=()

# ---- the terminal, in tmux ----
for k in 0 1; do
    mkdir -p "$work/term$k"
    tmux -L "$session" -f /dev/null new-session -d -s "t$k" -x 80 -y 25 "cd '$work/term$k' && exec '${builds[k]}'"
    tmux -L "$session" set -s escape-time 0
    proc[k]=$(tmux -L "$session" list-panes -t "t$k" -F '#{pane_pid}')
done
term_send() { tmux -L "$session" send-keys -t "t$1" "$2"; }
term_show() { tmux -L "$session" capture-pane -p -t "t$1"; }
states terminal term_send term_show
tmux -L "$session" kill-server

# ---- the SSH service: each build the forced command of a user of its own,
# as the README sets it up, under an sshd on the loopback; the caller's ssh
# -tt in tmux (needs root, which sshd needs to hand out terminals) ----
ssh_service() {
    local sshd
    sshd=$(command -v sshd || echo /usr/sbin/sshd)
    if [ "$(id -u)" != 0 ] || [ ! -x "$sshd" ] || ! command -v ssh >/dev/null; then
        echo "ssh       (left out: it needs root and OpenSSH)"
        return
    fi
    local dir="$work/ssh" port= p k
    mkdir -p "$dir" /run/sshd
    chmod 755 "$work" "$dir"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" -C host
    for p in $(shuf -i 20000-60000 -n 50); do port_free "$p" && { port=$p; break; }; done
    printf '%s\n' "Port $port" "ListenAddress 127.0.0.1" "HostKey $dir/host_key" "PidFile $dir/sshd.pid" \
        "UsePAM no" "PasswordAuthentication yes" "PermitEmptyPasswords yes" >"$dir/sshd_config"
    for k in 0 1; do
        ssh_users[k]=qphwake$k$$
        useradd -M -d "$dir" -s /bin/sh "${ssh_users[k]}"
        passwd -d "${ssh_users[k]}" >/dev/null
        mkdir -p "$dir/bin$k" "$dir/records$k"
        cp "${builds[k]}" "$dir/bin$k/qphapply"
        chmod 755 "$dir/bin$k" "$dir/bin$k/qphapply"
        chown "${ssh_users[k]}" "$dir/records$k"
        printf '%s\n' "Match User ${ssh_users[k]}" \
            "    ForceCommand $dir/bin$k/qphapply --records $dir/records$k --idle-limit 300" \
            "    PermitTTY yes" >>"$dir/sshd_config"
    done
    "$sshd" -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
    pids+=($!)
    for _ in $(seq 100); do [ -n "$(ss -Hltn "sport = :$port")" ] && break; sleep 0.05; done
    for k in 0 1; do
        tmux -L "$session" -f /dev/null new-session -d -s "s$k" -x 80 -y 25 \
            "ssh -tt -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
             -o PubkeyAuthentication=no -o LogLevel=ERROR -p $port ${ssh_users[k]}@127.0.0.1"
        tmux -L "$session" set -s escape-time 0
        for _ in $(seq 100); do
            proc[k]=$(pgrep -u "${ssh_users[k]}" -x qphapply | head -1 || true)
            [ -n "${proc[k]}" ] && break
            sleep 0.05
        done
    done
    ssh_send() { tmux -L "$session" send-keys -t "s$1" "$2"; }
    ssh_show() { tmux -L "$session" capture-pane -p -t "s$1"; }
    states ssh ssh_send ssh_show
    tmux -L "$session" kill-server
}
ssh_service

# ---- the door: a caller on a loopback socket ----
for k in 0 1; do
    mkdir -p "$work/door$k"
    printf '0\r\n0\r\n38400\r\nBench\r\n1\r\nCaller\r\nC\r\n50\r\n60\r\n1\r\n1\r\n' >"$work/door$k/DOOR32.SYS"
    port=
    for p in $(shuf -i 20000-60000 -n 50); do port_free "$p" && { port=$p; break; }; done
    [ -n "$port" ] || { echo "wakeups: no free port" >&2; exit 1; }
    socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" \
        "EXEC:'${builds[k]}' --door $work/door$k/DOOR32.SYS --door-dir $work/door$k" &
    relay=$!
    pids+=("$relay")
    for _ in $(seq 100); do [ -n "$(ss -Hltn "sport = :$port")" ] && break; sleep 0.05; done
    exec {fd}<>"/dev/tcp/127.0.0.1/$port"
    eval "door_fd$k=$fd"
    # What the door sends, the last screen's text in the file (its cells
    # as code page 437 bytes among the escape sequences).
    cat <&"$fd" >"$work/door$k/screen" &
    pids+=($!)
    for _ in $(seq 100); do
        proc[k]=$(pgrep -P "$relay" | head -1 || true)
        [ -n "${proc[k]}" ] && break
        sleep 0.05
    done
done
door_send() {
    local fd
    eval "fd=\$door_fd$1"
    case $2 in
        Enter) printf '\r' >&"$fd" ;;
        Escape) printf '\033' >&"$fd" ;;
        Down) printf '\033[B' >&"$fd" ;;
    esac
}
door_show() { tail -c 4000 "$work/door$1/screen" | tr -c '[:print:]' ' '; }
states door door_send door_show

# ---- the window, each build's under an Xvfb of its own ----
for k in 0 1; do
    mkdir -p "$work/win$k"
    Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/win$k/display" 2>"$work/win$k/xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/win$k/display" ] && break; sleep 0.1; done
    display[k]=":$(head -1 "$work/win$k/display")"
    (cd "$work/win$k" && DISPLAY=${display[k]} exec "${builds[k]}" --window >/dev/null 2>&1) &
    proc[k]=$!
    pids+=("${proc[k]}")
done
for k in 0 1; do
    wid[k]=
    for _ in $(seq 100); do
        wid[k]=$(DISPLAY=${display[k]} xdotool search --onlyvisible --name '^qphapply$' 2>/dev/null | head -1 || true)
        [ -n "${wid[k]}" ] && break
        sleep 0.1
    done
    [ -n "${wid[k]}" ] || { echo "wakeups: no window appeared" >&2; exit 1; }
done
win_send() { DISPLAY=${display[$1]} xdotool key --window "${wid[$1]}" "${2/Enter/Return}"; }
states window win_send -
