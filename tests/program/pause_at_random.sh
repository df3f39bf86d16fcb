#!/bin/bash
# A busy machine, made at will: every process whose command line matches the
# pattern is paused (SIGSTOP) for a random time, then let go (SIGCONT), again
# and again at random gaps, until this script is stopped. The walks must pass
# beside it; a walk that fails only then reads the program on a timer.
#
# usage: pause_at_random.sh PATTERN PAUSE_MIN_MS PAUSE_MAX_MS GAP_MIN_MS GAP_MAX_MS [ANCESTOR_PID]
#   the programs under the walks:
#     pause_at_random.sh '^([^ ]*/)?(tactivo|tactivo-lv2-host|jalv[^ ]*|glintpad)( |$)' 300 1000 1000 5000
#   the tapper alone:
#     pause_at_random.sh '^[^ ]*/steady_taps ' 30 60 100 300
# With ANCESTOR_PID, only the matching processes that descend from it (one
# ctest run among several).
set -u
if [ $# -lt 5 ] || [ $# -gt 6 ]; then
    echo "usage: $0 PATTERN PAUSE_MIN_MS PAUSE_MAX_MS GAP_MIN_MS GAP_MAX_MS [ANCESTOR_PID]" >&2
    exit 2
fi
pattern=$1 pause_min=$2 pause_max=$3 gap_min=$4 gap_max=$5 ancestor=${6:-}
paused=()

# No process per step: on a loaded machine a fork each would slow the pauses
# to one in half a minute.
descends() { # pid
    local p=$1 line
    while [ -n "$p" ] && [ "$p" -gt 1 ]; do
        [ "$p" = "$ancestor" ] && return 0
        read -r line <"/proc/$p/stat" 2>/dev/null || return 1
        line=${line##*) }
        set -- $line
        p=$2
    done
    return 1
}

# A traced process stopped by a signal stays stopped for its tracer (strace,
# holding a library that hangs), whatever comes after: it is left alone.
traced() { # pid
    local key value
    while read -r key value; do
        [ "$key" = TracerPid: ] && { [ "$value" != 0 ]; return; }
    done <"/proc/$1/status" 2>/dev/null
    return 1
}

matching() {
    local p
    for p in $(pgrep -f -- "$pattern"); do
        [ "$p" = $$ ] && continue
        traced "$p" && continue
        [ -z "$ancestor" ] || descends "$p" && echo "$p"
    done
}

let_go() {
    [ ${#paused[@]} -gt 0 ] && kill -CONT "${paused[@]}" 2>/dev/null
    paused=()
}
trap 'let_go; exit 0' INT TERM
trap let_go EXIT

between() { # low high (milliseconds) -> seconds
    local ms=$(($1 + (RANDOM * 32768 + RANDOM) % ($2 - $1 + 1)))
    printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}

while :; do
    sleep "$(between "$gap_min" "$gap_max")"
    mapfile -t paused < <(matching)
    [ ${#paused[@]} -gt 0 ] || continue
    pause=$(between "$pause_min" "$pause_max")
    kill -STOP "${paused[@]}" 2>/dev/null
    printf '[%(%T)T] paused %s for %s s\n' -1 "${paused[*]}" "$pause" >&2
    sleep "$pause"
    let_go
done
