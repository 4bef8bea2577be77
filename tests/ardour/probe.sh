#!/bin/bash
# Traces the calls between Ardour and the plug-in under gdb, in a work folder that run.sh kept.
# Usage: tests/ardour/probe.sh WORK_DIR switch|stands|writes
#   switch, stands  export that session again (WORK_DIR/probe-NAME.wav)
#   writes          run the slot writes again in a new session (WORK_DIR/probe-writes)
# The trace goes to WORK_DIR/probe-NAME.txt. Needs gdb and a plug-in built with its symbols.
set -u -o pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -ne 2 ] || [ ! -d "$1/home" ]; then
	echo "usage: $0 WORK_DIR switch|stands|writes   (WORK_DIR kept by run.sh)" >&2
	exit 2
fi
command -v gdb >/dev/null || { echo "gdb not found (apt-get install gdb)" >&2; exit 2; }
work=$(cd "$1" && pwd)
mode=$2

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
unset DISPLAY WAYLAND_DISPLAY VST3_PATH
# What the ardour7-* wrappers set before they exec the real programs, which gdb must start itself.
export LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7
export ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp GTK_PATH=/etc/ardour7:/usr/lib/ardour7

case $mode in
switch | stands)
	[ -f "$work/sessions/$mode/$mode.ardour" ] || { echo "no session $mode in $work" >&2; exit 2; }
	program=(/usr/lib/ardour7/utils/ardour7-export -s 48000 -b float -o "$work/probe-$mode.wav"
		"$work/sessions/$mode" "$mode")
	;;
writes)
	if [ -e "$work/probe-writes" ]; then
		timeout -k 5 60 rm -rf "$work/probe-writes" || exit 2
	fi
	program=(/usr/lib/ardour7/luasession "$here/session.lua" writes "$work/probe-writes" probe-writes
		"$work/probe-writes.tsv")
	;;
*)
	echo "unknown mode $mode" >&2
	exit 2
	;;
esac

trace=$work/probe-$mode.txt
timeout -k 5 600 gdb -q -batch -ex "set pagination off" -ex "set print thread-events off" \
	-x "$here/probe.py" -ex run --args "${program[@]}" >"$trace.raw" 2>&1
rc=$?
grep -a -E '^(PROC|  id=|HOST|CTRL|COMP|probe:)' "$trace.raw" >"$trace"
echo "gdb exited $rc; trace in $trace ($(wc -l <"$trace") lines), gdb's own output in $trace.raw"
