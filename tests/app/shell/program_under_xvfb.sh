#!/bin/bash
# Runs the real program on its own X server (started by xvfb-run around this
# script): waits for the window, presses Space, hands a quick action and two
# files over from later launches, and ends it with SIGTERM.
# usage: program_under_xvfb.sh TACTIVO OUTPUT_FOLDER
set -u
tactivo=$1
out=$2
trace=$out/trace.txt

wait_for() { # pattern, tenths of a second
    for _ in $(seq "$2"); do
        grep -q -- "$1" "$trace" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "timed out waiting for: $1" >&2
    return 1
}

unset QT_QPA_PLATFORM
TACTIVO_TRACE=actions,startup TACTIVO_SCREENSHOT=$out/window.png "$tactivo" 2>"$trace" &
pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tactivo$' | head -n 1)
[ -n "$window" ] || { echo "no window" >&2; kill "$pid"; exit 1; }
wait_for "screenshot: saved" 150 || { kill "$pid"; exit 1; }

xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key space
wait_for "^metronomeStarted" 100 || { kill "$pid"; exit 1; }

# Later launches hand over and end at once.
"$tactivo" --shortcut StartMetronome 2>"$out/second.txt" || { echo "second launch failed" >&2; kill "$pid"; exit 1; }
wait_for "^metronomeStopped" 100 || { kill "$pid"; exit 1; }
"$tactivo" "$out/first.metronome" "$out/second.playlist" 2>>"$out/second.txt" || {
    echo "third launch failed" >&2; kill "$pid"; exit 1; }
wait_for "second.playlist" 100 || { kill "$pid"; exit 1; }

kill -TERM "$pid"
wait "$pid"
status=$?
echo "program ended with $status"
exit "$status"
