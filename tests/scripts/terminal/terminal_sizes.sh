#!/bin/bash
# Terminal sizes: below 80x24 a notice, no key reaches the program, and
# Ctrl-C ends it as it would outside raw mode; a larger terminal shows the
# screen in its middle on black; 80x24 shows the 24 rows that hold something. Then a whole application at 80x24 with each
# page's last field ended by Esc, and Esc and Y sent in one write: the
# record holds what the pages showed; typographic quotes and dashes go in
# as their plain forms, a character code page 437 lacks rings the bell.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"

PANE_COLUMNS=70 PANE_ROWS=20 start_program
wait_for 'screen_has "needs a terminal of 80x24 or more (this one is 70x20)"' 10 || fail "no notice at 70x20"
screen_has "Press Ctrl-C to quit." || fail "the notice does not say how to quit"
# Typed blind: a Down, Enter would open the form, Esc would quit.
T send-keys Down Enter ABC Escape
sleep 0.5
[[ -z $(cat "$WORK/code" 2>/dev/null) ]] || fail "a key behind the notice ended the program"

screen_has "status line" && fail "the tmux hint at 70x20, where a row would not do"
# One row short in tmux: its status line may have taken it.
T resize-window -x 80 -y 23
wait_for 'screen_has "(this one is 80x23)"' 10 || fail "no notice at 80x23"
screen_has "tmux's status line takes a row: Ctrl-B :set status off gives it back." || fail "no word of tmux's status line"

T resize-window -x 132 -y 43
# 18 rows and 52 columns of margin: the screen from row 10, column 27.
centred() {
    [[ $(colours_at 25 "QUENTAPHiR Info File") == "$MENU_HIGHLIGHT" &&
        $(T capture-pane -p | sed -n 25p) == "$(printf '%54s' '')QUENTAPHiR Info File"* ]]
}
# Once the redraw's screen change is over.
wait_for 'centred && sleep 0.5 && centred' 10 || fail "the menu is not in the middle of 132x43"
# Each row on its own, so that its colours are given from its first cell.
black=$'\e[48;2;0;0;0m'
[[ $(T capture-pane -p -e -S 0 -E 0) == "$black"* ]] || fail "the margin above is not black"
[[ $(T capture-pane -p -e -S 24 -E 24) == "$black"' '* ]] || fail "the margin left of the menu is not black"
screen_has "Press ESC When Ready" && fail "a key typed behind the notice reached the form"

T resize-window -x 80 -y 24
wait_for '[[ $(colours_at 16 "QUENTAPHiR Info File") == "$MENU_HIGHLIGHT" ]]' 10 || fail "the menu is not on rows 1-24 at 80x24"
T send-keys Down Enter
wait_for 'screen_has "Press ESC When Ready"' 10 || fail "the form did not open at 80x24"
[[ $(T capture-pane -p | sed -n 24p) == *"Press ESC When Ready"* ]] || fail "row 24 of the form is not shown"
sleep 0.5
# A character code page 437 lacks rings the bell and types nothing.
[[ $(pane window_bell_flag) == 0 ]] || fail "a bell before any refused key"
T send-keys -l "€"
wait_for '[[ $(pane window_bell_flag) == 1 ]]' 5 || fail "no bell for a character code page 437 lacks"
T send-keys -l Zed; T send-keys Enter; T send-keys -l QPH
T send-keys Escape y
wait_for 'screen_has "S T U F F"' 10 || fail "Esc then y in one write did not end and confirm page 1"
sleep 0.5
T send-keys -l "“Yes”"; T send-keys Enter; T send-keys -l "BBS—1"
T send-keys Escape y
wait_for 'screen_has "Thanks For Applying"' 10 || fail "Esc then y did not end and confirm page 2"
sleep 0.5
T send-keys x
wait_for 'screen_has "Quit Da Crap!"' 10 || fail "no menu after the form"
sleep 0.6
T send-keys Escape
wait_for '[[ -s $WORK/code ]]' 10 || fail "the program did not end"
# The size is the one change to the settings: the pane was resized.
diff <(tail -n +2 "$WORK/before") <(tail -n +2 "$WORK/after") || fail "stty -a differs"
[[ $(pane alternate_on) == 0 && $(pane cursor_flag) == 1 ]] || fail "the terminal is not given back"
mapfile -t lines < <(tr -d '\r' <"$WORK/APPLIED.QPH")
[[ ${#lines[@]} == 25 ]] || fail "the record has ${#lines[@]} lines"
[[ ${lines[1]} == Zed && ${lines[2]} == QPH && ${lines[13]} == '"Yes"' && ${lines[14]} == BBS-1 ]] ||
    fail "the record lacks what the pages showed: ${lines[*]:1:2} / ${lines[*]:13:2}"
status=$(release_pane)
[[ $status == 0 ]] || fail "exit code $status"
echo "terminal sizes: ok"

# The C locale on a vt100 at 80x24: the screen in ASCII and line drawing,
# and text typed in UTF-8 (as tmux sends it) still goes in as code page 437.
PANE_COLUMNS=80 PANE_ROWS=24 PANE_TERM=vt100 PANE_LANG=C PANE_COLORTERM= start_program
wait_for 'screen_has "Quit Da Crap!"' 15 || fail "no menu in the C locale"
sleep 0.6
T send-keys Down Enter
wait_for 'screen_has "Press ESC When Ready"' 10 || fail "the form did not open in the C locale"
sleep 0.5
T send-keys -l "Zé Café"
T send-keys Escape y
wait_for 'screen_has "S T U F F"' 10 || fail "page 1 did not end in the C locale"
sleep 0.5
T send-keys Escape y
wait_for 'screen_has "Thanks For Applying"' 10 || fail "page 2 did not end in the C locale"
sleep 0.5
T send-keys x
wait_for 'screen_has "Quit Da Crap!"' 10 || fail "no menu after the form in the C locale"
sleep 0.6
T send-keys Escape
wait_for '[[ -s $WORK/code ]]' 10 || fail "the program did not end in the C locale"
[[ $(sed -n 2p "$WORK/APPLIED.QPH") == $'Z\x82 Caf\x82\r' ]] || fail "typed text in the C locale: $(sed -n 2p "$WORK/APPLIED.QPH" | od -c)"
status=$(release_pane)
[[ $status == 0 ]] || fail "exit code $status in the C locale"
echo "C locale: ok"

# On a narrow or short terminal the notice is wrapped between words, whole:
# its rows read on as its two lines.
notice_whole() {  # columns, rows
    [[ $(T capture-pane -p | sed -e 's/ *$//' -e '/^$/d' | paste -sd ' ') == \
        "qphapply needs a terminal of 80x24 or more (this one is $1x$2) Press Ctrl-C to quit." ]]
}
for size in 60x2 20x10 12x14; do
    PANE_COLUMNS=${size%x*} PANE_ROWS=${size#*x} start_program
    wait_for "notice_whole ${size%x*} ${size#*x}" 10 || fail "the notice at $size is not whole"
    T send-keys C-c
    [[ $(release_pane) == 130 ]] || fail "exit code $(cat "$WORK/code") after Ctrl-C at $size"
done
echo "the notice wrapped: ok"

# Ctrl-C at the notice ends the program, the terminal given back.
PANE_COLUMNS=60 PANE_ROWS=15 start_program
wait_for 'screen_has "Press Ctrl-C to quit."' 10 || fail "no notice at 60x15"
T send-keys C-c
check_terminal_sane
status=$(release_pane)
[[ $status == 130 ]] || fail "exit code $status after Ctrl-C at the notice"
echo "Ctrl-C at the notice: ok"
