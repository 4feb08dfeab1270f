#!/bin/bash
# The program in the terminals people have: every TERM of the table, at
# 80x24, 80x25 and 132x43, in a UTF-8 and in the C locale. In each the menu
# is readable, keys reach the program (Enter opens the info file, Esc comes
# back), and after Esc and after SIGTERM the terminal holds the transcript
# (or nothing) from column 1: no half block, no terminfo padding, no colour
# left in force, the cursor's shape back to the terminal's default. The
# program's output is kept with script(1) to look at the bytes it sent.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"
command -v script >/dev/null || { echo "skipped: script (util-linux) not installed"; exit 77; }

# The program's process under the pane, wherever script put it.
table_program_pid() {
    local f s comm ppid p top
    top=$(pane pane_pid)
    for f in /proc/[0-9]*/stat; do
        s=$(cat "$f" 2>/dev/null) || continue
        comm=${s#*(}
        [[ ${comm%%)*} == qphapply ]] || continue
        p=$f
        while s=$(cat "$p" 2>/dev/null); do
            read -r _ ppid _ <<<"${s##*) }"
            [[ $ppid == "$top" ]] && { f=${f#/proc/}; echo "${f%/stat}"; return 0; }
            [[ $ppid -le 1 ]] && break
            p=/proc/$ppid/stat
        done
    done
    return 1
}

# One run: TERM, LANG, columns, rows, and how it ends (esc or term).
run_case() {
    local term=$1 lang=$2 cols=$3 rows=$4 how=$5
    WORK=$(mktemp -d)
    trap cleanup EXIT
    # Named by the case's own process: bash seeds $RANDOM in a subshell from
    # the time and its PID, so cases started side by side could draw the
    # same name and share (and kill) one server.
    SOCKET=qph-table-$$-$BASHPID
    cat >"$WORK/pane.sh" <<EOS
cd "$WORK"
unset LC_ALL LC_CTYPE COLORTERM
TERM=$term LANG=$lang script -qfec "$BIN" "$WORK/typescript"
echo \$? >"$WORK/code"
sleep 60
EOS
    T -f /dev/null new-session -d -x "$cols" -y "$rows" "bash $WORK/pane.sh" || fail "tmux did not start"
    T set -sg escape-time 0
    local name="$term $lang ${cols}x$rows $how"
    local entry
    for entry in "QUENTAPHiR Info File" "Apply For QUENTAPHiR" "Memberlist" "Quit Da Crap!"; do
        wait_for "screen_has '$entry'" 15 || fail "$name: '$entry' not on the screen"
    done
    sleep 0.5
    if [[ $how == esc ]]; then
        T send-keys Enter
        wait_for "screen_has 'After months of rumours'" 10 || fail "$name: Enter did not open the info file"
        sleep 0.5
        T send-keys Escape
        wait_for "screen_has 'Quit Da Crap!'" 10 || fail "$name: Esc did not come back to the menu"
        sleep 0.6
        T send-keys Escape
    else
        local pid
        pid=$(table_program_pid) || fail "$name: no program process"
        kill -TERM "$pid"
    fi
    wait_for '[[ -s $WORK/code ]]' 10 || fail "$name: the program did not end"
    sleep 0.1
    local screen colours
    screen=$(T capture-pane -p)
    colours=$(T capture-pane -p -e)
    [[ $(pane alternate_on) == 0 ]] || fail "$name: still on the alternate screen"
    [[ $(pane cursor_flag) == 1 ]] || fail "$name: cursor left hidden"
    if [[ $how == esc ]]; then
        [[ $(cat "$WORK/code") == 0 ]] || fail "$name: exit code $(cat "$WORK/code")"
        grep -q '^QUENTAPHiR Application Generator' <<<"$screen" || fail "$name: the banner is not in column 1"
        grep -qF 'Quit Da Crap!' <<<"$screen" && fail "$name: the menu is still on the screen"
    else
        [[ $(cat "$WORK/code") == $((128 + 15)) ]] || fail "$name: exit code $(cat "$WORK/code") after SIGTERM"
        grep -qF 'Quit Da Crap!' <<<"$screen" && fail "$name: the menu is still on the screen"
    fi
    [[ $(pane cursor_x) == 0 ]] || fail "$name: the cursor is left in column $(pane cursor_x)"
    grep -qF '▀' <<<"$screen" && fail "$name: a half block is left"
    grep -qF '$<' "$WORK/typescript" && fail "$name: terminfo padding was sent"
    # Colour only on the banner's line, and ended there.
    local esc=$'\e' line
    while IFS= read -r line; do
        [[ $line == *"$esc["* ]] || continue
        [[ $line == *"QUENTAPHiR Application Generator"* ]] || fail "$name: colour on a line of its own: $line"
    done <<<"$colours"
    # The last cursor shape sent is the terminal's default.
    local shapes
    shapes=$(grep -ao $'\e\\[[0-9] q' "$WORK/typescript" | tail -1)
    [[ -z $shapes || $shapes == $'\e[0 q' ]] || fail "$name: the cursor shape is left as '${shapes#?}'"
    T kill-server 2>/dev/null
    echo "$name: ok"
}

cases=()
for term in xterm-256color xterm screen tmux-256color linux vt100; do
    for size in 80x24 80x25 132x43; do
        for lang in C.UTF-8 C; do
            for how in esc term; do cases+=("$term $lang ${size%x*} ${size#*x} $how"); done
        done
    done
done

# Six at a time, each in a tmux server of its own.
status=0
pids=()
for c in "${cases[@]}"; do
    (run_case $c) >"$WORK/log.${#pids[@]}" 2>&1 &
    pids+=($!)
    if (( ${#pids[@]} % 6 == 0 )); then wait; fi
done
wait
for ((i = 0; i < ${#pids[@]}; i++)); do
    cat "$WORK/log.$i"
    grep -q ': ok$' "$WORK/log.$i" || status=1
done
exit $status
