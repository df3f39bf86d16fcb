#!/bin/bash
# glintpad used as a person would: real pointer clicks, wheel turns and keys
# (xdotool) on its own X server, a recorded run arriving as a reload request,
# and Ctrl+W / Ctrl+Q closing it. Under an AddressSanitizer build any
# sanitizer report ends the program and fails the test.
#
# usage: glintpad_real_clicks.sh GLINTPAD SEED_USAGE OUTPUT_FOLDER
set -u

if [ $# -ne 3 ]; then
    echo "usage: $0 GLINTPAD SEED_USAGE OUTPUT_FOLDER" >&2
    exit 2
fi

# Its own X server; the display search starts from a number picked by the
# process id, so tests started together rarely race for one. -noreset: a
# server that resets as its last client leaves drops one connecting then.
if [ -z "${GLINTPAD_REAL_CLICKS_INNER:-}" ]; then
    export GLINTPAD_REAL_CLICKS_INNER=1
    exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 800x600x24 -nolisten tcp -noreset" bash "$0" "$@"
fi

glintpad=$1
seed=$2
out=$3

rm -rf "$out"
mkdir -p "$out/config" "$out/data" "$out/cache" "$out/group"
runtime=$(mktemp -d "${TMPDIR:-/tmp}/glintpad-run.XXXXXX")
chmod 700 "$runtime"
pid=
step=0
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$runtime"' EXIT

export XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data XDG_CACHE_HOME=$out/cache XDG_RUNTIME_DIR=$runtime
export TACTIVO_GROUP_CONTAINER=$out/group TACTIVO_TRACE=paint
unset QT_QPA_PLATFORM TACTIVO_APPEARANCE
database=$out/group/statsDB.sqlite3
reloads=$runtime/tactivo/widgets

fail() {
    echo "FAILED at step $step: $*" >&2
    echo "--- standard error of the last run" >&2
    tail -n 40 "$err" >&2
    exit 1
}

sanitizer_clean() {
    ! grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err"
}

reads() { grep -c '^id = ' "$log"; }

# Waits up to T tenths of a second until `reads` reaches N.
wait_reads() { # N tenths
    for _ in $(seq "$2"); do
        [ "$(reads)" -ge "$1" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "glintpad died"
        sleep 0.1
    done
    return 1
}

# Returns once glintpad has handled every click, key and reload request sent
# so far: a check that something did not happen looks only after this. Its
# main thread answers a window manager's ping (_NET_WM_PING) behind the input
# sent before it. Three pings in turn: Qt passes input on to the window, and
# takes a reload request, on later turns of its event loop than the one that
# answers a ping.
settle() {
    python3 -S - "$window" <<'PY' && return 0
import ctypes, os, select, sys, time

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

CLIENT_MESSAGE, STRUCTURE_NOTIFY_MASK = 33, 1 << 17
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = x.XInternAtom.restype = x.XDefaultRootWindow.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
for name in ("XDefaultRootWindow", "XFlush", "XPending", "XConnectionNumber"):
    getattr(x, name).argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]

display = x.XOpenDisplay(None) or sys.exit("no display")
window = int(sys.argv[1])
protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
ping = x.XInternAtom(display, b"_NET_WM_PING", 0)
# Qt sends the answer to the root window.
x.XSelectInput(display, x.XDefaultRootWindow(display), STRUCTURE_NOTIFY_MASK)
deadline = time.monotonic() + 10
for turn in range(3):
    token = os.getpid() * 4 + turn
    event = Event()
    event.xclient.type, event.xclient.window, event.xclient.format = CLIENT_MESSAGE, window, 32
    event.xclient.message_type = protocols
    event.xclient.data[0], event.xclient.data[1], event.xclient.data[2] = ping, token, window
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    answered = False
    while not answered:
        while not answered and x.XPending(display):
            x.XNextEvent(display, ctypes.byref(event))
            answered = (event.type == CLIENT_MESSAGE and event.xclient.message_type == protocols
                        and event.xclient.data[0] == ping and event.xclient.data[1] == token)
        left = deadline - time.monotonic()
        if not answered and left <= 0:
            sys.exit("no answer to ping %d" % (turn + 1))
        if not answered:
            select.select([x.XConnectionNumber(display)], [], [], left)
PY
    kill -0 "$pid" 2>/dev/null || fail "glintpad died"
    fail "glintpad did not answer three pings in 10 s"
}

# Starts glintpad and waits for its window and first chart.
start() { # name, arguments...
    log=$out/$1.stdout
    err=$out/$1.stderr
    shift
    TACTIVO_SCREENSHOT=$out/window-$step.png "$glintpad" "$@" >"$log" 2>"$err" &
    pid=$!
    # Searched again while nothing is found: xdotool's search quits, finding
    # nothing, when a window it came across is destroyed before it looked.
    window=
    for _ in $(seq 600); do
        window=$(xdotool search --onlyvisible --name '^Tactivo Usage$' 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || fail "glintpad ended before its window showed"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window"
    for _ in $(seq 300); do
        grep -q '^screenshot: saved' "$err" && break
        kill -0 "$pid" 2>/dev/null || fail "glintpad died before its first chart"
        sleep 0.1
    done
    grep -q '(first chart)' "$err" || fail "no chart painted"
    read -r double_click_ms double_click_px < <(sed -n 's/^glintpad: double-click \([0-9]*\) ms within \([0-9]*\) px$/\1 \2/p' "$err")
    [ -n "$double_click_px" ] || fail "glintpad did not tell its double-click interval"
    last_press=
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    eval "$(xdotool getwindowgeometry --shell "$window")"
}

# Clicks at x y of the window. Presses meant as separate never pair into a
# double click: one within glintpad's double-click distance of the last waits
# out its double-click interval (both as glintpad has them), counted from the
# moment the display server had the last press, before xdotool returned.
click_at() { # x y xdotool-click-words...
    local x=$1 y=$2 lx ly lt left
    shift 2
    if [ -n "$last_press" ]; then
        read -r lx ly lt <<<"$last_press"
        if [ $((x - lx)) -le "$double_click_px" ] && [ $((lx - x)) -le "$double_click_px" ] &&
            [ $((y - ly)) -le "$double_click_px" ] && [ $((ly - y)) -le "$double_click_px" ]; then
            left=$((lt + (double_click_ms + 5) * 1000 - ${EPOCHREALTIME/./}))
            [ "$left" -le 0 ] || sleep "$(printf '%d.%06d' $((left / 1000000)) $((left % 1000000)))"
        fi
    fi
    xdotool mousemove --window "$window" --sync "$x" "$y" click "$@"
    # The wheel (4 to 7) presses no button that pairs.
    [[ ${!#} =~ ^[123]$ ]] && last_press="$x $y ${EPOCHREALTIME/./}"
    return 0
}

# Ends with the key, then checks the exit and the sanitizer.
close_with() { # keys
    xdotool key --clearmodifiers "$1"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "$1 did not close the window"
    wait "$pid"
    status=$?
    pid=
    sanitizer_clean || fail "sanitizer report"
    [ "$status" -eq 0 ] || fail "glintpad ended with $status"
}

step=1 # four recorded days, the last today
"$seed" "$database" 6:600 3:1500 1:2400 0:900 || fail "cannot seed"

step=2
start medium --family medium
[ "$(reads)" -eq 4 ] || fail "expected 4 rows read, have $(reads)"

step=3 # every part of the window, with every button and the wheel
for x in 2 40 90 180 270 330 $((WIDTH - 2)); do
    for y in 4 30 90 $((HEIGHT - 3)); do
        click_at "$x" "$y" 1
    done
done
for button in 2 3 4 5; do click_at 180 100 "$button"; done
click_at 180 100 --repeat 3 1 # a triple click on purpose
settle
kill -0 "$pid" 2>/dev/null || fail "glintpad died under the clicks"

step=4 # keys that mean nothing here
xdotool key --clearmodifiers r space Return Escape Tab BackSpace ctrl+a alt+F4 2>/dev/null
xdotool type --delay 20 "practice"
settle
kill -0 "$pid" 2>/dev/null || fail "glintpad died under the keys"

step=5 # a run recorded by the program: a new row, then the reload request
"$seed" "$database" 0:300 || fail "cannot record"
printf 'run\n' >"$reloads/.request" && mv "$reloads/.request" "$reloads/com.quorbel.tactivo.glintpad.reload"
wait_reads 9 100 || fail "no new read after the reload request (have $(reads))"
settle
read_before=$(reads)

step=6 # another kind's request changes nothing
printf 'run\n' >"$reloads/.request" && mv "$reloads/.request" "$reloads/com.quorbel.tactivo.other.reload"
settle
[ "$(reads)" = "$read_before" ] || fail "read again for another kind's request (have $(reads), had $read_before)"

step=7
close_with ctrl+w

step=8 # the small family, dark, larger text, closed with Ctrl+Q
TACTIVO_APPEARANCE=dark start small --family small --text-size extra-large
click_at 85 85 1
click_at 85 85 3
close_with ctrl+q

echo "glintpad: every step passed"
exit 0
