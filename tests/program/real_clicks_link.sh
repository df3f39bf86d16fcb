#!/bin/bash
# The real program with Link turned on beside a real peer, stopped all along:
# joined to the peer's session at 100 it shows 100 (its now-playing tempo,
# and a shot), loading a saved metronome of 140 moves nobody and leaves the
# file as it was, Up moves the session to 105, and after the peer's change to
# 90 it shows 90 and Up moves the session to 95. Link must never send beyond
# loopback: the whole walk runs in a network namespace of its own, the peer
# (the Link tests' peer, TACTIVO_LINK_PEER_PROGRAM) with it.
#
# usage: real_clicks_link.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

if [ -z "${TACTIVO_LINK_PRIVATE_NETWORK:-}" ]; then
    export TACTIVO_LINK_PRIVATE_NETWORK=1
    exec unshare --net -- bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
fi

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

peer_program=${TACTIVO_LINK_PEER_PROGRAM:-}
[ -x "$peer_program" ] || fail "no Link peer program (TACTIVO_LINK_PEER_PROGRAM: '$peer_program')"

# The peer reads one command a line on its descriptor 3 and answers one line
# on 4 (tests/core/link/LinkPeer.h); it ends when this script does.
coproc PEER {
    TACTIVO_LINK_PEER=1 exec "$peer_program" --gtest_filter=LinkPeer.Serve 3<&0 4>&1 >"$out/peer.txt" 2>&1
}

answer=
ask() { # command: the peer's answer in $answer
    printf '%s\n' "$1" >&"${PEER[1]}" || fail "the peer is gone (asked: $1)"
    answer=
    IFS= read -r -t 30 answer <&"${PEER[0]}" || fail "the peer did not answer: $1"
}

# Waits until the session's tempo, as the peer reads it, is within 0.01 of bpm.
peer_reaches() { # bpm what
    for _ in {1..100}; do
        ask bpm
        awk -v s="$answer" -v t="$1" 'BEGIN { d = s - t; exit !(d < 0.01 && d > -0.01) }' && return 0
        alive
        sleep 0.1
    done
    fail "the session is at $answer, not $1 ($2)"
}

# How many session tempos the peer's listener has heard so far, in $heard.
count_heard() {
    ask tempos
    heard=0
    [ "$answer" = - ] || heard=$(wc -w <<<"$answer")
}

# Fails when, after the first `from` of them, the peer heard a session tempo
# other than those given. A proposal travels to the peer in the order it was
# made: once a later one has arrived, an earlier one that should not have
# been made shows here.
expect_heard_only() { # from what bpm...
    local from=$1 what=$2 other
    shift 2
    ask tempos
    [ "$answer" = - ] && return 0
    other=$(awk -v heard="$answer" -v from="$from" -v allowed="$*" 'BEGIN {
        n = split(heard, t, " "); m = split(allowed, a, " ")
        for (i = from + 1; i <= n; i++) {
            ok = 0
            for (j = 1; j <= m; j++) { d = t[i] - a[j]; if (d < 0.01 && d > -0.01) ok = 1 }
            if (!ok) { print t[i]; exit }
        }
    }')
    [ -z "$other" ] || fail "the session went to $other ($what; the peer heard: $answer)"
    say "the peer heard: $answer"
}

# The tempo the program shows as it tells the desktop (its now-playing
# artist line, "100 bpm"), refreshed after every action.
player=
now_playing() {
    if [ -z "$player" ]; then
        player=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.ListNames | grep -o 'org\.mpris\.MediaPlayer2\.[A-Za-z0-9_.]*' | head -n 1)
    fi
    [ -n "$player" ] || return 0
    dbus-send --session --print-reply --dest="$player" /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
        string:org.mpris.MediaPlayer2.Player string:Metadata 2>/dev/null | grep -o '"[0-9.]* bpm"' | tr -d '"'
}

wait_shown() { # bpm what
    local shown=
    for _ in {1..100}; do
        shown=$(now_playing)
        [ "$shown" = "$1 bpm" ] && return 0
        alive
        sleep 0.1
    done
    fail "the program shows ${shown:-no tempo}, not $1 bpm ($2)"
}

tempo_up() {
    local pressed
    pressed=$(count '^upDownPressed.*upDownType: tempo, value: 5\)')
    focus_main
    key Up
    expect_more '^upDownPressed.*upDownType: tempo, value: 5\)' "$pressed"
}

# --- the peer's session, and the program's settings --------------------------

step=1
ask "tempo 100"
[ -n "$answer" ] || fail "the peer set no tempo"
# Of two sessions that meet, the one founded more than half a second before
# the other wins: the peer's.
sleep 1

# Link turned on in the program's Link page, as a launch before this one left
# the settings; a saved metronome of 140 in the library.
mkdir -p "$out/config/tactivo"
cat >"$out/config/tactivo/com.quorbel.Tactivo.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>abletonLinkEnabled</key>
	<true/>
	<key>modernLoadVersion</key>
	<integer>1</integer>
</dict>
</plist>
PLIST
library=$out/data/tactivo/group.com.quorbel.tactivo/metronomes
mkdir -p "$library/Imported"
saved=$library/Imported/Fast.metronome
sed -e '/<key>bpm<\/key>/{n;s/<real>[^<]*</<real>140</;}' \
    -e '/<key>metronome_name<\/key>/{n;s/<string>[^<]*</<string>Fast</;}' \
    "$fixtures/records/current.metronome" >"$saved"
[ "$(plist_value "$saved" bpm)" = 140 ] || fail "the saved metronome is not at 140"
cp "$saved" "$out/Fast.metronome.before"

start_program

# --- joined, stopped: the session's tempo ------------------------------------

step=2
count_heard
heard_before_join=$heard
ask connect
[ "$answer" = connected ] || fail "the peer found no session of ours ($answer)"
wait_shown 100 "joined to the peer's session"
peer_reaches 100 "the join moved the session"
shot joined
say "joined the peer's session: the program shows 100"
alive

# --- a saved metronome of 140 loaded while joined -------------------------------

step=3
tap tab '' '^Saved$'
wait_row widget 'FolderRow' '^Imported$'
tap widget 'FolderRow' '^Imported$'
wait_row widget 'NewMetronomeLink' '^Fast$'
loads=$(count '^setMetronome\(')
tap widget 'NewMetronomeLink' '^Fast$'
expect_more '^setMetronome\(' "$loads"
# What must not have moved is looked at once the program has handled the load.
settle
wait_shown 100 "the load of 140"
peer_reaches 100 "the load moved the session"
cmp -s "$saved" "$out/Fast.metronome.before" || fail "loading the saved metronome rewrote its file"
shot loaded
say "loaded Fast (140): the session stays at 100, and so does the program; the file is as it was"
alive

# --- Up from the session's tempo ------------------------------------------------

step=4
tap tab '' '^Metronome$'
tempo_up
peer_reaches 105 "Up from 100"
# Up's 105 came after whatever the join and the load proposed.
expect_heard_only "$heard_before_join" "the join or the load of 140 moved it" 100 105
wait_shown 105 "after Up"
say "Up: the session is at 105"

# --- the peer's change while stopped ------------------------------------------

step=5
ask "tempo 90"
wait_shown 90 "the peer's change to 90"
shot followed
tempo_up
peer_reaches 95 "Up from the peer's 90"
wait_shown 95 "after Up"
[ "$(count '^metronomeStarted')" = 0 ] || fail "the metronome started"
say "the peer moved the session to 90, and Up to 95"
alive

quit_program
# Every write the program made is done.
cmp -s "$saved" "$out/Fast.metronome.before" || fail "the saved metronome's file changed while the program ran"
# The peer ends as its commands end.
exec {PEER[1]}>&-
echo "real clicks with a Link peer: every step passed"
exit 0
