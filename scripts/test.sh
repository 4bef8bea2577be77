#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite.
# Usage: scripts/test.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build-tests}"

# The tested plug-in asks a closed port on this machine for updates instead of the
# maker's server; everything else is the shipped build.
# Tests use the bundle in the build tree; nothing is installed.
"$here/scripts/setup.sh" --no-install "$build" -DKORVID_UPDATE_BASE_URL=http://127.0.0.1:9
cmake --build "$build"
cd "$build"
find . -type d -name test-homes -prune -exec rm -rf {} +
env -u DISPLAY ctest --output-on-failure -j "$(nproc)" --timeout 600
