#!/bin/bash
# The real program used as a person would: real pointer clicks and keys
# (xdotool) on its own X server, the null audio device capturing what it
# plays, MIDI off, fresh settings. Under an AddressSanitizer build any
# sanitizer report ends the program and fails the test.
#
# usage: real_clicks.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
#
# Controls are found through the widget probe (tests/program/WidgetProbe.cpp),
# which the program loads as a Qt plug-in and which lists the visible widgets
# with their screen rectangles; every step is checked in the action trace.
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

# --- start -----------------------------------------------------------------

step=1
start_program
shot start

# --- START and STOP --------------------------------------------------------

step=2
dump
locate widget 'StartStopButton' ''
start_x=$CX start_y=$CY
for round in 1 2 3; do
    started=$(count '^metronomeStarted')
    click "$start_x" "$start_y"
    expect_more '^metronomeStarted' "$started"
    say "START clicked at $start_x $start_y (round $round): playing"
    sleep 1.2
    alive
    [ "$round" = 1 ] && shot playing
    stopped=$(count '^metronomeStopped')
    click "$start_x" "$start_y"
    expect_more '^metronomeStopped' "$stopped"
    say "STOP clicked (round $round): stopped"
    alive
done
# Quick presses, faster than the engine reports back.
for _ in 1 2 3 4; do
    click "$start_x" "$start_y"
    sleep 0.15
done
sleep 0.5
alive
say "four quick presses survived"
# Whatever the presses left, the metronome ends stopped.
if [ "$(count '^metronomeStarted')" -gt "$(count '^metronomeStopped')" ]; then
    stopped=$(count '^metronomeStopped')
    click "$start_x" "$start_y"
    expect_more '^metronomeStopped' "$stopped"
fi

# The media keys: play/pause from the session bus, as a desktop sends it.
player=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames | grep -o 'org\.mpris\.MediaPlayer2\.[A-Za-z0-9_.]*' | head -n 1)
[ -n "$player" ] || fail "no media player on the session bus"
for expected in metronomeStarted metronomeStopped; do
    before=$(count "^$expected")
    dbus-send --session --print-reply --dest="$player" /org/mpris/MediaPlayer2 \
        org.mpris.MediaPlayer2.Player.PlayPause >/dev/null || fail "$player did not take PlayPause"
    expect_more "^$expected" "$before"
    sleep 0.5
done
say "media keys: PlayPause on $player started and stopped"
alive

# --- the tempo steppers ----------------------------------------------------

step=3
dump
# The first stepper of the controls is the tempo (checked in the trace).
locate widget 'UpDownComponent' ''
read -r tx ty tw th <<<"$RX $RY $RW $RH"
pressed=$(count '^upDownPressed.*upDownType: tempo,')
read -r x y <<<"$(stepper_point up $tx $ty $tw $th)"
click "$x" "$y"
expect_more '^upDownPressed.*upDownType: tempo,' "$pressed"
say "tempo up arrow at $x $y: $(grep -E '^upDownPressed' "$err" | tail -n 1)"
pressed=$(count '^upDownPressed.*upDownType: tempo,')
read -r x y <<<"$(stepper_point down $tx $ty $tw $th)"
click "$x" "$y"
expect_more '^upDownPressed.*upDownType: tempo,' "$pressed"
say "tempo down arrow at $x $y: $(grep -E '^upDownPressed' "$err" | tail -n 1)"
alive

step=4
pressed=$(count '^upDownPressed.*upDownType: tempo,')
read -r x y <<<"$(stepper_point up $tx $ty $tw $th)"
hold "$x" "$y" 3
wait_for '^upDownPressed.*upDownType: tempo,' $((pressed + 2)) 50
say "held the up arrow 3 s: $(($(count '^upDownPressed.*upDownType: tempo,') - pressed)) steps"
alive
# The arrows pressed and held while playing.
focus_main
started=$(count '^metronomeStarted')
key space
expect_more '^metronomeStarted' "$started"
read -r x y <<<"$(stepper_point down $tx $ty $tw $th)"
for _ in 1 2 3; do
    click "$x" "$y"
    sleep 0.2
done
hold "$x" "$y" 1.5
sleep 0.5
alive
stopped=$(count '^metronomeStopped')
key space
expect_more '^metronomeStopped' "$stopped"
say "arrows pressed and held while playing (Space started and stopped)"

# --- a typed tempo -----------------------------------------------------------

step=5
entered=$(count '^upDownValueEntered')
read -r x y <<<"$(stepper_point value $tx $ty $tw $th)"
hold "$x" "$y" 1
wait_row widget 'QLineEdit' ''
focus_window 'QDialog'
shot tempo-entry
say "a long press on the tempo opened its entry"
xdotool type --delay 40 "133"
shot tempo-typed
key Return
expect_more '^upDownValueEntered' "$entered"
say "typed 133 and Enter: $(grep -E '^upDownValueEntered' "$err" | tail -n 1)"
sleep 0.5
alive
dump
[ -z "$(find_row widget 'QLineEdit' '')" ] || fail "the entry stayed open after Enter"
shot tempo-entered

# The keypad's Enter confirms too; Escape cancels and changes nothing.
open_tempo_entry() {
    hold "$x" "$y" 1
    wait_row widget 'QLineEdit' ''
    focus_window 'QDialog'
}
entered=$(count '^upDownValueEntered.*140')
open_tempo_entry
xdotool type --delay 40 "140"
key KP_Enter
expect_more '^upDownValueEntered.*140' "$entered"
say "typed 140 and keypad Enter: $(grep -E '^upDownValueEntered' "$err" | tail -n 1)"
sleep 0.5
alive
entered=$(count '^upDownValueEntered')
open_tempo_entry
xdotool type --delay 40 "99"
key Escape
sleep 0.5
dump
[ -z "$(find_row widget 'QLineEdit' '')" ] || fail "the entry stayed open after Escape"
[ "$(count '^upDownValueEntered')" -eq "$entered" ] || fail "Escape entered a tempo"
say "typed 99 and Escape: closed, nothing entered"
alive

# --- a subdivision's context menu ------------------------------------------

step=6
dump
icons_before=$(rows widget 'SubdivisionIcon')
changed=$(count '^switchChanged.*muted')
layer_menu '^(Mute|Unmute)$'
expect_more '^switchChanged.*muted' "$changed"
say "Mute: $(grep -E '^switchChanged' "$err" | tail -n 1)"
alive

added=$(count '^addSubdivision')
layer_menu '^Duplicate$'
expect_more '^addSubdivision' "$added"
sleep 0.5
dump
[ "$(rows widget 'SubdivisionIcon')" -gt "$icons_before" ] || fail "no new icon after Duplicate"
say "Duplicate: $(rows widget 'SubdivisionIcon') icons"
shot duplicated
alive

removed=$(count '^buttonPressed.*remove')
layer_menu '^Remove subdivision$'
wait_row widget 'QPushButton' '^Remove$'
shot remove-confirmation
locate widget 'QPushButton' '^Remove$'
click "$CX" "$CY"
expect_more '^buttonPressed.*remove' "$removed"
sleep 0.5
dump
[ "$(rows widget 'SubdivisionIcon')" -eq "$icons_before" ] || fail "the icon is still there after Remove"
say "Remove confirmed: $(rows widget 'SubdivisionIcon') icons"
alive

# --- the Wheel tab ---------------------------------------------------------

step=7
dump
locate tab '' '^Wheel$'
click "$CX" "$CY"
wait_row widget 'CircleScreenView' ''
sleep 0.5
shot wheel
locate widget 'CircleScreenView' ''
read -r wx wy ww wh <<<"$RX $RY $RW $RH"
# The wheel's own START lies inside the wheel's view.
button=$(awk -F'\t' -v x="$wx" -v y="$wy" -v w="$ww" -v h="$wh" '
    $1 == "widget" && $2 ~ /StartStopButton/ && $4 >= x && $5 >= y && $4 + $6 <= x + w && $5 + $7 <= y + h {
        print $4 + int($6 / 2), $5 + int($7 / 2); exit }' "$out/widgets.txt")
[ -n "$button" ] || fail "no START on the Wheel tab"
read -r x y <<<"$button"
started=$(count '^metronomeStarted')
click "$x" "$y"
expect_more '^metronomeStarted' "$started"
say "Wheel START at $x $y: playing"
sleep 1.5
shot wheel-playing
alive
stopped=$(count '^metronomeStopped')
click "$x" "$y"
expect_more '^metronomeStopped' "$stopped"
say "Wheel STOP: stopped"
dump
locate tab '' '^Metronome$'
click "$CX" "$CY"
sleep 0.5
alive

# --- File > Export Metronome > Save a copy ---------------------------------

step=8
menu File '^Export Metronome'
wait_row widget 'QPushButton' '^Save a copy'
shot share-sheet
locate widget 'QPushButton' '^Save a copy'
click "$CX" "$CY"
wait_row widget 'QFileDialog' ''
focus_window 'QFileDialog'
shot save-dialog
say "File > Export Metronome > Save a copy... opened the save dialog"
# The name field has the focus with the suggested name selected.
key ctrl+a
xdotool type --delay 20 "$exported"
key Return
for _ in $(seq 100); do
    [ -s "$exported" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program died saving the copy"
    sleep 0.1
done
[ -s "$exported" ] || fail "no copy at $exported"
say "exported copy: $(stat -c %s "$exported") bytes"
# The copy is the metronome as the clicks left it: the tempo typed last and
# the muted layer.
[ "$(plist_value "$exported" bpm)" = 140 ] ||
    fail "the copy's tempo is $(plist_value "$exported" bpm), not the 140 typed"
grep -A1 '<key>is_muted</key>' "$exported" | grep -q '<true/>' || fail "the copy has no muted layer"
sleep 0.5
alive
dump
shot exported

# --- File > Import Metronome -----------------------------------------------

step=9
imports=$(count '^importFile\(')
menu File '^Import Metronome'
wait_row widget 'QFileDialog' ''
focus_window 'QFileDialog'
shot open-dialog
key ctrl+a
xdotool type --delay 20 "$imported"
key Return
expect_more '^importFile\(' "$imports"
say "import: $(grep -E '^importFile\(' "$err" | tail -n 1)"
sleep 1
alive
dump
shot imported
# The file goes into the library's "Imported" folder and an alert says so.
grep -q -E '^setSavedMetronomes\(.*Ballad & Reel\.metronome' "$err" || fail "the import is not in the library"
library_copy=$(find "$XDG_DATA_HOME" -name 'Ballad & Reel.metronome' | head -n 1)
[ -n "$library_copy" ] && grep -q '<string>Ballad &amp; Reel</string>' "$library_copy" ||
    fail "the library holds no copy of the imported metronome"
[ "$(plist_value "$library_copy" bpm)" = 92.5 ] || fail "the imported copy's tempo is not the file's 92.5"
wait_row widget 'QLabel' 'imported'
say "the import shows: $(awk -F'\t' '$1 == "widget" && $8 ~ /imported/ { print $8; exit }' "$out/widgets.txt")"
locate widget 'QPushButton' '^(Okay|OK)$'
click "$CX" "$CY"
sleep 0.5
dump
locate tab '' '^Metronome$'
click "$CX" "$CY"
sleep 0.5
alive

# --- the Saved tab ---------------------------------------------------------

# The library file of a saved metronome, or nothing.
library_file() { # file name
    find "$XDG_DATA_HOME" -name "$1" -not -path '*/.*' | head -n 1
}

# Clicks a push button by its text and waits for the screen to settle.
press() { # text-regex [type-regex]
    dump
    locate widget "${2:-QPushButton}" "$1"
    click "$CX" "$CY"
    sleep 0.3
}

# Clicks the last push button with this text: an alert's own, listed after
# the window's ("Save" is also the list's and the save dialog's).
press_last() { # text-regex
    dump
    local n
    n=$(awk -F'\t' -v text="$1" '$1 == "widget" && $2 ~ /QPushButton/ && $8 ~ text' "$out/widgets.txt" | wc -l)
    [ "$n" -ge 1 ] || fail "no button /$1/ on screen"
    locate widget 'QPushButton' "$1" "$n"
    click "$CX" "$CY"
    sleep 0.3
}

# Types into the one text field of an alert and taps its button.
answer_alert() { # text button-regex
    wait_row widget 'QLineEdit' ''
    focus_window 'QDialog'
    key ctrl+a
    xdotool type --delay 30 "$1"
    press_last "$2"
}

# Expects the "Error" alert with this message and closes it with Okay.
expect_error() { # message-regex
    wait_row widget 'QLabel' "$1"
    press_last '^Okay$'
    dump
    [ -z "$(find_row widget 'QLabel' "$1")" ] || fail "the error alert stayed open"
}

# Opens the save dialog of the list on screen and names the metronome.
open_save_dialog() { # name
    press '^Save$'
    wait_row widget 'QLineEdit' ''
    locate widget 'QLineEdit' ''
    click "$CX" "$CY"
    key ctrl+a
    xdotool type --delay 30 "$1"
}

# Right-clicks a row of the list and chooses an entry of its menu.
row_menu() { # type-regex text-regex entry-regex
    dump
    locate widget "$1" "$2"
    click "$CX" "$CY" 3
    wait_row action menu "$3"
    locate action menu "$3"
    click "$CX" "$CY"
    sleep 0.3
}

step=10
dump
locate tab '' '^Saved$'
click "$CX" "$CY"
wait_row widget 'DefaultEntry' '^Default Metronome$'
shot saved-imported
say "the Saved tab shows the default metronome and the Imported folder"
alive

# Save the current metronome at the top level, then a second one into a new
# folder, with a refused name and refused folder names on the way.
saves=$(count '^buttonPressed.*saveMetronome')
open_save_dialog "???"
shot save-dialog-light
press '^Save$'
expect_error 'Please enter a name between 1 and 100 characters'
[ "$(count '^buttonPressed.*saveMetronome')" -eq "$saves" ] || fail "a name without a file name was saved"
locate widget 'QLineEdit' ''
click "$CX" "$CY"
key ctrl+a
xdotool type --delay 30 "Groove Top"
press '^Save$'
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget 'NewMetronomeLink' '^Groove Top$'
[ -n "$(library_file 'Groove Top.metronome')" ] || fail "no Groove Top.metronome in the library"
say "saved Groove Top at the top level"
alive

open_save_dialog "Riff"
for hostile in "../Elsewhere" ".hidden"; do
    press '^New folder$'
    answer_alert "$hostile" '^Save$'
    expect_error 'Please enter a valid folder name'
done
press '^New folder$'
answer_alert "Imported" '^Save$'
expect_error 'That folder name is already taken'
press '^New folder$'
answer_alert "Rock" '^Save$'
wait_row widget 'folderChoiceRow|FolderChoiceRow' '^Rock$'
shot save-dialog-new-folder
saves=$(count '^buttonPressed.*saveMetronome')
press '^Save$'
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget 'FolderRow' '^Rock$'
riff=$(library_file 'Riff.metronome')
case "$riff" in */metronomes/Rock/Riff.metronome) ;; *) fail "Riff was not saved into Rock: '$riff'" ;; esac
[ -z "$(find "$XDG_DATA_HOME" -name 'Elsewhere' -o -name '.hidden' | head -n 1)" ] || fail "a refused folder was made"
say "saved Riff into the new folder Rock; ../Elsewhere, .hidden and Imported were refused"

# Cancel closes the dialog and saves nothing.
saves=$(count '^buttonPressed.*saveMetronome')
open_save_dialog "Not saved"
press '^Cancel$'
sleep 0.3
dump
[ -z "$(find_row widget 'QLineEdit' '')" ] || fail "the save dialog stayed open after Cancel"
[ "$(count '^buttonPressed.*saveMetronome')" -eq "$saves" ] || fail "Cancel saved"
shot saved-light
alive

# A folder level, and back.
locate widget 'FolderRow' '^Rock$'
click "$CX" "$CY"
wait_row widget 'NewMetronomeLink' '^Riff$'
shot saved-folder-light
press '^‹ Back$'
wait_row widget 'DefaultEntry' '^Default Metronome$'
say "opened the folder Rock and went back"

# The page picker switches pages and back.
press '^Playlists$'
wait_row widget 'QLabel' '^Playlists come here'
press '^Metronomes$'
wait_row widget 'DefaultEntry' '^Default Metronome$'

# The default metronome and a saved file make themselves current.
routes=$(count '^route.*metronomeMainScreen')
locate widget 'DefaultEntry' '^Default Metronome$'
click "$CX" "$CY"
expect_more '^route.*metronomeMainScreen' "$routes"
grep -E '^setCurrentMetronomeLocation' "$err" | tail -n 1 | grep -q 'DEFAULT' || fail "the default is not current"
locate tab '' '^Saved$'
click "$CX" "$CY"
wait_row widget 'NewMetronomeLink' '^Groove Top$'

# Every entry of a file row's menu.
row_menu 'NewMetronomeLink' '^Groove Top$' '^Info$'
wait_row widget 'QPushButton' '^Load this metronome$'
shot metronome-info
press '^‹ Back$'
wait_row widget 'DefaultEntry' '^Default Metronome$'
say "Info pushed the metronome's sheet; Back returned"
alive

duplicates=$(count '^duplicateMetronomeItem')
row_menu 'NewMetronomeLink' '^Groove Top$' '^Duplicate$'
expect_more '^duplicateMetronomeItem' "$duplicates"
wait_row widget 'NewMetronomeLink' '^Groove Top .2.$'
say "Duplicate: $(awk -F'\t' '$1 == "widget" && $2 ~ /NewMetronomeLink/ { printf "%s; ", $8 }' "$out/widgets.txt")"

row_menu 'NewMetronomeLink' '^Groove Top$' '^Share$'
wait_row widget 'QPushButton' '^Save a copy'
focus_window 'QDialog'
press_last '^Cancel$'
say "Share opened the share sheet; Cancel closed it"
alive

# Rename the duplicate, then delete it (after a cancelled try).
duplicate="Groove Top (2)"
row_menu 'NewMetronomeLink' '^Groove Top .2.$' '^Rename$'
answer_alert "Encore" '^Save$'
wait_row widget 'NewMetronomeLink' '^Encore$'
[ -n "$(library_file 'Encore.metronome')" ] || fail "no Encore.metronome after the rename"
[ -z "$(library_file "$duplicate.metronome")" ] || fail "the renamed file is still there"
[ -n "$(library_file 'Groove Top.metronome')" ] || fail "the rename removed Groove Top"
say "renamed $duplicate to Encore"
row_menu 'NewMetronomeLink' '^Encore$' '^Delete$'
wait_row widget 'QLabel' 'Are you sure you want to delete this item'
press_last '^Cancel$'
[ -n "$(library_file 'Encore.metronome')" ] || fail "Cancel deleted Encore"
row_menu 'NewMetronomeLink' '^Encore$' '^Delete$'
wait_row widget 'QLabel' 'Are you sure you want to delete this item'
press_last '^Delete$'
for _ in $(seq 50); do
    [ -z "$(library_file 'Encore.metronome')" ] && break
    sleep 0.1
done
[ -z "$(library_file 'Encore.metronome')" ] || fail "Delete left Encore.metronome"
[ -n "$(library_file 'Groove Top.metronome')" ] || fail "deleting Encore removed Groove Top"
say "Delete: Cancel kept Encore, Delete removed it and nothing else"

# A folder's menu: Delete asks first; Cancel keeps it.
row_menu 'FolderRow' '^Imported$' '^Delete$'
wait_row widget 'QLabel' 'All contents will be deleted as well'
press_last '^Cancel$'
[ -n "$(library_file 'Ballad & Reel.metronome')" ] || fail "Cancel deleted the Imported folder"
say "the folder's Delete asked and Cancel kept it"
alive

# Back to the metronome saved with the tempo typed, which the next start opens.
routes=$(count '^route.*metronomeMainScreen')
locate widget 'NewMetronomeLink' '^Groove Top$'
click "$CX" "$CY"
expect_more '^route.*metronomeMainScreen' "$routes"
grep -E '^setCurrentMetronomeLocation' "$err" | tail -n 1 | grep -q 'Groove Top' || fail "Groove Top is not current"
locate tab '' '^Saved$'
click "$CX" "$CY"
wait_row widget 'NewMetronomeLink' '^Groove Top$'
sleep 0.3
shot saved-current-light
locate tab '' '^Metronome$'
click "$CX" "$CY"
sleep 0.3
alive

# --- quit ------------------------------------------------------------------

step=11
quit_program
# What the next start opens with: the metronome as it was left.
settings=$(grep -l -r '<key>bpm</key>' "$XDG_CONFIG_HOME/tactivo" | head -n 1)
[ -n "$settings" ] || fail "no current metronome saved in $XDG_CONFIG_HOME/tactivo"
[ "$(plist_value "$settings" bpm)" = 140 ] ||
    fail "the saved tempo is $(plist_value "$settings" bpm), not 140"
say "the settings keep the tempo typed: 140"

# --- what was heard --------------------------------------------------------

step=12
[ -s "$capture" ] || fail "no capture at $capture"
# Walk the RIFF chunks to the float samples of "data": how many are loud.
data=
offset=12
size=$(stat -c %s "$capture")
while [ $((offset + 8)) -le "$size" ]; do
    id=$(dd if="$capture" bs=1 skip="$offset" count=4 status=none)
    length=$(od -An -t u4 -j $((offset + 4)) -N4 "$capture" | tr -d ' ')
    if [ "$id" = data ]; then
        data=$((offset + 8))
        break
    fi
    offset=$((offset + 8 + length + length % 2))
done
[ -n "$data" ] || fail "the capture has no data chunk"
loud=$(od -An -v -t f4 -w4 -j "$data" -N "$length" "$capture" |
    awk '{ v = $1 < 0 ? -$1 : $1; if (v > 0.05) n++ } END { print n + 0 }')
say "capture: $(stat -c %s "$capture") bytes, $loud samples above 0.05"
[ "$loud" -gt 1000 ] || fail "the capture holds no clicks"

# --- the Saved tab in dark appearance --------------------------------------

step=13
start_program TACTIVO_APPEARANCE=dark TACTIVO_AUDIO_CAPTURE="$out/capture-dark.wav"
locate tab '' '^Saved$'
click "$CX" "$CY"
wait_row widget 'NewMetronomeLink' '^Groove Top$'
sleep 0.3
shot saved-dark
locate widget 'FolderRow' '^Rock$'
click "$CX" "$CY"
wait_row widget 'NewMetronomeLink' '^Riff$'
shot saved-folder-dark
open_save_dialog "Night"
shot save-dialog-dark
press '^Cancel$'
press '^‹ Back$'
wait_row widget 'DefaultEntry' '^Default Metronome$'
quit_program
say "dark appearance: the Saved tab, the folder Rock and the save dialog shot"
echo "real clicks: every step passed"
exit 0
