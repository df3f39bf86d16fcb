#!/bin/bash
# The program on a JACK server of this test's own that stops (SIGSTOP) while
# the metronome plays, as a hung sound server would. The window answers at
# every step: a round trip of the widget probe, which the main thread serves,
# stays under a second (the program froze 3 to 6 s on the loss and 3 s at
# each START after it). The loss says the metronome has no sound; each START
# while the server stays stopped says so again; once the server runs again,
# START plays on it. With no server at all, START says the device could not
# be opened (nothing went away).
#
# usage: real_clicks_soundserver.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

for tool in jackd jack_lsp; do
    command -v "$tool" >/dev/null || fail "no $tool (package jackd2)"
done

# JACK's servers meet their clients by name in a folder every server of the
# machine shares: this run's has a name of its own.
server=tactivo-jack-$$
jackd_pid=
stop_server() {
    if [ -n "$jackd_pid" ] && kill -0 "$jackd_pid" 2>/dev/null; then
        kill -CONT "$jackd_pid"
        kill -TERM "$jackd_pid"
        wait "$jackd_pid" 2>/dev/null
    fi
    jackd_pid=
}
trap 'cleanup; stop_server' EXIT

export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
# A machine runs eight JACK servers at most: while other tests hold them all,
# this one waits for a place.
up=
for _ in {1..1200}; do
    if [ -z "$jackd_pid" ]; then
        jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$out/jackd.log" 2>&1 &
        jackd_pid=$!
    fi
    if jack_lsp >/dev/null 2>&1; then
        up=1
        break
    fi
    kill -0 "$jackd_pid" 2>/dev/null || jackd_pid=
    sleep 0.1
done
[ -n "$up" ] || fail "jackd $server did not come up: $(tail -n 5 "$out/jackd.log")"

# Our clients' ports on the server (only while it runs: a stopped one never answers).
our_ports() { jack_lsp 2>/dev/null | grep -c '^Tactivo'; }

# A probe round trip, timed: the main thread serves the probe every 50 ms.
answers() { # when
    local began=${EPOCHREALTIME/./} held before
    held_back
    before=$held
    dump
    own_time "$began" "$before"
    [ "$took" -lt 1000 ] || fail "the window took $took ms of its own to answer $1"
}

# Clicks START or STOP and waits for what the engine reports then.
press() { # reported-pattern
    local before
    before=$(count "$1")
    click "$start_x" "$start_y"
    expect_more "$1" "$before"
}

# The same while the server is stopped, and a probe round trip after it: all
# within 1.5 s, where a START that waited on the stopped server took 3 s
# before the engine reported anything. (A START on a running JACK server
# opens several clients of it, which takes its time on a busy machine.) The
# time is the window's from the moment the click is sent: starting xdotool
# on a busy machine is not.
press_answered() { # reported-pattern when
    local before began held held_then
    before=$(count "$1")
    click "$start_x" "$start_y"
    began=${EPOCHREALTIME/./}
    held_back
    held_then=$held
    expect_more "$1" "$before"
    dump
    own_time "$began" "$held_then"
    [ "$took" -lt 1500 ] || fail "the window took $took ms of its own to answer $2"
}

no_sound='^route.*showAlert.*No Sound Device'

alerted() { # alerts-before
    [ "$(count "$no_sound")" -gt "$1" ]
}

# The engine plays (on the server, or silently once told) only after the
# open has answered or been given up.
beats_or_alerted() { # beats-before alerts-before
    [ "$(count '^changeBeatInMeasure')" -ge $(($1 + 2)) ] || alerted "$2"
}

# START until it plays on the server: with no alert, the engine plays and
# more ports of ours than `before` show. A busy machine may take longer than
# the program waits for an open (it then plays silently and says so, and the
# open that answered late shows its ports a moment before it is closed); the
# next START asks again. The server is asked only once the open is over:
# each question is a client of its own, which the open would wait behind.
start_on_jack() { # before
    local alerts beats
    for attempt in 1 2 3 4 5; do
        alerts=$(count "$no_sound")
        beats=$(count '^changeBeatInMeasure')
        press '^metronomeStarted'
        if eventually -t 300 beats_or_alerted "$beats" "$alerts"; then
            settle
            ! alerted "$alerts" && [ "$(our_ports)" -gt "$1" ] && ! alerted "$alerts" && return 0
        fi
        say "START $attempt did not play on $server"
        alerted "$alerts" && press_in_alert 'has no' 'Okay'
        press '^metronomeStopped'
        sleep 2
    done
    fail "START never played on $server"
}

# --- playing on JACK --------------------------------------------------------

step=1
start_program TACTIVO_AUDIO=jack
watch_stops
dump
locate widget 'StartStopButton' ''
start_x=$CX start_y=$CY
start_on_jack 0
say "START: playing on $server"

# --- the server stops -------------------------------------------------------

step=2
alerts=$(count "$no_sound")
kill -STOP "$jackd_pid"
say "jackd stopped"
# The watchdog sees the stall within a few seconds; the window answers all along.
for _ in {1..300}; do
    answers "while the lost server's stream is let go"
    [ "$(count "$no_sound")" -gt "$alerts" ] && break
    sleep 0.1
done
[ "$(count "$no_sound")" -gt "$alerts" ] || fail "no alert said the metronome has no sound"
grep -E "$no_sound" "$err" | tail -n 1 | grep -q 'jack: The jack server did not answer' ||
    fail "the alert does not say why: $(grep -E "$no_sound" "$err" | tail -n 1)"
grep -E "$no_sound" "$err" | tail -n 1 | grep -q 'The sound device went away' ||
    fail "the alert does not say the device went away: $(grep -E "$no_sound" "$err" | tail -n 1)"
# The route is traced as it is dispatched; the alert's window comes up then.
wait_row widget 'QLabel' 'has no'
answers "with the alert up"
shot lost
press_in_alert 'has no' 'Okay'
say "the loss: the alert, and the window answered throughout"

# --- each START while it stays stopped -------------------------------------

step=3
# The loss stopped the metronome.
for round in 1 2; do
    alerts=$(count "$no_sound")
    press_answered '^metronomeStarted' "to START (round $round)"
    expect_more "$no_sound" "$alerts"
    wait_row widget 'QLabel' 'has no'
    answers "with the alert up (round $round)"
    press_in_alert 'has no' 'Okay'
    press_answered '^metronomeStopped' "to STOP (round $round)"
    say "START while the server is stopped (round $round): told again, no wait"
done

# --- the server runs again --------------------------------------------------

step=4
kill -CONT "$jackd_pid"
say "jackd runs again"
ports=$(our_ports)
# It answers the question put to it at once; a START then opens it again.
sleep 1
start_on_jack "$ports"
alerts=$(count "$no_sound")
# Two more beats the engine played on the server, then what they brought.
beats=$(count '^changeBeatInMeasure')
wait_for '^changeBeatInMeasure' $((beats + 2)) 100
settle
[ "$(count "$no_sound")" = "$alerts" ] || fail "START on the running server said it has no sound"
press '^metronomeStopped'
say "START once the server runs again: playing on it"

quit_program
stop_server

# --- JACK chosen, no server at all -----------------------------------------

step=5
for appearance in light dark; do
    start_program TACTIVO_AUDIO=jack TACTIVO_APPEARANCE=$appearance
    dump
    locate widget 'StartStopButton' ''
    start_x=$CX start_y=$CY
    alerts=$(count "$no_sound")
    press '^metronomeStarted'
    expect_more "$no_sound" "$alerts"
    told=$(grep -E "$no_sound" "$err" | tail -n 1)
    # Nothing went away: no device ever opened in this run.
    echo "$told" | grep -q 'The sound device could not be opened' ||
        fail "the alert does not say the device could not be opened: $told"
    echo "$told" | grep -q 'went away' && fail "the alert says a device went away: $told"
    wait_row widget 'QLabel' 'has no'
    shot "never-opened-$appearance"
    press_in_alert 'has no' 'Okay'
    press '^metronomeStopped'
    say "START with no server ($appearance): the alert says the device could not be opened"
    quit_program
done
say "PASSED"
