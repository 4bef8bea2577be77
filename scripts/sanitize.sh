#!/usr/bin/env bash
# Builds the unit tests under AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer, and runs them; any finding fails the run.
# Usage: scripts/sanitize.sh [address|thread]…   (both when none is named)
# Build trees: build-asan/ and build-tsan/ beside build-tests/ (or under $KORVID_SANITIZE_ROOT).
#
# What runs, so that CI stays short on two cores:
#  - ASan+UBSan: the whole unit suite, state, preset and model-loader fuzz tests included,
#    except ASAN_SKIP below (pure number crunching on shipped data that the Release run
#    already covers and that only takes minutes here).
#  - TSan: the processor's tests (its background threads run in all of them, several drive it
#    from other threads), the equaliser's concurrent-update test and the knob strips' decode
#    pool stopped with JUCE's message loop; tests/CMakeLists.txt builds only those under TSan.
#    The single-threaded DSP and UI tests teach it nothing.
#    TSAN_SKIP below: a test of the diagnostics log's timing, which only the Release run keeps.
# What is instrumented (CMakeLists.txt): source/dsp, source/processor, the knob strips' store
# and banded decode, and the unit tests, at -O1 with line tables. Not instrumented: the rest of the UI's code (half the
# cost of an instrumented build for the few pure functions that the unit tests reach; the GUI
# tests run in the Release build) and JUCE's modules, except juce_core and juce_events under
# TSan, whose threads and timers hand over through atomics that TSan must see. The
# uninstrumented objects are compiled with the Release build's very command line: after
# scripts/test.sh has built build-tests/, ccache hands both trees those objects instead of
# compiling them twice more. CCACHE_BASEDIR (the repository unless set) makes the command lines
# of sibling build trees equal.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${KORVID_SANITIZE_ROOT:-$here}"
kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# Timed by the diagnostics log's one-second sampler, which it expects to tick only after two
# instances are set up: ThreadSanitizer's slowdown moves the setup past the first tick.
TSAN_SKIP='^GpuDiagLogFixture\.StatusLinesOnceASecondWithTheDocumentedKeys$'
ASAN_SKIP='(^|/)(ImageResources\.KnobStrips|ShippedModels\.(FollowTheReference|HeldOutError|StayBounded))'

export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"

build_and_run() { # kind, sanitizers, build dir, ctest filter arguments…
    local kind="$1" sanitizers="$2" build="$3"
    shift 3
    local start=$SECONDS
    # The same configuration as scripts/test.sh's, so that JUCE's objects are shared through ccache.
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKORVID_SANITIZE="$sanitizers" -DKORVID_UPDATE_BASE_URL=http://127.0.0.1:9 >/dev/null
    cmake --build "$build" --target korvid_unit_tests -j "$jobs"
    echo "sanitize: $kind build took $((SECONDS - start)) s"
    start=$SECONDS
    (
        cd "$build"
        find . -type d -name test-homes -prune -exec rm -rf {} +
        env -u DISPLAY ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
    )
    echo "sanitize: $kind tests took $((SECONDS - start)) s"
}

for kind in "${kinds[@]}"; do
    case "$kind" in
        address)
            ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1" \
            LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
                build_and_run address address,undefined "$root/build-asan" -E "$ASAN_SKIP"
            ;;
        thread)
            TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/sanitizers/tsan.supp" \
                build_and_run thread thread "$root/build-tsan" -E "$TSAN_SKIP"
            ;;
        *) echo "sanitize: unknown kind '$kind' (address or thread)" >&2; exit 2 ;;
    esac
done
