#!/bin/bash
# No locale at all (LANG unset, as `su -` gives on a fresh Debian) in tmux,
# under tmux's own entry and GNU screen's: the terminal's line-drawing set
# is made usable (terminfo's enacs) before the form's shade and the logo's
# blocks are drawn from it. tmux keeps such cells in that set, which
# capture-pane -e shows as SO before them; without enacs they are the plain
# letters they are sent as ("aaaa" and "00000#").
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"

for term in tmux-256color screen; do
    PANE_TERM=$term PANE_LANG=unset PANE_COLORTERM= start_program
    wait_for 'screen_has "Quit Da Crap!"' 15 || fail "$term: no menu"
    sleep 0.6
    T send-keys Down Enter
    wait_for 'screen_has "Press ESC When Ready"' 10 || fail "$term: the form did not open"
    sleep 0.5
    # Screen row 1 is the form's shaded rim, row 3 the logo's blocks.
    rim=$(T capture-pane -p -e -S "$TOP" -E "$TOP")
    [[ $rim == *$'\x0e'aaaaaaaaaaaaaaaaaaaa* ]] || fail "$term: the shade is not drawn from the line-drawing set: $(od -c <<<"$rim" | head -4)"
    logo=$(T capture-pane -p -e -S $((TOP + 2)) -E $((TOP + 2)))
    [[ $logo == *$'\x0e'*00000* ]] || fail "$term: the logo's blocks are not drawn from the line-drawing set: $(od -c <<<"$logo" | head -4)"
    kill -TERM "$(program_pid)"
    check_terminal_sane
    status=$(release_pane)
    [[ $status == 143 ]] || fail "$term: exit code $status after SIGTERM"
    echo "$term, no locale: ok"
done
