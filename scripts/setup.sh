#!/usr/bin/env bash
# Installs what the build needs (Debian packages only), builds the VST3 bundle and installs it
# where hosts look for it: the Linux VST3 user folder ~/.vst3, or the folder given with
# --install-dir (or $KORVID_VST3_DIR); --no-install leaves it in the build tree only.
# Usage: scripts/setup.sh [--install-dir DIR | --no-install] [build-dir [extra cmake arguments…]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

install=1
install_dir="${KORVID_VST3_DIR:-$HOME/.vst3}"
while (($#)); do
    case "$1" in
        --install-dir) install_dir="${2:?--install-dir needs a folder}"; shift 2 ;;
        --install-dir=*) install_dir="${1#*=}"; shift ;;
        --no-install) install=0; shift ;;
        *) break ;;
    esac
done

build="${1:-$here/build}"
shift || true

packages=(
    juce-modules-source nlohmann-json3-dev cmake ninja-build g++ pkg-config ccache
    libx11-dev libxtst-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev libfreetype-dev
    libfontconfig1-dev libcurl4-openssl-dev libgtest-dev libgmock-dev
    xvfb xauth clang-format
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" --target KorvidThalren_VST3
bundle="$(find "$build" -maxdepth 5 -type d -name 'Korvid Thalren Analog.vst3' | head -n 1)"
echo
echo "Bundle: $bundle"
if ((install)); then
    "$here/scripts/install_bundle.sh" "$bundle" "$install_dir"
fi
