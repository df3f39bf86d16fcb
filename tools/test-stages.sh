#!/bin/bash
# `make test`'s stages, with each one's wall time printed at the end.
#
# The plain, ThreadSanitizer and clang builds run beside the AddressSanitizer
# tests, in the order their tests need them: the tests spend most of their
# time waiting (real-time audio, X servers, JACK), and a build at idle
# priority (SCHED_IDLE) only takes a core that no test wants. The walks run
# again in the plain build, and the TSan tests start, once each build is done.
#
# usage: test-stages.sh JOBS PROGRAM_JOBS STATE_FOLDER   (make runs it from the top of the tree)
set -u
jobs=$1
program_jobs=$2
state=$3
mkdir -p "$state"
stages=$state/stage-times.txt
rm -f "$stages" "$state"/*.rc "$state"/*.log
began=$(date +%s)

stage() { # name command...
    local name=$1 start rc
    shift
    start=$(date +%s)
    echo "== $name"
    "$@"
    rc=$?
    echo "$name: $(($(date +%s) - start)) s" >>"$stages"
    return $rc
}

step() { make --no-print-directory JOBS="$jobs" PROGRAM_JOBS="$program_jobs" "$@"; }

# The compilers take their memory from malloc a page at a time, and on a
# virtual machine each fresh page is a costly fault: in 2 MB pages where the
# kernel grants them on request, the clang pass takes a quarter less CPU.
# Only the builds: the programs under test keep the allocator they ship with.
huge_pages() { GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$@"; }

background=
stop_background() {
    [ -n "$background" ] && kill -- -"$background" 2>/dev/null
    background=
}
trap stop_background EXIT

report() {
    echo "== stage times (the builds marked 'beside' overlap the tests)"
    cat "$stages"
    echo "total: $(($(date +%s) - began)) s"
}

fail() {
    report
    exit 1
}

# A background build's result: its log on failure, its last line otherwise.
waited_for() { # name
    local name=$1
    while [ ! -e "$state/$name.rc" ]; do
        kill -0 "$background" 2>/dev/null || break
        sleep 1
    done
    if [ "$(cat "$state/$name.rc" 2>/dev/null)" != 0 ]; then
        cat "$state/$name.log"
        echo "== $name failed"
        return 1
    fi
    tail -n 1 "$state/$name.log"
}

# Every test's PATH starts with a dbus-launch that notes any test trying to
# start a session bus (tests/support/shims); a note fails the run.
export TACTIVO_DBUS_LAUNCH_CALLS=$state/dbus-launch-calls.txt
rm -f "$TACTIVO_DBUS_LAUNCH_CALLS"
no_bus_launched() {
    [ -s "$TACTIVO_DBUS_LAUNCH_CALLS" ] || return 0
    echo "== tests tried to start a session bus:"
    cat "$TACTIVO_DBUS_LAUNCH_CALLS"
    return 1
}

stage format step test-format || fail
stage configure step asan-configure || fail
stage build huge_pages step asan-build || fail

# Job control gives the background builds a process group of their own, so
# a failing stage stops them all.
set -m
(
    stage "plain build (beside)" huge_pages chrt --idle 0 make --no-print-directory plain-build JOBS="$jobs" \
        >"$state/plain-build.log" 2>&1
    echo $? >"$state/plain-build.rc"
    stage "tsan build (beside)" huge_pages chrt --idle 0 make --no-print-directory tsan-build JOBS="$jobs" \
        >"$state/tsan-build.log" 2>&1
    echo $? >"$state/tsan-build.rc"
    stage "clang compile (beside)" huge_pages chrt --idle 0 make --no-print-directory test-clang JOBS="$jobs" \
        >"$state/clang-compile.log" 2>&1
    echo $? >"$state/clang-compile.rc"
) &
background=$!
set +m

stage tests step asan-tests && no_bus_launched || fail
stage "program tests" step asan-program-tests && no_bus_launched || fail
stage "waiting for the plain build" waited_for plain-build || fail
stage "plain program tests" step plain-program-tests && no_bus_launched || fail
stage "waiting for the tsan build" waited_for tsan-build || fail
stage "tsan tests" step tsan-tests && no_bus_launched || fail
stage "waiting for the clang compile" waited_for clang-compile || fail
background=
report
