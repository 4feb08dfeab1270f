#!/bin/bash
# The program in a real terminal (tmux): the logo and menu in their colours,
# Down moves the highlight, Esc ends it through the exit screen with exit
# code 0, the banner stays on the terminal and the terminal is as before.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"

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

# What a terminal sends of its own (answers to queries of its colours, its
# version and abilities, in OSC, DCS and APC strings) is no key: no Esc.
T send-keys -H 1b 5d 31 31 3b 72 67 62 3a 30 2f 30 2f 30 07          # ESC ]11;rgb:0/0/0 BEL
T send-keys -H 1b 50 3e 7c 58 54 65 72 6d 28 33 37 39 29 1b 5c       # ESC P>|XTerm(379) ST
T send-keys -H 1b 50 31 2b 72 36 33 36 66 3d 33 32 1b 5c             # ESC P1+r636f=32 ST
T send-keys -H 1b 5f 47 69 3d 31 3b 4f 4b 1b 5c                      # ESC _Gi=1;OK ST
sleep 0.5
menu_shown || fail "a terminal's string changed the menu"
[[ -z $(cat "$WORK/code" 2>/dev/null) ]] || fail "a terminal's string ended the program"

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
