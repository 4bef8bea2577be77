#!/bin/bash
# Checks the plug-in's A/B slots inside Ardour 7, headless on the Dummy backend.
# Usage: tests/ardour/run.sh BUNDLE_PATH [WORK_DIR]
# Exit status: 0 every check passes, 1 a check fails, 2 the checks could not run.
# WORK_DIR (must not exist) is kept; without it a temporary folder is used and removed when all pass.
set -u -o pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
	echo "usage: $0 BUNDLE_PATH [WORK_DIR]" >&2
	exit 2
fi
if [ ! -d "$1" ]; then
	echo "no VST3 bundle at $1" >&2
	exit 2
fi
bundle=$(cd "$1" && pwd)
for tool in ardour7-lua ardour7-export python3; do
	if ! command -v "$tool" >/dev/null; then
		echo "$tool not found (DEBIAN_FRONTEND=noninteractive apt-get install -y ardour python3)" >&2
		exit 2
	fi
done
scanner=
for dir in /usr/lib/ardour7 /usr/lib/x86_64-linux-gnu/ardour7; do
	if [ -x "$dir/ardour-vst3-scanner" ]; then
		scanner=$dir/ardour-vst3-scanner
		break
	fi
done
if [ -z "$scanner" ]; then
	echo "ardour-vst3-scanner not found in Ardour's library folder" >&2
	exit 2
fi

if [ $# -eq 2 ]; then
	if [ -e "$2" ]; then
		echo "$2 exists: give a new folder" >&2
		exit 2
	fi
	mkdir -p "$2" && work=$(cd "$2" && pwd) || exit 2
	keep=1
else
	work=$(mktemp -d /tmp/kt-ardour.XXXXXX) || exit 2
	keep=0
fi

# Every child is bounded; an export normally takes a few seconds. Ardour 7.3's exporter now and
# then hangs while starting or aborts on a double free while closing, with or without the
# plug-in, so an export that fails is tried again and the table says how often.
LUA_TIMEOUT=240
EXPORT_TIMEOUT=40
EXPORT_TRIES=6

# Ardour, the scanner and the plug-in only see this run's folders.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
unset DISPLAY WAYLAND_DISPLAY VST3_PATH
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME" "$work/sessions" "$work/exports" "$work/logs"

fail() {
	echo "run.sh: $*; logs in $work/logs" >&2
	exit 2
}

# Times kept: Ardour skips a bundle whose scan cache is older than its files.
timeout -k 5 120 cp -a "$bundle" "$HOME/.vst3/" || fail "cannot copy the bundle"
copy="$HOME/.vst3/$(basename "$bundle")"
LD_LIBRARY_PATH=$(dirname "$scanner") timeout -k 5 120 "$scanner" -f "$copy" >"$work/logs/scan.log" 2>&1 ||
	fail "the VST3 scanner failed"
compgen -G "$XDG_CACHE_HOME/ardour7/vst/*.v3i" >/dev/null || fail "the VST3 scanner wrote no cache"
timeout -k 5 30 cp "$here/test_sine.lua" "$XDG_CONFIG_HOME/ardour7/scripts/kt_test_sine.lua" || fail "cannot install test_sine.lua"

version=$(timeout -k 5 30 ardour7-lua --version 2>/dev/null | head -n 1)
echo "Ardour: ${version:-unknown}; bundle: $bundle; work folder: $work"

# The braces send bash's own notice of a crashed child ("Aborted") to that child's log.
session_lua() { # LOG ARGS...
	local log=$work/logs/$1.log
	shift
	{ timeout -k 5 "$LUA_TIMEOUT" ardour7-lua "$here/session.lua" "$@" >"$log" 2>&1; } 2>>"$log" &&
		grep -q "session.lua .* done" "$log"
}

export_wav() { # NAME SESSION_NAME: exports/NAME.wav from sessions/SESSION_NAME
	local name=$1 session=$2 out=$work/exports/$1.wav attempt rc log
	for attempt in $(seq 1 "$EXPORT_TRIES"); do
		rm -f "$out"
		log=$work/logs/export-$name-$attempt.log
		{ timeout -k 5 "$EXPORT_TIMEOUT" ardour7-export -s 48000 -b float -o "$out" "$work/sessions/$session" "$session" \
			>"$log" 2>&1; } 2>>"$log"
		rc=$?
		printf '%s\t%s\n' "$name.wav" "$rc" >>"$work/export_attempts.tsv"
		if [ "$rc" -eq 0 ] && [ -s "$out" ]; then
			return 0
		fi
	done
	return 1
}

start=$SECONDS
for scenario in ref switch stands eqswitch; do
	echo "building session '$scenario'"
	session_lua "build-$scenario" build "$work/sessions/$scenario" "$scenario" "$scenario" ||
		fail "session '$scenario' was not built"
done
for export in ref:1 switch:1 switch:2 stands:1 stands:2 stands:3 eqswitch:1 eqswitch:2; do
	session=${export%%:*}
	echo "exporting $session, take ${export##*:}"
	export_wav "${session}_${export##*:}" "$session" || fail "export of '$session' failed $EXPORT_TRIES times"
done
echo "writing slots with the transport stopped"
session_lua writes writes "$work/sessions/writes" writes "$work/writes.tsv" || fail "the slot writes did not finish"
# Two switches 20 ms apart, played as Ardour does by default and with its processing spread over
# every processor (the track then runs on whichever process thread is free).
for variant in twice twiceall; do
	if [ "$variant" = twiceall ]; then
		printf '<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n    <Option name="processor-usage" value="-1"/>\n  </Config>\n</Ardour>\n' \
			>"$XDG_CONFIG_HOME/ardour7/config"
	fi
	echo "building session '$variant'"
	session_lua "build-$variant" build "$work/sessions/$variant" "$variant" twice || fail "session '$variant' was not built"
	for take in 1 2; do
		echo "exporting $variant, take $take"
		export_wav "${variant}_$take" "$variant" || fail "export of '$variant' failed $EXPORT_TRIES times"
	done
	echo "playing $variant through its switches"
	session_lua "replay-$variant" replay "$work/sessions/$variant" "$variant" || fail "session '$variant' did not play"
done
rm -f "$XDG_CONFIG_HOME/ardour7/config"
echo "sessions and exports took $((SECONDS - start)) s"
echo

timeout -k 5 300 python3 "$here/analyse.py" "$work"
rc=$?
if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
	rc=2
fi
if [ "$rc" -eq 0 ] && [ "$keep" -eq 0 ]; then
	timeout -k 5 120 rm -rf "$work"
else
	echo "work folder kept: $work"
fi
exit "$rc"
