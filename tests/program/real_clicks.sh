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
# The entry takes digits and one decimal point only: the letters go nowhere.
xdotool type --delay 40 "1a3x3"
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

# --- tap tempo --------------------------------------------------------------

step=6
# The tempo the program keeps for its next start, as the last action left it.
saved_tempo() {
    local file
    file=$(grep -l -r '<key>bpm</key>' "$XDG_CONFIG_HOME/tactivo" | head -n 1)
    [ -n "$file" ] && plist_value "$file" bpm
}
wait_saved_tempo() { # low high
    local now=
    for _ in {1..50}; do
        now=$(saved_tempo)
        [ -n "$now" ] && awk -v t="$now" -v low="$1" -v high="$2" 'BEGIN { exit !(t >= low && t <= high) }' && return 0
        sleep 0.1
    done
    fail "the tempo is $now, not $1 to $2"
}
# From 79, "t" every 1.2 s (50 a minute): the first taps move the tempo
# halfway toward 50 each, then three steady taps make it theirs (halving
# alone stopped at 52). The program times each tap by its key event's stamp,
# so the taps are sent at fixed times (steady_taps.c) and the display server,
# which stamps them as it takes them in, is given real-time priority where
# the system allows: a keyboard's stamps are taken as the key goes down, not
# when a busy machine next runs its server.
${CC:-cc} -o "$out/steady_taps" "$(dirname "${BASH_SOURCE[0]}")/steady_taps.c" -lXtst -lX11 ||
    fail "the tapper cannot be built"
entered=$(count '^upDownValueEntered')
open_tempo_entry
xdotool type --delay 40 "79"
key Return
expect_more '^upDownValueEntered' "$entered"
wait_saved_tempo 79 79
focus_main
xserver=$(tr -d ' ' <"/tmp/.X${DISPLAY#:}-lock" 2>/dev/null)
stamped=
if [ -n "$xserver" ] && chrt -f -p 10 "$xserver" 2>/dev/null; then
    stamped=1
else
    say "the display server keeps its priority: the taps' stamps may move"
fi
tapped=$(count '^upDownPressed.*upDownType: tapTempo,')
taps=16
"$out/steady_taps" t "$taps" 1200 &
tapper=$!
# The taps go on until the tempo is theirs, or all are sent.
while kill -0 "$tapper" 2>/dev/null && [ "$(saved_tempo)" != 50 ]; do
    sleep 0.1
done
if [ "$(saved_tempo)" != 50 ]; then
    wait "$tapper" || fail "the taps could not be sent"
    # Each tap after the first sends its tempo.
    wait_for '^upDownPressed.*upDownType: tapTempo,' $((tapped + taps - 1)) 600
fi
kill "$tapper" 2>/dev/null
wait "$tapper" 2>/dev/null
if [ -n "$xserver" ]; then chrt -o -p 0 "$xserver" 2>/dev/null || :; fi
values=$(grep -E '^upDownPressed.*upDownType: tapTempo,' "$err" | tail -n +$((tapped + 1)) |
    sed -E 's/.*value: ([0-9]+).*/\1/' | paste -sd' ' -)
say "tapped: $values"
# Stamped taps 1.2 s apart each give 50, however late the program takes them.
[ -n "$stamped" ] && ! [[ "$values" =~ ^50(\ 50)*$ ]] &&
    fail "taps 1.2 s apart gave $values, not 50 each: they were timed when the program took them"
wait_saved_tempo 50 50
say "the t key tapped the tempo from 79 to 50"
shot tapped-tempo
# Back to the tempo typed above, for the steps that check it.
entered=$(count '^upDownValueEntered.*140')
open_tempo_entry
xdotool type --delay 40 "140"
key Return
expect_more '^upDownValueEntered.*140' "$entered"
wait_saved_tempo 140 140
alive

# --- a subdivision's context menu ------------------------------------------

step=7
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

# A double click on Duplicate makes one layer, whether its clicks come apart
# or reach a busy main thread together (the menu has closed by the second).
for how in free busy; do
    icons=$(rows widget 'SubdivisionIcon')
    added=$(count '^addSubdivision')
    layer_menu '^Duplicate$' "$how"
    expect_more '^addSubdivision' "$added"
    sleep 1
    dump
    [ "$(count '^addSubdivision')" = $((added + 1)) ] ||
        fail "a $how double click on Duplicate sent $(($(count '^addSubdivision') - added)) duplicates"
    [ "$(rows widget 'SubdivisionIcon')" = $((icons + 1)) ] ||
        fail "a $how double click on Duplicate left $(rows widget 'SubdivisionIcon') icons, not $((icons + 1))"
    [ -z "$(find_row action '^menu$' '')" ] || fail "the layer menu stayed open"
    say "Duplicate double-clicked ($how): one more layer, $((icons + 1)) icons"
    alive
done

# --- the Wheel tab ---------------------------------------------------------

step=8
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

step=9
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
for _ in {1..100}; do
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

step=10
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

# --- quit ------------------------------------------------------------------

step=11
# Ctrl+Q with the tempo entry open: the entry closes as Cancel would (the
# tempo typed is not entered) and the program quits its usual way.
read -r x y <<<"$(stepper_point value $tx $ty $tw $th)"
open_tempo_entry
xdotool type --delay 40 "150"
entered=$(count '^upDownValueEntered')
say "Ctrl+Q with the tempo entry open"
key ctrl+q
for _ in {1..300}; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end the program while the entry was open"
wait "$pid"
status=$?
pid=
grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err" && fail "sanitizer report"
[ "$status" = 0 ] || fail "exit status $status"
[ "$(count '^upDownValueEntered')" -eq "$entered" ] || fail "quitting entered the tempo typed"
say "the program ended with 0, the entry cancelled"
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

echo "real clicks: every step passed"
exit 0
