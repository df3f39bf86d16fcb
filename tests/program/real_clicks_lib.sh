#!/bin/bash
# What every real-click script shares: its own X server and session bus, the
# widget probe, pointer and key helpers, and starting and quitting the program.
# Sourced by tests/program/real_clicks*.sh, which are called as
#   SCRIPT TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
# and run their steps between start_program and quit_program.


if [ $# -ne 4 ]; then
    echo "usage: $0 TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER" >&2
    exit 2
fi

# Its own X server and session bus (the program registers media keys there).
# The display search starts from a number picked by the process id, so tests
# started together rarely race for one. Without -noreset the server resets
# when its last client (an xdotool call) leaves, and drops a program that
# connected in the meantime before it could say a word: "could not connect
# to display" on a busy machine.
if [ -z "${TACTIVO_REAL_CLICKS_INNER:-}" ]; then
    export TACTIVO_REAL_CLICKS_INNER=1
    exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x900x24 -nolisten tcp -noreset" \
        dbus-run-session -- bash "$0" "$@"
fi

tactivo=$1
plugins=$2
fixtures=$3
out=$4

rm -rf "$out"
mkdir -p "$out/shots" "$out/probe" "$out/config" "$out/data" "$out/cache"
runtime=$(mktemp -d "${TMPDIR:-/tmp}/tactivo-run.XXXXXX")
chmod 700 "$runtime"
err=$out/stderr.txt
capture=$out/capture.wav
exported="$out/exported copy.metronome"
imported=$fixtures/records/current.metronome
pid=
hanger=
wm=
step=0

cleanup() {
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    # The tracer lets the calls it holds go, so the killed program can end
    # (strace waits out a held call before it takes SIGTERM).
    [ -n "$hanger" ] && kill -KILL "$hanger" 2>/dev/null
    [ -n "$wm" ] && kill -KILL "$wm" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

# The walks poll ten times a second: a `sleep` process each time cost more
# CPU than the program itself (forking is dear in a virtual machine), so the
# shell waits on a pipe that nobody writes instead.
exec {nap}<> <(:)
sleep() { read -r -t "$1" -u "$nap" _ || :; }

say() { printf '[%(%T)T] %s\n' -1 "$*"; }

fail() {
    echo "FAILED at step $step: $*" >&2
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "the program is gone (exit status $?)" >&2
    fi
    local report
    report=$(grep -n -m 1 -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err" | cut -d: -f1)
    if [ -n "$report" ]; then
        # The report's head and each of its stacks' top frames.
        echo "--- sanitizer report in $err (from line $report)" >&2
        tail -n +"$report" "$err" | awk '
            /^ *#[0-9]+ / { if (++frames <= 12) print; next }
            /^$/ { frames = 0; next }
            /Shadow bytes/ { exit }
            { frames = 0; print }' >&2
    else
        echo "--- last lines of the program's standard error ($err)" >&2
        tail -n 60 "$err" >&2
    fi
    exit 1
}

alive() {
    kill -0 "$pid" 2>/dev/null || fail "the program died"
    if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err"; then
        fail "sanitizer report"
    fi
}

# Counts trace lines matching an extended regular expression.
count() { grep -c -E -- "$1" "$err"; }

# Waits until at least N lines match, for up to T tenths of a second.
wait_for() { # pattern N tenths
    local n tries
    for ((tries = $3; tries > 0; tries--)); do
        n=$(count "$1")
        [ "$n" -ge "$2" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program died waiting for: $1"
        sleep 0.1
    done
    fail "timed out waiting for $2 lines of: $1 (have $(count "$1"))"
}

# Expects one more line matching the pattern than before the step.
expect_more() { # pattern before
    wait_for "$1" $(($2 + 1)) 100
}

# Each request carries its own tag, so an answer left from the last one is
# never taken for this one's (no file to delete before asking). A command
# substitution counts in a copy of `probes`: its process id keeps its tags
# apart from those the script asks with later.
probes=0
probe() { # command
    probes=$((probes + 1))
    local tag="#$BASHPID.$probes" line
    printf '%s %s\n' "$tag" "$1" >"$out/probe/request"
    # A program that answers nothing for half a minute hangs: a loaded
    # machine alone has held one back ten seconds.
    for _ in {1..300}; do
        line=
        [ -f "$out/probe/reply" ] && { IFS= read -r line <"$out/probe/reply" || :; } 2>/dev/null
        case $line in
        "ok $tag "*) return 0 ;;
        "failed $tag "*) fail "probe could not: $1" ;;
        esac
        kill -0 "$pid" 2>/dev/null || fail "the program died"
        sleep 0.1
    done
    fail "the probe did not answer: $1"
}

# Lists the screen in widgets.txt; its first line holds the double-click
# interval and distance the program goes by, kept for `apart`.
dump() {
    probe "dump $out/widgets.txt"
    local kind interval distance
    IFS=$'\t' read -r kind interval distance <"$out/widgets.txt" || :
    [ "$kind" = hints ] && double_click_ms=$interval double_click_px=$distance
}

# Returns once the program has handled every click and key sent so far (the
# probe's answer comes back through the display server behind them). A check
# that something did NOT happen looks only after this: a pause proves nothing
# on a busy machine.
settle() { probe settle; }

# Runs the command again and again until it succeeds, for up to ten seconds
# (or that many tenths); false if it never did. A check that something
# happened waits with this instead of reading once after a sleep.
eventually() { # [-t tenths] command...
    local tries=100
    if [ "$1" = -t ]; then
        tries=$2
        shift 2
    fi
    for (( ; tries > 0; tries--)); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program died waiting for: $*"
        sleep 0.1
    done
    "$@"
}

# A gesture the program times itself (a long press, a held arrow) goes
# unrecognised when a busy machine held the program back while it was made:
# it is made again, as a person would, at most three times. The check runs
# once the program has handled the gesture; the gesture fails if it never
# works.
retry_gesture() { # what check-command -- gesture-command...
    local what=$1 check=$2 try
    shift 3
    for try in 1 2 3; do
        "$@"
        settle
        eval "$check" && return 0
        say "$what was not taken (try $try)"
    done
    fail "$what was not taken in three tries"
}

shots=0
shot() { # name
    shots=$((shots + 1))
    local file
    printf -v file '%s/shots/%02d-%s.png' "$out" "$shots" "$1"
    probe "shot $file"
}

# The editors' running animations at their first and last frames, a shot of
# each (NN-name-first.png, NN-name-last.png); fails when none runs. Start the
# program with TACTIVO_ANIMATION_SLOWDOWN so one still runs when asked.
frames() { # name
    shots=$((shots + 1))
    local stem
    printf -v stem '%s/shots/%02d-%s' "$out" "$shots" "$1"
    probe "frames $stem"
}

# Centre "x y" of the Nth (1-based) row of the listing whose first three
# columns and text match: kind, type (extended regex), text (extended regex).
find_row() { # kind type-regex text-regex [n]
    awk -F'\t' -v kind="$1" -v type="$2" -v text="$3" -v n="${4:-1}" '
        $1 == kind && $2 ~ type && $8 ~ text { if (++seen == n) { print $4, $5, $6, $7; exit } }
    ' "$out/widgets.txt"
}

# Sets RX RY RW RH (the rectangle) and CX CY (its centre) from a row, or
# fails naming what is missing.
locate() { # kind type-regex text-regex [n]
    local row
    row=$(find_row "$@")
    [ -n "$row" ] || fail "no $1 of type /$2/ with text /$3/ on screen"
    read -r RX RY RW RH <<<"$row"
    CX=$((RX + RW / 2))
    CY=$((RY + RH / 2))
}

# Lists the screen again until such a row shows (shown) or none does (gone),
# for up to ten seconds; false if that never came.
rows_become() { # shown|gone kind type-regex text-regex
    local want=$1 found
    shift
    for _ in {1..100}; do
        dump
        found=gone
        [ -n "$(find_row "$@")" ] && found=shown
        [ "$found" = "$want" ] && return 0
        sleep 0.1
    done
    return 1
}

wait_row() { # kind type-regex text-regex
    rows_become shown "$@" || fail "no $1 of type /$2/ with text /$3/ came up"
}

wait_gone() { # kind type-regex text-regex
    rows_become gone "$@"
}

rows() { # kind type-regex
    awk -F'\t' -v kind="$1" -v type="$2" '$1 == kind && $2 ~ type { n++ } END { print n + 0 }' "$out/widgets.txt"
}

# Where the pointer is ("x y") since point_at last put it there; any other
# xdotool command forgets it. Nothing else moves the pointer.
pointer=

# --- presses the walk means as separate ---------------------------------------
#
# Two presses within the program's double-click distance of each other and
# its double-click interval apart are one double click to it, whatever the
# walk meant: on a fast build the second click of "click, wait for the list,
# click again" came 0.1 s after the first and went nowhere. So every press
# the walk sends on its own waits, where it must, until the last one can no
# longer pair with it. Both values are the program's own (its style hints,
# listed by the probe); the interval counts from the moment the display
# server had the last press, which is before xdotool returned (it syncs as
# it closes its connection), to the moment this one is sent.
double_click_ms=
double_click_px=
last_press= # "x y microseconds" of the last press, once the server had it

# Where a press would land now: the pointer as point_at left it, or as the
# server has it.
pointer_now() {
    if [ -n "$pointer" ]; then
        echo "$pointer"
        return
    fi
    local here
    here=$(command xdotool getmouselocation)
    [[ $here =~ ^x:([0-9]+)\ y:([0-9]+) ]] && echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# Waits until a press at x y cannot make a double click with the last press.
apart() { # x y
    [ -n "$last_press" ] || return 0
    local lx ly lt dx dy left
    read -r lx ly lt <<<"$last_press"
    dx=$(($1 - lx)) dy=$(($2 - ly))
    if [ -z "$double_click_ms" ] && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        dump
    fi
    [ -n "$double_click_ms" ] || fail "the program's double-click interval is not known (no listing yet)"
    ((${dx#-} <= double_click_px && ${dy#-} <= double_click_px)) || return 0
    # A few milliseconds more: the server's stamps are whole milliseconds.
    left=$((lt + (double_click_ms + 5) * 1000 - ${EPOCHREALTIME/./}))
    ((left > 0)) || return 0
    printf -v left '%d.%06d' $((left / 1000000)) $((left % 1000000))
    sleep "$left"
}

# True for a button the program pairs into double clicks: not the wheel's 4
# to 7.
pairs() { [[ $1 =~ ^[123]$ ]]; }

# Notes a press (or presses) at x y as sent and had by the server.
pressed() { # x y
    last_press="$1 $2 ${EPOCHREALTIME/./}"
}

# Every other xdotool call of a walk goes through here. One that clicks or
# presses a button that pairs (its last word) keeps the presses the walk
# means as separate apart, and notes its own: a walk's own `xdotool click
# --repeat 2` is a double click on purpose.
xdotool() {
    if { [ "$1" = click ] || [ "$1" = mousedown ]; } && pairs "${!#}"; then
        local where rc
        where=$(pointer_now)
        # shellcheck disable=SC2086
        apart $where
        pointer=
        command xdotool "$@"
        rc=$?
        # shellcheck disable=SC2086
        pressed $where
        return $rc
    fi
    pointer=
    command xdotool "$@"
}

# The xdotool words that bring the pointer to x y: none when it is there
# already (xdotool's --sync waits for a motion that never comes then).
pointer_words() { # x y
    local here
    here=$(pointer_now)
    pointer_move=()
    [ "$here" = "$1 $2" ] || pointer_move=(mousemove --sync "$1" "$2")
    pointer="$1 $2"
}

# Moves the pointer there.
point_at() { # x y
    pointer_words "$1" "$2"
    [ ${#pointer_move[@]} = 0 ] || command xdotool "${pointer_move[@]}"
}

# One xdotool process moves and clicks: each one costs more CPU than the
# program's answer to the click.
click() { # x y [button]
    local button=${3:-1}
    ! pairs "$button" || apart "$1" "$2"
    pointer_words "$1" "$2"
    command xdotool "${pointer_move[@]}" click "$button" || return
    ! pairs "$button" || pressed "$1" "$2"
}

# Presses, holds for some seconds and lets go.
hold() { # x y seconds
    apart "$1" "$2"
    point_at "$1" "$2"
    command xdotool mousedown 1
    pressed "$1" "$2"
    sleep "$3"
    command xdotool mouseup 1
}

key() { xdotool key --clearmodifiers "$@"; }

# Holds the program's main thread until release_main (the probe waits for a
# file): what the script sends meanwhile reaches the program in one batch, as
# when a busy main thread takes two clicks at once.
hold_main() {
    rm -f "$out/probe/go"
    probe "hold $out/probe/go"
}
release_main() { : >"$out/probe/go"; }

# A double click: with "free" its clicks come 80 ms apart, the first handled
# before the second arrives; with "busy" both reach a held main thread at once.
double_click() { # x y free|busy
    apart "$1" "$2"
    point_at "$1" "$2"
    if [ "$3" = busy ]; then
        hold_main
        command xdotool click --repeat 2 --delay 1 1
        release_main
    else
        command xdotool click --repeat 2 --delay 80 1
    fi
    pressed "$1" "$2"
}

# A point inside a stepper: its down arrow is its left third, the value the
# middle and the up arrow the right third, under a title strip.
stepper_point() { # part(down|value|up) x y w h
    local part=$1 x=$2 y=$3 w=$4 h=$5 px
    case $part in
    down) px=$((x + w / 6)) ;;
    value) px=$((x + w / 2)) ;;
    up) px=$((x + w - w / 6)) ;;
    esac
    echo "$px" $((y + h * 2 / 3))
}

# Sets `window` to the first visible window whose name matches; fails with
# the message after that many tenths of a second, or when the program ends.
# xdotool's search quits finding nothing (BadWindow) when a window it met is
# destroyed before it looks at it, as one of jalv's is while the plug-in's
# interface goes into its window: so a miss is searched for again.
wait_window() { # name-regex tenths failure-message
    local tries said
    for ((tries = $2; tries > 0; tries--)); do
        window=$(xdotool search --onlyvisible --name "$1" 2>"$out/window-search.txt" | head -n 1)
        [ -n "$window" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "$3"
        sleep 0.1
    done
    said=$(tr '\n' ' ' <"$out/window-search.txt")
    fail "$3${said:+ (xdotool: $said)}"
}

# Gives the main window the keyboard (there is no window manager to do it
# when a dialog closes).
focus_main() {
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    settle
}

# Gives the keyboard to the program's window of that type (there is no
# window manager to do it when a dialog opens).
focus_window() { # type-regex
    dump
    local id
    id=$(awk -F'\t' -v type="$1" '$1 == "window" && $2 ~ type { id = $4 } END { print id }' "$out/widgets.txt")
    [ -n "$id" ] || fail "no window of type /$1/"
    xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
    for _ in {1..100}; do
        dump
        awk -F'\t' -v id="$id" '$1 == "window" && $3 == "active" && $4 == id { found = 1 } END { exit !found }' \
            "$out/widgets.txt" && return 0
        sleep 0.1
    done
    fail "the window of type /$1/ did not take the keyboard"
}

# --- a window manager ---------------------------------------------------------

# Most walks run without one and give the keyboard themselves; a walk that
# checks what a desktop decides (which window stays on top, where a click
# moves the keyboard) starts openbox, which raises and focuses on a click and
# keeps a window above the one it is transient for.
start_window_manager() {
    command -v openbox >/dev/null || fail "no openbox (package openbox)"
    command -v xprop >/dev/null || fail "no xprop (package x11-utils)"
    local ready=$out/window-manager-ready
    rm -f "$ready"
    openbox --sm-disable --startup "touch $ready" >>"$out/window-manager.txt" 2>&1 &
    wm=$!
    until [ -e "$ready" ]; do
        kill -0 "$wm" 2>/dev/null || fail "openbox did not start: $(tail -n 3 "$out/window-manager.txt")"
        sleep 0.1
    done
    say "openbox $wm manages the screen"
}

# The window manager's windows from the bottom to the top, as decimal ids.
stacking() {
    command xprop -root -notype _NET_CLIENT_LIST_STACKING | tr -c '0-9a-fx\n' ' ' | tr ' ' '\n' |
        while read -r id; do [[ $id == 0x* ]] && echo $((id)); done
}

# The window that has the keyboard, as a decimal id.
focused_window() { command xdotool getwindowfocus 2>/dev/null; }

# Opens a menu of the menu bar and chooses one of its entries.
menu() { # menu-title entry-regex
    dump
    locate action menubar "^$1\$"
    click "$CX" "$CY"
    wait_row action menu "$2"
    locate action menu "$2"
    click "$CX" "$CY"
}

# Right-clicks the last subdivision icon: an added layer (the first is the
# downbeat, which cannot be duplicated or removed) and chooses an entry, with
# a double click when told how (free or busy, as double_click).
layer_menu() { # entry-regex [free|busy]
    dump
    local icons
    icons=$(rows widget 'SubdivisionIcon')
    [ "$icons" -ge 2 ] || fail "fewer than two subdivision icons on screen ($icons)"
    locate widget 'SubdivisionIcon' '' "$icons"
    click "$CX" "$CY" 3
    wait_row action menu "$1"
    locate action menu "$1"
    if [ -n "${2:-}" ]; then
        double_click "$CX" "$CY" "$2"
    else
        click "$CX" "$CY"
    fi
}

# The first number stored under a key of a property list (140 for
# "<real>140</real>").
plist_value() { # file key
    awk -v key="<key>$2</key>" 'found { gsub(/<[^>]*>|[ \t]/, ""); print $0 + 0; exit } index($0, key) { found = 1 }' "$1"
}


# The program's own settings as a launch before this one leaves them, so the
# first-run walkthrough stays away. A script that walks the first run sets
# first_run=1 before its first start_program.
first_run=0
seed_launched_before() {
    local file=$out/config/tactivo/com.quorbel.Tactivo.plist
    [ "$first_run" = 1 ] || [ -e "$file" ] && return 0
    mkdir -p "$(dirname "$file")"
    cat >"$file" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>modernLoadVersion</key>
	<integer>1</integer>
</dict>
</plist>
PLIST
}

# Clicks a push button with this text just below the label with the message:
# an alert's own ("Save", "Cancel" and "Delete" also stand elsewhere, and the
# order in which windows are listed varies).
press_in_alert() { # message-regex text-regex
    local row tries
    # The alert may still be on its way: its route is traced before it shows.
    for ((tries = 100; tries > 0; tries--)); do
        dump
        row=$(alert_button "$1" "$2")
        [ -n "$row" ] && break
        kill -0 "$pid" 2>/dev/null || fail "the program died waiting for the alert /$1/"
        sleep 0.1
    done
    [ -n "$row" ] || fail "no button /$2/ under the message /$1/"
    read -r RX RY RW RH <<<"$row"
    click $((RX + RW / 2)) $((RY + RH / 2))
    settle
}

# The rectangle of the push button with this text under the message, in the
# last listing; nothing when there is none.
alert_button() { # message-regex text-regex
    awk -F'\t' -v message="$1" -v text="$2" '
        $1 == "window" { window++ }
        $1 == "widget" && $2 ~ /QLabel/ && $8 ~ message && !found { mx = $4; my = $5; mw = $6; mwindow = window; found = 1; next }
        $1 == "widget" && $2 ~ /QPushButton/ && $8 ~ text { x[++n] = $4; y[n] = $5; w[n] = $6; h[n] = $7; win[n] = window }
        END {
            if (!found) exit
            # Only in the window of the message: another alert may lie beneath it.
            for (i = 1; i <= n; i++)
                if (win[i] == mwindow && y[i] > my && y[i] < my + 200 && x[i] + w[i] > mx - 40 && x[i] < mx + mw + 40) {
                    print x[i], y[i], w[i], h[i]; exit
                }
        }' "$out/widgets.txt"
}

# Lists the screen afresh and clicks the row found.
tap() { # kind type-regex text-regex [n]
    dump
    locate "$@"
    click "$CX" "$CY"
    settle
}

# The value of a settings key in the app-group settings file.
setting() { # key
    local file
    file=$(grep -l "<key>$1</key>" -r "$out/config" 2>/dev/null | head -n 1)
    [ -n "$file" ] && plist_value "$file" "$1"
}

# The settings file holds that value under the key: a predicate for
# `eventually`, as the store writes it a moment after the change.
setting_is() { # key value
    [ "$(setting "$1")" = "$2" ]
}

# Starts the program with fresh settings (or those the last start left) and
# waits for its first paint; extra VAR=value words go to its environment.
start_program() { # [VAR=value ...]
    seed_launched_before
    export XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data XDG_CACHE_HOME=$out/cache XDG_RUNTIME_DIR=$runtime
    export TACTIVO_AUDIO=null TACTIVO_AUDIO_CAPTURE=$capture TACTIVO_MIDI=null
    export TACTIVO_TRACE=actions,startup
    export QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=tactivoprobe TACTIVO_PROBE_DIR=$out/probe
    export QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1
    unset QT_QPA_PLATFORM
    say "starting $tactivo $*"
    (cd "$out" && exec env "$@" "$tactivo" >>"$out/stdout.txt" 2>"$err") &
    pid=$!
    # However long a busy machine takes over the start (a large settings file
    # is read more than once): the window and its first paint, or the end of
    # the program. A program that hangs meets the test's own time limit.
    window=
    until [ -n "$window" ] && [ "$(count '^startup: first paint')" -ge 1 ]; do
        kill -0 "$pid" 2>/dev/null || fail "no window"
        [ -n "$window" ] || window=$(xdotool search --onlyvisible --name '^Tactivo$' 2>/dev/null | head -n 1)
        sleep 0.1
    done
    focus_main
    alive
    dump
    say "window $window is up"
}

# Ctrl+Q, then the program must end by itself with status 0 and no report.
quit_program() {
    alive
    focus_main
    quit_by_key
}

# Ctrl+Q (or the keys given, named so) to whichever window has the keyboard
# now; the program must end by itself with status 0 and no report. The words
# name the case in what is said.
quit_by_key() { # [words] [keys name]
    local what=${1:+$1: } keys=${2:-ctrl+q} name=${3:-Ctrl+Q}
    say "${what}$name"
    key "$keys"
    for _ in {1..300}; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "${what}$name did not end the program"
    wait "$pid"
    local status=$?
    pid=
    say "${what}the program ended with $status"
    if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err"; then
        fail "sanitizer report"
    fi
    [ "$status" = 0 ] || fail "${what}exit status $status"
}

# --- the program's own time ------------------------------------------------------

# How long the program took to answer, as its own: the wall clock less the
# time a busy machine held it back without its fault, while it was stopped
# (SIGSTOP) and while its main thread waited for a processor. A main thread
# that waits on a lock, the engine or the disk counts in full. The kernel
# counts the wait for a processor; a watcher in the background adds up the
# stops, one line each time the sum grows, in this file.
stops_file=$out/stopped-us

# Starts the watcher for the program started last (it ends with it).
watch_stops() {
    : >"$stops_file"
    (
        local line state was='' now last=${EPOCHREALTIME/./} total=0
        while kill -0 "$pid" 2>/dev/null; do
            line=
            read -r line <"/proc/$pid/stat" 2>/dev/null
            state=${line##*) }
            state=${state%% *}
            now=${EPOCHREALTIME/./}
            # Only a gap stopped at both ends counts: never more than was.
            if [ "$state" = T ] && [ "$was" = T ]; then
                total=$((total + now - last))
                echo "$total" >>"$stops_file"
            fi
            was=$state last=$now
            sleep 0.01
        done
    ) &
}

# Sets `held` to the microseconds the machine has held the program back so
# far.
held_back() {
    local line stopped=0 wait
    while read -r line; do stopped=$line; done <"$stops_file"
    read -r _ wait _ <"/proc/$pid/schedstat" || wait=0
    held=$((stopped + wait / 1000))
}

# Milliseconds since `began` (microseconds) less what the machine held the
# program back since `held_then`, in `took`.
own_time() { # began held_then
    local now=${EPOCHREALTIME/./}
    held_back
    took=$(((now - $1 - (held - $2)) / 1000))
    [ "$took" -ge 0 ] || took=0
}

# --- a library that stops answering -------------------------------------------

# From now on each call of the program on the library's folders and files
# (those there now) waits that many seconds before the kernel sees it, as on a
# network or FUSE mount that stopped answering. LeakSanitizer cannot stop the
# threads of a traced program: start it with detect_leaks=0.
hang_library() { # seconds
    local library=$out/data/tactivo/group.com.quorbel.tactivo path untraced
    local paths=()
    while IFS= read -r path; do
        paths+=(-P "$path")
    done < <(find "$library"; echo "$library/exports/Tactivo Export.caf")
    strace -qq -f -p "$pid" -o "$out/hung-library.txt" "${paths[@]}" -e trace=%file,%desc \
        -e inject=%file,%desc:delay_enter=$(($1 * 1000000)) &
    hanger=$!
    for _ in {1..100}; do
        untraced=$(awk '$1 == "TracerPid:" && $2 == 0' /proc/"$pid"/task/*/status 2>/dev/null | wc -l)
        [ "$untraced" = 0 ] && return 0
        sleep 0.1
    done
    fail "strace did not trace every thread of the program"
}

# True once the program has ended: gone, or nothing left of it but its
# main thread's remains and threads the tracer holds in a call on the
# library (the kernel ends those as it lets them go).
ended() {
    local task state
    for task in /proc/"$pid"/task/*; do
        state=$(sed -n 's/.*) \(.\).*/\1/p' "$task/stat" 2>/dev/null)
        case $state in
        '' | t | Z | X) ;;
        *) return 1 ;;
        esac
    done
    return 0
}

# Waits until the program has ended, for up to that many seconds, lets the
# library answer again and sets `status` to the program's exit status.
wait_end_while_hung() { # seconds how
    local tries
    for ((tries = $1 * 10; tries > 0; tries--)); do
        ended && break
        sleep 0.1
    done
    ended || fail "$2 with the library not answering: the program had not ended $1 s later"
    kill -KILL "$hanger" 2>/dev/null
    wait "$hanger"
    hanger=
    wait "$pid"
    status=$?
    pid=
    say "$2 with the library not answering: the program ended with $status"
}
