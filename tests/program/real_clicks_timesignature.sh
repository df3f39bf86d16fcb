#!/bin/bash
# The time signature screen used as a person would: opened from the main
# screen's time-signature stepper, a compound signature built segment by
# segment, a segment deleted and one dragged, Done and Cancel, the common
# signatures, a bar longer than the longest (199 beats) refused where it is
# typed and at Done, and the longest compound bar played on the main screen,
# the wheel and the grid; light, then dark after a second start.
#
# usage: real_clicks_timesignature.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

screen_type='TimeSignatureScreen$'
row_type='TimeSignatureListItem$'

# Whether a tap on the time signature opened its screen. The stepper tells a
# tap from a long press by a timer from the press: a program held back
# between the press and the release takes a tap for a long press and opens
# the entry instead, which is closed again for the next try.
screen_opened() {
    eventually entry_or_screen || return 1
    [ -n "$(find_row widget "$screen_type" '')" ] && return 0
    focus_window 'QDialog'
    key Escape
    wait_gone widget 'QLineEdit' '' || fail "Escape left the entry open"
    focus_main
    return 1
}

# A tap on the value of the second stepper, the time signature.
open_screen() {
    dump
    locate widget 'UpDownComponent' '' 2
    local x y pressed
    read -r x y <<<"$(stepper_point value "$RX" "$RY" "$RW" "$RH")"
    pressed=$(count '^linkPressed.*timeSignatureButton')
    retry_gesture "a tap on the time signature" screen_opened -- click "$x" "$y"
    expect_more '^linkPressed.*timeSignatureButton' "$pressed"
    wait_row widget "$screen_type" ''
    settle
    dump
    say "the time signature screen is open"
}

# The segments the custom list shows, top to bottom, as "4/4 3/8": the
# fraction labels inside its rows.
listed() {
    awk -F'\t' -v row="$row_type" '
        $1 == "widget" && $2 ~ row { top[++rows] = $5; bottom[rows] = $5 + $7 }
        $1 == "widget" && $2 == "QLabel" && $8 ~ /^[0-9]+\/[0-9]+$/ {
            for (i = 1; i <= rows; i++) if ($5 >= top[i] && $5 < bottom[i]) { label[i] = $8 }
        }
        END {
            # Rows in screen order.
            for (i = 1; i <= rows; i++) for (j = i + 1; j <= rows; j++) if (top[j] < top[i]) {
                t = top[i]; top[i] = top[j]; top[j] = t; t = label[i]; label[i] = label[j]; label[j] = t
            }
            line = ""
            for (i = 1; i <= rows; i++) line = line (i > 1 ? " " : "") label[i]
            print line
        }' "$out/widgets.txt"
}

list_is() { # "4/4 3/8"
    dump
    [ "$(listed)" = "$1" ]
}

# A deleted row's widget lingers until the event loop frees it: the list is
# read again until it reads so.
expect_listed() { # "4/4 3/8"
    settle
    eventually list_is "$1" || fail "the list shows '$(listed)', expected '$1'"
    say "listed: $1"
}

# Common shows the common rows, Custom the add-segment picker.
choose_type() { # Common|Custom
    # Listed afresh: a common row chosen since may have changed the screen.
    dump
    locate widget 'QToolButton' "^$1\$"
    click "$CX" "$CY"
    if [ "$1" = Common ]; then
        wait_row widget 'TimeSignatureCommonRow$' ''
    else
        wait_row widget 'PickerWithKeyboard$' ''
    fi
}

# Opens the add-segment picker; with a key for each column (Up, Down or
# nothing) turns them, then presses Done or Cancel.
add_segment() { # Done|Cancel [numerator-keys] [denominator-keys] [shot-name]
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
    # Return is the picker's Done, Escape its Cancel.
    if [ "$1" = Done ]; then key Return; else key Escape; fi
    wait_gone widget 'PickerColumn$' '' || fail "the picker stayed open after $1"
}

# Presses the screen's Done and expects the change, then the dismiss.
finish() { # expected-change-regex
    local changed dismissed
    changed=$(count "$1")
    dismissed=$(count '^route\(type: dismiss\)')
    if [ "${2:-}" = Return ]; then
        key Return
    else
        locate widget 'QToolButton' '^Done$'
        click "$CX" "$CY"
    fi
    expect_more "$1" "$changed"
    expect_more '^route\(type: dismiss\)' "$dismissed"
    wait_gone widget "$screen_type" '' || fail "the screen stayed open after Done"
    say "Done: $(grep -E '^upDownValueEntered' "$err" | tail -n 1)"
    alive
}

entry_or_screen() {
    dump
    [ -n "$(find_row widget 'QLineEdit' '')" ] || [ -n "$(find_row widget "$screen_type" '')" ]
}

# Whether the long press opened the entry. One the program took for a tap
# (held back while it was made) opened the time signature screen: that is
# closed again for the next try.
entry_opened() {
    eventually entry_or_screen || return 1
    [ -n "$(find_row widget 'QLineEdit' '')" ] && return 0
    key Escape
    wait_gone widget "$screen_type" '' || fail "Escape left the screen open"
    return 1
}

# A bar longer than the longest one (199 beats): a typed one is refused with
# the entry's message, the screen keeps Done from sending one, and the
# longest compound bar plays on the main screen, the wheel and the grid.
typed_time_signature() { # text
    dump
    locate widget 'UpDownComponent' '' 2
    local x y
    read -r x y <<<"$(stepper_point value "$RX" "$RY" "$RW" "$RH")"
    retry_gesture "a long press on the time signature" entry_opened -- hold "$x" "$y" 1
    focus_window 'QDialog'
    xdotool type --delay 40 "$1"
    key Return
    settle
}

# Beats the program played since the mark, by its own trace.
beats_played() { # beats-before n
    wait_for '^changeBeatInMeasure' $(($1 + $2)) 100
}

show_tab() { # title shot-name
    dump
    locate tab '' "^$1\$"
    local selected beats
    selected=$(count "^tabSelected\(tab: ${1,,}\)")
    click "$CX" "$CY"
    expect_more "^tabSelected\(tab: ${1,,}\)" "$selected"
    beats=$(count '^changeBeatInMeasure')
    beats_played "$beats" 2
    alive
    shot "$2"
}

over_the_longest_bar() { # appearance
    local entered refused started stopped
    entered=$(count '^upDownValueEntered')
    refused=$(count '^route.*showAlert.*Not valid')
    typed_time_signature "100+100"
    expect_more '^route.*showAlert.*Not valid' "$refused"
    shot "typed-over-the-longest-bar-$1"
    press_in_alert 'valid numbers' 'Okay'
    [ "$(count '^upDownValueEntered')" -eq "$entered" ] || fail "100+100 was entered"
    wait_gone widget 'QLabel' 'valid numbers' || fail "the alert stayed open after Okay"
    say "typed 100+100: refused with the entry's message"

    entered=$(count 'changeTimeSignature\(ts: \[100, 99\], denominators: \[4, 4\]\)')
    typed_time_signature "100+99"
    expect_more 'changeTimeSignature\(ts: \[100, 99\], denominators: \[4, 4\]\)' "$entered"
    say "typed 100+99: the longest bar"

    dump
    locate widget 'StartStopButton' ''
    started=$(count '^metronomeStarted')
    click "$CX" "$CY"
    expect_more '^metronomeStarted' "$started"
    beats_played "$(count '^changeBeatInMeasure')" 3
    alive
    shot "longest-bar-playing-$1"
    show_tab Wheel "longest-bar-wheel-$1"
    show_tab Grid "longest-bar-grid-$1"
    show_tab Metronome "longest-bar-main-$1"
    dump
    locate widget 'StartStopButton' ''
    stopped=$(count '^metronomeStopped')
    click "$CX" "$CY"
    expect_more '^metronomeStopped' "$stopped"
    say "the longest bar played on the main screen, the wheel and the grid"

    open_screen
    expect_listed "100/4 99/4"
    add_segment Done Up
    expect_listed "100/4 99/4 3/4"
    shot "over-the-longest-bar-$1"
    entered=$(count '^upDownValueEntered')
    key Return
    settle
    dump
    locate widget 'QToolButton' '^Done$'
    click "$CX" "$CY"
    settle
    dump
    [ -n "$(find_row widget "$screen_type" '')" ] || fail "Done closed the screen over the longest bar"
    [ "$(count '^upDownValueEntered')" -eq "$entered" ] || fail "Done sent a bar over the longest one"
    say "Done refused with 202 beats"
    locate widget "$row_type" '' 3
    click $((RX + 12)) "$CY"
    expect_listed "100/4 99/4"
    finish 'changeTimeSignature\(ts: \[100, 99\], denominators: \[4, 4\]\)'
}

# --- a compound signature built from 4/4 ------------------------------------

step=1
start_program
open_screen
# One common segment opens Common with its checkmark.
wait_row widget 'TimeSignatureCommonRow$' '^4/4$'
choose_type Custom
expect_listed "4/4"
# Up on the numerators reads 3; Down on the denominators 8.
add_segment Done Up Down add-segment-light
expect_listed "4/4 3/8"
add_segment Cancel Up Up
expect_listed "4/4 3/8"
alive
finish 'changeTimeSignature\(ts: \[4, 3\], denominators: \[4, 8\]\)'

# --- the compound metronome: add, delete, drag ------------------------------

step=2
open_screen
expect_listed "4/4 3/8"
shot custom-light
# A new screen's picker opens on 4/4 again: Down on the numerators reads 5.
add_segment Done Down
expect_listed "4/4 3/8 5/4"
# The delete button stands at the left of its row.
locate widget "$row_type" '' 2
delete_x=$((RX + 12))
click "$delete_x" "$CY"
alive
expect_listed "4/4 5/4"
say "deleted the second row"

# A drag of the first row below the last.
locate widget "$row_type" '' 1
from_x=$((RX + RW / 2)) from_y=$CY
locate widget "$row_type" '' 2
to_y=$((RY + RH - 4))
# Each move is handled before the next is made: moves that reach a held-back
# program together come to it as one, and the drag would start where it
# should already be over.
drag_first_row() {
    point_at "$from_x" "$from_y"
    xdotool mousedown 1
    for offset in 4 8 12 16 24 32 40 48 56; do
        xdotool mousemove --sync "$from_x" $((from_y + offset))
        settle
    done
    xdotool mousemove --sync "$from_x" "$to_y"
    settle
    xdotool mouseup 1
}
# The drop reorders the list from the event loop, after the drag's own.
retry_gesture "the drag of the first row" "eventually list_is '5/4 4/4'" -- drag_first_row
alive
expect_listed "5/4 4/4"
say "dragged the first row to the end"
finish 'changeTimeSignature\(ts: \[5, 4\], denominators: \[4, 4\]\)'

# --- Common, a common row, Custom again, Cancel -----------------------------

step=3
open_screen
expect_listed "5/4 4/4"
choose_type Common
locate widget 'TimeSignatureCommonRow$' '^6/8$'
shot common-light
click "$CX" "$CY"
settle
choose_type Custom
expect_listed "5/4 4/4"
entered=$(count '^upDownValueEntered')
dismissed=$(count '^route\(type: dismiss\)')
# Escape is the screen's Cancel; Up and the digits stay on it (the tempo and
# the time signature below do not change).
tempo_steps=$(count '^upDownPressed')
key Up
key 3
settle
[ "$(count '^upDownPressed')" -eq "$tempo_steps" ] || fail "a key reached the main screen"
[ "$(count '^keyCommandPressed')" -eq 0 ] || fail "a digit reached the main screen"
key Escape
expect_more '^route\(type: dismiss\)' "$dismissed"
settle
[ "$(count '^upDownValueEntered')" -eq "$entered" ] || fail "Cancel changed the time signature"
wait_gone widget "$screen_type" '' || fail "the screen stayed open after Cancel"
say "Cancel: dismissed, nothing entered"

# A common row chosen and sent.
open_screen
choose_type Common
locate widget 'TimeSignatureCommonRow$' '^6/8$'
click "$CX" "$CY"
settle
finish 'changeTimeSignature\(ts: \[6\], denominators: \[8\]\)' Return

over_the_longest_bar light
# The dark start begins from 6/8 again.
open_screen
choose_type Common
locate widget 'TimeSignatureCommonRow$' '^6/8$'
click "$CX" "$CY"
settle
finish 'changeTimeSignature\(ts: \[6\], denominators: \[8\]\)' Return
quit_program

# --- dark ---------------------------------------------------------------------

step=4
start_program TACTIVO_APPEARANCE=dark
open_screen
shot common-dark
choose_type Custom
expect_listed "6/8"
add_segment Done Down
expect_listed "6/8 5/4"
shot custom-dark
# Deleting every segment switches to Common; Custom without one refuses Done.
locate widget "$row_type" '' 1
click $((RX + 12)) "$CY"
expect_listed "5/4"
locate widget "$row_type" '' 1
click $((RX + 12)) "$CY"
rows_become shown widget 'TimeSignatureCommonRow$' '^6/8$' || fail "no common rows after the last delete"
choose_type Custom
expect_listed ""
shot custom-empty-dark
entered=$(count '^upDownValueEntered')
key Return
settle
dump
[ -n "$(find_row widget "$screen_type" '')" ] || fail "a refused Done closed the screen"
[ "$(count '^upDownValueEntered')" -eq "$entered" ] || fail "a refused Done sent a change"
say "Done refused in Custom without a segment"
key Escape
wait_gone widget "$screen_type" '' || fail "Escape left the screen open"
alive
over_the_longest_bar dark

# Ctrl+Q with a picker open: the picker closes as Cancel would, nothing is
# sent, and the program quits with status 0.
open_screen
choose_type Custom
locate widget 'PickerWithKeyboard$' ''
click "$CX" "$CY"
wait_row widget 'PickerColumn$' ''
entered=$(count '^upDownValueEntered')
key Up
say "Ctrl+Q with the picker open"
key ctrl+q
for _ in {1..300}; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end the program while the picker was open"
wait "$pid"
status=$?
pid=
grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err" && fail "sanitizer report"
[ "$status" = 0 ] || fail "exit status $status"
[ "$(count '^upDownValueEntered')" -eq "$entered" ] || fail "quitting sent a time signature"
say "all steps passed"
