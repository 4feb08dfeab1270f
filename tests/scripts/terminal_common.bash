# Shared by the terminal tests: the program in a private tmux server (a real
# terminal), with a wrapper in the pane that records the terminal settings
# before and after it and ends with its exit code. Sourced with the binary
# in $BIN. Exits 77 (skipped) when tmux is missing.

command -v tmux >/dev/null || { echo "skipped: tmux not installed"; exit 77; }

WORK=$(mktemp -d)
SERVERS=0
SOCKET=qph-term-$BASHPID-$SERVERS
# stdin from /dev/null: a tmux client passes its input on to the pane.
T() { tmux -L "$SOCKET" "$@" </dev/null; }
cleanup() {
    T kill-server 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- screen:"
    T capture-pane -p 2>/dev/null
    exit 1
}

# Starts the program in a 100x30 pane (PANE_COLUMNS x PANE_ROWS) with
# TERM=tmux-256color (PANE_TERM) and LANG=C.UTF-8 (PANE_LANG; "unset": no
# LANG at all) under a shell
# with job control, as
# from a user's shell: stty -a before and after it go to $WORK/before and
# $WORK/after, its exit code to $WORK/code. When the program stops, the
# wrapper creates $WORK/stopped and waits for $WORK/resume to bring it back
# with fg. At the end it waits for release_pane (tmux hides the cursor of a
# dead pane) and ends with the program's exit code.
start_program() {
    # A new server each time: one just told to go may still hold the old name.
    T kill-server 2>/dev/null
    SOCKET=qph-term-$BASHPID-$((++SERVERS))
    rm -f "$WORK"/*
    local lang="LANG=${PANE_LANG:-C.UTF-8}" unset_lang=""
    [[ ${PANE_LANG-} == unset ]] && lang="" unset_lang=" LANG"
    # The trap keeps bash going when its job dies of SIGINT or SIGQUIT.
    cat >"$WORK/pane.sh" <<EOF
set -m
trap : INT QUIT
ulimit -c 0  # the crash signals need no core file, which is slow to write on a busy machine
stty -a >"$WORK/before"
cd "$WORK"
unset LC_ALL LC_CTYPE$unset_lang
COLORTERM=${PANE_COLORTERM-truecolor} TERM=${PANE_TERM:-tmux-256color} $lang "$BIN" "\$@"
code=\$?
if [ \$code = 148 ]; then
    touch "$WORK/stopped"
    while [ ! -e "$WORK/resume" ]; do sleep 0.05; done
    fg >/dev/null
    code=\$?
fi
stty -a >"$WORK/after"
echo \$code >"$WORK/code"
while [ ! -e "$WORK/release" ]; do sleep 0.05; done
exit \$code
EOF
    T -f /dev/null new-session -d -x "${PANE_COLUMNS:-100}" -y "${PANE_ROWS:-30}" "bash $WORK/pane.sh $*" ||
        fail "tmux did not start"
    T set -sg escape-time 0
    T set -g remain-on-exit on
    # A larger terminal shows the screen in its middle: screen row 1 is
    # terminal row TOP + 1.
    local rows=${PANE_ROWS:-30}
    TOP=$((rows > 25 ? (rows - 25) / 2 : 0))
}
TOP=0

# Polls a condition (a command) every 50 ms for up to $2 seconds.
wait_for() {
    local condition=$1 seconds=${2:-10} i
    for ((i = 0; i < seconds * 20; i++)); do
        eval "$condition" && return 0
        sleep 0.05
    done
    return 1
}

screen_has() { T capture-pane -p | grep -qF -- "$1"; }
pane() { T display-message -p "#{$1}"; }

# The program's process (the wrapper's child).
program_pid() {
    local parent f pid comm state ppid rest
    parent=$(pane pane_pid)
    for f in /proc/[0-9]*/stat; do
        read -r pid comm state ppid rest <"$f" 2>/dev/null || continue
        [[ $ppid == "$parent" && $comm == "(qphapply)" ]] && { echo "$pid"; return 0; }
    done
    return 1
}

# The colours in force at the first character of TEXT in LINE, a line of
# capture-pane -e, as "fg=R,G,B bg=R,G,B" (or "default"); from the colours
# FG and BG at its start when given. With TEXT empty: those at its end.
colours_in_line() {
    local line=$1 text=$2 rest seg params fg=${3:-default} bg=${4:-default} esc=$'\e' i
    rest=$line
    while [[ -n $rest ]]; do
        if [[ $rest == "$esc["* ]]; then
            seg=${rest#"$esc["}
            params=${seg%%m*}
            rest=${seg#*m}
            IFS=';' read -ra p <<<"$params"
            [[ ${#p[@]} -eq 0 ]] && p=(0)
            for ((i = 0; i < ${#p[@]}; i++)); do
                case ${p[i]} in
                0 | "") fg=default bg=default ;;
                38) [[ ${p[i + 1]} == 2 ]] && { fg=${p[i + 2]},${p[i + 3]},${p[i + 4]}; ((i += 4)); } ;;
                48) [[ ${p[i + 1]} == 2 ]] && { bg=${p[i + 2]},${p[i + 3]},${p[i + 4]}; ((i += 4)); } ;;
                39) fg=default ;;
                49) bg=default ;;
                esac
            done
        else
            seg=${rest%%"$esc"*}
            rest=${rest:${#seg}}
            [[ -n $text && $seg == *"$text"* ]] && { echo "fg=$fg bg=$bg"; return 0; }
        fi
    done
    if [[ -z $text ]]; then echo "$fg $bg"; else echo "not found"; fi
}

# The same for terminal row ROW (1-based). capture-pane -e carries the colours
# on from one row to the next, so the rows above set those it starts with.
colours_at() {
    local screen fg=default bg=default
    screen=$(T capture-pane -p -e)
    (($1 > 1)) && read -r fg bg < <(colours_in_line "$(head -n $(($1 - 1)) <<<"$screen" | tr -d '\n')" "")
    colours_in_line "$(sed -n "${1}p" <<<"$screen")" "$2" "$fg" "$bg"
}

# Screen and history: a dead pane's notice may scroll the last lines up.
capture_all() { T capture-pane -p -e -S -; }

# Once the program has ended: the terminal as the program found it (same
# settings, normal screen, cursor visible).
check_terminal_sane() {
    wait_for '[[ -s $WORK/code ]]' 10 || fail "the program did not end"
    diff "$WORK/before" "$WORK/after" >/dev/null || { diff "$WORK/before" "$WORK/after"; fail "stty -a differs"; }
    [[ $(pane alternate_on) == 0 ]] || fail "still on the alternate screen"
    [[ $(pane cursor_flag) == 1 ]] || fail "cursor left hidden"
}

# Lets the wrapper end; prints the pane's exit status.
release_pane() {
    touch "$WORK/release"
    wait_for '[[ $(pane pane_dead) == 1 ]]' 15 || fail "the pane did not end"
    # The wrapper's own record: tmux now and then loses a pane's exit status.
    cat "$WORK/code"
}

MENU_HIGHLIGHT="fg=0,0,0 bg=170,0,170"
menu_shown() { screen_has "Quit Da Crap!" && [[ $(colours_at $((16 + TOP)) "QUENTAPHiR Info File") == "$MENU_HIGHLIGHT" ]]; }
# The menu, still there once a screen change (about 0.45 s) would be over:
# the program shows it for a frame before the squash that brings it in.
wait_for_menu() {
    wait_for 'menu_shown && sleep 0.5 && menu_shown' 15 || fail "the menu did not appear"
}
