#!/usr/bin/env bash
# The bell: a character a field refuses rings it, and the window plays a
# square wave of about 904 Hz for about a third of a second. SDL's disk
# audio driver stands in for a sound card and keeps the samples in a file.
set -u
BIN=$(realpath "$1")
source "$2/tests/scripts/window_common.bash"

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$WORK/audio.raw
start_x
start_window
sleep 2.5
keys Down Return
sleep 1.5
keys grave          # ` is not among a text field's characters
sleep 2
kill -TERM "$APP_PID"
wait_app
(( APP_RC == 0 )) || { echo "exit code $APP_RC"; exit 1; }
[[ -s $WORK/audio.raw ]] || { echo "no audio written"; exit 1; }

# Signed 16-bit mono samples at 44100 Hz: count the sounding ones and the
# half-waves they make.
read -r sounding halves < <(od -An -v -t d2 "$WORK/audio.raw" | tr -s ' ' '\n' | awk '
    $1 == "" { next }
    { s = ($1 > 1000) ? 1 : ($1 < -1000) ? -1 : 0 }
    s != 0 { n++; if (s != last) h++ }
    { if (s != 0) last = s }
    END { print n + 0, h + 0 }')
echo "sounding samples: $sounding, half-waves: $halves"
# 1/3 s is 14700 samples; 904 Hz over it is about 603 half-waves.
(( sounding > 13000 && sounding < 16500 )) || { echo "the beep is not a third of a second"; exit 1; }
hz=$(( halves * 44100 / 2 / sounding ))
(( hz > 860 && hz < 950 )) || { echo "the beep is $hz Hz"; exit 1; }
echo "bell: $hz Hz for $(( sounding * 1000 / 44100 )) ms"
