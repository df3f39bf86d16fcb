#!/bin/bash
# The add-subdivision screen used as a person would: opened from the main
# screen's add button with a few presets saved (one in a sub-folder, one a
# MIDI subdivision, one a file that holds no preset), the sound chosen, the
# custom wheels turned with Done and Cancel, a common value, a preset, the
# MIDI preset and every beat added, and Cancel; light, then dark after a
# second start.
#
# usage: real_clicks_addsubdivision.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

screen_type='AddSubdivisionView$'
row_type='AddSubdivisionItemView$'

# --- saved presets -------------------------------------------------------------

presets=$out/data/tactivo/group.com.quorbel.tactivo/presets

write_preset() { # file numerator denominator name midi(0|1)
    local midi=''
    if [ "$5" = 1 ]; then
        midi='<key>midiProperties</key><dict><key>useMIDI</key><true/><key>useInternalSynth</key><true/>
<key>programNumber</key><integer>12</integer><key>midiChannel</key><integer>0</integer>
<key>midiNotes</key><dict/><key>velocityControlledByVolume</key><true/></dict>'
    fi
    mkdir -p "$(dirname "$1")"
    cat >"$1" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
<key>name</key><string>$4</string>
<key>numerator</key><integer>$2</integer>
<key>denominator</key><integer>$3</integer>
<key>is_from_preset</key><true/>
<key>preset_name</key><string>$4</string>
<key>sound_type</key><array><string>Clave</string></array>
$midi
</dict>
</plist>
PLIST
}

write_preset "$presets/Swing triplets.preset" 6 4 "Swing triplets" 0
write_preset "$presets/Grooves/backbeat.preset" 7 2 "backbeat" 0
write_preset "$presets/MIDI pulse.preset" 8 3 "MIDI pulse" 1
preset_names=("Swing triplets" backbeat "MIDI pulse")
echo "not a property list" >"$presets/Broken.preset"

# --- steps -----------------------------------------------------------------------

# Whether the presets section holds a row for each preset (its panel may
# reach below the screen, where no row is listed): its panel's height in
# rows, the first preset row's height, sets `shown`.
presets_shown() {
    dump
    shown=$(awk -F'\t' -v row="$row_type" '
        $1 == "widget" && $2 == "QLabel" && $8 == "PRESET SUBDIVISIONS" { section = 1; next }
        section && $1 == "widget" && $3 == "formSectionPanel" && !panel { panel = $7; next }
        section && panel && $1 == "widget" && $2 ~ row { print int(panel / $7); exit }
    ' "$out/widgets.txt")
    [ "${shown:-0}" -ge "${#preset_names[@]}" ]
}

open_screen() {
    dump
    locate widget 'AddSubdivisionBar$' ''
    local pressed
    pressed=$(count '^linkPressed.*addSubdivision')
    click "$CX" "$CY"
    expect_more '^linkPressed.*addSubdivision' "$pressed"
    wait_row widget "$screen_type" ''
    # The presets load in the background, each file on its own and in no set
    # order, and each row goes in at its place by name: every row below it,
    # "Every beat" too, moves down then. The walk waits for all of them, so no
    # row moves between where it is found and the click on it.
    wait_row widget "$row_type" '^MIDI pulse$'
    eventually presets_shown || fail "the presets section holds ${shown:-no} rows, not ${#preset_names[@]}"
    settle
    dump
    say "the add-subdivision screen is open"
}

# Scrolls the form until the row is inside the screen.
scroll_to() { # title-regex
    dump
    locate widget "$screen_type" ''
    local row bottom=$((RY + RH - 10)) top=$((RY + 60)) formx=$((RX + RW / 2)) formy=$((RY + RH / 2))
    for _ in {1..30}; do
        row=$(find_row widget "$row_type" "$1")
        if [ -z "$row" ]; then
            click "$formx" "$formy" 5
            settle
            dump
            continue
        fi
        locate widget "$row_type" "$1"
        [ "$CY" -lt "$bottom" ] && [ "$CY" -gt "$top" ] && break
        if [ "$CY" -ge "$bottom" ]; then click "$formx" "$formy" 5; else click "$formx" "$formy" 4; fi
        settle
        dump
        locate widget "$screen_type" ''
    done
    locate widget "$row_type" "$1"
}

# The form's end: the every-beat row with its footer.
scroll_to_end() {
    locate widget "$screen_type" ''
    point_at $((RX + RW / 2)) $((RY + RH / 2))
    xdotool click --repeat 12 --delay 30 5
    settle
    dump
}

tap_row() { # title-regex
    scroll_to "$1"
    click "$CX" "$CY"
    settle
    alive
}

# Presses Add and expects the record's fraction in the trace, then the dismiss.
add() { # numerator denominator
    local added dismissed
    added=$(count "^addSubdivision\(subdivision: Subdivision\(.*numerator: $1, denominator: $2,")
    dismissed=$(count '^route\(type: dismiss\)')
    dump
    locate widget 'QToolButton' '^Add$'
    click "$CX" "$CY"
    expect_more "^addSubdivision\(subdivision: Subdivision\(.*numerator: $1, denominator: $2," "$added"
    expect_more '^route\(type: dismiss\)' "$dismissed"
    wait_gone widget "$screen_type" '' || fail "the screen stayed open after Add"
    say "added: $(grep -E '^addSubdivision' "$err" | tail -n 1)"
    alive
}

# Opens the custom wheels; turns each column by its key (Up, Down or nothing),
# then Done or Cancel.
custom_wheels() { # Done|Cancel [numerator-keys] [denominator-keys] [shot-name]
    dump
    locate widget 'PickerWithKeyboard$' ''
    click "$CX" "$CY"
    wait_row widget 'PickerColumn$' ''
    settle
    [ -n "${2:-}" ] && key "$2"
    if [ -n "${3:-}" ]; then
        key Tab
        key "$3"
    fi
    [ -n "${4:-}" ] && shot "$4"
    dump
    locate widget 'QPushButton' "^$1\$"
    click "$CX" "$CY"
    wait_gone widget 'PickerColumn$' '' || fail "the wheels stayed open after $1"
}

# Opens the sound list and takes its first entry (the spoken counts).
first_sound() {
    dump
    locate widget 'QComboBox$' ''
    click "$CX" "$CY"
    settle
    key Home
    key Return
    settle
    alive
}

step=1
start_program
open_screen
# Every preset file that holds one is a row, sorted by name; the broken one is not.
shot opened-light
scroll_to '^Every beat$'
shot presets-light
[ -z "$(find_row widget "$row_type" '^Broken$')" ] || fail "a file without a preset became a row"
locate widget "$row_type" '^MIDI pulse$'; midi_y=$CY
locate widget "$row_type" '^Swing triplets$'; swing_y=$CY
locate widget "$row_type" '^backbeat$'; backbeat_y=$CY
[ "$midi_y" -lt "$swing_y" ] && [ "$swing_y" -lt "$backbeat_y" ] || fail "presets not in code-point order"
# As opened: a quarter with the random sound.
add 1 1

step=2
open_screen
first_sound
custom_wheels Cancel Down Down
# Rows 1 and 1 turned down once each: 2/2; Done on them selects the custom kind.
custom_wheels Done Down Down custom-wheels-light
shot custom-light
add 2 2
grep -q -E '^addSubdivision.*numerator: 2, denominator: 2, sampleName: \["1", "2"' "$err" ||
    fail "the first sound (the spoken counts) was not the one added"

step=3
open_screen
tap_row '^Eighth$'
tap_row '^Dotted half$'
add 1 3

step=4
open_screen
tap_row '^Swing triplets$'
shot preset-light
add 6 4

step=5
open_screen
tap_row '^MIDI pulse$'
add 8 3

step=6
open_screen
tap_row '^Every beat$'
scroll_to_end
shot every-beat-light
add 1 1

step=7
open_screen
tap_row '^backbeat$'
added=$(count '^addSubdivision')
dismissed=$(count '^route\(type: dismiss\)')
key Escape
expect_more '^route\(type: dismiss\)' "$dismissed"
settle
[ "$(count '^addSubdivision')" -eq "$added" ] || fail "Cancel added a subdivision"
wait_gone widget "$screen_type" '' || fail "the screen stayed open after Cancel"
say "Cancel: dismissed, nothing added"
eventually grep -q '^Setting channel' "$out/stdout.txt" || fail "no MIDI channel was chosen"
quit_program

# --- dark ---------------------------------------------------------------------------

step=8
start_program TACTIVO_APPEARANCE=dark
open_screen
shot opened-dark
custom_wheels Done Down '' custom-wheels-dark
shot custom-dark
scroll_to '^Every beat$'
shot presets-dark
tap_row '^Swing triplets$'
shot preset-dark
tap_row '^Every beat$'
scroll_to_end
shot every-beat-dark
tap_row '^Quarter triplet$'
add 3 2
quit_program
say "all steps passed"
