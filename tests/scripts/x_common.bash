# Shared by the tests that run something under a private X server (the
# window, xterm, SyncTERM): the server, and ImageMagick for screenshots.
# Sourced by a test that sets WORK and kills XVFB_PID when it ends.

# ImageMagick's own tools (a stand-in named convert may come first on PATH),
# for the tests that take screenshots: sets IMPORT, CONVERT and COMPARE.
require_magick() {
    IMPORT=$(command -v import || true)
    local dir
    dir=$(dirname "${IMPORT:-/nonexistent/import}")
    CONVERT=$dir/convert
    COMPARE=$dir/compare
    if [[ -z $IMPORT || ! -x $COMPARE ]] || ! "$CONVERT" -version 2>/dev/null | grep -q ImageMagick; then
        echo "skipped: ImageMagick (import, convert, compare) not installed"
        exit 77
    fi
}

# Xvfb on a display of its own choosing, with a screen of $XVFB_SCREEN
# (1024x768x24 unless set): sets XVFB_PID and DISPLAY.
start_xvfb() {
    # -noreset: what a client sets on the server (a keyboard mapping) stays
    # when it disconnects.
    Xvfb -displayfd 3 -noreset -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [[ -s $WORK/display ]] && break
        sleep 0.1
    done
    [[ -s $WORK/display ]] || { echo "Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
    export DISPLAY=:$(head -1 "$WORK/display")
}
