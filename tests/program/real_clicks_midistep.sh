#!/bin/bash
# The MIDI step editor used as a person would (see real_clicks.sh): a saved
# metronome with a MIDI layer made current, the editor opened from a node of
# that layer on the Wheel tab, keys switched on and off by clicks and a slide,
# every stepper, the velocity slider and its switch, Close; shots in light
# and, after a second start, in dark appearance.
#
# usage: real_clicks_midistep.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

editor='tactivo::MIDIStepView$'

# The last stored step (from the action trace).
last_change() { grep -E '^changeMIDIData' "$err" | tail -n 1; }

# The note numbers of the last stored step, blank-separated.
last_notes() { last_change | grep -o 'noteNumber: [0-9]*' | awk '{ printf "%s%s", sep, $2; sep = " " }'; }

# Clicks and expects one more stored step whose notes are these.
expect_notes() { # notes x y
    local before
    before=$(count '^changeMIDIData')
    click "$2" "$3"
    expect_more '^changeMIDIData' "$before"
    [ "$(last_notes)" = "$1" ] || fail "the step holds [$(last_notes)], not [$1]: $(last_change)"
}

# Sets KX KY KW KH (the keyboard), OW (one octave's width) and KT KB (a y in
# the black-key row and one in the white row).
locate_keyboard() {
    dump
    locate widget 'AKKeyboardView$' ''
    KX=$RX KY=$RY KW=$RW KH=$RH
    OW=$((KW / octaves - KW / (7 * octaves * octaves)))
    KT=$((KY + KH / 4))
    KB=$((KY + KH * 4 / 5))
}

# The x of white key k (0-6) of octave o, and of black-row slot s (0-27).
white_x() { echo $((KX + 1 + $1 * OW + ($2 * OW) / 7 + OW / 14)); }
slot_x() { echo $((KX + 1 + $1 * OW + ($2 * OW) / 28 + OW / 56)); }

# The stepper buttons of the rows, in row order: step, note length, first
# octave, number of octaves.
stepper() { # up|down row
    dump
    if [ "$1" = up ]; then locate widget 'QToolButton' '^\+$' "$2"; else locate widget 'QToolButton' '^−$' "$2"; fi
    click "$CX" "$CY"
    settle
}

# The console is written as the program gets to it: it is read until it
# tells.
console_has() { # line
    grep -q -x -F -- "$1" "$out/stdout.txt"
}

last_console_is() { # line
    [ "$(tail -n 1 "$out/stdout.txt")" = "$1" ]
}

console_keys_more_than() { # n
    [ "$(grep -c -E '^Keys: ' "$out/stdout.txt")" -gt "$1" ]
}

# Opens the editor from a node of the MIDI ring (the only ring: the other
# layer is the downbeat). The layer's offset turns its nodes, so the ring is
# clicked around from the top until a node answers.
open_editor() {
    tap tab '' '^Wheel$'
    wait_row widget 'CircleScreenView' ''
    settle
    dump
    locate widget 'CircleScreenView' ''
    local wx=$RX wy=$RY ww=$RW wh=$RH bh
    bh=$(awk -F'\t' -v x="$wx" -v y="$wy" -v w="$ww" -v h="$wh" '
        $1 == "widget" && $2 ~ /StartStopButton/ && $4 >= x && $5 >= y && $4 + $6 <= x + w && $5 + $7 <= y + h {
            print $7; exit }' "$out/widgets.txt")
    [ -n "$bh" ] || fail "no START on the Wheel tab"
    # The dial's square inside the area above the button (inset 10); the
    # outermost ring's radius is (side - 20) / 2.
    local aw=$((ww - 20)) ah=$((wh - bh - 8 - 20)) side cx cy radius routes point
    side=$((aw < ah ? aw : ah))
    cx=$((wx + 10 + (aw > ah ? (aw - ah) / 2 : 0) + side / 2))
    cy=$((wy + 10 + (ah > aw ? (ah - aw) / 2 : 0) + side / 2))
    radius=$(((side - 20) / 2))
    routes=$(count '^route.*showMIDIWindow')
    for degrees in {0..356..4}; do
        point=$(awk -v cx="$cx" -v cy="$cy" -v r="$radius" -v d="$degrees" \
            'BEGIN { t = (d - 90) * 3.14159265 / 180; printf "%d %d", cx + r * cos(t), cy + r * sin(t) }')
        # shellcheck disable=SC2086
        click $point
        # A node's answer before the next click: that one would land on the editor.
        settle
        [ "$(count '^route.*showMIDIWindow')" -gt "$routes" ] && break
    done
    expect_more '^route.*showMIDIWindow' "$routes"
    wait_row widget "$editor" ''
    settle
    say "a node of the MIDI ring at $point opened the editor: $(grep -E '^Keys: ' "$out/stdout.txt" | tail -n 1)"
    alive
}

close_editor() { # [Escape]
    local routes
    routes=$(count '^route.*dismiss')
    if [ -n "${1:-}" ]; then
        key "$1"
    else
        tap widget 'QToolButton' '^Close$'
    fi
    expect_more '^route.*dismiss' "$routes"
    wait_gone widget "$editor" '' || fail "Close left the editor open"
    say "Close dismissed the editor"
    alive
}

# --- start with a saved metronome that plays MIDI ----------------------------

step=1
library=$out/data/tactivo/group.com.quorbel.tactivo/metronomes
mkdir -p "$library/Imported"
cp "$fixtures/records/current.metronome" "$library/Imported/Ballad & Reel.metronome"
start_program

tap tab '' '^Saved$'
wait_row widget 'FolderRow' '^Imported$'
tap widget 'FolderRow' '^Imported$'
wait_row widget 'NewMetronomeLink' '^Ballad .*Reel$'
routes=$(count '^route.*metronomeMainScreen')
tap widget 'NewMetronomeLink' '^Ballad .*Reel$'
expect_more '^route.*metronomeMainScreen' "$routes"
say "Ballad & Reel is current"
alive

# --- the editor on step 0 -----------------------------------------------------

step=2
open_editor
# Back to step 0, which holds 36 and 42.
dump
position=$(awk -F'\t' '$1 == "widget" && $3 == "sequencePositionValue" { print $8; exit }' "$out/widgets.txt")
[ -n "$position" ] || fail "no step shown"
say "the node is step $position"
for ((left = position; left > 0; left--)); do stepper down 1; done
eventually last_console_is 'Keys: [36, 42]' || fail "step 0 did not show its keys 36 and 42"
shot midistep-open-light
# The keyboard starts at 60 over two octaves (the registered settings).
octaves=2
[ "$(setting midiKeyboardNumberOfOctaves)" = "" ] || octaves=$(setting midiKeyboardNumberOfOctaves)
locate_keyboard

# Keys on: C, E and G of the first octave, then C sharp in the black row;
# each stores every key now on (the stored 36 and 42 lie below the keyboard).
expect_notes "36 42 60" "$(white_x 0 0)" "$KB"
expect_notes "36 42 60 64" "$(white_x 0 2)" "$KB"
expect_notes "36 42 60 64 67" "$(white_x 0 4)" "$KB"
expect_notes "36 42 60 61 64 67" "$(slot_x 0 3)" "$KT"
# A white slot of the black row is the white key below: C goes off.
expect_notes "36 42 61 64 67" "$(slot_x 0 1)" "$KT"
# The closing key is the C above the last octave.
expect_notes "36 42 61 64 67 84" "$((KX + KW - 6))" "$KB"
shot midistep-keys-light
say "keys: $(last_change)"

# A slide from A to C of the second octave along the white row switches A,
# B and C on as it enters each. Each move is handled before the next is
# made: moves that reach a held-back program together come to it as one, to
# where the last went, and the keys between would be passed over.
before=$(count '^changeMIDIData')
point_at "$(white_x 0 5)" "$KB"
xdotool mousedown 1
for k in 5 6; do
    for dx in 0 5 10; do
        xdotool mousemove --sync $(($(white_x 0 $k) + dx)) "$KB"
        settle
    done
done
xdotool mousemove --sync "$(white_x 1 0)" "$KB"
settle
xdotool mouseup 1
expect_more '^changeMIDIData' $((before + 2))
[ "$(last_notes)" = "36 42 61 64 67 69 71 72 84" ] || fail "the slide left [$(last_notes)]"
say "slide: $(last_notes)"
alive

# --- the velocity slider and its switch -----------------------------------------

step=3
dump
locate widget 'QSlider' ''
before=$(count '^changeMIDIData')
# A click left of the handle pages the velocity down: the stored notes take it.
click $((RX + 8)) "$CY"
expect_more '^changeMIDIData' "$before"
velocity=$(last_change | grep -o 'velocity: [0-9]*' | sort -u)
[ "$(echo "$velocity" | wc -l)" = 1 ] && [ "$velocity" != 'velocity: 127' ] ||
    fail "the slider did not set one new velocity: $velocity"
say "slider: every note now at $velocity"
switches=$(count '^switchChanged.*midiVolumeToVelocity')
tap widget 'FormSwitch' ''
expect_more '^switchChanged.*midiVolumeToVelocity.*value: true' 0
tap widget 'FormSwitch' ''
wait_for '^switchChanged.*midiVolumeToVelocity' $((switches + 2)) 100
grep -E '^switchChanged.*midiVolumeToVelocity' "$err" | tail -n 1 | grep -q 'value: false' ||
    fail "the second switch click did not give the velocity back to the step"
say "Use velocity: off, then on again"
alive

# --- the steppers -----------------------------------------------------------------

step=4
keys=$(grep -c -E '^Keys: ' "$out/stdout.txt")
stepper up 1
stepper up 1
stepper up 1
eventually console_has 'Keys: [38]' || fail "step 3 did not show its key 38"
stepper down 1
say "step stepper: up to 3 (key 38) and back"
stepper up 2
stepper down 2
stepper up 3
eventually setting_is midiKeyboardFirstOctave 4 || fail "the first octave stored is $(setting midiKeyboardFirstOctave)"
stepper down 3
stepper up 4
eventually setting_is midiKeyboardNumberOfOctaves 3 || fail "the octaves stored are $(setting midiKeyboardNumberOfOctaves)"
shot midistep-three-octaves-light
octaves=3
locate_keyboard
# Three octaves from octave 3: the closing key is 96.
before=$(count '^changeMIDIData')
click $((KX + KW - 4)) "$KB"
expect_more '^changeMIDIData' "$before"
last_change | grep -q 'noteNumber: 96' || fail "the closing key of three octaves is not 96: $(last_change)"
stepper down 4
eventually setting_is midiKeyboardNumberOfOctaves 2 || fail "the octaves stored are $(setting midiKeyboardNumberOfOctaves)"
say "octave steppers stored $(setting midiKeyboardFirstOctave) and $(setting midiKeyboardNumberOfOctaves)"
eventually console_keys_more_than "$keys" || fail "the steppers rebuilt nothing"
alive

close_editor
step=5
quit_program

# --- dark appearance ---------------------------------------------------------------

step=6
start_program TACTIVO_APPEARANCE=dark
open_editor
octaves=2
locate_keyboard
before=$(count '^changeMIDIData')
click "$(white_x 0 1)" "$KB"
expect_more '^changeMIDIData' "$before"
last_change | grep -q 'noteNumber: 62' || fail "D did not go on: $(last_change)"
shot midistep-dark
close_editor Escape
quit_program
say "done"
