#!/bin/bash
# Suspended with SIGTSTP the program gives the terminal back; SIGCONT takes
# it again and redraws. A terminal shrunk below 80x24 shows a notice, and
# the screen comes back when it grows again.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"

process_state() { read -r _ _ state _ <"/proc/$1/stat" && echo "$state"; }

start_program
wait_for_menu
pid=$(program_pid) || fail "no program process"

kill -s TSTP "$pid"
wait_for '[[ -e $WORK/stopped ]]' 5 || fail "SIGTSTP did not stop the program"
[[ $(process_state "$pid") == T ]] || fail "the program is not stopped"
[[ $(pane alternate_on) == 0 ]] || fail "suspended on the alternate screen"
stty -a -F "$(pane pane_tty)" | diff "$WORK/before" - || fail "suspended with the terminal's settings changed"
[[ $(pane cursor_flag) == 1 ]] || fail "suspended with the cursor hidden"

touch "$WORK/resume"  # the shell's fg: SIGCONT and the terminal back to the program
wait_for 'menu_shown && [[ $(pane alternate_on) == 1 ]]' 5 || fail "SIGCONT did not redraw the menu"
T send-keys Down
wait_for '[[ $(colours_at $((17 + TOP)) "Apply For QUENTAPHiR") == "$MENU_HIGHLIGHT" ]]' 5 || fail "no keys after the resume"
echo "suspend and resume: ok"

T resize-window -x 60 -y 20
wait_for 'screen_has "80x24"' 5 || fail "no notice on a 60x20 terminal"
screen_has "Quit Da Crap!" && fail "the menu is drawn on a 60x20 terminal"
T resize-window -x 100 -y 30
wait_for 'screen_has "Quit Da Crap!" && [[ $(colours_at $((17 + TOP)) "Apply For QUENTAPHiR") == "$MENU_HIGHLIGHT" ]]' 5 ||
    fail "the screen did not come back at 100x30"
screen_has "80x24" && fail "the notice stayed"
echo "resize: ok"

T send-keys Escape
check_terminal_sane
status=$(release_pane)
[[ $status == 0 ]] || fail "exit code $status"
