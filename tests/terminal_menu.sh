#!/bin/bash
# The program in a real terminal (tmux): the logo and menu in their colours,
# Down moves the highlight, Esc ends it through the exit screen with exit
# code 0, the banner stays on the terminal and the terminal is as before.
BIN=$1
SRC=$2
source "$SRC/tests/terminal_common.bash"

start_program
wait_for_menu

# Logo rows 4-12, each line of the logo's data file on its row.
row=$((4 + TOP))
while IFS= read -r logo_line; do
    logo_line=${logo_line%"${logo_line##*[! ]}"}
    if [[ -n $logo_line ]]; then
        T capture-pane -p | sed -n "${row}p" | grep -qF -- "$logo_line" || fail "logo row $row: '$logo_line'"
    fi
    row=$((row + 1))
done <"$SRC/app/logo.txt"
[[ $row == $((13 + TOP)) ]] || fail "the logo has $((row - 4 - TOP)) rows"

for entry in "Apply For QUENTAPHiR" "Memberlist" "Quit Da Crap!"; do
    [[ $(colours_at "$(T capture-pane -p | grep -nF -- "$entry" | cut -d: -f1)" "$entry") != "$MENU_HIGHLIGHT" ]] ||
        fail "'$entry' highlighted before any key"
done
[[ $(pane alternate_on) == 1 ]] || fail "not on the alternate screen"
[[ $(pane cursor_flag) == 0 ]] || fail "cursor shown at the menu"

# Ctrl-C and Ctrl-Z are keys like any other (the menu ignores them), never
# an interrupt or a suspend.
T send-keys C-c C-z
sleep 0.3
menu_shown || fail "Ctrl-C or Ctrl-Z changed the menu"
[[ -z $(cat "$WORK/code" 2>/dev/null) && ! -e $WORK/stopped ]] || fail "Ctrl-C or Ctrl-Z ended or stopped the program"

T send-keys Down
wait_for '[[ $(colours_at $((17 + TOP)) "Apply For QUENTAPHiR") == "$MENU_HIGHLIGHT" ]]' 5 || fail "Down did not move the highlight"
[[ $(colours_at $((16 + TOP)) "QUENTAPHiR Info File") != "$MENU_HIGHLIGHT" ]] || fail "the first entry is still highlighted"

T send-keys Escape
check_terminal_sane
banner=$(capture_all | grep -F "QUENTAPHiR Application Generator") || fail "the banner is not on the terminal after the end"
[[ $(colours_in_line "$banner" "QUENTAPHiR Application Generator") != "fg=default bg=default" ]] ||
    fail "the banner lost its colour"
status=$(release_pane)
[[ $status == 0 ]] || fail "exit code $status"
echo "terminal menu: ok"
