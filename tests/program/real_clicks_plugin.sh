#!/bin/bash
# The plug-in's UI inside the test host tactivo-lv2-host (the host's own X11
# window, the UI embedded in it), used as a person would: start and stop,
# both steppers' arrows, the control pages, a layer's icon (its settings form,
# closed with Done), slider and knob, Add Subdivision and the time signature
# (closed with Cancel), the Saved tab (its picker, the default entry, the save
# dialog typed into), the Link tab's start/stop sync switch, and the UI closed
# and opened again while the metronome plays. The host records what the
# plug-in renders: clicks a beat apart from the start button on, through
# the closing and reopening, and silence after the stop. Shots in light and,
# in a second run, in dark, where a saved metronome's row is double-clicked
# (apart and in one batch); a third run without sounds shows it says so.
#
# usage: real_clicks_plugin.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
# (the host and the bundle are found beside TACTIVO's build, or through
# TACTIVO_LV2_HOST and TACTIVO_LV2_DIR)
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

build=$(dirname "$tactivo")
host=${TACTIVO_LV2_HOST:-$build/auext/lv2/tactivo-lv2-host}
bundles=${TACTIVO_LV2_DIR:-$build/lv2}
[ -x "$host" ] || fail "no test host at $host"
[ -f "$bundles/TactivoAU.lv2/TactivoAU_ui.so" ] || fail "no UI module in $bundles/TactivoAU.lv2"
wav=$out/plugin.wav
control=$out/control

# Starts the host with the UI open for a number of seconds of audio; extra
# VAR=value words go to its environment. Its standard input stays open on a
# pipe the script writes "close", "open" and "quit" into.
start_host() { # seconds [VAR=value ...]
    local seconds=$1
    shift
    export XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data XDG_CACHE_HOME=$out/cache XDG_RUNTIME_DIR=$runtime
    export TACTIVO_TRACE=actions LV2_PATH=$bundles
    export QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=tactivoprobe TACTIVO_PROBE_DIR=$out/probe
    export QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1
    unset QT_QPA_PLATFORM
    rm -f "$control"
    mkfifo "$control"
    exec 7<>"$control"
    say "starting $host for $seconds s $*"
    (cd "$out" && exec env "$@" "$host" --ui --no-start --seconds "$seconds" --out "$wav" <"$control" \
        >>"$out/stdout.txt" 2>"$err") &
    pid=$!
    wait_for '^tactivo-lv2-host: UI open' 1 600
    wait_window '^Tactivo$' 600 "no window"
    wait_row tab '' '^Metronome$'
    alive
    say "window $window is up"
}

# The audio the host renders at most: the test's own time limit, so that a
# slow machine's walk ends by that limit, never by the host's audio running
# out under it (which closes the UI).
host_seconds=600

host_command() { # close|open|quit
    say "host: $1"
    echo "$1" >&7
}

# Quits the UI, which ends the host's audio too (its seconds are only an
# upper bound, ample for a loaded machine); the host ends with status 0 and
# no report.
quit_host() {
    alive
    host_command quit
    for _ in {1..1200}; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the host did not end"
    wait "$pid"
    local status=$?
    pid=
    exec 7>&-
    say "the host ended with $status"
    if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err"; then
        fail "sanitizer report"
    fi
    [ "$status" = 0 ] || fail "exit status $status"
}

# Clicks a stepper's arrow and expects its action.
arrow() { # n(1 tempo, 2 time signature) down|up pattern
    dump
    locate widget 'UpDownComponent' '' "$1"
    local before x y
    before=$(count "$3")
    read -r x y <<<"$(stepper_point "$2" "$RX" "$RY" "$RW" "$RH")"
    click "$x" "$y"
    expect_more "$3" "$before"
}

click_expecting() { # pattern kind type-regex text-regex [n]
    local pattern=$1 before
    shift
    before=$(count "$pattern")
    tap "$@"
    expect_more "$pattern" "$before"
}


step=1
# Metronomes saved before: the Saved tab lists Bravo where the Metronome
# tab has Add Subdivision.
library=$out/data/tactivo/group.com.quorbel.tactivo/metronomes
mkdir -p "$library"
cp "$fixtures/records/current.metronome" "$library/Alpha.metronome"
cp "$fixtures/records/current.metronome" "$library/Bravo.metronome"
start_host "$host_seconds"
shot metronome-light

step=2
started=$(count '^metronomeStarted')
commands=$(count '^sendMetronomeStartCommand')
dump
locate widget 'StartStopButton' ''
# The render starts between the click and the trace line that answers it.
start_sent=$EPOCHREALTIME
click "$CX" "$CY"
expect_more '^sendMetronomeStartCommand' "$commands"
expect_more '^metronomeStarted' "$started"
start_seen=$EPOCHREALTIME
sleep 1.5
shot playing-light

step=3
arrow 1 up '^upDownPressed.*upDownType: tempo,'
arrow 1 down '^upDownPressed.*upDownType: tempo,'
arrow 2 up '^upDownPressed'
arrow 2 down '^upDownPressed'
say "both steppers' arrows"
alive

# True once the strip of steppers rests on that page (0 is the first): the
# strip, five pages wide, lies that many field widths to the field's left.
strip_on_page() { # page
    dump
    awk -F'\t' -v page="$1" '
        $1 == "widget" && $2 ~ /ControlsField$/ { fx = $4; fy = $5; fw = $6; field = 1 }
        field && $1 == "widget" && $2 == "QWidget" && $5 == fy && $6 == 5 * fw { found = ($4 == fx - page * fw) }
        END { exit !found }' "$out/widgets.txt"
}

step=4
dump
locate widget 'ControlsPageControl' ''
page_y=$CY
click $((RX + RW * 3 / 10)) "$page_y"
eventually strip_on_page 1 || fail "the second page dot did not bring the second page"
shot second-controls-page
click $((RX + RW / 10)) "$page_y"
eventually strip_on_page 0 || fail "the first page dot did not bring the first page back"
alive

# Closes the editor a link opened with its header's button.
close_editor() { # button-text editor-type-regex
    local dismissed
    dismissed=$(count '^route\(type: dismiss\)')
    wait_row widget 'QToolButton' "^$1\$"
    tap widget 'QToolButton' "^$1\$"
    expect_more '^route\(type: dismiss\)' "$dismissed"
    wait_gone widget "$2" '' || fail "the editor stayed open after $1"
}

step=5
click_expecting '^linkPressed.*subdivisionInfo' widget 'SubdivisionIcon' '' 2
wait_row widget 'NavigationHeader$' ''
shot layer-settings
close_editor Done 'NavigationHeader$'
locate widget 'SubdivisionVerticalSlider' '' 2
click "$CX" $((RY + RH / 4))
settle
# Looked for on the screen as the slider's click left it.
dump
locate widget 'SubdivisionKnob' '' 2
click "$CX" "$CY"
settle
shot layers-touched
click_expecting '^linkPressed.*addSubdivision' widget 'AddSubdivisionBar' ''
wait_row widget 'AddSubdivisionView$' ''
shot add-subdivision
close_editor Cancel 'AddSubdivisionView$'
# A tap on the time signature's value opens its screen.
dump
locate widget 'UpDownComponent' '' 2
read -r x y <<<"$(stepper_point value "$RX" "$RY" "$RW" "$RH")"
pressed=$(count '^linkPressed.*timeSignatureButton')
click "$x" "$y"
expect_more '^linkPressed.*timeSignatureButton' "$pressed"
wait_row widget 'TimeSignatureScreen$' ''
shot time-signature
close_editor Cancel 'TimeSignatureScreen$'
alive

step=6
closed=$(count '^tactivo-lv2-host: UI closed')
opened=$(count '^tactivo-lv2-host: UI open')
host_command close
expect_more '^tactivo-lv2-host: UI closed' "$closed"
closed_at=$EPOCHREALTIME
sleep 2
alive
host_command open
expect_more '^tactivo-lv2-host: UI open' "$opened"
reopened_at=$EPOCHREALTIME
wait_row widget 'StartStopButton' ''
sleep 1
shot reopened-playing
alive

step=7
click_expecting '^tabSelected' tab '' '^Saved$'
wait_row widget 'QPushButton' '^Playlists$'
shot saved-light
tap widget 'QPushButton' '^Playlists$'
tap widget 'QPushButton' '^Metronomes$'
saves=$(count '^buttonPressed.*saveMetronome')
tap widget 'QPushButton' '^Save$'
# The save form covers the tab inside the plug-in's window; its Save button
# is the last one listed.
wait_row widget 'QLineEdit' ''
tap widget 'QLineEdit' ''
key ctrl+a
xdotool type --delay 40 "Plug-in Groove"
settle
shot save-dialog
dump
save_buttons=$(awk -F'\t' '$1 == "widget" && $2 ~ /QPushButton/ && $8 ~ /^Save$/' "$out/widgets.txt" | wc -l)
tap widget 'QPushButton' '^Save$' "$save_buttons"
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget '' '^Plug-in Groove$'
shot saved-item
alive

step=8
click_expecting '^tabSelected' tab '' '^Link$'
wait_row widget 'QLabel' '^Start Stop Sync$'
shot link-light
# The Link switch itself would open a network session; its sync switch only
# records the choice.
dump
locate widget 'FormSwitch' '' 2
click "$CX" "$CY"
settle
# The form may lay itself out anew for the choice: the switch is looked for again.
dump
locate widget 'FormSwitch' '' 2
click "$CX" "$CY"
settle
alive

step=9
click_expecting '^tabSelected' tab '' '^Metronome$'
stopped=$(count '^metronomeStopped')
commands=$(count '^sendMetronomeStopCommand')
dump
locate widget 'StartStopButton' ''
stop_sent=$EPOCHREALTIME
click "$CX" "$CY"
expect_more '^sendMetronomeStopCommand' "$commands"
expect_more '^metronomeStopped' "$stopped"
stop_seen=$EPOCHREALTIME
sleep 1
# Choosing a metronome stops the one playing, so the default entry comes last.
tap tab '' '^Saved$'
wait_row widget '' '^Default Metronome$'
click_expecting '^setMetronome' widget '' '^Default Metronome$'
alive
quit_host

# What the host rendered: the clicks' onsets, a beat (0.5 s at 120) apart or
# less from the first to the last, lasting as long as the metronome played
# (closing and reopening included), and nothing after them. The render took
# the start and the stop each between a click and its trace line, so it
# played at least from the start's line to the stop's click and at most from
# the start's click to the stop's line, however late the script looked. A
# host that fell behind the clock on a loaded machine renders a span that
# much shorter or longer.
step=10
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
played_least=$(seconds_between "$start_seen" "$stop_sent")
played_most=$(seconds_between "$start_sent" "$stop_seen")
behind=$(sed -n 's/^tactivo-lv2-host: at most \([0-9.]*\) s behind the clock$/\1/p' "$err" | tail -n 1)
[ -n "$behind" ] || fail "the host did not say how far it fell behind the clock"
# The samples are 32-bit floats after the "data" chunk's header, the two
# channels interleaved; the rate is the host's default, 48000.
data=$(grep -obUa 'data' "$wav" | head -n 1 | cut -d: -f1)
[ -n "$data" ] || fail "no samples in $wav"
verdict=$(od -An -v -tf4 -w8 -j $((data + 8)) "$wav" |
    awk -v rate=48000 -v least="$played_least" -v most="$played_most" -v behind="$behind" '
    { value = $1 < 0 ? -$1 : $1
      if (value > 0.05) { if (NR - last > rate / 10) onset[++n] = NR; last = NR } }
    END {
        if (n < 2) { print "FAIL " n " clicks"; exit }
        longest = 0
        for (i = 2; i <= n; i++) if (onset[i] - onset[i - 1] > longest) longest = onset[i] - onset[i - 1]
        span = (onset[n] - onset[1]) / rate
        printf "clicks %d, span %.2f s (played %.2f to %.2f s, the host at most %.2f s behind), longest gap %.3f s", \
            n, span, least, most, behind, longest / rate
        if (longest / rate > 0.55) printf " FAIL: a gap"
        if (span < least - 1 - behind) printf " FAIL: the clicks stopped early"
        if (span > most + 1 + behind) printf " FAIL: the clicks went on after the stop"
        print ""
    }')
say "rendered: $verdict"
case $verdict in *FAIL*|"") fail "the rendered clicks are not what the UI played" ;; esac
say "closed at +$(seconds_between "$start_seen" "$closed_at") s, reopened at +$(seconds_between "$start_seen" "$reopened_at") s"

step=11
start_host "$host_seconds" TACTIVO_APPEARANCE=dark
shot metronome-dark
tap tab '' '^Saved$'
wait_row widget 'QPushButton' '^Playlists$'
shot saved-dark
tap tab '' '^Link$'
wait_row widget 'QLabel' '^Start Stop Sync$'
shot link-dark
tap tab '' '^Metronome$'

# A double click on a saved metronome's row opens it. Its second click, 150
# or 250 ms after the first or in one batch with it, reaches nothing of the
# Metronome tab that replaced the list (the row lies over Add Subdivision);
# only a row still shown takes it (in one batch, or on a main thread too busy
# to have replaced the list). A click on the Saved tab, sent after it, shows
# it was handled.
step=12
reached='^(linkPressed|sliderChanged|buttonPressed|upDownPressed|switchChanged|segmentedChanged|sendMetronome)'
wait_row widget 'AddSubdivisionBar' ''
locate widget 'AddSubdivisionBar' ''
bar_top=$RY bar_bottom=$((RY + RH))
for how in 150 250 busy; do
    tap tab '' '^Saved$'
    wait_row widget 'NewMetronomeLink' '^Bravo$'
    locate widget 'NewMetronomeLink' '^Bravo$'
    [ "$CY" -gt "$bar_top" ] && [ "$CY" -lt "$bar_bottom" ] || fail "Bravo's row does not lie over Add Subdivision"
    loads=$(count '^setMetronome')
    others=$(count "$reached")
    if [ "$how" = busy ]; then
        double_click "$CX" "$CY" busy
    else
        point_at "$CX" "$CY"
        xdotool click --repeat 2 --delay "$how" 1
    fi
    expect_more '^setMetronome' "$loads"
    saved_tabs=$(count '^tabSelected\(tab: saved\)')
    tap tab '' '^Saved$'
    for _ in {1..100}; do
        [ "$(count "$reached")" = "$others" ] || break
        [ "$(count '^tabSelected\(tab: saved\)')" -gt "$saved_tabs" ] && break
        sleep 0.1
    done
    [ "$(count "$reached")" = "$others" ] ||
        fail "the second click of a double click ($how) on Bravo reached: $(grep -E "$reached" "$err" | tail -n 1)"
    [ "$(count '^tabSelected\(tab: saved\)')" -gt "$saved_tabs" ] || fail "the Saved tab did not open again"
    dump
    [ -z "$(find_row widget 'AddSubdivisionView$' '')" ] || fail "a double click ($how) on Bravo opened Add Subdivision"
    say "Bravo double-clicked ($how): opened, the Metronome tab untouched"
    alive
done
quit_host

# Without its sounds the plug-in's screen says they are missing, rather than
# playing silence while its beats light up.
step=13
mkdir -p "$out/no-sounds"
start_host "$host_seconds" TACTIVO_RESOURCES="$out/no-sounds"
wait_row widget 'QLabel' '^The click sounds are missing'
shot missing-sounds
quit_host
say "done"
