#!/bin/bash
# The program's ends and their traces: a run still playing is practice time
# whether Ctrl+Q or SIGTERM ends it; an audio export past the file-size limit
# fails with its message and leaves nothing; quitting in the middle of an
# export ends cleanly and leaves nothing; a start clears what an export killed
# with its program left; a loop of SIGTERM ends the program; Ctrl+Q, and
# SIGTERM while playing, end it long before a library that stopped answering
# answers again; Ctrl+Q ends it with a dialog up, also from the window behind
# the dialog.
#
# usage: real_clicks_ending.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

audio_form='tactivo::AudioExportView$'

# Sessions and seconds recorded in the usage database, as "sessions seconds".
practice() {
    local database
    database=$(find "$out/data" -name statsDB.sqlite3 | head -n 1)
    [ -n "$database" ] || { echo "0 0"; return; }
    python3 - "$database" <<'PY'
import sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute(
    "SELECT coalesce(sum(sessions), 0), coalesce(sum(metronomeTime), 0) FROM TactivoStat").fetchone()
print(row[0], row[1])
PY
}

# Everything an export wrote anywhere under the program's folders.
export_files() {
    find "$out/data" "$out/cache" "$out/config" -name '*Tactivo Export*' 2>/dev/null | sort
}

no_export_files() { [ -z "$(export_files)" ]; }

play_for_two_seconds() {
    local started
    started=$(count '^metronomeStarted')
    focus_main
    key space
    expect_more '^metronomeStarted' "$started"
    sleep 2
    alive
}

# Presses Export on the audio form with its first-start length (1 min).
start_audio_export() {
    menu File '^Export Audio'
    wait_row widget "$audio_form" ''
    settle
    local exports
    exports=$(count '^sendMetronomeExportCommand')
    tap widget 'QPushButton' '^Export$'
    expect_more '^sendMetronomeExportCommand' "$exports"
}

# --- Ctrl+Q and SIGTERM while playing --------------------------------------------

step=1
start_program
play_for_two_seconds
quit_program
read -r sessions seconds <<<"$(practice)"
[ "$sessions" = 1 ] && [ "$seconds" -ge 1 ] || fail "after Ctrl+Q: $sessions sessions, $seconds s recorded"
say "Ctrl+Q while playing: 1 session of $seconds s"

step=2
start_program
play_for_two_seconds
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "SIGTERM ended the program with $status"
grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err" && fail "sanitizer report"
read -r sessions more <<<"$(practice)"
[ "$sessions" = 2 ] && [ "$more" -ge $((seconds + 1)) ] || fail "after SIGTERM: $sessions sessions, $more s recorded"
say "SIGTERM while playing: 2 sessions, $more s"

# --- what a killed export left goes at the next start ----------------------------

step=3
exports_folder=$(find "$out/data" -type d -name exports | head -n 1)
[ -n "$exports_folder" ] || fail "no exports folder"
for name in "Tactivo Export.caf" ".Tactivo Export.caf.a1B2c3" ".Tactivo Export 2026-12-13 1102 AM.m4a.Xy12Z9"; do
    echo "left over" >"$exports_folder/$name"
done
echo "kept" >"$exports_folder/Tactivo MIDI.mid"
start_program
eventually no_export_files || fail "a start left: $(export_files)"
[ -e "$exports_folder/Tactivo MIDI.mid" ] || fail "a start removed a file not of an export"
say "the start removed what a killed export left"

# --- an export past the file-size limit ------------------------------------------

quit_program
step=4
# 4 MB: the trace fits, a minute of audio does not.
ulimit -S -f 4096
start_program
alerts=$(count '^route.*showAlert.*Error exporting audio')
start_audio_export
expect_more '^route.*showAlert.*Error exporting audio' "$alerts"
grep -E '^route.*showAlert.*Error exporting audio' "$err" | tail -n 1 | grep -q 'File too large' ||
    fail "the alert does not say why: $(grep -E '^route.*showAlert' "$err" | tail -n 1)"
alive
eventually no_export_files || fail "the failed export left: $(export_files)"
wait_row widget 'QPushButton' '^Okay$'
shot export-file-too-large
tap widget 'QPushButton' '^Okay$'
quit_program
ulimit -S -f unlimited
say "past the file-size limit: the alert, nothing left"

# --- Ctrl+Q in the middle of an export --------------------------------------------

step=5
start_program
start_audio_export
underway=
for _ in {1..600}; do
    underway=$(find "$out/data" "$out/cache" -name '.Tactivo Export*' 2>/dev/null | head -n 1)
    [ -n "$underway" ] && break
    sleep 0.02
done
[ -n "$underway" ] || fail "the export never began writing"
say "export under way: $(basename "$underway")"
quit_program
[ -z "$(export_files)" ] || fail "quitting left: $(export_files)"
say "Ctrl+Q during the export: clean end, nothing left"

# --- a loop of SIGTERM -------------------------------------------------------------

# As a supervisor or a script may send them: the first ends the program, the
# others arrive while it closes and after its event loop has ended.
step=6
start_program
(while kill -TERM "$pid" 2>/dev/null; do :; done) &
storm=$!
for _ in {1..600}; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill "$storm" 2>/dev/null
wait "$storm"
kill -0 "$pid" 2>/dev/null && fail "a loop of SIGTERM had not ended the program 60 s later"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "a loop of SIGTERM ended the program with $status"
grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err" && fail "sanitizer report"
say "a loop of SIGTERM: the program ended with 0"

# --- a library that stops answering ----------------------------------------------

# The tempo the program keeps for its next start.
saved_tempo() {
    local file
    file=$(grep -l -r '<key>bpm</key>' "$out/config/tactivo" | head -n 1)
    [ -n "$file" ] && plist_value "$file" bpm
}

# Each call on the library waits 300 s; the program ends well before that.
ends_while_hung() { # how
    wait_end_while_hung 60 "$1"
    [ "$status" = 0 ] || fail "$1 with the library not answering ended the program with $status"
    grep -q -E 'ERROR: AddressSanitizer|runtime error:' "$err" && fail "sanitizer report"
    [ -s "$out/hung-library.txt" ] || fail "$1: the program never called on the library"
}

step=7
start_program ASAN_OPTIONS=halt_on_error=1:detect_leaks=0
hang_library 300
focus_main
say "Ctrl+Q"
key ctrl+q
ends_while_hung Ctrl+Q

# The run still playing is recorded in the library, which does not answer;
# the tempo raised just before is kept all the same.
step=8
start_program ASAN_OPTIONS=halt_on_error=1:detect_leaks=0
play_for_two_seconds
tempo=$(saved_tempo)
[ -n "$tempo" ] || fail "no tempo in the settings"
hang_library 300
pressed=$(count '^upDownPressed.*upDownType: tempo,')
focus_main
key Up
expect_more '^upDownPressed.*upDownType: tempo,' "$pressed"
kill -TERM "$pid"
ends_while_hung "SIGTERM while playing"
awk -v now="$(saved_tempo)" -v before="$tempo" 'BEGIN { exit !(now > before) }' ||
    fail "the tempo raised before SIGTERM was lost: $(saved_tempo), before $tempo"
say "the tempo raised before SIGTERM is kept: $tempo, now $(saved_tempo)"

# --- Ctrl+Q with a dialog up, whichever window has the keyboard ---------------------

# Under a window manager, which gives the keyboard to the window clicked: the
# "Delete?" alert and the share sheet after an export, each with the keyboard
# on the dialog and on the main window behind it. Ctrl+Q closes the dialog as
# its Cancel would and ends the program; the metronome stays in the library.
step=9
library=$out/data/tactivo/group.com.quorbel.tactivo/metronomes
mkdir -p "$library"
cp "$fixtures/records/current.metronome" "$library/Keeper.metronome"
start_window_manager

open_delete_alert() {
    tap tab '' '^Saved$'
    wait_row widget 'NewMetronomeLink' '^Keeper$'
    locate widget 'NewMetronomeLink' '^Keeper$'
    click "$CX" "$CY" 3
    wait_row action menu '^Delete$'
    locate action menu '^Delete$'
    click "$CX" "$CY"
    wait_row widget 'QLabel' 'Are you sure you want to delete this item'
}

open_share_sheet() {
    menu File '^Export M.?IDI'
    wait_row widget 'tactivo::MIDIExportView$' ''
    tap widget 'QPushButton' '^Export$'
    wait_row widget 'QPushButton' '^Save a copy'
}

# Clicks the window manager's title bar of a window, which touches nothing of
# the program's, and waits for that window to have the keyboard.
click_title_bar() { # window-id
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(command xdotool getwindowgeometry --shell "$1")"
    click $((X + WIDTH / 3)) $((Y - 8))
    for _ in {1..300}; do
        [ "$(focused_window)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "a click on its title bar left the keyboard on $(focused_window), not on $1"
}

# The key that is q in us (AD01 of the server's evdev keycodes).
key_q=24
command -v setxkbmap >/dev/null || fail "no setxkbmap (package x11-xkb-utils)"

# Each dialog is shot in light and in dark, with the keyboard where the case
# puts it. With a layout whose active group has no Latin letters (ru, us
# second), Ctrl on the key of q quits from behind the dialog as it does on
# the dialog; Q alone, Ctrl+Shift and Ctrl+Alt on it do nothing there.
for case in "delete_alert dialog light" "delete_alert main dark" "share_sheet dialog dark" "share_sheet main light" \
    "delete_alert main light ru,us"; do
    read -r dialog focus appearance layouts <<<"$case"
    [ -n "$layouts" ] && { setxkbmap -layout "$layouts" || fail "$case: setxkbmap -layout $layouts"; }
    start_program TACTIVO_APPEARANCE="$appearance"
    "open_$dialog"
    dump
    dialog_window=$(awk -F'\t' '$1 == "window" && $2 ~ /QDialog/ { id = $4 } END { print id }' "$out/widgets.txt")
    [ -n "$dialog_window" ] || fail "$case: no dialog window"
    if [ "$focus" = main ]; then click_title_bar "$window"; else click_title_bar "$dialog_window"; fi
    if [ -n "$layouts" ]; then
        for keys in "$key_q" "ctrl+shift+$key_q" "ctrl+alt+$key_q"; do
            key "$keys"
        done
        settle
        alive
        dump
        [ -n "$(find_row widget 'QLabel' 'Are you sure you want to delete this item')" ] ||
            fail "$case: the key of q with no Control or with Shift or Alt closed the dialog"
        shot "$dialog-after-refused-keys-$layouts-$appearance"
        # By keycode: xdotool given a letter would switch to a layout group
        # that has it.
        quit_by_key "$case" "ctrl+$key_q" "Ctrl+key $key_q"
        setxkbmap -layout us
    else
        shot "$dialog-keyboard-on-$focus-$appearance"
        quit_by_key "$case"
    fi
    [ -e "$library/Keeper.metronome" ] || fail "$case: Ctrl+Q cost the metronome Keeper"
    say "$case: Ctrl+Q closed it and ended the program"
done
say "all steps passed"
