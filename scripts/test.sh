#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite.
# Usage: scripts/test.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"

"$here/scripts/setup.sh" "$build"
cmake --build "$build"
jobs="$(nproc)"
cd "$build"
# The unit tests need no display; the host harness starts its own Xvfb where it needs one.
env -u DISPLAY ctest --output-on-failure -j "$jobs" --timeout 600
