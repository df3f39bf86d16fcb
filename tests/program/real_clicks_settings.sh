#!/bin/bash
# The Settings tab of the real program used as a person would: every row of
# every section clicked (switches, segments, the peak slider, the MIDI
# channel picker and latency stepper, links and pushed pages with their way
# back), the About page and its two links (handed to a stand-in for the
# desktop's opener, which only notes them), the app icon choice, the Link
# page (its switch for Link itself stays off: no network here); shots in
# light and dark.
#
# usage: real_clicks_settings.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

# The desktop's opener: the addresses are noted, nothing opens.
mkdir -p "$out/bin" "$out/cloud"
cat >"$out/bin/xdg-open" <<OPENER
#!/bin/sh
echo "\$1" >>"$out/opened.txt"
OPENER
chmod +x "$out/bin/xdg-open"
settings_file=$out/config/tactivo/group.com.quorbel.tactivo.plist
local_store=$out/data/tactivo/group.com.quorbel.tactivo
cloud_store=$out/cloud/Documents

# One line per file of a store's four moved folders: its checksum (hidden
# names, the write temporaries, left out).
store_sums() { # store...
    local store
    for store in "$@"; do
        for folder in metronomes playlists presets sounds; do
            [ -d "$store/$folder" ] || continue
            find "$store/$folder" -type f ! -name '.*' -exec md5sum {} + | cut -d' ' -f1
        done
    done | sort
}

store_count() { store_sums "$@" | grep -c . ; }

# Both stores hold files of the same names in every moved folder: a sync
# client's other device wrote the cloud's.
seed_clashes() { # store tag
    mkdir -p "$1/metronomes/Gigs" "$1/playlists" "$1/presets" "$1/sounds"
    cp "$fixtures/records/current.metronome" "$1/metronomes/Groove 124.metronome"
    cp "$fixtures/records/current.metronome" "$1/metronomes/Gigs/Ballad 118.metronome"
    cp "$fixtures/records/friday.playlist" "$1/playlists/Friday Gig.playlist"
    echo "$2 warm preset" >"$1/presets/Warm.preset"
    echo "$2 kick" >"$1/sounds/Kick.wav"
}

# Waits until the migration has taken every file out of the store.
wait_emptied() { # store
    for _ in {1..300}; do
        [ "$(store_count "$1")" = 0 ] && return 0
        alive
        sleep 0.1
    done
    fail "files stayed in $1: $(store_sums "$1" | wc -l)"
}

# Every file of both stores is still there, byte for byte.
expect_same_files() { # sums-before
    local now
    now=$(store_sums "$local_store" "$cloud_store")
    [ "$now" = "$1" ] || fail "the move lost or changed files: $(echo "$1" | grep -c .) before, $(echo "$now" | grep -c .) after"
}

# The form's visible rectangle, as FX FY FW FH.
form_rect() {
    local row
    row=$(awk -F'\t' '$1 == "widget" && $2 ~ /tactivo::Form$/ { print $4, $5, $6, $7; exit }' "$out/widgets.txt")
    # A page that does not scroll: the window.
    [ -n "$row" ] || row=$(awk -F'\t' '$1 == "widget" && $2 == "QMainWindow" { print $4, $5, $6, $7; exit }' "$out/widgets.txt")
    [ -n "$row" ] || fail "no settings form on screen"
    read -r FX FY FW FH <<<"$row"
}

# Scrolls the form until the row's centre is well inside it; sets CX CY.
reveal() { # kind type-regex text-regex
    local row
    for _ in {1..60}; do
        dump
        form_rect
        row=$(find_row "$@")
        if [ -n "$row" ]; then
            read -r RX RY RW RH <<<"$row"
            CX=$((RX + RW / 2))
            CY=$((RY + RH / 2))
            if [ "$CY" -gt $((FY + 30)) ] && [ "$CY" -lt $((FY + FH - 30)) ]; then
                return 0
            fi
            point_at $((FX + FW / 2)) $((FY + FH / 2))
            if [ "$CY" -le $((FY + 30)) ]; then xdotool click 4; else xdotool click 5; fi
        else
            point_at $((FX + FW / 2)) $((FY + FH / 2))
            xdotool click 5
        fi
        settle
    done
    fail "could not scroll to $1 /$2/ /$3/"
}

to_top() {
    dump
    form_rect
    point_at $((FX + FW / 2)) $((FY + FH / 2))
    for _ in {1..40}; do xdotool click 4; done
    settle
}

# Clicks the switch on the row titled so.
flip() { # title-regex
    reveal widget 'QLabel' "$1"
    local ty=$CY row
    row=$(awk -F'\t' -v y="$ty" '$1 == "widget" && $2 ~ /FormSwitch$/ {
              c = $5 + $7 / 2; d = c - y; if (d < 0) d = -d; if (d < 16) { print $4, $5, $6, $7; exit } }' \
        "$out/widgets.txt")
    [ -n "$row" ] || fail "no switch beside /$1/"
    read -r RX RY RW RH <<<"$row"
    click $((RX + RW / 2)) $((RY + RH / 2))
    settle
    alive
}

# Expects one more traced action matching the pattern after the step.
expect_action() { # pattern before
    expect_more "$1" "$2"
    say "sent: $(grep -E "$1" "$err" | tail -n 1)"
}

actions() { count '^[a-zA-Z]+\('; }

# Follows a link row to its page and comes back with the bar's Settings button.
visit() { # title page-widget-regex [shot-name]
    reveal widget 'QLabel' "^$1\$"
    click "$CX" "$CY"
    wait_row widget 'NavigationHeader$' ''
    [ -z "$2" ] || wait_row widget "$2" ''
    sleep 0.3
    [ -z "${3:-}" ] || shot "$3"
    alive
    tap widget 'QToolButton' '^Settings$'
    wait_row widget 'QLabel' '^Settings$'
    say "$1: the page came and went"
}

# The screen angle in degrees (y pointing down, so a clockwise turn grows it)
# of the brightest ray from the dial's centre in a shot: the wheel's white
# arm (the beat marks are drawn half transparent). Reads the PNG itself.
arm_angle() { # png centre-x centre-y side
    python3 - "$@" <<'PY'
import math, struct, sys, zlib
path, cx, cy, side = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
data = open(path, 'rb').read()
pos, idat = 8, bytearray()
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
    elif kind == b'IDAT':
        idat += body
    pos += 12 + length
n = 3 if colour == 2 else 4
stride = width * n
raw = zlib.decompress(bytes(idat))
rows, previous = [], bytearray(stride)
for y in range(min(height, int(cy + side / 2) + 2)):
    kind = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    if kind == 1:
        for i in range(n, stride):
            line[i] = (line[i] + line[i - n]) & 255
    elif kind == 2:
        line = bytearray((a + b) & 255 for a, b in zip(line, previous))
    elif kind == 3:
        for i in range(stride):
            line[i] = (line[i] + (((line[i - n] if i >= n else 0) + previous[i]) >> 1)) & 255
    elif kind == 4:
        for i in range(stride):
            a, b = (line[i - n] if i >= n else 0), previous[i]
            c = previous[i - n] if i >= n else 0
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    previous = line
best, brightest = 0.0, -1
for step in range(720):
    dx, dy = math.cos(math.radians(step / 2)), math.sin(math.radians(step / 2))
    total = 0
    for along in range(10, 46):
        x, y = round(cx + dx * side * along / 100), round(cy + dy * side * along / 100)
        pixel = rows[y][x * n:x * n + 3]
        total += (max(pixel) + min(pixel)) // 2
    if total > brightest:
        best, brightest = step / 2, total
print(best)
PY
}

# The place in the bar (curBeatInMeasure) of the last beat traced before a
# shot's note in the standard error; none before the first beat.
beat_at_shot() { # shot
    awk -v note="probe: shot $1" '
        /^changeBeatInMeasure\(/ { beat = $0; sub(/.*curBeatInMeasure: /, "", beat); sub(/[,)].*/, "", beat) }
        $0 == note { print beat; exit }' "$err"
}

# Chooses the wheel direction titled so (stored as the raw value given), then
# plays the wheel (4/4): the arm sweeps a quarter of the dial a beat, from the
# top. When a shot is taken it lies in the quarter of the beat traced last, or
# in the quarter before where the screen was not drawn again since that beat.
# On the second and the fourth beat those two quarters make the half of the
# dial the direction turns to (the right half clockwise on the second beat),
# however long the machine takes between shots. A program held back past a
# beat gets the beats it missed at once and the arm sweeps on from where it
# was drawn, a shot then finds it two quarters back, on the wrong side: shots
# are taken until three on those beats show it clearly on the right side, and
# most must (a wheel turning the other way shows none there).
wheel_turns() { # title raw-value
    reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' "^$1\$"
    click "$CX" "$CY"
    eventually setting_is wheelCircleDirection "$2" || fail "$1 stored $(setting wheelCircleDirection), not $2"
    tap tab '' '^Wheel$'
    wait_row widget 'CircleScreenView' ''
    locate widget 'CircleScreenView' ''
    local wx=$RX wy=$RY ww=$RW wh=$RH button
    button=$(awk -F'\t' -v x="$wx" -v y="$wy" -v w="$ww" -v h="$wh" '
        $1 == "widget" && $2 ~ /StartStopButton/ && $4 >= x && $5 >= y && $4 + $6 <= x + w && $5 + $7 <= y + h {
            print $4, $5, $6, $7; exit }' "$out/widgets.txt")
    [ -n "$button" ] || fail "no START on the Wheel tab"
    local bx by bw bh
    read -r bx by bw bh <<<"$button"
    # The dial: the largest square centred in the view inset by 10, above the
    # button and 8 more.
    local aw=$((ww - 20)) ah=$((by - wy - 8 - 20))
    local side=$((aw < ah ? aw : ah)) dx=$((wx + 10 + aw / 2)) dy=$((wy + 10 + ah / 2))
    local started stopped file index beat angle side_seen seen=() wrong=()
    started=$(count '^metronomeStarted')
    click $((bx + bw / 2)) $((by + bh / 2))
    expect_more '^metronomeStarted' "$started"
    for index in {1..40}; do
        shot "wheel-${1,,}-$index"
        file=$(printf '%s/shots/%02d-wheel-%s-%s.png' "$out" "$shots" "${1,,}" "$index")
        beat=$(beat_at_shot "$file")
        [ "$beat" = 1 ] || [ "$beat" = 3 ] || continue
        angle=$(arm_angle "$file" "$dx" "$dy" "$side") || fail "could not read $file"
        # The side of the arm, unless it lies within 15 degrees of the
        # vertical (at a quarter's end, as while a late beat is awaited).
        side_seen=$(awk -v a="$angle" 'BEGIN { x = cos(a * 3.14159265358979 / 180)
            print (x > 0.26 ? "right" : x < -0.26 ? "left" : "") }')
        [ -n "$side_seen" ] || continue
        case "$1/$beat/$side_seen" in
        Clockwise/1/right | Clockwise/3/left | Counterclockwise/1/left | Counterclockwise/3/right)
            seen+=("beat $((beat + 1)) $angle $side_seen") ;;
        *) wrong+=("beat $((beat + 1)) $angle") ;;
        esac
        [ "${#seen[@]}" -lt 3 ] || break
    done
    stopped=$(count '^metronomeStopped')
    click $((bx + bw / 2)) $((by + bh / 2))
    expect_more '^metronomeStopped' "$stopped"
    say "$1: the arm on screen at $(printf '%s; ' "${seen[@]}")"
    [ "${#wrong[@]}" = 0 ] || say "$1: shots two quarters back after a late beat: $(printf '%s; ' "${wrong[@]}")"
    [ "${#seen[@]}" -ge 3 ] && [ "${#wrong[@]}" -lt "${#seen[@]}" ] ||
        fail "$1: the arm did not turn ${1,,} (right: $(printf '%s; ' "${seen[@]}") wrong: $(printf '%s; ' "${wrong[@]}"))"
    # Back where the page was left, scrolled down to the circle view.
    tap tab '' '^Settings$'
    wait_row widget 'QLabel' '^Direction$'
}

open_settings() {
    tap tab '' '^Settings$'
    wait_row widget 'QLabel' '^Help$'
}

walk_everything() {
    local before

    # Help and Walkthrough go to the router.
    before=$(count '^linkPressed.*help')
    reveal widget QLabel '^Help$'
    click "$CX" "$CY"
    expect_action '^linkPressed.*help' "$before"
    focus_main
    before=$(count '^linkPressed.*walkthrough')
    reveal widget QLabel '^Walkthrough$'
    click "$CX" "$CY"
    expect_action '^linkPressed.*walkthrough' "$before"
    wait_row widget 'QToolButton' '^Close$'
    tap widget 'QToolButton' '^Close$'
    focus_main
    wait_row widget 'QLabel' '^Help$'

    # About, its links, and back.
    reveal widget QLabel '^About$'
    click "$CX" "$CY"
    wait_row widget 'QLabel' '^Comments\? Concerns\?$'
    shot about
    before=$(count '^route.*openURL')
    tap widget 'QPushButton' '^tactivo\.quorbel\.org$'
    expect_action '^route.*openURL' "$before"
    before=$(count '^route.*openURL')
    tap widget 'QPushButton' '^Email tactivo$'
    expect_action '^route.*openURL' "$before"
    # The help step's manual is in the file already, and each address is
    # handed over by a process of its own: wait for both addresses themselves.
    eventually grep -q '^https://tactivo.quorbel.org' "$out/opened.txt" || fail "the web address was not handed over"
    eventually grep -q '^mailto:tactivo@quorbel.org' "$out/opened.txt" || fail "the mail address was not handed over"
    tap widget 'QToolButton' '^Settings$'
    wait_row widget 'QLabel' '^Settings$'

    visit Usage '' usage

    # iCloud: the migration first, then the store. Same names in both
    # stores: every file stays, the incoming one under the next free name.
    local sums
    sums=$(store_sums "$local_store" "$cloud_store")
    say "before the move to iCloud: $(store_count "$local_store") local, $(store_count "$cloud_store") in iCloud"
    before=$(count '^migrateSavedFilesToCloud')
    local stores
    stores=$(count '^setUseCloud')
    flip '^iCloud sync$'
    expect_action '^migrateSavedFilesToCloud' "$before"
    expect_more '^setUseCloud' "$stores"
    wait_row widget QLabel '^Your files are being migrated to iCloud\.$'
    wait_emptied "$local_store"
    # The move ends naming the files that took a new name, over the first alert.
    wait_row widget QLabel '^5 moved files took a new name, as iCloud already had a file of that name: ".+" is now ".+ [(]2[)][.].+" and 2 more[.]'
    press_in_alert '^5 moved files took a new name' '^Okay$'
    press_in_alert '^Your files are being migrated' '^Okay$'
    focus_main
    expect_same_files "$sums"
    for name in "metronomes/Groove 124 (2).metronome" "metronomes/Gigs/Ballad 118 (2).metronome" \
        "playlists/Friday Gig (2).playlist" "presets/Warm (2).preset" "sounds/Kick (2).wav"; do
        [ -f "$cloud_store/$name" ] || fail "no $name in iCloud"
    done
    grep -q '^local kick$' "$cloud_store/sounds/Kick (2).wav" || fail "the local Kick.wav is not the one renamed"

    # And back, with files of the same names made locally meanwhile.
    seed_clashes "$local_store" newer
    sums=$(store_sums "$local_store" "$cloud_store")
    say "before the move back: $(store_count "$local_store") local, $(store_count "$cloud_store") in iCloud"
    before=$(count '^migrateSavedFilesToLocal')
    stores=$(count '^setUseCloud')
    flip '^iCloud sync$'
    expect_action '^migrateSavedFilesToLocal' "$before"
    expect_more '^setUseCloud' "$stores"
    wait_row widget QLabel '^Your files are being migrated from iCloud'
    wait_emptied "$cloud_store"
    wait_row widget QLabel '^[0-9]+ moved files took a new name, as this device already had a file of that name: ".+" is now ".+" and [0-9]+ more[.]'
    press_in_alert 'moved files took a new name, as this device' '^Okay$'
    press_in_alert '^Your files are being migrated' '^Okay$'
    focus_main
    expect_same_files "$sums"
    grep -q '^newer kick$' "$local_store/sounds/Kick.wav" || fail "the local Kick.wav was replaced"
    say "after the move back: $(store_count "$local_store") local, none in iCloud"

    for title in 'Disable auto-lock' 'Play in background' 'Mix with other audio' 'Haptic feedback' \
        'Show downbeat' "Auto-add 'Every beat'" 'Visual beat indicator' 'Animate subdivisions'; do
        before=$(count '^switchChanged')
        flip "^$title\$"
        expect_action '^switchChanged' "$before"
    done

    # Downbeat settings: presented, closed with Done.
    reveal widget QLabel '^Downbeat settings$'
    click "$CX" "$CY"
    wait_row widget 'QToolButton' '^Done$'
    shot downbeat-settings
    tap widget 'QToolButton' '^Done$'
    wait_gone widget 'QToolButton' '^Done$' || fail "Done left the downbeat settings open"
    focus_main

    # Sliders: volume, then probability.
    for segment in Volume Probability; do
        before=$(count '^segmentedChanged.*sliderMode')
        reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' "^$segment\$"
        click "$CX" "$CY"
        expect_action '^segmentedChanged.*sliderMode' "$before"
    done

    # Round tempo: the key changes, nothing is sent.
    before=$(actions)
    flip '^Round tempo to 10s on hold$'
    [ "$(actions)" = "$before" ] || fail "Round tempo sent an action"

    visit 'Ableton Link' 'LinkSettings|tactivo::Form' link
    reveal widget QLabel '^Ableton Link$'
    click "$CX" "$CY"
    wait_row widget QLabel '^Start Stop Sync$'
    flip '^Start Stop Sync$'
    flip '^Start Stop Sync$'
    tap widget 'QToolButton' '^Settings$'
    wait_row widget 'QLabel' '^Settings$'

    # Inspector.
    for title in 'Show inspector tab' 'Show peak lines'; do
        before=$(count '^switchChanged')
        flip "^$title\$"
        expect_action '^switchChanged' "$before"
    done
    # The tab follows its switch at once, both ways.
    tab_shown() { dump; [ -n "$(find_row tab '' "^$1\$")" ]; }
    tab_gone() { ! tab_shown "$1"; }
    eventually tab_gone Inspector || fail "the Inspector tab stayed after its switch went off"
    flip '^Show inspector tab$'
    eventually tab_shown Inspector || fail "the Inspector tab did not come back"
    say "Show inspector tab removed and restored the Inspector tab"
    reveal widget QSlider ''
    before=$(actions)
    click $((RX + RW / 4)) "$CY"
    settle
    [ "$(actions)" = "$before" ] || fail "the peak slider sent an action"

    visit 'Latency calibration' ''

    before=$(count '^segmentedChanged.*inspectorInputType')
    reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' '^MIDI$'
    click "$CX" "$CY"
    expect_action '^segmentedChanged.*inspectorInputType' "$before"
    wait_row widget QLabel '^MIDI channel$'
    reveal widget QLabel '^MIDI latency \(frames\)$'
    shot inspector-midi
    # The channel: one down, Done.
    before=$(count '^segmentedChanged.*inspectorMidiChannel')
    reveal widget 'PickerWithKeyboard$' ''
    click "$CX" "$CY"
    wait_row widget 'PickerColumn$' ''
    settle
    key Down
    tap widget QPushButton '^Done$'
    expect_action '^segmentedChanged.*inspectorMidiChannel' "$before"
    eventually grep -q '^Listen on MIDI Channel: ' "$out/stdout.txt" || fail "no channel line"
    focus_main
    # The latency: up twice, down once.
    latency() { plist_value "$settings_file" inspectorMidiLatencyCompensation; }
    latency_is() { [ "$(latency)" = "$1" ]; }
    latency_left() { ! latency_is "$1"; }
    # Each press is stored before the next: the first up stores the value
    # expected at the end. Each button is found again before its press: the
    # stepper's value is written anew and its row laid out again after each.
    local button was row
    for button in '^[+]$' '^[+]$' '^−$'; do
        was=$(latency)
        reveal widget 'FormStepper$' ''
        row=$(awk -F'\t' -v x="$RX" -v y="$RY" -v w="$RW" -v h="$RH" -v text="$button" '
            $1 == "widget" && $2 == "QToolButton" && $8 ~ text && $4 >= x && $5 >= y && $4 + $6 <= x + w && $5 + $7 <= y + h {
                print $4, $5, $6, $7; exit }' "$out/widgets.txt")
        [ -n "$row" ] || fail "no button /$button/ on the latency stepper ($RX $RY $RW $RH)"
        read -r RX RY RW RH <<<"$row"
        click $((RX + RW / 2)) $((RY + RH / 2))
        eventually latency_left "$was" || fail "a press on the latency stepper left it at $was"
    done
    eventually latency_is 50 || fail "the latency is $(latency), not 50"
    before=$(count '^segmentedChanged.*inspectorInputType')
    reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' '^Audio$'
    click "$CX" "$CY"
    expect_action '^segmentedChanged.*inspectorInputType' "$before"
    wait_row widget QLabel '^Latency calibration$'

    # Circle view and grid.
    for tab in Wheel Grid; do
        before=$(count '^switchChanged')
        flip "^Show ${tab,,} tab\$"
        expect_action '^switchChanged' "$before"
        eventually tab_gone "$tab" || fail "the $tab tab stayed after its switch went off"
        flip "^Show ${tab,,} tab\$"
        eventually tab_shown "$tab" || fail "the $tab tab did not come back"
    done
    before=$(actions)
    for title in 'Show subdivision circles' 'Show subdivision geometric shapes' 'Highlight primary node'; do
        flip "^$title\$"
    done
    for segment in Counterclockwise Clockwise Ticks None Spokes; do
        reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' "^$segment\$"
        click "$CX" "$CY"
        settle
    done
    [ "$(actions)" = "$before" ] || fail "a wheel drawing option sent an action"
    # Each direction's title is the way the arm turns on screen.
    wheel_turns Counterclockwise 1
    wheel_turns Clockwise 0

    # Export: the bundle, then each form opened and closed.
    before=$(count '^buttonPressed.*exportAll')
    reveal widget QPushButton '^Export metronomes$'
    click "$CX" "$CY"
    expect_action '^buttonPressed.*exportAll' "$before"
    # The bundle is written, then its share sheet comes up.
    wait_row widget QPushButton '^Cancel$'
    tap widget QPushButton '^Cancel$'
    wait_gone widget QPushButton '^Cancel$' || fail "Cancel left the share sheet open"
    focus_main
    for form in audio MIDI; do
        before=$(count '^buttonPressed')
        reveal widget QPushButton "^Export $form\$"
        click "$CX" "$CY"
        expect_action '^buttonPressed' "$before"
        wait_row widget 'QToolButton' '^Close$'
        tap widget 'QToolButton' '^Close$'
        focus_main
        wait_row widget QPushButton '^Export metronomes$'
    done

    # The app icon: vintage, then the default again.
    reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' '^Vintage HD$'
    click "$CX" "$CY"
    eventually grep -q 'HD-Icon' "$out/config/tactivo/alternate-icon" 2>/dev/null ||
        fail "the alternate icon was not recorded"
    shot settings-bottom
    reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' '^Default$'
    click "$CX" "$CY"
    eventually test ! -e "$out/config/tactivo/alternate-icon" || fail "the primary icon was not restored"
    alive
}

step=1
seed_clashes "$local_store" local
seed_clashes "$cloud_store" cloud
start_program PATH="$out/bin:$PATH" TACTIVO_CLOUD_CONTAINER="$out/cloud"
open_settings
shot settings-top
walk_everything
quit_program

step=2
start_program PATH="$out/bin:$PATH" TACTIVO_APPEARANCE=dark
open_settings
shot dark-settings-top
dump
reveal widget QLabel '^iCloud sync$'
shot dark-icloud-off
reveal widget QLabel '^About$'
click "$CX" "$CY"
wait_row widget 'QLabel' '^Comments\? Concerns\?$'
shot dark-about
tap widget 'QToolButton' '^Settings$'
wait_row widget 'QLabel' '^Help$'
reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' '^MIDI$'
click "$CX" "$CY"
wait_row widget QLabel '^MIDI channel$'
reveal widget QLabel '^MIDI latency \(frames\)$'
shot dark-inspector-midi
reveal widget QLabel '^Ableton Link$'
click "$CX" "$CY"
wait_row widget QLabel '^Start Stop Sync$'
shot dark-link
tap widget 'QToolButton' '^Settings$'
wait_row widget 'QLabel' '^Settings$'
reveal widget 'QAbstractButton|QPushButton|QToolButton|Segment' '^Vintage HD$'
shot dark-settings-bottom
quit_program
echo "real clicks on the Settings tab: every step passed"
