#!/bin/bash
# The audio and MIDI export forms used as a person would: each opened from
# the File menu, every control clicked, Export on the null audio device until
# its file lies in the exports folder and the share sheet replaces the form;
# the zero-time alert; Close; the length remembered and shared; shots in
# light and, after a second start, in dark appearance.
#
# usage: real_clicks_export.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

audio_form='tactivo::AudioExportView$'
midi_form='tactivo::MIDIExportView$'

# Expects a label of exactly this text on screen.
expect_label() { # text-regex
    wait_row widget 'QLabel' "$1"
    say "shows /$1/"
}

# Presses Export and expects one more action of that kind, the last being
# exactly the one given.
export_expecting() { # kind exact-description
    local before last
    before=$(count "^$1\\(")
    tap widget 'QPushButton' '^Export$'
    expect_more "^$1\\(" "$before"
    last=$(grep -E "^$1\\(" "$err" | tail -n 1)
    [ "$last" = "$2" ] || fail "Export sent '$last', not '$2'"
    say "Export: $last"
}

# Fails when the trace gained an action since the count given.
expect_no_action() { # before
    [ "$(count '^[a-zA-Z]+\(')" = "$1" ] || fail "a choice dispatched: $(tail -n 3 "$err")"
}

# Opens the Nth picker field of the form, presses the keys (Tab moves to the
# next column), then Done; nothing is dispatched.
pick() { # n keys...
    local n=$1 before
    shift
    before=$(count '^[a-zA-Z]+\(')
    tap widget 'PickerWithKeyboard$' '' "$n"
    wait_row widget 'PickerColumn$' ''
    local k
    for k in "$@"; do key "$k"; done
    dump
    locate widget 'QPushButton' '^Done$'
    click "$CX" "$CY"
    wait_gone widget 'PickerColumn$' '' || fail "the picker stayed open after Done"
    settle
    expect_no_action "$before"
    alive
}

open_form() { # menu-entry-regex form-type
    menu File "$1"
    wait_row widget "$2" ''
    settle
    say "File > $1 opened the form"
    alive
}

# Close dispatches the dismiss and the form goes.
close_form() { # form-type [Escape]
    local routes
    routes=$(count '^route.*dismiss')
    if [ -n "${2:-}" ]; then
        key "$2"
    else
        tap widget 'QToolButton' '^Close$'
    fi
    expect_more '^route.*dismiss' "$routes"
    wait_gone widget "$1" '' || fail "Close left the form open"
    say "Close dismissed the form"
    alive
}

# Waits for a non-empty file of that name pattern under the program's folders
# and prints its path.
wait_export() { # name-pattern
    local found
    for _ in {1..300}; do
        found=$(find "$out/data" "$out/cache" "$out/config" -name "$1" -size +0 2>/dev/null | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        kill -0 "$pid" 2>/dev/null || fail "the program died exporting"
        sleep 0.1
    done
    fail "no exported file named $1"
}

# After an export the share sheet replaces the form; its Cancel closes it.
leave_share_sheet() { # form-type [shot-name]
    wait_row widget 'QPushButton' '^Save a copy'
    wait_gone widget "$1" '' || fail "the form stayed under the share sheet"
    [ -n "${2:-}" ] && shot "$2"
    tap widget 'QPushButton' '^Cancel$'
    alive
}

# --- the audio export form ----------------------------------------------------

step=1
start_program
open_form '^Export Audio' "$audio_form"
# Fresh settings: Time, 1 min 0 seconds.
expect_label '^1 min 0 seconds$'
shot audio-time-light

# Measures: the row swaps; a choice is stored at once and dispatches nothing.
before=$(count '^[a-zA-Z]+\(')
tap widget 'QToolButton' '^Measures$'
expect_label '^16 measures$'
expect_no_action "$before"
eventually setting_is exportType 1 || fail "Measures was not stored (exportType $(setting exportType))"
pick 1 Home
expect_label '^1 measure$'
pick 1 Down Down
expect_label '^3 measures$'
eventually setting_is exportLengthInMeasures 3 || fail "the count stored is $(setting exportLengthInMeasures), not 3"
shot audio-measures-light
say "Measures: 3 measures stored"

# Time again: the seconds survived. 0 min 0 seconds is refused with the alert.
tap widget 'QToolButton' '^Time$'
expect_label '^1 min 0 seconds$'
pick 1 Home Tab Home
expect_label '^0 min 0 seconds$'
alerts=$(count '^route.*showAlert.*Error')
exports=$(count '^sendMetronomeExportCommand')
tap widget 'QPushButton' '^Export$'
expect_more '^route.*showAlert.*Error' "$alerts"
wait_row widget 'QPushButton' '^Okay$'
dump
shot audio-zero-alert-light
[ "$(count '^sendMetronomeExportCommand')" = "$exports" ] || fail "0 seconds started an export"
tap widget 'QPushButton' '^Okay$'
say "0 min 0 seconds: the Error alert, no export"
alive

# 0 min 2 seconds exports: the form stays until the share sheet replaces it.
pick 1 Tab Down Down
expect_label '^0 min 2 seconds$'
export_expecting sendMetronomeExportCommand 'sendMetronomeExportCommand(runTimeInSeconds: 2, runTimeInMeasures: -1)'
audio=$(wait_export '*.m4a')
say "audio export: $audio ($(stat -c %s "$audio") bytes)"
leave_share_sheet "$audio_form" audio-share-light

# A second audio export straight after, as a rule in the same minute: the
# first keeps its file and its bytes, the second takes the next free name.
first_size=$(stat -c %s "$audio")
open_form '^Export Audio' "$audio_form"
expect_label '^0 min 2 seconds$'
export_expecting sendMetronomeExportCommand 'sendMetronomeExportCommand(runTimeInSeconds: 2, runTimeInMeasures: -1)'
for _ in {1..300}; do
    [ "$(find "$out/data" -name '*.m4a' -size +0 | wc -l)" -ge 2 ] && break
    alive
    sleep 0.1
done
# Its share sheet comes once it has ended.
leave_share_sheet "$audio_form"
[ "$(find "$out/data" -name '*.m4a' -size +0 | wc -l)" = 2 ] ||
    fail "two exports left $(find "$out/data" -name '*.m4a' | wc -l) files"
[ "$(stat -c %s "$audio")" = "$first_size" ] || fail "the second export changed the first"
say "second audio export: $(find "$out/data" -name '*.m4a' ! -path "$audio")"

# --- the MIDI export form -------------------------------------------------------

step=2
open_form '^Export MIDI' "$midi_form"
# The count the audio form stored shows here.
expect_label '^3 measures$'
expect_label '^C 5$'
shot midi-open-light
before=$(count '^[a-zA-Z]+\(')
tap widget 'QToolButton' '^10$'
tap widget 'QToolButton' '^Half step$'
tap widget 'QToolButton' '^Octave$'
tap widget 'QToolButton' '^1-16$'
expect_no_action "$before"
# The highest start note in octave steps: the export must still be a valid file.
pick 2 End
expect_label '^B 6$'
pick 1 Up
expect_label '^2 measures$'
eventually setting_is exportLengthInMeasures 2 || fail "the MIDI form stored $(setting exportLengthInMeasures), not 2"
shot midi-chosen-light
export_expecting sendMIDIExportCommand \
    'sendMIDIExportCommand(runTimeInMeasures: 2, midiChannel: 0, startingNote: 83, noteInterval: 12)'
midi=$(wait_export '*.mid')
[ "$(head -c 4 "$midi")" = MThd ] || fail "$midi is no Standard MIDI File"
say "MIDI export: $midi ($(stat -c %s "$midi") bytes)"
leave_share_sheet "$midi_form" midi-share-light

# Reopened: the length stays, channel, start note and interval start afresh;
# channel 10 is sent as 10.
open_form '^Export MIDI' "$midi_form"
expect_label '^2 measures$'
expect_label '^C 5$'
tap widget 'QToolButton' '^10$'
tap widget 'QToolButton' '^Half step$'
rm -f "$midi"
export_expecting sendMIDIExportCommand \
    'sendMIDIExportCommand(runTimeInMeasures: 2, midiChannel: 10, startingNote: 60, noteInterval: 1)'
midi=$(wait_export '*.mid')
leave_share_sheet "$midi_form"

# Both forms close with Close.
open_form '^Export MIDI' "$midi_form"
close_form "$midi_form"
open_form '^Export Audio' "$audio_form"
close_form "$audio_form"
quit_program

# --- dark -------------------------------------------------------------------------

step=3
start_program TACTIVO_APPEARANCE=dark
open_form '^Export Audio' "$audio_form"
# The last choices came back with the new start.
expect_label '^0 min 2 seconds$'
shot audio-time-dark
tap widget 'QToolButton' '^Measures$'
expect_label '^2 measures$'
shot audio-measures-dark
tap widget 'PickerWithKeyboard$' '' 1
wait_row widget 'PickerColumn$' ''
shot audio-picker-dark
tap widget 'QPushButton' '^Cancel$'
# The arrows stay on the form: the tempo below does not change.
steps=$(count '^upDownPressed')
key Up
key Down
settle
[ "$(count '^upDownPressed')" -eq "$steps" ] || fail "an arrow reached the main screen"
close_form "$audio_form" Escape
open_form '^Export MIDI' "$midi_form"
tap widget 'QToolButton' '^Octave$'
shot midi-dark
close_form "$midi_form" Escape
quit_program

# --- Export double-clicked ------------------------------------------------------

# One export, its file and the share sheet, and no error alert, whether the
# clicks come apart or reach a busy main thread together.
step=4
start_program
for how in free busy; do
    for form in audio midi; do
        case $form in
        audio) entry='^Export Audio' type=$audio_form pattern='*.m4a' ;;
        midi) entry='^Export MIDI' type=$midi_form pattern='*.mid' ;;
        esac
        find "$out/data" "$out/cache" "$out/config" -name "$pattern" -delete
        open_form "$entry" "$type"
        alerts=$(count '^route.*showAlert')
        shares=$(count '^route.*presentActivityViewController')
        progress=$(count '^route.*exportingProgressDisplay')
        dump
        locate widget 'QPushButton' '^Export$'
        double_click "$CX" "$CY" "$how"
        exported=$(wait_export "$pattern")
        leave_share_sheet "$type"
        # Both clicks are handled now: a second audio export would have shown
        # its progress, a second MIDI one (made at once) its outcome.
        settle
        [ "$(count '^route.*exportingProgressDisplay')" -le $((progress + 1)) ] ||
            fail "a $how double click on Export started $(($(count '^route.*exportingProgressDisplay') - progress)) exports"
        wait_gone window 'QDialog' '' || fail "a dialog is left after the share sheet"
        [ "$(find "$out/data" "$out/cache" "$out/config" -name "$pattern" | wc -l)" = 1 ] ||
            fail "a $how double click on Export left $(find "$out/data" "$out/cache" "$out/config" -name "$pattern" | wc -l) files"
        [ "$(count '^route.*showAlert')" = "$alerts" ] ||
            fail "a $how double click on Export showed an alert: $(grep -E '^route.*showAlert' "$err" | tail -n 1)"
        [ "$(count '^route.*presentActivityViewController')" = $((shares + 1)) ] ||
            fail "a $how double click on Export offered $(($(count '^route.*presentActivityViewController') - shares)) files"
        say "Export double-clicked on the $form form ($how): one export, $(basename "$exported")"
        alive
    done
done
quit_program
say "all steps passed"
