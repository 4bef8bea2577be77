#!/usr/bin/env bash
# Runs the plug-in validators on the bundle in a build tree: Steinberg's VST3 validator
# (extensive suite) and pluginval at strictness 10 in five shuffled orders with fixed
# seeds, under a virtual X display. Fails when any of them fails.
# Usage: scripts/validate.sh [build-dir]
# The validators are prebuilt tools beside the repository (../shared/tools), or in
# $KORVID_VALIDATOR_TOOLS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build-tests}"
tools="${KORVID_VALIDATOR_TOOLS:-$here/../shared/tools}"
# 134 is an order in which the state test reads a switch back right after writing it; 149 one
# in which the state test saves while the slot switch that the automation test wrote last runs;
# 302 one in which the state test restores right after the automation test wrote the switches.
seeds=(11 23 47 134 149 302)

for tool in vst3-validator vst3-validator-bundle pluginval; do
    [ -x "$tools/$tool" ] || { echo "validate: $tool not found in $tools (set KORVID_VALIDATOR_TOOLS)" >&2; exit 2; }
done
command -v xvfb-run >/dev/null || { echo "validate: xvfb-run is missing (Debian package xvfb)" >&2; exit 2; }

bundle="$(find "$build" -maxdepth 5 -type d -name 'Korvid Thalren Analog.vst3' | head -n 1)"
[ -n "$bundle" ] || { echo "validate: no bundle in $build" >&2; exit 2; }
bundle="$(cd "$bundle" && pwd)"
logs="$build/validator-logs"
mkdir -p "$logs"

failed=()
run() { # name, command…
    local name="$1"
    shift
    local start=$SECONDS
    if "$@" >"$logs/$name.log" 2>&1; then
        echo "validate: $name passed ($((SECONDS - start)) s)"
    else
        echo "validate: $name FAILED ($((SECONDS - start)) s); the end of $logs/$name.log:"
        grep -E '^!!!|FAILED|failed' "$logs/$name.log" | head -n 40 || true
        tail -n 20 "$logs/$name.log"
        failed+=("$name")
        return 1
    fi
}

# The plug-in writes its user default and logs under HOME: keep them out of the user's.
export HOME="$logs/home"
mkdir -p "$HOME"

# Every validator run is bounded: timeout sends SIGTERM to the run's whole process group
# (xvfb-run's Xvfb included) and SIGKILL 30 s later to whatever ignored it.
run vst3-validator timeout -k 30 600 "$tools/vst3-validator" -e "$bundle" || true
# Each seed repeats one order exactly (pluginval's option is --random-seed), so a failure
# is the same failure on every run and is never run again in the hope of another order.
for seed in "${seeds[@]}"; do
    run "pluginval-seed-$seed" timeout -k 30 900 xvfb-run -a "$tools/pluginval" --strictness-level 10 \
        --vst3validator "$tools/vst3-validator-bundle" --randomise --random-seed "$seed" --validate "$bundle" || true
done

if ((${#failed[@]})); then
    echo "validate: failed: ${failed[*]}"
    exit 1
fi
echo "validate: all validators passed"
