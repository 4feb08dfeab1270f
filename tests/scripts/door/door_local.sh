#!/bin/bash
# The door at the console (--door-local) in a real terminal (tmux): a whole
# application lands in the door directory under the node's record name, and
# the terminal is given back as it was.
BIN=$1
SRC=$2
source "$SRC/tests/scripts/terminal_common.bash"

RECORDS=$(mktemp -d)
trap 'cleanup; rm -rf "$RECORDS"' EXIT
start_program --door-local --door-dir "$RECORDS"
wait_for 'screen_has "Quit Da Crap!"' 15 || fail "the menu did not appear"
[[ $(pane alternate_on) == 1 ]] || fail "not on the alternate screen"

T send-keys Down Enter
wait_for 'screen_has "Press ESC When Ready..."' 10 || fail "page 1 did not appear"
T send-keys -l "Zoe"
T send-keys Enter
T send-keys -l "Crew"
T send-keys Enter Escape
wait_for 'screen_has "Did You Fill Out Everything Correctly? (Y/N)"' 5 || fail "no question after page 1"
T send-keys y
wait_for 'screen_has "S T U F F"' 10 || fail "page 2 did not appear"
wait_for 'screen_has "Press ESC When Ready..."' 10 || fail "page 2 is not ready"
T send-keys -l "No"
T send-keys Enter Escape
wait_for 'screen_has "Did You Fill Out Everything Correctly? (Y/N)"' 5 || fail "no question after page 2"
T send-keys y
wait_for 'screen_has "Thanks For Applying!"' 5 || fail "no thanks"
T send-keys Enter
wait_for 'screen_has "Quit Da Crap!"' 10 || fail "the menu did not come back"
sleep 0.6
T send-keys Escape
check_terminal_sane
capture_all | grep -qF "Your Application Has Been Saved On This Board." || fail "the goodbye does not say the record is saved"
capture_all | grep -qF "Please Upload" && fail "the door asks the caller to upload the record it keeps"
code=$(release_pane)
[[ $code == 0 ]] || fail "exit code $code"

records=("$RECORDS"/APPLIED-1-*.QPH)
[[ ${#records[@]} == 1 && -f ${records[0]} ]] || fail "records: $(ls "$RECORDS")"
[[ $(basename "${records[0]}") =~ ^APPLIED-1-[0-9]{8}-[0-9]{6}\.QPH$ ]] || fail "record name ${records[0]}"
mapfile -t lines < <(tr -d '\r' <"${records[0]}")
[[ ${#lines[@]} == 25 && ${lines[1]} == Zoe && ${lines[2]} == Crew && ${lines[13]} == No ]] ||
    fail "record: $(cat -A "${records[0]}")"
[[ $(grep -c $'\r$' "${records[0]}") == 25 ]] || fail "lines not ended by CR LF"
echo "ok"
