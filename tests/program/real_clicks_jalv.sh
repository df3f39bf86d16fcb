#!/bin/bash
# The plug-in in a real host: jalv.gtk3 loads the bundle from the build tree
# against a dummy-backend JACK server of this test's own and embeds the
# plug-in's X11 interface in its GTK window. Its ports show in jack_lsp; the
# interface's START and STOP are clicked with xdotool while a JACK client of
# the test (jack_recorder.c) records the plug-in's left output: clicks a beat apart
# (0.5 s at 120 bpm, within one period) from the start on, silence after the
# stop; jalv ends cleanly. Shots in light and, in a second run, in dark.
#
# A bundle built with AddressSanitizer runs in the uninstrumented host with
# the sanitizer runtimes preloaded (and sanitizer_preload.c, which keeps them
# from hanging GTK's start), so the check runs in the sanitizer build too.
#
# usage: real_clicks_jalv.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
# (the bundle is found beside TACTIVO's build, or through TACTIVO_LV2_DIR)
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

here=$(dirname "${BASH_SOURCE[0]}")
build=$(dirname "$tactivo")
bundles=${TACTIVO_LV2_DIR:-$build/lv2}
module=$bundles/TactivoAU.lv2/TactivoAU.so
[ -f "$bundles/TactivoAU.lv2/TactivoAU_ui.so" ] || fail "no UI module in $bundles/TactivoAU.lv2"
for tool in jalv.gtk3:jalv jackd:jackd2 jack_lsp:jackd2; do
    command -v "${tool%%:*}" >/dev/null || fail "no ${tool%%:*} (package ${tool#*:})"
done

rate=48000
period=256
beat=$((rate / 2))
# JACK's servers and clients meet by name in a folder every server of the
# machine shares, so this run's have names of their own, none the same.
server=tactivo-jack-$$
client=tactivo-jalv-$$
recording=$out/left.raw
jackd_pid=
recorder=

stop_server() {
    [ -n "$recorder" ] && kill -0 "$recorder" 2>/dev/null && kill -KILL "$recorder" 2>/dev/null
    if [ -n "$jackd_pid" ] && kill -0 "$jackd_pid" 2>/dev/null; then
        kill -TERM "$jackd_pid"
        wait "$jackd_pid" 2>/dev/null
    fi
    jackd_pid=
}
trap 'cleanup; stop_server' EXIT

${CC:-cc} -O1 -o "$out/jack_recorder" "$here/jack_recorder.c" -ljack || fail "the recorder cannot be built"

# The sanitizer runtimes the module was linked with, for the host to preload.
preload=
runtimes=$(ldd "$module" | awk '$1 ~ /^lib(a|ub)san\.so/ { print $3 }' | tr '\n' ' ')
if [ -n "$runtimes" ]; then
    ${CC:-cc} -shared -fPIC -o "$out/sanitizer_preload.so" "$here/sanitizer_preload.c" ||
        fail "the preload library cannot be built"
    preload="$runtimes$out/sanitizer_preload.so"
    say "the module is sanitizer-built: jalv preloads $preload"
fi

# The server takes clients synchronously: a cycle ends once every client has
# run, so what the recorder receives is the plug-in's output, frame for frame,
# however busy the machine (a long timeout keeps a slow client in the graph).
# A machine runs eight JACK servers at most: while other tests hold them all,
# this one waits for a place.
step=1
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
up=
say "starting jackd $server at $rate Hz, $period frames"
for _ in $(seq 1200); do
    if [ -z "$jackd_pid" ]; then
        jackd --no-realtime --sync --timeout 20000 -n "$server" -d dummy -r "$rate" -p "$period" \
            >"$out/jackd.log" 2>&1 &
        jackd_pid=$!
    fi
    jack_lsp >/dev/null 2>&1 && up=1 && break
    if ! kill -0 "$jackd_pid" 2>/dev/null; then
        grep -q 'Too many servers' "$out/jackd.log" || fail "jackd ended: $(cat "$out/jackd.log")"
        wait "$jackd_pid"
        jackd_pid=
        sleep 0.9
    fi
    sleep 0.1
done
[ -n "$up" ] || fail "jackd takes no clients: $(cat "$out/jackd.log")"

# Starts jalv with the plug-in's interface; extra VAR=value words go to its
# environment.
start_jalv() { # [VAR=value ...]
    export XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data XDG_CACHE_HOME=$out/cache XDG_RUNTIME_DIR=$runtime
    export TACTIVO_TRACE=actions LV2_PATH=$bundles
    export QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=tactivoprobe TACTIVO_PROBE_DIR=$out/probe
    export QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1
    unset QT_QPA_PLATFORM
    local sanitizer=()
    # GTK's leaks are not ours; the plug-in's errors still end the host.
    [ -n "$preload" ] && sanitizer=("LD_PRELOAD=$preload" "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0")
    say "starting jalv.gtk3 $*"
    (cd "$out" && exec env "${sanitizer[@]}" "$@" jalv.gtk3 --jack-name "$client" --exact-jack-name \
        urn:tactivo:TactivoAU >>"$out/stdout.txt" 2>"$err") &
    pid=$!
    local ports=
    for _ in $(seq 1200); do
        ports=$(jack_lsp 2>/dev/null | grep "^$client:" | tr '\n' ' ')
        [ "$ports" = "$client:out_left $client:out_right $client:midi_out " ] && break
        kill -0 "$pid" 2>/dev/null || fail "jalv quit while loading the plug-in"
        sleep 0.1
    done
    [ "$ports" = "$client:out_left $client:out_right $client:midi_out " ] || fail "jalv's ports are: $ports"
    say "ports: $ports"
    window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Tactivo$' | head -n 1)
    [ -n "$window" ] || fail "no jalv window"
    wait_row widget 'StartStopButton' ''
    alive
    say "window $window is up"
}

# jalv ends on SIGINT as a user would end it, unloading the interface and the
# plug-in, with status 0 and no report.
quit_jalv() {
    alive
    kill -INT "$pid"
    for _ in $(seq 1200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "jalv did not end"
    wait "$pid"
    local status=$?
    pid=
    say "jalv ended with $status"
    if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err"; then
        fail "sanitizer report"
    fi
    [ "$status" = 0 ] || fail "exit status $status"
}

# Frames in the recording so far: never more than the recorder has taken
# from the server (it writes behind), so a lower bound of where JACK's
# stream stands now.
recorded_frames() {
    echo $(($(stat -c %s "$recording" 2>/dev/null || echo 0) / 4))
}

# Waits until the recording holds that many frames.
wait_recorded() { # frames
    for _ in $(seq 1200); do
        [ "$(recorded_frames)" -ge "$1" ] && return 0
        kill -0 "$recorder" 2>/dev/null || fail "the recorder ended: $(cat "$out/recorder.txt")"
        sleep 0.1
    done
    fail "the recording did not reach $1 frames (has $(recorded_frames))"
}

step=2
start_jalv
shot stopped-light
# What the plug-in plays before anything is clicked is recorded too.
"$out/jack_recorder" "$server" "tactivo-recorder-$$" "$client:out_left" "$recording" >"$out/recorder.txt" 2>&1 &
recorder=$!
wait_recorded $((rate / 2))

step=3
before_start=$(recorded_frames)
started=$(count '^metronomeStarted')
tap widget 'StartStopButton' ''
expect_more '^metronomeStarted' "$started"
say "started after frame $before_start"
wait_recorded $(($(recorded_frames) + rate * 4))
shot playing-light
alive

step=4
before_stop=$(recorded_frames)
stopped=$(count '^metronomeStopped')
tap widget 'StartStopButton' ''
expect_more '^metronomeStopped' "$stopped"
say "stopped after frame $before_stop"
wait_recorded $(($(recorded_frames) + rate * 2))
kill -INT "$recorder"
wait "$recorder"
status=$?
recorder=
[ "$status" = 0 ] || fail "the recorder ended with $status: $(cat "$out/recorder.txt")"

# Keys typed reach the interface inside the host's window: a metronome
# saved under a name.
step=5
tap tab '' '^Saved$'
wait_row widget 'QPushButton' '^Playlists$'
saves=$(count '^buttonPressed.*saveMetronome')
tap widget 'QPushButton' '^Save$'
wait_row widget 'QLineEdit' ''
tap widget 'QLineEdit' ''
key ctrl+a
xdotool type --delay 40 "Groove in jalv"
shot save-typed
# The save form's own Save button is the last one listed.
dump
save_buttons=$(awk -F'\t' '$1 == "widget" && $2 ~ /QPushButton/ && $8 ~ /^Save$/' "$out/widgets.txt" | wc -l)
tap widget 'QPushButton' '^Save$' "$save_buttons"
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget '' '^Groove in jalv$'
shot saved-light
quit_jalv

# The recording, one float per frame: the clicks' onsets are a beat apart
# from the first to the last, within one period; nothing sounds before the
# start was clicked, the clicks go on until at most a beat before the stop
# was clicked, and after the last one the output falls silent and stays so.
step=6
verdict=$(od -An -v -tf4 -w4 "$recording" | awk -v rate="$rate" -v beat="$beat" \
    -v period="$period" -v started="$before_start" -v stopped="$before_stop" '
    { frame = NR - 1; value = $1 < 0 ? -$1 : $1
      if ($1 ~ /nan|inf/) broken++
      if (value != 0) { if (!heard) firstSound = frame; heard = 1; lastSound = frame }
      if (value > 0.05) { if (n == 0 || frame - last > rate / 10) onset[++n] = frame; last = frame } }
    END {
        frames = NR
        if (n < 4 || broken) { print "FAIL: " n " clicks, " broken + 0 " samples not finite"; exit }
        worst = 0
        for (i = 2; i <= n; i++) {
            off = onset[i] - onset[i - 1] - beat
            if (off < 0) off = -off
            if (off > worst) worst = off
        }
        printf "%d clicks from frame %d to %d, gaps off a beat by %d frames at most; sound ends at frame %d of %d", \
            n, onset[1], onset[n], worst, lastSound, frames
        if (worst > period) printf " FAIL: the clicks are not a beat apart"
        if (firstSound < started) printf " FAIL: sound at frame %d, before the start (frame %d)", firstSound, started
        if (onset[n] < stopped - beat - period) printf " FAIL: the clicks ended before the stop (frame %d)", stopped
        if (lastSound > onset[n] + rate) printf " FAIL: sound goes on after the last click"
        if (frames - lastSound < rate) printf " FAIL: no silence recorded after the stop"
        print ""
    }')
say "recorded: $verdict"
case $verdict in *FAIL*|"") fail "the recorded output is not what the interface played" ;; esac

# The interface follows the host's window when it is resized.
step=7
start_jalv TACTIVO_APPEARANCE=dark
shot stopped-dark
tap tab '' '^Saved$'
wait_row widget '' '^Groove in jalv$'
shot saved-dark
tap tab '' '^Metronome$'
xdotool windowsize "$window" 700 600
for _ in $(seq 100); do
    dump
    size=$(awk -F'\t' '$1 == "widget" && $3 == "audioUnitView" { print $6, $7; exit }' "$out/widgets.txt")
    read -r width height <<<"$size"
    [ "${width:-0}" = 700 ] && [ "${height:-0}" -lt 600 ] && break
    sleep 0.1
done
[ "${width:-0}" = 700 ] && [ "${height:-0}" -lt 600 ] || fail "the interface is $size inside a window of 700x600"
wait_row widget 'StartStopButton' ''
shot resized-dark
quit_jalv
say "done"
