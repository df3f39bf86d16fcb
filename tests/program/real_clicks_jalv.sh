#!/bin/bash
# The plug-in in a real host: jalv.gtk3 loads the bundle from the build tree
# against a dummy-backend JACK server of this test's own and embeds the
# plug-in's X11 interface in its GTK window. Its ports show in jack_lsp; the
# tempo is raised in the interface before the first start, and a JACK client
# of the test (jack_recorder.c) records the plug-in's left output. Twice, at
# host rates other than the sounds' own: at 44100 Hz started with START (and
# a metronome saved under a typed name), at 96000 Hz, where a new instance
# starts from what the user last set, started with the space bar (and the
# interface follows the host's window when it is resized). Each recording:
# clicks a beat of the new tempo apart from the start on, the first beat heard
# (a downbeat first), each click as long in time at both rates, silence after
# the stop; jalv ends cleanly, the second time with its Ctrl+Q typed into the
# plug-in's interface. Shots in light and, in the second run, in dark. A
# third run, under a window manager, opens the plug-in's alerts from their
# menus: each stays above jalv's window and holds the interface's clicks
# until it is answered.
#
# A bundle built with AddressSanitizer runs in the uninstrumented host with
# the sanitizer runtimes preloaded (and sanitizer_preload.c, which keeps them
# from hanging GTK's start), so the check runs in the sanitizer build too.
#
# usage: real_clicks_jalv.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
# (the bundle is found beside TACTIVO's build, or through TACTIVO_LV2_DIR)
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

here=$(dirname "${BASH_SOURCE[0]}")
build=$(dirname "$tactivo")
bundles=${TACTIVO_LV2_DIR:-$build/lv2}
module=$bundles/TactivoAU.lv2/TactivoAU.so
[ -f "$bundles/TactivoAU.lv2/TactivoAU_ui.so" ] || fail "no UI module in $bundles/TactivoAU.lv2"
for tool in jalv.gtk3:jalv jackd:jackd2 jack_lsp:jackd2; do
    command -v "${tool%%:*}" >/dev/null || fail "no ${tool%%:*} (package ${tool#*:})"
done

period=256
# JACK's servers and clients meet by name in a folder every server of the
# machine shares, so this run's have names of their own, none the same.
server=tactivo-jack-$$
client=tactivo-jalv-$$
recording=
jackd_pid=
recorder=

stop_server() {
    [ -n "$recorder" ] && kill -0 "$recorder" 2>/dev/null && kill -KILL "$recorder" 2>/dev/null
    if [ -n "$jackd_pid" ] && kill -0 "$jackd_pid" 2>/dev/null; then
        kill -TERM "$jackd_pid"
        wait "$jackd_pid" 2>/dev/null
    fi
    jackd_pid=
}
trap 'cleanup; stop_server' EXIT

${CC:-cc} -O1 -o "$out/jack_recorder" "$here/jack_recorder.c" -ljack || fail "the recorder cannot be built"

# The sanitizer runtimes the module was linked with, for the host to preload.
preload=
runtimes=$(ldd "$module" | awk '$1 ~ /^lib(a|ub)san\.so/ { print $3 }' | tr '\n' ' ')
if [ -n "$runtimes" ]; then
    ${CC:-cc} -shared -fPIC -o "$out/sanitizer_preload.so" "$here/sanitizer_preload.c" ||
        fail "the preload library cannot be built"
    preload="$runtimes$out/sanitizer_preload.so"
    say "the module is sanitizer-built: jalv preloads $preload"
fi

# The server takes clients synchronously: a cycle ends once every client has
# run, so what the recorder receives is the plug-in's output, frame for frame,
# however busy the machine (a long timeout keeps a slow client in the graph).
# A machine runs eight JACK servers at most: while other tests hold them all,
# this one waits for a place.
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
start_server() { # rate
    local up=
    say "starting jackd $server at $1 Hz, $period frames"
    for _ in {1..1200}; do
        if [ -z "$jackd_pid" ]; then
            jackd --no-realtime --sync --timeout 20000 -n "$server" -d dummy -r "$1" -p "$period" \
                >"$out/jackd.log" 2>&1 &
            jackd_pid=$!
        fi
        jack_lsp >/dev/null 2>&1 && up=1 && break
        if ! kill -0 "$jackd_pid" 2>/dev/null; then
            grep -q 'Too many servers' "$out/jackd.log" || fail "jackd ended: $(cat "$out/jackd.log")"
            wait "$jackd_pid"
            jackd_pid=
            sleep 0.9
        fi
        sleep 0.1
    done
    [ -n "$up" ] || fail "jackd takes no clients: $(cat "$out/jackd.log")"
}

# Starts jalv with the plug-in's interface; extra VAR=value words go to its
# environment.
start_jalv() { # [VAR=value ...]
    export XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data XDG_CACHE_HOME=$out/cache XDG_RUNTIME_DIR=$runtime
    export TACTIVO_TRACE=actions LV2_PATH=$bundles
    export QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=tactivoprobe TACTIVO_PROBE_DIR=$out/probe
    export QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1
    unset QT_QPA_PLATFORM
    local sanitizer=()
    # GTK's leaks are not ours; the plug-in's errors still end the host.
    [ -n "$preload" ] && sanitizer=("LD_PRELOAD=$preload" "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0")
    say "starting jalv.gtk3 $*"
    (cd "$out" && exec env "${sanitizer[@]}" "$@" jalv.gtk3 --jack-name "$client" --exact-jack-name \
        urn:tactivo:TactivoAU >>"$out/stdout.txt" 2>"$err") &
    pid=$!
    local ports=
    for _ in {1..1200}; do
        ports=$(jack_lsp 2>/dev/null | grep "^$client:" | tr '\n' ' ')
        [ "$ports" = "$client:out_left $client:out_right $client:midi_out " ] && break
        kill -0 "$pid" 2>/dev/null || fail "jalv quit while loading the plug-in"
        sleep 0.1
    done
    [ "$ports" = "$client:out_left $client:out_right $client:midi_out " ] || fail "jalv's ports are: $ports"
    say "ports: $ports"
    wait_window '^Tactivo$' 1200 "no jalv window"
    wait_row widget 'StartStopButton' ''
    alive
    say "window $window is up"
}

# jalv ends on SIGINT as a user would end it, or with its Ctrl+Q typed into
# the plug-in's interface (the interface passes on the keys it does not
# use), unloading the interface and the plug-in, with status 0 and no report.
quit_jalv() { # [ctrl+q]
    alive
    if [ "${1:-}" = ctrl+q ]; then
        dump
        local view
        view=$(awk -F'\t' '$1 == "window" { print $4; exit }' "$out/widgets.txt")
        [ -n "$view" ] || fail "no window of the interface"
        xdotool windowfocus --sync "$view" 2>/dev/null || xdotool windowfocus "$view"
        settle
        say "Ctrl+Q in the interface's window $view"
        key ctrl+q
    else
        kill -INT "$pid"
    fi
    for _ in {1..1200}; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "jalv did not end"
    wait "$pid"
    local status=$?
    pid=
    say "jalv ended with $status"
    if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err"; then
        fail "sanitizer report"
    fi
    [ "$status" = 0 ] || fail "exit status $status"
}

# Frames in the recording so far: never more than the recorder has taken
# from the server (it writes behind), so a lower bound of where JACK's
# stream stands now.
recorded_frames() {
    echo $(($(stat -c %s "$recording" 2>/dev/null || echo 0) / 4))
}

# Waits until the recording holds that many frames.
wait_recorded() { # frames
    for _ in {1..1200}; do
        [ "$(recorded_frames)" -ge "$1" ] && return 0
        kill -0 "$recorder" 2>/dev/null || fail "the recorder ended: $(cat "$out/recorder.txt")"
        sleep 0.1
    done
    fail "the recording did not reach $1 frames (has $(recorded_frames))"
}

# Clicks the tempo stepper's up arrow.
tempo_up() {
    dump
    locate widget 'UpDownComponent' '' 1
    local before x y
    before=$(count '^upDownPressed.*upDownType: tempo,')
    read -r x y <<<"$(stepper_point up "$RX" "$RY" "$RW" "$RH")"
    click "$x" "$y"
    expect_more '^upDownPressed.*upDownType: tempo,' "$before"
}

# The tempo the five clicks left, in `tempo`, from the steps the interface
# dispatched: a click the host held back past the long-press time steps by
# ten instead of one, and the recording is judged by what was really set. Any
# step but a tap's or a hold's fails.
tempo_after_steps() { # tempo-before
    local steps
    steps=$(grep -E '^upDownPressed.*upDownType: tempo, value: -?[0-9]+\)' "$err" | sed -E 's/.*value: (-?[0-9]+)\)$/\1/')
    grep -q -v -x -E '1|10' <<<"$steps" && fail "the up arrow stepped the tempo by: $(tr '\n' ' ' <<<"$steps")"
    tempo=$(awk -v tempo="$1" '{ tempo += $1 } END { print tempo }' <<<"$steps")
}

start_recorder() { # name
    recording=$out/$1.raw
    "$out/jack_recorder" "$server" "tactivo-recorder-$$" "$client:out_left" "$recording" >"$out/recorder.txt" 2>&1 &
    recorder=$!
}

stop_recorder() {
    kill -INT "$recorder"
    wait "$recorder"
    local status=$?
    recorder=
    [ "$status" = 0 ] || fail "the recorder ended with $status: $(cat "$out/recorder.txt")"
}

# The recording, one float per frame: the clicks' onsets are a beat of the
# tempo apart from the first to the last, within one period; the first heard
# is a downbeat, like the next bar's and unlike the beat after it, so the
# first beat was not lost; nothing sounds before the start, the clicks go
# on until at most a beat before the stop, and after the last one the output
# falls silent and stays so. Prints the verdict and the second click's length
# in microseconds.
verdict() { # rate bpm started-frame stopped-frame
    od -An -v -tf4 -w4 "$recording" | awk -v rate="$1" -v bpm="$2" -v period="$period" -v started="$3" \
        -v stopped="$4" '
        { frame = NR - 1; value = $1 < 0 ? -$1 : $1
          if ($1 ~ /nan|inf/) broken++
          if (value > 0.05) { if (n == 0 || frame - last > rate / 10) onset[++n] = frame; last = frame }
          if (value != 0) { if (!heard) firstSound = frame; heard = 1; lastSound = frame; lastHeard[n] = frame }
          if (n > 0 && frame - onset[n] < rate / 100) energy[n] += value }
        END {
            frames = NR
            beat = rate * 60 / bpm
            if (n < 6 || broken) { print "FAIL: " n " clicks, " broken + 0 " samples not finite"; exit }
            worst = 0
            for (i = 2; i <= n; i++) {
                off = onset[i] - onset[i - 1] - beat
                if (off < 0) off = -off
                if (off > worst) worst = off
            }
            clickLength = (lastHeard[2] - onset[2] + 1) / rate * 1e6
            # The first 10 ms of each click, summed: the sound of a downbeat differs.
            for (i = 1; i <= 5; i++) energy[i] /= rate / 1000
            printf "%d clicks from frame %d to %d, gaps off %.1f frames (a beat: %.1f) at most; click sums " \
                "%.3f %.3f, next bar %.3f; click %.0f us; sound ends at frame %d of %d", n, onset[1], onset[n], \
                worst, beat, energy[1], energy[2], energy[5], clickLength, lastSound, frames
            if (worst > period) printf " FAIL: the clicks are not a beat apart"
            d = energy[1] - energy[5]; if (d < 0) d = -d
            e = energy[1] - energy[2]; if (e < 0) e = -e
            if (d > 0.005 * energy[1] || e < 0.03 * energy[1]) printf " FAIL: the first click heard is not the first beat"
            if (firstSound < started) printf " FAIL: sound at frame %d, before the start (frame %d)", firstSound, started
            if (onset[n] < stopped - beat - period) printf " FAIL: the clicks ended before the stop (frame %d)", stopped
            if (lastSound > onset[n] + rate) printf " FAIL: sound goes on after the last click"
            if (frames - lastSound < rate) printf " FAIL: no silence recorded after the stop"
            printf "\n%d\n", clickLength
        }'
}

# Checks a recording; sets click_us to its click's length.
check_recording() { # rate bpm started-frame stopped-frame
    local result
    result=$(verdict "$@")
    say "recorded at $1 Hz: $(head -n 1 <<<"$result")"
    case $(head -n 1 <<<"$result") in *FAIL*|"") fail "the recorded output is not what the interface played" ;; esac
    click_us=$(tail -n 1 <<<"$result")
}

step=2
start_server 44100
start_jalv
shot stopped-light
# What the plug-in plays before anything is clicked is recorded too.
start_recorder left-44100
wait_recorded 22050

# The tempo raised before the first start: 120 to 125.
step=3
for _ in 1 2 3 4 5; do tempo_up; done
tempo_after_steps 120
tempo_44100=$tempo
[ "$tempo_44100" = 125 ] || say "the clicks left the tempo at $tempo_44100"
before_start=$(recorded_frames)
started=$(count '^metronomeStarted')
tap widget 'StartStopButton' ''
expect_more '^metronomeStarted' "$started"
say "started after frame $before_start"
wait_recorded $(($(recorded_frames) + 44100 * 4))
shot playing-light
alive

step=4
before_stop=$(recorded_frames)
stopped=$(count '^metronomeStopped')
tap widget 'StartStopButton' ''
expect_more '^metronomeStopped' "$stopped"
say "stopped after frame $before_stop"
wait_recorded $(($(recorded_frames) + 44100 * 2))
stop_recorder
check_recording 44100 "$tempo_44100" "$before_start" "$before_stop"
click_44100=$click_us

# Keys typed reach the interface inside the host's window: a metronome
# saved under a name.
step=5
tap tab '' '^Saved$'
wait_row widget 'QPushButton' '^Playlists$'
saves=$(count '^buttonPressed.*saveMetronome')
tap widget 'QPushButton' '^Save$'
wait_row widget 'QLineEdit' ''
tap widget 'QLineEdit' ''
key ctrl+a
xdotool type --delay 40 "Groove in jalv"
shot save-typed
# The save form's own Save button is the last one listed.
dump
save_buttons=$(awk -F'\t' '$1 == "widget" && $2 ~ /QPushButton/ && $8 ~ /^Save$/' "$out/widgets.txt" | wc -l)
tap widget 'QPushButton' '^Save$' "$save_buttons"
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget '' '^Groove in jalv$'
shot saved-light
quit_jalv

# A new instance at 96000 Hz starts from the tempo last set (125), raised
# again to 130 and started with the space bar.
step=6
stop_server
start_server 96000
start_jalv TACTIVO_APPEARANCE=dark
shot stopped-dark
start_recorder left-96000
wait_recorded 48000
for _ in 1 2 3 4 5; do tempo_up; done
# The new instance started from the tempo the first one left.
tempo_after_steps "$tempo_44100"
tempo_96000=$tempo
[ "$tempo_96000" = 130 ] || say "the clicks left the tempo at $tempo_96000"
before_start=$(recorded_frames)
started=$(count '^metronomeStarted')
toggles=$(count '^sendMetronomeToggleCommand')
focus_main
key space
expect_more '^sendMetronomeToggleCommand' "$toggles"
expect_more '^metronomeStarted' "$started"
say "started with the space bar after frame $before_start"
wait_recorded $(($(recorded_frames) + 96000 * 4))
shot playing-dark
before_stop=$(recorded_frames)
stopped=$(count '^metronomeStopped')
tap widget 'StartStopButton' ''
expect_more '^metronomeStopped' "$stopped"
wait_recorded $(($(recorded_frames) + 96000 * 2))
stop_recorder
check_recording 96000 "$tempo_96000" "$before_start" "$before_stop"
off=$((click_us - click_44100))
say "the click lasts $click_44100 us at 44100 Hz and $click_us us at 96000 Hz"
[ "${off#-}" -le 1000 ] || fail "the click's length depends on the host's rate"

# The interface follows the host's window when it is resized.
step=7
tap tab '' '^Saved$'
wait_row widget '' '^Groove in jalv$'
shot saved-dark
tap tab '' '^Metronome$'
xdotool windowsize "$window" 700 600
for _ in {1..100}; do
    dump
    size=$(awk -F'\t' '$1 == "widget" && $3 == "audioUnitView" { print $6, $7; exit }' "$out/widgets.txt")
    read -r width height <<<"$size"
    [ "${width:-0}" = 700 ] && [ "${height:-0}" -lt 600 ] && break
    sleep 0.1
done
[ "${width:-0}" = 700 ] && [ "${height:-0}" -lt 600 ] || fail "the interface is $size inside a window of 700x600"
wait_row widget 'StartStopButton' ''
shot resized-dark
quit_jalv ctrl+q

# Under a window manager the plug-in's dialogs stay above the host's window
# and the interface beneath takes no click until they are answered. Each is
# opened with a double click on its menu entry, 200 ms apart as a hand does:
# the second click lands on the host's window, which the window manager
# raises. A click on the other tab then neither opens it nor lifts the host
# over the dialog; after Cancel the same click opens it.
step=8
start_window_manager
# Whether the window manager stacks the first window above the second.
stacked_above() { # id id
    stacking | awk -v upper="$1" -v lower="$2" '$1 == upper { u = NR } $1 == lower { l = NR }
        END { exit !(l > 0 && u > l) }'
}
cases=(
    # tab | row whose menu opens (none: the last layer's icon) | entry | the dialog's message | the other tab
    # | the host hides its window and shows it again (the window manager takes it in anew) while the dialog is up
    "Saved|Groove in jalv|Delete|Are you sure you want to delete this item|Metronome|"
    "Saved|Groove in jalv|Rename|Enter a name for this item|Metronome|"
    "Metronome||Remove subdivision|Are you sure you want to remove this subdivision|Saved|"
    "Saved|Groove in jalv|Delete|Are you sure you want to delete this item|Metronome|hidden"
)
# Each dialog is shot above the host in light and in dark.
for appearance in light dark; do
    start_jalv TACTIVO_APPEARANCE="$appearance"
    for case in "${cases[@]}"; do
        IFS='|' read -r tab row entry message other hidden <<<"$case"
        tap tab '' "^$tab\$"
        if [ -n "$row" ]; then
            wait_row widget 'NewMetronomeLink' "^$row\$"
            locate widget 'NewMetronomeLink' "^$row\$"
        else
            wait_row widget 'SubdivisionIcon' ''
            locate widget 'SubdivisionIcon' '' "$(rows widget 'SubdivisionIcon')"
        fi
        click "$CX" "$CY" 3
        wait_row action menu "^$entry\$"
        locate action menu "^$entry\$"
        point_at "$CX" "$CY"
        xdotool click --repeat 2 --delay 200 1
        wait_row widget 'QLabel' "$message"
        dialog=$(awk -F'\t' -v message="$message" '$1 == "window" { id = $4 }
            $1 == "widget" && $2 ~ /QLabel/ && $8 ~ message { print id; exit }' "$out/widgets.txt")
        for _ in {1..300}; do
            stacking | grep -qx "$dialog" && break
            sleep 0.1
        done
        stacked_above "$dialog" "$window" ||
            fail "$entry: its dialog $dialog is not above the host's window $window: $(stacking | tr '\n' ' ')"
        shot_name=${entry// /-}${hidden:+-host-shown-again}
        if [ -n "$hidden" ]; then
            entry="$entry, the host's window hidden and shown again"
            xdotool windowunmap --sync "$window"
            xdotool windowmap --sync "$window"
            eventually stacked_above "$dialog" "$window" ||
                fail "$entry: the dialog $dialog stays under the host's window $window: $(stacking | tr '\n' ' ')"
        fi
        selected="^tabSelected\(tab: ${other,,}\)"
        before=$(count "$selected")
        tap tab '' "^$other\$"
        shot "$shot_name-over-the-host-$appearance"
        stacked_above "$dialog" "$window" ||
            fail "$entry: a click on the $other tab lifted the host's window over the dialog"
        press_in_alert "$message" '^Cancel$'
        wait_gone widget 'QLabel' "$message" || fail "$entry: Cancel left the dialog open"
        [ "$(count "$selected")" = "$before" ] || fail "$entry: a click on the $other tab under the dialog opened it"
        tap tab '' "^$other\$"
        expect_more "$selected" "$before"
        say "$entry: its dialog stayed above the host's window and held the click on $other until Cancel"
        alive
    done
    quit_jalv
done
say "done"
