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
# Presses in quick succession, each as soon as it is a press of its own (one
# closer to the last would be a double click): the engine may not have
# reported back on the last one yet.
for _ in 1 2 3 4; do
    click "$start_x" "$start_y"
done
settle
alive
say "four quick presses survived"
# Each press sent a start or a stop as the button then stood; the engine's
# answer to the last one is the state they left, however long the audio
# device takes to open.
last_command=$(grep -n -E '^sendMetronome(Start|Stop)Command' "$err" | tail -n 1 | cut -d: -f1)
[ -n "$last_command" ] || fail "the quick presses sent no start or stop"
answer_to_presses() {
    awk -v from="$last_command" 'NR > from && /^metronome(Started|Stopped)/ { answer = $0 }
        END { if (answer == "") exit 1; print answer }' "$err"
}
eventually answer_to_presses >/dev/null || fail "the engine did not answer the last quick press"
# Whatever the presses left, the metronome ends stopped.
if [[ $(answer_to_presses) == metronomeStarted* ]]; then
    stopped=$(count '^metronomeStopped')
    click "$start_x" "$start_y"
    expect_more '^metronomeStopped' "$stopped"
fi

# The media keys: play/pause from the session bus, as a desktop sends it.
# The program may take its name on the bus after its first paint.
media_player() {
    player=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListNames | grep -o 'org\.mpris\.MediaPlayer2\.[A-Za-z0-9_.]*' | head -n 1)
    [ -n "$player" ]
}
eventually media_player || fail "no media player on the session bus"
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
# A 3 s hold repeats: at least two steps from that one hold.
hold_arrow() { # x y seconds
    pressed=$(count '^upDownPressed.*upDownType: tempo,')
    hold "$@"
}
repeated() { [ "$(count '^upDownPressed.*upDownType: tempo,')" -ge $((pressed + 2)) ]; }
read -r x y <<<"$(stepper_point up $tx $ty $tw $th)"
retry_gesture "the held up arrow" repeated -- hold_arrow "$x" "$y" 3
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
settle
alive
stopped=$(count '^metronomeStopped')
key space
expect_more '^metronomeStopped' "$stopped"
say "arrows pressed and held while playing (Space started and stopped)"

# --- a typed tempo -----------------------------------------------------------

step=5
entered=$(count '^upDownValueEntered')
read -r x y <<<"$(stepper_point value $tx $ty $tw $th)"
# A long press the program timed as short (held back while the button was
# down) opens nothing: pressed again, as a person would.
open_tempo_entry() {
    retry_gesture "the long press on the tempo" "rows_become shown widget QLineEdit ''" -- hold "$x" "$y" 1
    focus_window 'QDialog'
}
open_tempo_entry
shot tempo-entry
say "a long press on the tempo opened its entry"
# The entry takes digits and one decimal point only: the letters go nowhere.
xdotool type --delay 40 "1a3x3"
shot tempo-typed
key Return
expect_more '^upDownValueEntered' "$entered"
say "typed 133 and Enter: $(grep -E '^upDownValueEntered' "$err" | tail -n 1)"
alive
wait_gone widget 'QLineEdit' '' || fail "the entry stayed open after Enter"
shot tempo-entered

# The keypad's Enter confirms too; Escape cancels and changes nothing.
entered=$(count '^upDownValueEntered.*140')
open_tempo_entry
xdotool type --delay 40 "140"
key KP_Enter
expect_more '^upDownValueEntered.*140' "$entered"
say "typed 140 and keypad Enter: $(grep -E '^upDownValueEntered' "$err" | tail -n 1)"
alive
wait_gone widget 'QLineEdit' '' || fail "the entry stayed open after keypad Enter"
entered=$(count '^upDownValueEntered')
open_tempo_entry
xdotool type --delay 40 "99"
key Escape
wait_gone widget 'QLineEdit' '' || fail "the entry stayed open after Escape"
settle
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
    for _ in {1..100}; do
        now=$(saved_tempo)
        [ -n "$now" ] && awk -v t="$now" -v low="$1" -v high="$2" 'BEGIN { exit !(t >= low && t <= high) }' && return 0
        sleep 0.1
    done
    fail "the tempo is $now, not $1 to $2"
}
# From 79, "t" every 1.2 s (50 a minute): the first taps move the tempo
# halfway toward 50 each, then three steady taps make it theirs (halving
# alone stopped at 52). The program times each tap by its key event's stamp:
# the tapper (steady_taps.c) reports the stamps the display server gave its
# presses, and each tap's tempo must be the one those stamps make, however
# late either the tapper or the program ran.
${CC:-cc} -o "$out/steady_taps" "$(dirname "${BASH_SOURCE[0]}")/steady_taps.c" -lXtst -lXi -lX11 ||
    fail "the tapper cannot be built"
entered=$(count '^upDownValueEntered')
open_tempo_entry
xdotool type --delay 40 "79"
key Return
expect_more '^upDownValueEntered' "$entered"
wait_saved_tempo 79 79
focus_main
tap_pattern='^upDownPressed.*upDownType: tapTempo,'
stamps=$out/tap-stamps.txt
stop_taps=$out/stop-taps
taken() { wc -l <"$stamps"; }
# The tempo of each tap after `tapped`, as the program traced them.
tap_values() {
    grep -E "$tap_pattern" "$err" | tail -n +$((tapped + 1)) | sed -E 's/.*value: ([0-9]+).*/\1/' | paste -sd' ' -
}
# Three steady taps (one beat a minute apart at most) and the tempo theirs:
# their mean, rounded.
steady() { # values...
    [ $# -ge 3 ] || return 1
    awk -v a="${*: -3:1}" -v b="${*: -2:1}" -v c="${*: -1:1}" 'BEGIN {
        low = a; high = a
        if (b < low) low = b; if (c < low) low = c; if (b > high) high = b; if (c > high) high = c
        exit !(high - low <= 1) }'
}
theirs() { # values...
    awk -v a="${*: -3:1}" -v b="${*: -2:1}" -v c="${*: -1:1}" 'BEGIN { printf "%d", int((a + b + c) / 3 + 0.5) }'
}
tempo_is_theirs() {
    local values
    read -r -a values <<<"$(tap_values)"
    steady "${values[@]}" && [ "$(saved_tempo)" = "$(theirs "${values[@]}")" ]
}
# One run of taps: true when each tap's tempo is the one its stamps make;
# false when the program was held back more than a second, which it takes for
# a stamp of another clock and times the tap itself (a person taps again);
# fails when a tap was timed by when the program took it.
tap_run() {
    tapped=$(count "$tap_pattern")
    rm -f "$stop_taps"
    "$out/steady_taps" t 16 1200 "$stop_taps" >"$stamps" &
    tapper=$!
    # One tap waits for a held main thread: handled at least 0.2 s after its
    # stamp, it tells a program that times taps by their handling from one
    # that reads their stamps, on any machine.
    wait_for "$tap_pattern" $((tapped + 2)) 100
    hold_main
    # Nothing is traced while the main thread is held: these taps were handled.
    local handled=$(($(count "$tap_pattern") - tapped + 1))
    # No process is started until the release: on a loaded machine each
    # one delays it, and a tap held a second is taken for a foreign stamp.
    local stamped
    while mapfile -t stamped <"$stamps" && [ ${#stamped[@]} -le "$handled" ] && kill -0 "$tapper" 2>/dev/null; do
        sleep 0.02
    done
    sleep 0.2
    release_main
    say "tap $((handled + 1)) waited for the program's held main thread"
    # The taps go on until the tempo is theirs, or all are sent.
    while kill -0 "$tapper" 2>/dev/null && ! tempo_is_theirs; do
        sleep 0.1
    done
    : >"$stop_taps"
    wait "$tapper" || fail "the taps could not be sent or their stamps read: $(tail -n 3 "$stamps")"
    local sent
    sent=$(taken)
    [ "$sent" -ge 4 ] || fail "only $sent taps were sent"
    settle
    values=$(tap_values)
    local expected
    expected=$(awk 'NR > 1 {
            d = ($1 - last) % 4294967296; if (d < 0) d += 4294967296
            printf "%s%d", (NR > 2 ? " " : ""), int(60 / (d / 1000) + 0.5) }
        { last = $1 }' "$stamps")
    say "tapped: $values; the server's stamps make: $expected"
    [ "$values" = "$expected" ] && return 0
    # Only a tap whose tempo lies more than a second from its stamps' (or none
    # at all: 1.5 s or more) is the program's guard against a foreign clock.
    awk -v got="$values" -v want="$expected" -v stamps="$(paste -sd' ' "$stamps")" 'BEGIN {
        n = split(got, g, " "); m = split(want, w, " "); split(stamps, s, " ")
        if (n != m) exit 0
        for (i = 1; i <= n; i++) {
            if (g[i] == w[i]) continue
            d = (s[i + 1] - s[i]) / 1000
            if ((60 / g[i] - d) ^ 2 <= 0.81) exit 1
        }
        exit 0 }' ||
        fail "taps gave $values where their stamps make $expected: they were timed when the program took them"
    return 1
}
for try in 1 2 3; do
    tap_run && break
    [ "$try" = 3 ] && fail "in three runs of taps the program was held back more than a second each time"
    say "the program was held back more than a second during the taps (run $try): tapping again"
    # A first tap more than 1.5 s after the last starts afresh.
    sleep 1.6
done
# Where the last three are steady the tempo is theirs; otherwise it lies
# within them (halving alone stays above them).
read -r -a last_values <<<"$values"
if steady "${last_values[@]}"; then
    want=$(theirs "${last_values[@]}")
    wait_saved_tempo "$want" "$want"
else
    lowest=$(printf '%s\n' "${last_values[@]: -3}" | sort -n | head -n 1)
    highest=$(printf '%s\n' "${last_values[@]: -3}" | sort -n | tail -n 1)
    wait_saved_tempo "$lowest" "$highest"
fi
say "the t key tapped the tempo from 79 to $(saved_tempo)"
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
icons_are() { # comparison count
    dump
    [ "$(rows widget 'SubdivisionIcon')" "$1" "$2" ]
}
eventually icons_are -gt "$icons_before" || fail "no new icon after Duplicate"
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
eventually icons_are -eq "$icons_before" || fail "the icon is still there after Remove"
say "Remove confirmed: $(rows widget 'SubdivisionIcon') icons"
alive

# A double click on Duplicate makes one layer, whether its clicks come apart
# or reach a busy main thread together (the menu has closed by the second).
for how in free busy; do
    icons=$(rows widget 'SubdivisionIcon')
    added=$(count '^addSubdivision')
    layer_menu '^Duplicate$' "$how"
    expect_more '^addSubdivision' "$added"
    eventually icons_are -ge $((icons + 1)) || fail "no new icon after a $how double click on Duplicate"
    wait_gone action '^menu$' '' || fail "the layer menu stayed open"
    # Both clicks handled, and what they queued: only then can a second
    # duplicate be ruled out.
    settle
    settle
    dump
    [ "$(count '^addSubdivision')" = $((added + 1)) ] ||
        fail "a $how double click on Duplicate sent $(($(count '^addSubdivision') - added)) duplicates"
    [ "$(rows widget 'SubdivisionIcon')" = $((icons + 1)) ] ||
        fail "a $how double click on Duplicate left $(rows widget 'SubdivisionIcon') icons, not $((icons + 1))"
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
tap tab '' '^Metronome$'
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
settle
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
alive
# The file goes into the library's "Imported" folder and an alert says so.
wait_for '^setSavedMetronomes\(.*Ballad & Reel\.metronome' 1 100
library_copy_made() {
    library_copy=$(find "$XDG_DATA_HOME" -name 'Ballad & Reel.metronome' | head -n 1)
    [ -n "$library_copy" ] && grep -q '<string>Ballad &amp; Reel</string>' "$library_copy"
}
eventually library_copy_made || fail "the library holds no copy of the imported metronome"
[ "$(plist_value "$library_copy" bpm)" = 92.5 ] || fail "the imported copy's tempo is not the file's 92.5"
wait_row widget 'QLabel' 'imported'
shot imported
say "the import shows: $(awk -F'\t' '$1 == "widget" && $8 ~ /imported/ { print $8; exit }' "$out/widgets.txt")"
locate widget 'QPushButton' '^(Okay|OK)$'
click "$CX" "$CY"
wait_gone widget 'QLabel' 'imported' || fail "the import's alert stayed open after Okay"
tap tab '' '^Metronome$'
alive

# --- quit ------------------------------------------------------------------

step=11
# Ctrl+Q with the tempo entry open: the entry closes as Cancel would (the
# tempo typed is not entered) and the program quits its usual way. The
# stepper is found again: layers, tabs and alerts came and went since.
dump
locate widget 'UpDownComponent' ''
read -r x y <<<"$(stepper_point value $RX $RY $RW $RH)"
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
