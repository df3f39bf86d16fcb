#!/bin/bash
# The Inspector tab of the real program used as a person would. The null
# device hears a file of clicks 1000 frames after each beat of the
# calibration's 120 BPM. Light: the calibration form (its stepper both ways,
# the peak slider clicked, dragged and stepped by keys), Run calibration until the tab
# turns into the timeline, a take with START and STOP, the export menu and
# its first entry. Dark with the microphone refused: Run calibration's Error
# alert on the form, then the Warning each time the calibrated tab appears
# (its Settings button does nothing), a take and the menu again. Shots of the
# form and of the timeline after a stop, light and dark.
#
# usage: real_clicks_inspector.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

settings_file=$out/config/tactivo/group.com.quorbel.tactivo.plist
clicks=$out/clicks.wav

# 30 s of mono 44.1 kHz clicks, one every half second, 1000 frames late.
python3 - "$clicks" <<'PY' || fail "could not write the input clicks"
import math, struct, sys, wave
rate, seconds, delay, period = 44100, 30, 1000, 22050
frames = bytearray(rate * seconds * 2)
for start in range(delay, rate * seconds - 400, period):
    for i in range(300):
        value = int(24000 * math.exp(-i / 40.0) * math.sin(2 * math.pi * 2000 * i / rate))
        struct.pack_into('<h', frames, (start + i) * 2, value)
with wave.open(sys.argv[1], 'wb') as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(rate)
    out.writeframes(bytes(frames))
PY

# Sets a Boolean of the app-group settings while the program is not running.
set_flag() { # key true|false
    perl -0pi -e "s|(<key>$1</key>\\s*)<(true\|false)/>|\${1}<$2/>|" "$settings_file"
    grep -A1 "<key>$1</key>" "$settings_file" | grep -q "<$2/>" || fail "could not set $1 to $2"
}

# The number stored under a key of the app-group settings (empty if none).
stored() { # key
    [ -f "$settings_file" ] && plist_value "$settings_file" "$1"
}

value_is() { # key value
    [ "$(stored "$1")" = "$2" ]
}

value_is_not() { # key value
    local value
    value=$(stored "$1")
    [ -n "$value" ] && [ "$value" != "$2" ]
}

# Waits until the number stored under a key of the app-group settings is so
# (the store writes the file a moment after the change).
wait_value() { # key value
    eventually value_is "$1" "$2" || fail "$1 is $(stored "$1"), not $2"
}

logged_at_least() { # pattern n
    [ "$(count "$1")" -ge "$2" ]
}

# The stepper's buttons by their signs, the rightmost on screen; the next
# step looks once the program has handled the click.
stepper_button() { # sign
    reveal widget 'QToolButton' "^$1\$"
    click "$CX" "$CY"
    settle
}

# A take: START, a few seconds, STOP; then the export menu must show.
take() {
    local started stopped
    started=$(count '^metronomeStarted')
    tap widget 'StartStopButton' ''
    expect_more '^metronomeStarted' "$started"
    sleep 3
    settle
    dump
    [ -z "$(find_row widget 'QToolButton' '^Export audio$')" ] || fail "the export menu shows while playing"
    stopped=$(count '^metronomeStopped')
    tap widget 'StartStopButton' ''
    expect_more '^metronomeStopped' "$stopped"
    wait_row widget 'QToolButton' '^Export audio$'
}

# The form's visible rectangle, as FX FY FW FH.
form_rect() {
    local row
    row=$(awk -F'\t' '$1 == "widget" && $2 ~ /tactivo::Form$/ { print $4, $5, $6, $7; exit }' "$out/widgets.txt")
    [ -n "$row" ] || fail "no calibration form on screen"
    read -r FX FY FW FH <<<"$row"
}

# Scrolls the form until the row's centre is well inside it; sets CX CY and
# RX RY RW RH.
reveal() { # kind type-regex text-regex
    local row
    for _ in {1..60}; do
        dump
        form_rect
        row=$(find_row "$@")
        if [ -n "$row" ]; then
            read -r RX RY RW RH <<<"$row"
            CX=$((RX + RW / 2))
            CY=$((RY + RH / 2))
            if [ "$CY" -gt $((FY + 30)) ] && [ "$CY" -lt $((FY + FH - 30)) ]; then
                return 0
            fi
            point_at $((FX + 6)) $((FY + FH / 2))
            if [ "$CY" -le $((FY + 30)) ]; then xdotool click 4; else xdotool click 5; fi
        else
            point_at $((FX + 6)) $((FY + FH / 2))
            xdotool click 5
        fi
        settle
    done
    fail "could not scroll to $1 /$2/ /$3/"
}

open_inspector() {
    tap tab '' '^Inspector$'
}

# --- light: the calibration form --------------------------------------------

step=1
start_program TACTIVO_AUDIO_INPUT="$clicks"
open_inspector
wait_row widget 'QLabel' '^Latency calibration$'
dump
locate widget 'QLabel' '^The Tactivo Inspector feature works best when'
locate widget 'QLabel' '^Run the inspector calibration to calculate input latency$'
shot calibration-form-light
reveal widget 'QLabel' '^The multiplication factor that determines a peak\.  Lower values'
shot calibration-form-end-light

step=2
stepper_button '\+'
wait_value inspectorAudioLatencyCompensation 10
stepper_button '\+'
wait_value inspectorAudioLatencyCompensation 20
dump
locate widget 'QLabel' '^20$'
stepper_button '−'
stepper_button '−'
stepper_button '−'
wait_value inspectorAudioLatencyCompensation -10
stepper_button '\+'
wait_value inspectorAudioLatencyCompensation 0

step=3
reveal widget 'QSlider' ''
slider_left=$RX slider_right=$((RX + RW - 1)) slider_y=$CY
# A click on the track moves the factor and gives the slider the keys.
click $((slider_right - 2)) "$slider_y"
eventually value_is_not inspectorPeakAmplificationFactor 0.7 ||
    fail "a click on the slider's track left the factor at $(stored inspectorPeakAmplificationFactor)"
key End
wait_value inspectorPeakAmplificationFactor 1
key Left
key Left
wait_value inspectorPeakAmplificationFactor 0.98
# The handle dragged to the left end.
point_at $((slider_right - 6)) "$slider_y"
xdotool mousedown 1
xdotool mousemove --sync $((slider_left + 60)) "$slider_y"
xdotool mousemove --sync $((slider_left - 20)) "$slider_y"
xdotool mouseup 1
wait_value inspectorPeakAmplificationFactor 0
# Back to the default by page steps.
for _ in {1..7}; do key Page_Up; done
wait_value inspectorPeakAmplificationFactor 0.7
alive

# --- light: the calibration run --------------------------------------------

step=4
runs=$(count '^runCalibrationSequence')
reveal widget 'QPushButton' '^Run calibration$'
click "$CX" "$CY"
expect_more '^runCalibrationSequence' "$runs"
say "calibrating"
for _ in {1..300}; do
    dump
    [ -n "$(find_row widget 'QLabel' '^Your device has been calibrated to')" ] && break
    [ -n "$(find_row widget 'QLabel' '^The calibration process did not receive enough data')" ] &&
        fail "the calibration heard too little"
    alive
    sleep 0.1
done
locate widget 'QLabel' '^Your device has been calibrated to'
grep -o 'Latency frames:.*' "$out/stdout.txt" | tail -n 1
press_in_alert '^Your device has been calibrated to' '^Okay$'
# The tab switched by itself.
wait_row widget 'StartStopButton' ''
wait_gone widget 'QLabel' '^Latency calibration$' || fail "the form stayed after the calibration"
alive

# --- light: a take and the export menu --------------------------------------

step=5
take
shot timeline-after-stop-light
exports=$(count '^sendPlaybackExportCommand')
tap widget 'QToolButton' '^Export audio$'
wait_row action menu '^Export mic audio$'
dump
locate action menu '^Export mic audio \+ metronome audio \(both stereo\)$'
locate action menu '^Export mic audio \+ metronome audio \(separate channels\)$'
shot export-menu-light
tap action menu '^Export mic audio$'
expect_more '^sendPlaybackExportCommand' "$exports"
wait_row widget 'QPushButton' '^Save a copy'
tap widget 'QPushButton' '^Cancel$'
alive
quit_program

# --- dark, microphone refused: the form's Error -----------------------------

step=6
set_flag hasCalibratedInspector false
start_program TACTIVO_APPEARANCE=dark TACTIVO_RECORD_PERMISSION=denied TACTIVO_AUDIO_INPUT="$clicks"
open_inspector
wait_row widget 'QLabel' '^Latency calibration$'
shot calibration-form-dark
runs=$(count '^runCalibrationSequence')
reveal widget 'QPushButton' '^Run calibration$'
click "$CX" "$CY"
wait_row widget 'QLabel' '^Please enable microphone permission for Tactivo in the Settings app\.$'
shot calibration-error-dark
press_in_alert '^Please enable microphone permission' '^Okay$'
[ "$(count '^runCalibrationSequence')" = "$runs" ] || fail "a refused microphone still ran the calibration"
quit_program

# --- dark, microphone refused: the Warning each time the tab appears --------

step=7
set_flag hasCalibratedInspector true
start_program TACTIVO_APPEARANCE=dark TACTIVO_RECORD_PERMISSION=denied TACTIVO_AUDIO_INPUT="$clicks"
warning='^This feature can not function without access to the microphone\.  Please visit the settings'
open_inspector
wait_row widget 'QLabel' "$warning"
shot warning-dark
press_in_alert "$warning" '^Settings$'
alive
tap tab '' '^Metronome$'
open_inspector
wait_row widget 'QLabel' "$warning"
press_in_alert "$warning" '^Cancel$'
eventually logged_at_least 'Request record permission came back: 0' 2 || fail "the refusal was not logged each time"
take
shot timeline-after-stop-dark
tap widget 'QToolButton' '^Export audio$'
wait_row action menu '^Export mic audio \+ metronome audio \(separate channels\)$'
shot export-menu-dark
key Escape
settle
alive
quit_program
say "done"
