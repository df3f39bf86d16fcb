#!/bin/bash
# Metronomes whose stored counts no editor could set (a bar of 2^31-1 beats, a
# note value of 0, lengths and chances far out of range, a bar of 100,000
# segments), met as a person would: as the current metronome in the settings
# at start, and loaded from the Saved tab in the current and in an old layout.
# Each time START is clicked, the window must go on answering (the probe,
# STOP), and what the program stores back holds 4/4 and the editors' own
# 350-step sequence.
#
# usage: real_clicks_hostile.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

huge=2147483647
largest=9223372036854775807

# The layers of a hostile metronome in the current layout: the downbeat, a
# 50/1 layer the editors rescaled to 350 steps (7/4), and one whose every
# count is out of range.
layers() {
    cat <<PLIST
	<key>subdivisions</key>
	<array>
		<dict>
			<key>name</key><string>downbeat</string>
			<key>numerator</key><integer>0</integer>
			<key>denominator</key><integer>1</integer>
			<key>sequenceLengthInSubdivisions</key><integer>1</integer>
			<key>sound_type</key><array><string>Cowbell</string></array>
		</dict>
		<dict>
			<key>name</key><string>fifties</string>
			<key>numerator</key><integer>50</integer>
			<key>denominator</key><integer>1</integer>
			<key>is_sequenced</key><true/>
			<key>sequencer_data</key><dict><key>0</key><true/><key>349</key><true/></dict>
			<key>sequenceLengthInSubdivisions</key><integer>350</integer>
			<key>sound_type</key><array><string>Woodblock (Medium)</string></array>
		</dict>
		<dict>
			<key>name</key><string>hostile</string>
			<key>numerator</key><integer>$huge</integer>
			<key>denominator</key><integer>0</integer>
			<key>probability</key><integer>-1</integer>
			<key>is_sequenced</key><true/>
			<key>sequenceLengthInSubdivisions</key><integer>$largest</integer>
			<key>beat_offset</key><integer>$huge</integer>
			<key>beat_offset_numerator</key><integer>0</integer>
			<key>sound_type</key><array><string>Clave</string></array>
		</dict>
	</array>
PLIST
}

# COUNT copies of <integer>VALUE</integer>.
integers() { # count value
    yes "<integer>$2</integer>" | head -n "$1" | tr -d '\n'
}

current_layout_entries() { # name numerator denominator [segments]
    cat <<PLIST
	<key>app_version</key><string>2021.0</string>
	<key>metronome_name</key><string>$1</string>
	<key>bpm</key><real>240</real>
	<key>timeSignatureNumerators</key><array>$(integers "${4:-1}" "$2")</array>
	<key>timeSignatureDenominators</key><array>$(integers "${4:-1}" "$3")</array>
	<key>downbeatevery</key><integer>-5</integer>
	<key>audibleProbability</key><integer>$huge</integer>
	<key>countoffLength</key><integer>-3</integer>
	<key>metronomeTimer</key><integer>$largest</integer>
$(layers)
PLIST
}

plist_document() { # body
    cat <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
$1
</dict>
</plist>
PLIST
}

group_settings=$out/config/tactivo/group.com.quorbel.tactivo.plist

# The current metronome the program stored back, as "numerators/denominators
# steps-of-fifties countoff timer layers".
stored_current() {
    python3 - "$group_settings" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    current = plistlib.load(file)["current_metronome"]
layers = {layer["name"]: layer for layer in current["subdivisions"]}
print("%s/%s %s %s %s %d" % (
    "+".join(map(str, current["timeSignatureNumerators"])),
    "+".join(map(str, current["timeSignatureDenominators"])),
    layers["fifties"]["sequenceLengthInSubdivisions"] if "fifties" in layers else "-",
    current["countoffLength"], current["metronomeTimer"], len(layers)))
PY
}

# A round trip of the widget probe, which the main thread serves every 50 ms:
# the window must answer within the limit of its own time (the wall clock
# less what the machine held it back). Under AddressSanitizer a listing takes
# 10-60 ms; a window that drew one cell per beat of 100,000 segments answered
# after 3 to 12 s of drawing, and one whose main thread waits as long on a
# lock, the engine or the disk fails the same.
answer_limit=1000

# A listing asked for now, answered within the limit of the window's own time
# since `began` (microseconds), when the machine had held it back `held_then`.
answered_since() { # began held_then when
    probes=$((probes + 1))
    local tag="#$probes" line
    printf '%s dump %s\n' "$tag" "$out/widgets.txt" >"$out/probe/request"
    while :; do
        line=
        [ -f "$out/probe/reply" ] && { IFS= read -r line <"$out/probe/reply" || :; } 2>/dev/null
        case $line in
        "ok $tag "*) break ;;
        "failed $tag "*) fail "the probe could not list the screen $3" ;;
        esac
        own_time "$1" "$2"
        [ "$took" -lt "$answer_limit" ] || fail "the window took $took ms of its own to answer $3 (at most $answer_limit ms)"
        kill -0 "$pid" 2>/dev/null || fail "the program died"
        sleep 0.01
    done
    own_time "$1" "$2"
    [ "$took" -lt "$answer_limit" ] || fail "the window took $took ms of its own to answer $3 (at most $answer_limit ms)"
}

answers() { # when
    local began=${EPOCHREALTIME/./}
    held_back
    answered_since "$began" "$held" "$1"
    say "the window answered $1 in $took ms of its own"
}

# Clicks, waits for the action the click dispatches and asks for a listing at
# once: both within the limit of the window's own time from the moment the
# click was sent (starting xdotool on a busy machine is not the window's). The
# listing catches a handler that traces its action and then holds the main
# thread.
click_taken() { # x y action-pattern when
    local before began held_then
    before=$(count "$3")
    click "$1" "$2"
    began=${EPOCHREALTIME/./}
    held_back
    held_then=$held
    until [ "$(count "$3")" -gt "$before" ]; do
        own_time "$began" "$held_then"
        [ "$took" -lt "$answer_limit" ] ||
            fail "the window took $took ms of its own and had not taken the click $4 (at most $answer_limit ms)"
        kill -0 "$pid" 2>/dev/null || fail "the program died"
        sleep 0.01
    done
    answered_since "$began" "$held_then" "after the click $4"
    say "the click was taken $4 and the window answered in $took ms of its own"
}

# Clicks START, plays for two seconds while the beat indicator repaints, asks
# the probe for the screen a few times, clicks STOP: each must answer in time.
start_and_stop() { # shot-name
    dump
    locate widget 'StartStopButton' ''
    local x=$CX y=$CY started stopped
    started=$(count '^metronomeStarted')
    click_taken "$x" "$y" '^sendMetronomeStartCommand' "by START"
    expect_more '^metronomeStarted' "$started"
    for when in 1 2 3 4; do
        sleep 0.4
        answers "while playing ($when)"
    done
    alive
    shot "$1"
    stopped=$(count '^metronomeStopped')
    click_taken "$x" "$y" '^sendMetronomeStopCommand' "by STOP"
    expect_more '^metronomeStopped' "$stopped"
    answers "once stopped"
    alive
    say "START, two seconds of play, listings and STOP: the window answered"
}

# A tempo step stores the current metronome back, on the main thread as it
# handles the key.
store_current() {
    local saves
    saves=$(count '^upDownPressed')
    focus_main
    key Up
    expect_more '^upDownPressed' "$saves"
    settle
}

# Stores the current metronome back and expects it as stored_current prints it.
expect_stored() { # expected what
    store_current
    local stored
    stored=$(stored_current)
    [ "$stored" = "$1" ] || fail "$2 stored back as: $stored"
    say "$2 stored back: $stored"
}

# --- the current metronome in the settings ---------------------------------------

step=1
mkdir -p "$(dirname "$group_settings")"
plist_document "	<key>current_metronome</key>
	<dict>
$(current_layout_entries 'From Settings' "$huge" 4)
	</dict>" >"$group_settings"
start_program
watch_stops
start_and_stop hostile-current
store_current
stored=$(stored_current)
[ "$stored" = "4/4 350 0 0 3" ] || fail "stored back as: $stored"
say "stored back: $stored"
quit_program

# --- loaded from the Saved tab: the current and an old layout ----------------------

step=2
library=$out/data/tactivo/group.com.quorbel.tactivo/metronomes
mkdir -p "$library/Imported"
# A note value of 0: a bar of no length.
plist_document "$(current_layout_entries 'Hostile Current' 7 0)" >"$library/Imported/Hostile Current.metronome"
# The old layout: the bar from "timesignature", layers by name.
plist_document "	<key>metronome_name</key><string>Hostile Old</string>
	<key>timesignature</key><integer>$huge</integer>
	<key>downbeatevery</key><integer>$largest</integer>
	<key>subdivision_names</key><array><string>8th</string><string>odd</string></array>
	<key>soundTypes</key><dict/>
	<key>subdivisionNumerators</key><dict><key>odd</key><integer>$huge</integer></dict>
	<key>subdivisionDenominators</key><dict><key>odd</key><integer>0</integer></dict>
	<key>probabilities</key><dict><key>8th</key><integer>-$huge</integer></dict>" \
    >"$library/Imported/Hostile Old.metronome"
start_program
watch_stops

# Opens the metronome of that name in the Saved tab's Imported folder.
open_saved() { # name
    local name=$1 routes
    tap tab '' '^Saved$'
    # The tab opens where it was left: at the top, or in the folder already.
    for _ in {1..50}; do
        dump
        [ -n "$(find_row widget 'NewMetronomeLink' "^$name\$")" ] && break
        if [ -n "$(find_row widget 'FolderRow' '^Imported$')" ]; then
            tap widget 'FolderRow' '^Imported$'
            continue
        fi
        sleep 0.1
    done
    wait_row widget 'NewMetronomeLink' "^$name\$"
    routes=$(count '^route.*metronomeMainScreen')
    tap widget 'NewMetronomeLink' "^$name\$"
    expect_more '^route.*metronomeMainScreen' "$routes"
    say "$name is current"
    alive
}

for name in 'Hostile Current' 'Hostile Old'; do
    open_saved "$name"
    start_and_stop "${name// /-}"
done
store_current
stored=$(stored_current)
[ "$stored" = "4/4 - 0 0 3" ] || fail "the old layout stored back as: $stored"
say "the old layout stored back: $stored"
quit_program

# --- a bar of 100,000 segments: in the settings, then from the Saved tab -----------

# 100,000 segments of 199/1: every part one an editor sets, the bar 100,000
# times the longest one. The Saved tab's copy is in the binary form (201 KB).
step=3
segments=100000
plist_document "	<key>current_metronome</key>
	<dict>
$(current_layout_entries 'Long Bar' 199 1 "$segments")
	</dict>" >"$group_settings"
plist_document "$(current_layout_entries 'Long Bar' 199 1 "$segments")" >"$out/long-bar.xml"
python3 - "$out/long-bar.xml" "$library/Imported/Long Bar.metronome" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as source, open(sys.argv[2], "wb") as target:
    plistlib.dump(plistlib.load(source), target, fmt=plistlib.FMT_BINARY)
PY
start_program
watch_stops
answers "at start"
start_and_stop long-bar-current
expect_stored "4/4 350 0 0 3" "the long bar in the settings"

open_saved 'Long Bar'
answers "once the long bar is current"
start_and_stop long-bar-saved
expect_stored "4/4 350 0 0 3" "the long bar from the Saved tab"
quit_program
