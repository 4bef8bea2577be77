#!/usr/bin/env bash
# Reproduces the fonts under resources/fonts from their packages:
#   Play Regular and Bold: Debian's fonts-play (copied as they are);
#   IBM Plex Sans JP Regular: the npm package @ibm/plex-sans-jp (WOFF2, decompressed to
#   TrueType by Debian's woff2).
# Run by hand when a font changes; the build only reads the committed files.
# Usage: tools/fonts/make_fonts.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$here/resources/fonts"
plex_version="3.0.0"

missing=()
for p in fonts-play woff2; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

mkdir -p "$out"
cp /usr/share/fonts/truetype/play/Play-Regular.ttf /usr/share/fonts/truetype/play/Play-Bold.ttf "$out/"
# The OFL text of Play, as Debian's copyright file carries it.
awk '/^Files: Play-\*\.ttf/{f=1} f&&/^License: OFL-1.1/{p=1; next} p&&/^(Files|License):/{exit} p' \
    /usr/share/doc/fonts-play/copyright | sed -e 's/^ //' -e 's/^\.$//' > "$out/Play-OFL.txt"
sed -i '1i Play: Copyright 2011, Jonas Hecksher, Playtypes, e-types AS (e-types.com)\n' "$out/Play-OFL.txt"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --no-save --ignore-scripts --no-audit --no-fund "@ibm/plex-sans-jp@$plex_version" >/dev/null)
pkg="$work/node_modules/@ibm/plex-sans-jp"
cp "$pkg/fonts/complete/woff2/hinted/IBMPlexSansJP-Regular.woff2" "$work/"
woff2_decompress "$work/IBMPlexSansJP-Regular.woff2"
cp "$work/IBMPlexSansJP-Regular.ttf" "$out/"
install -m 644 "$pkg/LICENSE.txt" "$out/IBMPlexSansJP-OFL.txt"

(cd "$out" && sha256sum Play-Regular.ttf Play-Bold.ttf IBMPlexSansJP-Regular.ttf)
