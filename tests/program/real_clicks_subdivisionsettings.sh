#!/bin/bash
# The subdivision settings form used as a person would: opened from a
# subdivision's icon on the main screen, every control of it clicked (sliders,
# switches, segments, each picker, the step strip, the colour dialog, match
# swing, remove with Cancel and then for real), the form reopened on the
# subdivision once it plays MIDI, and the downbeat's form; light, then dark
# after a second start.
#
# usage: real_clicks_subdivisionsettings.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

# The form's host: its view is named, the form fills it below the header.
screen_type='NavigationHeader$'

# Sets FX FY FW FH to the part of the host that the form shows.
form_rect() {
    local view header vx vy vw vh hy hh
    view=$(awk -F'\t' '$1 == "widget" && $3 == "subdivisionSettings" { print $4, $5, $6, $7; exit }' "$out/widgets.txt")
    header=$(awk -F'\t' '$1 == "widget" && $2 ~ /NavigationHeader$/ { print $5, $7; exit }' "$out/widgets.txt")
    [ -n "$view" ] && [ -n "$header" ] || fail "no subdivision settings on screen"
    read -r vx vy vw vh <<<"$view"
    read -r hy hh <<<"$header"
    FX=$vx
    FY=$((hy + hh))
    FW=$vw
    FH=$((vy + vh - FY))
}

# The rectangle of the widget of that object name (the form names each row's
# control after the row's title): sets RX RY RW RH CX CY, or nothing.
find_named() { # name [type-regex]
    awk -F'\t' -v name="$1" -v type="${2:-.}" '
        $1 == "widget" && $3 == name && $2 ~ type { print $4, $5, $6, $7; exit }' "$out/widgets.txt"
}

locate_named() { # name [type-regex]
    local row
    row=$(find_named "$@")
    [ -n "$row" ] || fail "no control named '$1' on screen"
    read -r RX RY RW RH <<<"$row"
    CX=$((RX + RW / 2))
    CY=$((RY + RH / 2))
}

# Scrolls the form with the wheel (at its left margin, where no slider takes
# the wheel) until the named control is wholly inside it.
reveal() { # name
    local fx fy fh row y h tries=0 blind=5
    rm -f "$out/reveal-last.txt"
    for _ in {1..60}; do
        tries=$((tries + 1))
        dump
        form_rect
        fx=$FX fy=$FY fh=$FH
        row=$(find_named "$1")
        if [ -n "$row" ]; then
            read -r _ y _ h <<<"$row"
            if [ "$y" -ge "$fy" ] && [ $((y + h)) -le $((fy + fh)) ]; then
                locate_named "$1"
                return 0
            fi
            rm -f "$out/reveal-last.txt"
            if [ "$y" -lt "$fy" ]; then
                click $((fx + 6)) $((fy + fh / 2)) 4
            else
                click $((fx + 6)) $((fy + fh / 2)) 5
            fi
        else
            # Not drawn at all: it lies below what the form shows, or above.
            # A turn down that moved nothing found the form's end.
            if [ "$tries" -gt 20 ] || cmp -s "$out/widgets.txt" "$out/reveal-last.txt"; then
                blind=4
            fi
            cp "$out/widgets.txt" "$out/reveal-last.txt"
            click $((fx + 6)) $((fy + fh / 2)) "$blind"
        fi
        # The next listing shows where this turn of the wheel left the form.
        settle
    done
    fail "could not scroll '$1' into view"
}

# Clicks the named control and expects one more action matching the pattern;
# a negative offset counts from the right edge.
press() { # name pattern [x-offset]
    reveal "$1"
    local before x
    before=$(count "$2")
    x=$CX
    if [ -n "${3:-}" ]; then
        if [ "$3" -lt 0 ]; then x=$((RX + RW + $3)); else x=$((RX + $3)); fi
    fi
    click "$x" "$CY"
    expect_more "$2" "$before"
    say "$1: $(grep -E -- "$2" "$err" | tail -n 1 | cut -c1-160)"
    alive
}

# Clicks the named control and expects no action at all.
press_nothing() { # name
    reveal "$1"
    local before
    before=$(count '^[a-zA-Z]+\(')
    click "$CX" "$CY"
    settle
    [ "$(count '^[a-zA-Z]+\(')" = "$before" ] || fail "'$1' dispatched: $(tail -n 3 "$err")"
    alive
}

# Opens a picker field, presses the keys on its column, then Done.
pick() { # name pattern keys...
    local name=$1 pattern=$2
    shift 2
    reveal "$name"
    local before
    before=$(count "$pattern")
    click "$CX" "$CY"
    wait_row widget 'PickerColumn$' ''
    settle
    local k
    for k in "$@"; do key "$k"; done
    # Return is the picker's Done.
    key Return
    expect_more "$pattern" "$before"
    wait_gone widget 'PickerColumn$' '' || fail "the picker of '$name' stayed open"
    say "$name: $(grep -E -- "$pattern" "$err" | tail -n 1 | cut -c1-160)"
    alive
}

one_icon() {
    dump
    [ "$(rows widget 'SubdivisionIcon')" -eq 1 ]
}

expect_shown() { # name
    reveal "$1"
}

named_gone() { # name
    dump
    [ -z "$(find_named "$1")" ]
}

expect_gone() { # name
    eventually named_gone "$1" || fail "'$1' is still shown"
}

# A tap on the Nth subdivision icon of the main screen (1: the downbeat).
open_settings() { # n expected-title
    dump
    locate widget 'SubdivisionIcon' '' "$1"
    local pressed
    pressed=$(count '^linkPressed\(type: subdivisionInfo')
    click "$CX" "$CY"
    expect_more '^linkPressed\(type: subdivisionInfo' "$pressed"
    wait_row widget "$screen_type" ''
    wait_row widget 'QLabel' "^$2\$"
    say "the form is open: $2"
}

done_button() { # [Escape|Return]: the key that stands for Done
    local dismissed
    dismissed=$(count '^route\(type: dismiss\)')
    dump
    if [ -n "${1:-}" ]; then
        key "$1"
    else
        locate widget 'QToolButton' '^Done$'
        click "$CX" "$CY"
    fi
    expect_more '^route\(type: dismiss\)' "$dismissed"
    wait_gone widget "$screen_type" '' || fail "the form stayed open after Done"
    alive
}

scroll_top() {
    dump
    form_rect
    for _ in {1..15}; do click $((FX + 6)) $((FY + FH / 2)) 4; done
    settle
}

# A shot of the form while the metronome plays a second, its strip's beat
# and step lit; the space bar starts and stops it and touches no switch.
playing_shot() { # name
    local toggles switches beats
    toggles=$(count '^sendMetronomeToggleCommand')
    switches=$(count '^switchChanged')
    beats=$(count '^changeBeatInMeasure')
    key space
    expect_more '^sendMetronomeToggleCommand' "$toggles"
    # Two beats by the program's own trace, so the strip shows one lit.
    wait_for '^changeBeatInMeasure' $((beats + 2)) 100
    shot "$1"
    key space
    expect_more '^sendMetronomeToggleCommand' $((toggles + 1))
    # A switch with the focus would take the key's release.
    settle
    [ "$(count '^switchChanged')" = "$switches" ] || fail "the space bar changed a switch"
    alive
}

# --- the quarter-note subdivision, every control ---------------------------

step=1
# Fades last ten seconds here, so the probe finds them running.
start_program TACTIVO_ANIMATION_SLOWDOWN=40
open_settings 2 'Subdivision settings'
shot plain-light

press Probability '^sliderChanged\(type: probability' 10
press Mute '^switchChanged\(type: muted\(subdivisionID: "[^"]+"\), value: true\)'
press_nothing 'Volume variation'
scroll_top
shot muted-light
press Mute '^switchChanged\(type: muted\(subdivisionID: "[^"]+"\), value: false\)'
press 'Volume variation' '^switchChanged\(type: volumeVariation\(subdivisionID: "[^"]+"\), value: true\)'
# The three volume rows fading in, the single one fading out.
frames variation-rows-light
press 'Max volume' '^sliderChanged\(type: volume\(' 5
press 'Min volume' '^sliderChanged\(type: minVolume\(' -10
press '% variation' '^sliderChanged\(type: volumeVariation\(' 10
press 'Volume variation' '^switchChanged\(type: volumeVariation\(subdivisionID: "[^"]+"\), value: false\)'
expect_gone 'Max volume'
press Volume '^sliderChanged\(type: volume\(' 10

pick Sound '^radioChanged\(type: sound\(' Down
# The space bar starts and stops, never opening the picker that has the focus.
toggles=$(count '^sendMetronomeToggleCommand')
key space
expect_more '^sendMetronomeToggleCommand' "$toggles"
settle
dump
[ -z "$(find_row widget 'PickerColumn$' '')" ] || fail "the space bar opened a picker"
key space
expect_more '^sendMetronomeToggleCommand' $((toggles + 1))
pick 'Subdivision duration' '^radioChanged\(type: duration\(' Down
press Sequenced '^switchChanged\(type: sequencer\(subdivisionID: "[^"]+"\), value: true\)'
expect_shown 'Step strip'
# The first step of the strip toggles.
reveal 'Step strip'
before=$(count '^changeSequencerData')
click $((RX + 30)) $((RY + 150))
settle
say "step strip: $(($(count '^changeSequencerData') - before)) step change(s)"
alive
pick 'Sequence length' '^radioChanged\(type: sequenceLength\(' Down
pick Offset '^radioChanged\(type: offsetIncrement\(' Down
expect_shown 'Offset type'
pick 'Offset type' '^radioChanged\(type: offsetFraction\(' Down
pick Offset '^radioChanged\(type: offsetIncrement\(' Up
expect_gone 'Offset type'

# 2/1 now: swing is offered.
press Swing '^switchChanged\(type: swings\(subdivisionID: "[^"]+"\), value: true\)'
press 'Swing amount' '^sliderChanged\(type: swingAmount\(' 10
press 'Match swing amount' '^buttonPressed\(type: matchSwingButton\('
wait_row widget 'QPushButton' '^Same duration$'
locate widget 'QPushButton' '^Same duration$'
before=$(count '^sliderChanged\(type: matchSwing\(')
click "$CX" "$CY"
expect_more '^sliderChanged\(type: matchSwing\(' "$before"
wait_gone widget 'QPushButton' '^Same duration$' || fail "the match swing choice stayed open"
alive
shot swing-light

reveal 'Display color'
click "$CX" "$CY"
wait_row widget 'QPushButton' '^OK$'
locate widget 'QPushButton' '^OK$'
shot colour-dialog-light
before=$(count '^buttonPressed\(type: subdivisionColor\(subdivisionID: "[^"]+", color: [0-9]+\)\)')
click "$CX" "$CY"
expect_more '^buttonPressed\(type: subdivisionColor\(subdivisionID: "[^"]+", color: [0-9]+\)\)' "$before"
wait_gone widget 'QPushButton' '^OK$' || fail "the colour dialog stayed open"
focus_main
expect_shown 'Clear color'
press 'Clear color' '^buttonPressed\(type: subdivisionColor\(subdivisionID: "[^"]+", color: nil\)\)'
expect_gone 'Clear color'

# MIDI: the destination, channel and program, the strip without "Sequenced".
press Sequenced '^switchChanged\(type: sequencer\(subdivisionID: "[^"]+"\), value: false\)'
reveal 'Subdivision Type'
locate widget 'QToolButton' '^MIDI$'
before=$(count '^segmentedChanged\(type: useMIDI\(subdivisionID: "[^"]+"\), value: 1\)')
click "$CX" "$CY"
expect_more '^segmentedChanged\(type: useMIDI\(subdivisionID: "[^"]+"\), value: 1\)' "$before"
expect_gone Sound
wait_row widget 'QToolButton' '^External$'
locate widget 'QToolButton' '^External$'
before=$(count '^segmentedChanged\(type: midiInternalSynth')
click "$CX" "$CY"
expect_more '^segmentedChanged\(type: midiInternalSynth' "$before"
pick 'MIDI channel' '^radioChanged\(type: midiChannel\(' Down
pick 'MIDI program' '^radioChanged\(type: midiPatch\(' Down Down
press_nothing 'MIDI sequencer'
expect_shown 'Step strip'
done_button

# The same subdivision, now MIDI, opened again from its icon.
open_settings 2 'Subdivision settings'
expect_shown 'MIDI program'
scroll_top
shot midi-light
reveal 'Step strip'
playing_shot strip-playing-light
done_button Escape

# The downbeat's form.
open_settings 1 'Downbeat settings'
# Looked for once the program has handled the tap, in a listing made after.
settle
dump
[ -z "$(find_named Probability)" ] || fail "the downbeat shows a probability"
shot downbeat-light
press Mute '^switchChanged\(type: muted\(subdivisionID: "downbeat"\), value: true\)'
press Mute '^switchChanged\(type: muted\(subdivisionID: "downbeat"\), value: false\)'
done_button Return
quit_program

# --- dark appearance ---------------------------------------------------------

step=2
start_program TACTIVO_APPEARANCE=dark
open_settings 1 'Downbeat settings'
shot downbeat-dark
done_button
open_settings 2 'Subdivision settings'
press 'Volume variation' '^switchChanged\(type: volumeVariation\(subdivisionID: "[^"]+"\), value: true\)'
scroll_top
shot midi-dark
reveal 'Step strip'
playing_shot strip-playing-dark
# Remove: Cancel keeps it, Remove takes it and closes the form.
reveal 'Remove subdivision'
click "$CX" "$CY"
wait_row widget 'QPushButton' '^Cancel$'
locate widget 'QPushButton' '^Cancel$'
before=$(count '^buttonPressed\(type: removeButton')
click "$CX" "$CY"
settle
[ "$(count '^buttonPressed\(type: removeButton')" = "$before" ] || fail "Cancel removed the subdivision"
focus_main
reveal 'Remove subdivision'
click "$CX" "$CY"
wait_row widget 'QPushButton' '^Remove$'
locate widget 'QPushButton' '^Remove$'
click "$CX" "$CY"
expect_more '^buttonPressed\(type: removeButton' "$before"
wait_gone widget "$screen_type" '' || fail "the form stayed open after Remove"
eventually one_icon || fail "the subdivision is still on the main screen"
alive

quit_program
say "done"
