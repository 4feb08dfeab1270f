#!/bin/bash
# The record file from a real terminal (tmux): a whole application typed with
# send-keys gives the same answers as the headless run of the same keys, and
# after a failed create or a vanished record the program ends with its
# run-time error, the error line stays readable and the terminal is usable.
set -u
bin=$1
source "$2/tests/scripts/key_steps.bash"

command -v tmux >/dev/null || { echo "skip: no tmux"; exit 77; }
export LC_ALL=C.UTF-8
sock=qphrecord$$
work=$(mktemp -d)
T() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { T kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail=0

# A session whose shell runs the program in $1, then reports the exit code
# and the terminal modes the program left behind.
start() {
    # A new server each time: one just told to go may still hold the old name.
    T kill-server 2>/dev/null
    starts=$((${starts:-0} + 1))
    sock=qphrecord$$-$starts
    T new-session -d -x 100 -y 30 -c "$1" -e LC_ALL=C.UTF-8 \
        "bash -c '\"$bin\"; echo \"exit=\$?\"; stty -a | tr \" ;\" \"\\n\\n\" | grep -xE -- \"-?(icanon|echo)\" | tr \"\\n\" \" \"; echo; sleep 600'"
    T set -sg escape-time 0
}
# Rows as tmux shows them (trailing blanks dropped, so a line the program
# wrapped at column 80 reads on after one space when the rows are joined).
screen() { T capture-pane -p; }
wait_for() {  # text, seconds
    for _ in $(seq $((${2:-10} * 20))); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    echo "FAIL: '$1' never appeared:"; screen; fail=1
    return 1
}

# The steps (tests/scripts/key_steps.bash) type the application here and make the
# headless key script.
steps=(
    K:Down K:Enter "W:Press ESC When Ready"
    "T:Zer0 Cool" K:Enter T:QUENTAPHiR K:Enter "T:José Café" K:Enter "T:12 Rue de l'Église" K:Enter
    "T:75001 Paris" K:Enter T:France K:Enter "T:+33 (1) 42-00-00-00" K:Enter "T:+33 1 42 00 00 01" K:Enter
    T:16/02/77 K:Enter "T:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^" K:Enter "T:░▒▓ £ <x> ÿ" K:Enter
    "T:no\`braces}" K:Enter K:Escape "W:Did You Fill Out" T:y "W:S T U F F"
    T:Yes K:Enter "T:The Dark Side" K:Enter K:Enter T:2 K:Enter K:Enter K:Enter K:Enter K:Enter
    "T:  spaces kept  " K:Enter "T:Phantom; Kräken" K:Enter K:Enter "T:The End." K:Enter K:Escape
    "W:Did You Fill Out" K:Enter "W:Thanks For Applying" T:x "W:Quit Da Crap" K:Escape
)
script=$(key_script "${steps[@]}")

mkdir "$work/headless" "$work/term"
(cd "$work/headless" && "$bin" --headless --clock '1997-02-16 15:32:28' --keys "$script") ||
    { echo "FAIL: headless run"; fail=1; }

start "$work/term"
wait_for "Quit Da Crap"
for s in "${steps[@]}"; do
    case $s in
    T:*) T send-keys -l -- "${s#T:}" ;;
    K:*) T send-keys "${s#K:}"; [ "${s#K:}" = Escape ] && sleep 0.2 ;;
    W:*) wait_for "${s#W:}" || break ;;
    esac
    sleep 0.03
done
wait_for "exit=0"
screen | grep -qF "Please Upload The 'APPLIED.QPH' File" || { echo "FAIL: no upload request"; screen; fail=1; }
screen | grep -qE '^icanon echo' || { echo "FAIL: terminal modes not restored"; screen; fail=1; }
head -n 1 "$work/term/APPLIED.QPH" | grep -qaE $'^Applied on [A-Z][a-z]+day [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}\\.\r$' ||
    { echo "FAIL: stamp line"; head -n 1 "$work/term/APPLIED.QPH" | od -c | head; fail=1; }
if ! cmp <(tail -n +2 "$work/term/APPLIED.QPH") <(tail -n +2 "$work/headless/APPLIED.QPH"); then
    echo "FAIL: the terminal's answers differ from the headless run's"
    diff <(tail -n +2 "$work/term/APPLIED.QPH" | od -c) <(tail -n +2 "$work/headless/APPLIED.QPH" | od -c) | head
    fail=1
fi
[ "$(wc -l <"$work/term/APPLIED.QPH")" = 25 ] || { echo "FAIL: not 25 lines"; fail=1; }

# A directory stands where the record goes: access denied.
mkdir "$work/dir" "$work/dir/APPLIED.QPH"
start "$work/dir"
wait_for "Quit Da Crap"
T send-keys Down Enter
wait_for "Press ESC When Ready"
T send-keys -l Handle; T send-keys Escape; sleep 0.2
wait_for "Did You Fill Out"
T send-keys y
wait_for "exit=5"
screen | tr '\n' ' ' | grep -qF "Runtime error 005 at CreateTextFile." || { echo "FAIL: no error line"; screen; fail=1; }
screen | grep -qF "O W N  I N F O" || { echo "FAIL: the last screen is gone"; screen; fail=1; }
screen | grep -qE '^icanon echo' || { echo "FAIL: terminal modes not restored"; screen; fail=1; }
[ "$(T display -p '#{alternate_on}')" = 0 ] || { echo "FAIL: still on the alternate screen"; fail=1; }
[ -d "$work/dir/APPLIED.QPH" ] || { echo "FAIL: the directory was touched"; fail=1; }

# The record is removed while page 2 is on the screen: file not found.
mkdir "$work/gone"
start "$work/gone"
wait_for "Quit Da Crap"
T send-keys Down Enter
wait_for "Press ESC When Ready"
T send-keys Escape; sleep 0.2
wait_for "Did You Fill Out"
T send-keys y
wait_for "S T U F F"
[ -f "$work/gone/APPLIED.QPH" ] || { echo "FAIL: no page 1 on disk while page 2 is edited"; fail=1; }
rm -f "$work/gone/APPLIED.QPH"
T send-keys Escape; sleep 0.2
wait_for "Did You Fill Out"
T send-keys Enter
wait_for "exit=2"
screen | tr '\n' ' ' | grep -qF "Runtime error 002 at AppendTextFile." || { echo "FAIL: no error line"; screen; fail=1; }
screen | grep -qE '^icanon echo' || { echo "FAIL: terminal modes not restored"; screen; fail=1; }
[ ! -e "$work/gone/APPLIED.QPH" ] || { echo "FAIL: the append made a new file"; fail=1; }

[ $fail = 0 ] && echo "ok: record file from a terminal"
exit $fail
