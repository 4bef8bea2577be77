#!/usr/bin/env bash
# A GUI test program must finish by itself even when its X server ignores SIGTERM (an Xvfb
# can lose a SIGTERM that arrives right after it reported its display) or never reports its
# display, and must leave no server process behind.
# Usage: xvfb_ignores_term_test.sh <gui test program> <gtest filter of one quick test>
set -euo pipefail
program="$1"
filter="$2"
work="$(mktemp -d)"
fail() { echo "FAIL: $*" >&2; exit 1; }

alive() { # pid: running and not a zombie
    local state
    state="$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}
cleanup() {
    for pid in $(cat "$work"/pids 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Runs the program with a fake Xvfb first on PATH: a wrapper that ignores SIGTERM and runs
# the given command line as its child (which inherits the -displayfd pipe), then waits for it.
# Sets status, took and log.
run_with_fake() { # server command line (Xvfb's arguments follow it)
    rm -rf "$work/bin" "$work/pids"
    mkdir "$work/bin"
    cat >"$work/bin/Xvfb" <<EOF
#!/usr/bin/env bash
trap '' TERM
$1 "\$@" &
echo "\$\$ \$!" >>"$work/pids"
wait
EOF
    chmod +x "$work/bin/Xvfb"
    local start=$SECONDS
    status=0
    # The guard keeps a hanging program from blocking the run; it is far above the bounds checked.
    PATH="$work/bin:$PATH" timeout -k 5 60 "$program" --gtest_filter="$filter" >"$work/log" 2>&1 || status=$?
    took=$((SECONDS - start))
    log="$(cat "$work/log")"
    [ -s "$work/pids" ] || fail "the fake Xvfb was never started"
    ((status != 124 && status != 137)) || fail "the test program did not exit by itself (killed after $took s)"
}

no_server_left() {
    local left
    for _ in $(seq 50); do # a killed server may take a moment to go
        left=""
        for pid in $(cat "$work/pids"); do alive "$pid" && left="$left $pid"; done
        [ -z "$left" ] && return 0
        sleep 0.1
    done
    fail "server processes left running:$left"
}

# The bounds on how long the program takes are its own waits (at most 3 s for a server to end
# after SIGTERM and 5 s after SIGKILL, 10 s for a server to report its display) with 20 s to
# spare for starting the server and running the test on a busy machine: a program that waits
# longer than it means to still crosses them, a slow machine does not.
# The real server, started with SIGTERM blocked (which it keeps): no part of it acts on a SIGTERM.
run_with_fake "perl -e 'use POSIX qw(:signal_h); sigprocmask (SIG_BLOCK, POSIX::SigSet->new (SIGTERM)); exec @ARGV' /usr/bin/Xvfb"
((took <= 3 + 5 + 20)) || fail "the test program took $took s to exit"
((status == 0)) || fail "the test program exited with $status: $log"
grep -q '^\[  PASSED  \] 1 test' <<<"$log" || fail "the filtered test did not run and pass: $log"
no_server_left
echo "a server that ignores SIGTERM: exited with 0 after $took s, no server left"

# A server that never reports its display.
run_with_fake "perl -e 'sleep 600'"
((took <= 10 + 3 + 5 + 20)) || fail "the test program took $took s to give up on a silent server"
((status != 0)) || fail "the test program passed without a display"
grep -q 'did not report its display' <<<"$log" || fail "no message about the silent server: $log"
no_server_left
echo "a server that never reports: exited with $status after $took s, no server left"
