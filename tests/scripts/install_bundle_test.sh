#!/usr/bin/env bash
# The installer puts the bundle where a DAW finds it and replaces an older copy completely.
# Usage: install_bundle_test.sh <scripts/install_bundle.sh>
set -euo pipefail
installer="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

make_bundle() { # version
    rm -rf "$work/build/Korvid Thalren Analog.vst3"
    mkdir -p "$work/build/Korvid Thalren Analog.vst3/Contents/x86_64-linux"
    echo "$1" > "$work/build/Korvid Thalren Analog.vst3/Contents/x86_64-linux/Korvid Thalren Analog.so"
    [ "$1" = old ] && echo stale > "$work/build/Korvid Thalren Analog.vst3/Contents/only-in-old"
    return 0
}
bundle="$work/build/Korvid Thalren Analog.vst3"
so="Korvid Thalren Analog.vst3/Contents/x86_64-linux/Korvid Thalren Analog.so"

# Default: the Linux VST3 user folder.
make_bundle old
HOME="$work/home" KORVID_VST3_DIR= "$installer" "$bundle" >/dev/null
[ "$(cat "$work/home/.vst3/$so")" = old ] || fail "not installed into ~/.vst3"

# A newer build replaces the old copy, leaving nothing of it behind.
make_bundle new
HOME="$work/home" KORVID_VST3_DIR= "$installer" "$bundle" >/dev/null
[ "$(cat "$work/home/.vst3/$so")" = new ] || fail "old copy not replaced"
[ ! -e "$work/home/.vst3/Korvid Thalren Analog.vst3/Contents/only-in-old" ] || fail "files of the old copy remain"
[ -z "$(ls -A "$work/home/.vst3" | grep -v '^Korvid Thalren Analog.vst3$')" ] || fail "staging left behind"

# A folder named by the variable, or by the argument (which wins).
KORVID_VST3_DIR="$work/by-variable" "$installer" "$bundle" >/dev/null
[ -f "$work/by-variable/$so" ] || fail "variable ignored"
KORVID_VST3_DIR="$work/by-variable" "$installer" "$bundle" "$work/by-argument" >/dev/null
[ -f "$work/by-argument/$so" ] || fail "argument ignored"

# Nothing that is not a bundle is copied, and nothing is removed then.
if "$installer" "$work/missing.vst3" "$work/by-argument" 2>/dev/null; then fail "missing bundle accepted"; fi
mkdir -p "$work/plain-folder"
if "$installer" "$work/plain-folder" "$work/by-argument" 2>/dev/null; then fail "non-bundle accepted"; fi
[ -f "$work/by-argument/$so" ] || fail "a refused install removed the installed bundle"

# setup.sh installs by default, into --install-dir or $KORVID_VST3_DIR, and not with --no-install.
setup="$(dirname "$installer")/setup.sh"
grep -q -- '--no-install' "$setup" || fail "setup.sh has no --no-install"
grep -q 'install_bundle.sh" "$bundle" "$install_dir"' "$setup" || fail "setup.sh does not install"
echo "install_bundle: all checks passed"
