#!/usr/bin/env bash
# Copies a built VST3 bundle into a VST3 folder that hosts scan, replacing an older copy.
# Usage: scripts/install_bundle.sh <bundle.vst3> [vst3-folder]
# The folder is, in this order: the second argument, $KORVID_VST3_DIR, ~/.vst3 (the Linux
# VST3 user folder).
set -euo pipefail
bundle="${1:?usage: install_bundle.sh <bundle.vst3> [vst3-folder]}"
folder="${2:-${KORVID_VST3_DIR:-$HOME/.vst3}}"

[ -d "$bundle" ] || { echo "install_bundle: no bundle at $bundle" >&2; exit 1; }
[ -n "$folder" ] || { echo "install_bundle: empty install folder" >&2; exit 1; }

name="$(basename "$bundle")"
case "$name" in
    *.vst3) ;;
    *) echo "install_bundle: $bundle is not a .vst3 bundle" >&2; exit 1 ;;
esac

mkdir -p "$folder"
target="$folder/$name"
# Copy beside the old bundle first, then swap, so a failed copy leaves the old one working.
staging="$(mktemp -d "$folder/.${name}.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
cp -R "$bundle" "$staging/$name"
rm -rf "$target"
mv "$staging/$name" "$target"
echo "Installed: $target"
