#!/bin/bash
# The grid tab used as a person would: three layers added from its own add
# button (one that does not fit the measure, so the page bar shows), paged
# with both chevrons, every control of a row and its settings strip, the
# settings screen opened from the strip and closed, START/STOP and the space
# bar each once, the tab left and come back to; shots playing with one row
# open, light, then dark after a second start, and scrolled out of sight and
# back while playing.
#
# usage: real_clicks_grid.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

screen_type='GridSequencerScreenView$'
row_type='GridSequencerRow$'
add_type='AddSubdivisionView$'
item_type='AddSubdivisionItemView$'

# Sets RX RY RW RH and CX CY from the Nth widget with this object name.
named() { # object-name [n]
    local row
    row=$(awk -F'\t' -v name="$1" -v n="${2:-1}" '
        $1 == "widget" && $3 == name { if (++seen == n) { print $4, $5, $6, $7; exit } }' "$out/widgets.txt")
    [ -n "$row" ] || fail "no widget named $1 on screen"
    read -r RX RY RW RH <<<"$row"
    CX=$((RX + RW / 2))
    CY=$((RY + RH / 2))
}

# Scrolls the open strip sideways until the named tile's control lies wholly
# inside the first row; sets RX RY RW RH CX CY to it.
reveal() { # object-name [6 (left) | 7 (right): where to look while it is out of sight]
    local left right strip_y dir
    dump
    locate widget "$row_type" ''
    left=$((RX + 8)) right=$((RX + RW - 8))
    for _ in {1..40}; do
        dump
        if awk -F'\t' -v name="$1" '$1 == "widget" && $3 == name' "$out/widgets.txt" | grep -q .; then
            named "$1"
            [ "$RX" -ge "$left" ] && [ $((RX + RW)) -le "$right" ] && return 0
            if [ "$RX" -lt "$left" ]; then dir=6; else dir=7; fi
        else
            dir=${2:-7}
        fi
        strip_y=$(awk -F'\t' '$1 == "widget" && $3 == "gridTileDivider" { print $5 + $7 / 2; exit }' "$out/widgets.txt")
        [ -n "$strip_y" ] || fail "no strip open"
        point_at $(((left + right) / 2)) "$strip_y"
        xdotool click "$dir"
        settle
    done
    fail "the strip would not show $1"
}

# Clicks and expects exactly one more trace line of the pattern.
click_once() { # x y pattern
    local before
    before=$(count "$3")
    click "$1" "$2"
    expect_more "$3" "$before"
    settle
    [ "$(count "$3")" -eq $((before + 1)) ] || fail "more than one /$3/"
    alive
    dump
}

# A click on a slider's groove steps it once, and again while the button is
# down: a program held back between the press and the release takes a held
# press. Such a click is made again, as a person would; a click that never
# steps once fails.
click_step_once() { # x y pattern
    step_pattern=$3
    retry_gesture "a click stepping /$3/ once" stepped_once -- click_counting "$1" "$2"
    alive
    dump
}
click_counting() { # x y
    step_before=$(count "$step_pattern")
    click "$1" "$2"
}
stepped_once() {
    local steps=$(($(count "$step_pattern") - step_before))
    [ "$steps" = 1 ] && return 0
    say "the click stepped $steps times"
    return 1
}

# Whether a settings strip is open (its tiles or their divider are listed).
strip_open() {
    dump
    awk -F'\t' '$1 == "widget" && ($3 == "gridMuted" || $3 == "gridTileDivider") { found = 1 } END { exit !found }' \
        "$out/widgets.txt"
}
strip_closed() { ! strip_open; }

rows_at_least() { # n
    dump
    [ "$(rows widget "$row_type")" -ge "$1" ]
}

open_tab() { # title
    tap tab '' "^$1\$"
    dump
}

open_grid() {
    open_tab Grid
    wait_row widget "$screen_type" ''
    say "the grid is open"
}

# The add button's screen, a common value tapped, Add.
add_layer() { # row-title-regex
    dump
    local had
    had=$(rows widget "$row_type")
    locate widget 'GridAddButton$' '^Add subdivision$'
    click_once "$CX" "$CY" '^linkPressed\(type: addSubdivision'
    wait_row widget "$item_type" "$1"
    # Laid out before its place is taken.
    settle
    tap widget "$item_type" "$1"
    dump
    local added dismissed
    added=$(count '^addSubdivision\(')
    dismissed=$(count '^route\(type: dismiss\)')
    locate widget 'QToolButton' '^Add$'
    click "$CX" "$CY"
    expect_more '^addSubdivision\(' "$added"
    expect_more '^route\(type: dismiss\)' "$dismissed"
    wait_gone widget "$add_type" '' || fail "the add screen stayed open"
    # The new row pushes the add button down: the next add looks for it there.
    eventually rows_at_least $((had + 1)) || fail "no row for the added layer"
    say "added: $(grep -E '^addSubdivision' "$err" | tail -n 1 | grep -o -E 'numerator: [0-9]+, denominator: [0-9]+')"
}

page_text() {
    awk -F'\t' '$1 == "widget" && $2 == "QLabel" && $8 ~ /^Measure [0-9]+$/ { print $8; exit }' "$out/widgets.txt"
}

page_is() { # text
    dump
    [ "$(page_text)" = "$1" ]
}

# A page that must stay as it was is looked at after a settle.
expect_page() { # text
    eventually page_is "$1" || fail "the page bar shows '$(page_text)', expected '$1'"
}

# --- light --------------------------------------------------------------------------

step=1
# Fades and turns last ten seconds here, so the probe finds them running.
start_program TACTIVO_ANIMATION_SLOWDOWN=40
open_grid
shot empty-light
existing=$(rows widget "$row_type")
say "rows at start: $existing"

step=2
add_layer '^Eighth$'
add_layer '^Dotted half$'
add_layer '^Quarter triplet$'
rows=$(rows widget "$row_type")
[ "$rows" -ge 3 ] || fail "fewer than three rows ($rows)"
say "rows: $rows"

step=3
# One pattern (a dotted half in 4/4) does not fit the measure: the page bar shows.
# The bar is laid out anew with each page's label: each chevron is looked for
# just before it is clicked.
expect_page 'Measure 1'
actions=$(wc -l <"$err")
tap_chevron() { # left|right
    dump
    named "chevron.$1"
    click "$CX" "$CY"
}
tap_chevron left
settle
expect_page 'Measure 1'
tap_chevron right
expect_page 'Measure 2'
# Measure 1's steps fading out over measure 2's.
frames page-change-light
tap_chevron right
expect_page 'Measure 3'
shot page-3-light
tap_chevron left
expect_page 'Measure 2'
settle
[ "$(count '^(linkPressed|buttonPressed|switchChanged|sliderChanged)')" -eq "$(head -n "$actions" "$err" | grep -c -E '^(linkPressed|buttonPressed|switchChanged|sliderChanged)')" ] ||
    fail "paging dispatched an action"
tap_chevron left
expect_page 'Measure 1'
say "paged to 3 and back to 1"

step=4
# The first row's knob: dragged up.
named gridKnob
point_at "$CX" "$CY"
before=$(count '^sliderChanged\(type: volume')
xdotool mousedown 1
xdotool mousemove --sync "$CX" $((CY - 20))
xdotool mouseup 1
expect_more '^sliderChanged\(type: volume' "$before"
alive
say "knob turned"
# A step of the first row's sequence toggled.
dump
locate widget 'MeasureSequencerView$' '' 2
before=$(count '^(buttonPressed|switchChanged|route|sliderChanged|radioChanged)')
asked=$(count '^route\(type: showConfirmationAlert')
click $((RX + 8)) $((RY + RH - 10))
settle
alive
say "a step tapped: $(($(count '^(buttonPressed|switchChanged|route|sliderChanged|radioChanged)') - before)) action(s)"
# Any alert the tap asked for is answered with its cancel, once it is up.
if [ "$(count '^route\(type: showConfirmationAlert')" -gt "$asked" ]; then
    wait_row widget 'QPushButton' '^Cancel$'
    tap widget 'QPushButton' '^Cancel$'
    wait_gone widget 'QPushButton' '^Cancel$' || fail "the alert stayed open after Cancel"
    focus_main
fi

# A row's icon or dots open the subdivision's settings; Done closes them.
open_settings_from() { # type-regex n
    dump
    locate widget "$1" '' "$2"
    click_once "$CX" "$CY" '^linkPressed\(type: subdivisionInfo'
    wait_row widget 'NavigationHeader$' ''
    local dismissed
    dismissed=$(count '^route\(type: dismiss\)')
    locate widget 'QToolButton' '^Done$'
    click "$CX" "$CY"
    expect_more '^route\(type: dismiss\)' "$dismissed"
    wait_gone widget 'NavigationHeader$' '' || fail "the settings screen stayed open"
    focus_main
}
open_settings_from 'SubdivisionIcon$' 2
say "the icon opened the settings"

step=5
# The eighths' settings strip (an even numerator, so Swing shows): every tile.
dump
named slider.horizontal.3 2
has_swing=1
click "$CX" "$CY"
eventually strip_open || fail "the toggle did not open the strip"
# The toggle turning and the strip fading in.
frames strip-open-light
reveal gridProbability
click_step_once $((RX + RW * 3 / 4)) "$CY" '^sliderChanged\(type: probability'
reveal gridVolume
click_step_once $((RX + RW / 4)) "$CY" '^sliderChanged\(type: volume'
reveal gridMuted
click_once "$CX" "$CY" '^switchChanged\(type: muted\(.*value: true'
shot muted-light
reveal gridMuted
click_once "$CX" "$CY" '^switchChanged\(type: muted\(.*value: false'
reveal gridSequenced
click_once "$CX" "$CY" '^switchChanged\(type: sequencer'
# The sequence length tile shows only while sequenced: turn it on if it went off.
if ! grep -q -E '^switchChanged\(type: sequencer.*value: true' <(grep -E '^switchChanged\(type: sequencer' "$err" | tail -n 1); then
    reveal gridSequenced
    click_once "$CX" "$CY" '^switchChanged\(type: sequencer'
fi
reveal gridSequenceLength
click_once $((RX + RW - 10)) "$CY" '^radioChanged\(type: sequenceLength'
reveal gridSequenceLength
click_once $((RX + 10)) "$CY" '^radioChanged\(type: sequenceLength'
if [ "$has_swing" = 1 ]; then
    reveal gridSwing
    click_once "$CX" "$CY" '^switchChanged\(type: swings'
    reveal gridSwing
    click_once "$CX" "$CY" '^switchChanged\(type: swings'
else
    say "no swing tile on this row (odd numerator)"
fi
reveal gridType
locate widget '' '^MIDI$'
click_once "$CX" "$CY" '^segmentedChanged\(type: useMIDI.*value: 1'
shot strip-midi-light
reveal gridType
locate widget '' '^Sound$'
click_once "$CX" "$CY" '^segmentedChanged\(type: useMIDI.*value: 0'
reveal dial
click_once "$CX" "$CY" '^linkPressed\(type: subdivisionInfo'
wait_row widget 'NavigationHeader$' ''
shot settings-screen-light
dismissed=$(count '^route\(type: dismiss\)')
locate widget 'QToolButton' '^Done$'
click "$CX" "$CY"
expect_more '^route\(type: dismiss\)' "$dismissed"
wait_gone widget 'NavigationHeader$' '' || fail "the settings screen stayed open"
focus_main
# The strip is still open after all these edits.
reveal gridMuted 6
say "every tile of the strip clicked"
# Sequenced now, the eighths show a dot: the dots open the settings too.
open_settings_from 'SubdivisionSettingIndicators$' 2
say "the dots opened the settings"

step=6
# START/STOP and the space bar: one action each.
locate widget 'StartStopButton' ''
started=$(count '^metronomeStarted')
click_once "$CX" "$CY" '^sendMetronomeStartCommand'
expect_more '^metronomeStarted' "$started"
sleep 1
shot playing-light
stopped=$(count '^metronomeStopped')
key space
expect_more '^metronomeStopped' "$stopped"
settle
[ "$(count '^sendMetronomeStopCommand')" -eq 1 ] || fail "Space sent $(count '^sendMetronomeStopCommand') stops"
started=$(count '^metronomeStarted')
commands=$(count '^sendMetronomeStartCommand')
key space
expect_more '^metronomeStarted' "$started"
settle
[ "$(count '^sendMetronomeStartCommand')" -eq $((commands + 1)) ] || fail "Space sent more than one start"
dump
locate widget 'StartStopButton' ''
click_once "$CX" "$CY" '^sendMetronomeStopCommand'
say "START/STOP and Space acted once each"

step=7
# Leaving the tab drops the screen; back, it starts on page 1 with strips closed.
# The toggle closes the strip and opens it again: the tab is left with it open.
# The edits since it was first clicked may have moved the rows: it is looked
# for again each time.
dump
named slider.horizontal.3 2
click "$CX" "$CY"
eventually strip_closed || fail "the toggle left the strip open"
dump
named slider.horizontal.3 2
click "$CX" "$CY"
eventually strip_open || fail "the toggle did not open the strip again"
named chevron.right
click "$CX" "$CY"
expect_page 'Measure 2'
open_tab Metronome
wait_gone widget "$screen_type" '' || fail "the grid stayed after leaving its tab"
open_grid
settle
expect_page 'Measure 1'
strip_open && fail "a strip stayed open"
say "left and came back: page 1, strips closed"
quit_program

# --- dark ---------------------------------------------------------------------------

step=8
start_program TACTIVO_APPEARANCE=dark
open_grid
eventually rows_at_least 3 || fail "the layers did not survive the restart"
# The list's end: the add capsule in the dark.
locate widget "$row_type" ''
point_at "$CX" "$CY"
xdotool click --repeat 8 --delay 30 5
settle
wait_row widget 'GridAddButton$' '^Add subdivision$'
shot add-dark
xdotool click --repeat 8 --delay 30 4
settle
dump
named slider.horizontal.3
click "$CX" "$CY"
settle
dump
named chevron.right
click "$CX" "$CY"
expect_page 'Measure 2'
locate widget 'StartStopButton' ''
started=$(count '^metronomeStarted')
click_once "$CX" "$CY" '^sendMetronomeStartCommand'
expect_more '^metronomeStarted' "$started"
# Long enough for the lights to move.
sleep 1
shot playing-dark
# Rows scrolled out of sight while their lights move, then back: each shows
# its light again.
locate widget "$row_type" ''
point_at "$CX" "$CY"
xdotool click --repeat 8 --delay 30 5
settle
sleep 1
shot scrolled-playing-dark
xdotool click --repeat 8 --delay 30 4
settle
sleep 1
shot scrolled-back-playing-dark
alive
stopped=$(count '^metronomeStopped')
key space
expect_more '^metronomeStopped' "$stopped"
alive
quit_program
say "all steps passed"
