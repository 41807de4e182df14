#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Safe to run again: it only
# calls apt-get when a package is missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build ccache pkg-config
    juce-modules-source libasound2-dev
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth libx11-dev libxtst-dev xdotool xclip
    clang libclang-rt-14-dev
    chromium
    libwebkit2gtk-4.1-dev libgtk-3-dev libgl1-mesa-dri
    lv2-dev sordi
    libssl-dev
    jalv jackd2
    ardour openbox
)

# The page build needs Node.js; keep a newer one that is already there rather than Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
